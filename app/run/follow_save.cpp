// The follow's save: under the run's lock, the spooled lines appended to the
// processed copy and the table written with the side database and the mark.
#include "run/follower.h"

#include <unistd.h>

#include "core/failure.h"
#include "log/copy_undo.h"
#include "log/processed_copy.h"
#include "store/db_lock.h"
#include "store/side_db.h"

namespace follow_parts {

namespace {

// `to` made a copy of `from`, records and ship.
void copy_table(const sector_table& from, sector_table& to) {
  to.setup(from.sectors);
  for (int i = 0; i < from.sectors; ++i)
    if (sector** slot = to.add(from.sector_info[i]->sector)) **slot = *from.sector_info[i];
  to.ship_stat = from.ship_stat;
}

}  // namespace

follower::save_result follower::save() {
  lock_result got = lock_database_now(files_, told_);
  if (got.got == lock_try::busy) {
    holder_shown_ = got.holder;
    return save_result::busy;
  }
  if (got.got == lock_try::failed) {
    told_.failed(got.why);
    return save_result::failed;
  }
  auto give_up = [this](save_result r) {
    db_.close_data(*disk_, files_, told_);
    unlock_database();
    return r;
  };
  // Before the load, which may make the file.
  std::string now = file_stamp(files_.data_fl_name);
  db_.init_data(*disk_, files_, told_, true);
  made_result made = lock_made_database_now(files_, told_);
  if (made.got == made_lock::busy) {
    holder_shown_ = made.holder;
    return give_up(save_result::busy);
  }
  if (made.got == made_lock::failed) {
    holder_shown_ = -1;
    told_.failed(made.why);
    return give_up(save_result::failed);
  }
  if (made.got == made_lock::made) {
    db_.reload_data(*disk_, files_, told_, true);
    now = file_stamp(files_.data_fl_name);
  }
  if (!db_.readable()) return give_up(save_result::failed);
  if (now != stamp_ && !(stamp_ == "none" && disk_->sectors == 0)) {
    // What another run saved is the ground this follow's bytes since its
    // last save are read on again, as a run after it would read them.
    if (rereadable_ && fd_ >= 0) {
      table_.release();
      copy_table(*disk_, table_);
      if (!read_again()) {
        told_.failed("another run saved " + files_.data_fl_name + " meanwhile, and " + log() +
                     " could not be read again on top of it");
        return give_up(save_result::failed);
      }
      tell("another run saved " + files_.data_fl_name + " meanwhile: what this follow read since its last save was "
           "read again on top of it");
    } else {
      tell("another run saved " + files_.data_fl_name + " meanwhile, but the capture this follow read since its "
           "last save is gone; what that run saved of the sectors is written over by this follow's");
    }
    stamp_ = now;
  }
  // What a normal run on the bytes read so far gives: the hops pending
  // applied to a copy of the table, while the reading goes on as if they
  // were not yet, so that the screen they are in reads as one reading
  // reads it.
  sector_table saved_table;
  copy_table(table_, saved_table);
  reading_state state = tail_.set ? tail_.state : settled_state(saved_table);
  int64_t mark_at = tail_.set ? tail_.at : fed_;
  saved_table.sort(0);
  if (int e = reading_->flush_copy()) {
    told_.failed("cannot keep the lines read: " + reason(e));
    return give_up(save_result::failed);
  }
  auto copy = std::make_unique<processed_copy>();
  if (!copy->open(files_.back_fl_name, &copy_note_, told_)) return give_up(save_result::failed);
  int err = spool_.replay(*copy, copied_);
  if (failure e = copy->finish(); e && !err) err = e.err();
  if (err) {
    bool cut = undo_copy();
    told_.failed("cannot write " + files_.back_fl_name + ": " + reason(err) +
               (cut ? "; it and the database are as they were" : "; it could not be cut back"));
    return give_up(save_result::failed);
  }
  follow_save mark{key_, {mark_at, static_cast<int64_t>(head_.size()), head_hash(head_.data(), head_.size()),
                          state.encode(), saved_.reading}};
  const screen_facts& facts = reading_->builder().facts();
  std::string stamp;
  failure not_saved = db_.save_data(
      saved_table, files_, told_, {},
      [this] {
        const std::string& copy = files_.back_fl_name;
        return undo_copy() ? "; " + copy + " is as it was" : "; " + copy + " could not be cut back";
      },
      [this, &facts, &mark, &stamp](const void* bytes, size_t count) {
        stamp = content_stamp(bytes, count);
        return write_side_db(files_.data_fl_name, facts, bytes, count, told_, &mark);
      });
  if (not_saved) {
    told_.failed(not_saved);
    return give_up(save_result::failed);
  }
  forget_copy_undo();
  reading_->builder().clear_facts();
  stock_told_ = 0;
  sightings_told(false);
  saved_ = mark.mark;
  saved_state_ = state;
  stamp_ = stamp;
  rereadable_ = true;
  copied_ = 0;
  give_up(save_result::saved);
  if (int e = spool_.clear()) tell("cannot empty the temporary file of the lines read: " + reason(e));
  dirty_ = false;
  last_save_ = clock_type::now();
  ever_saved_ = true;
  holder_shown_ = -1;
  return save_result::saved;
}

// The save at the end: waits a while for another run's lock.
bool follower::final_save() {
  auto deadline = clock_type::now() + std::chrono::seconds(lock_wait_seconds);
  for (bool said = false;;) {
    save_result r = save();
    if (r == save_result::saved) return true;
    if (r == save_result::failed) return false;
    if (clock_type::now() >= deadline) {
      told_.failed(other_run(holder_shown_) + " is still using " + files_.data_fl_name + " after " +
                 std::to_string(lock_wait_seconds) + " seconds; what this follow learnt since its last save is lost");
      return false;
    }
    if (!said) {
      status_.clear();
      told_lines::tell_now(waiting_line(holder_shown_, files_.data_fl_name, lock_wait_seconds));
      said = true;
    }
    ::usleep(lock_poll_ms * 1000);
  }
}

}  // namespace follow_parts
