/*
 * Follows a growing log: new bytes go through a reader into an in-memory sector table, which is
 * merged with the database on disk and saved at intervals. One loop does it: wait for a change or
 * signal, read, save if due, show what was learnt. The reader is also given a spool, whose lines
 * each save replays into the processed copy. The database lock is held during a load or save and
 * let go between them, so other runs may save meanwhile; a baseline of the last load or save tells
 * their changes from the follow's own. The byte position read is kept as a mark for the next
 * follow.
 */
#include "run/follow.h"

#include <fcntl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "core/run_state.h"
#include "log/copy_undo.h"
#include "log/log_follower.h"
#include "run/follow_output.h"
#include "run/follow_spool.h"
#include "store/side_db.h"
#include "log/processed_copy.h"
#include "store/database.h"
#include "store/db_lock.h"
#include "store/follow_lock.h"
#include "store/follow_mark.h"

namespace {

using follow_parts::spool;
using follow_parts::status_line;
using follow_parts::teller;

using clock_type = std::chrono::steady_clock;

// A line that ends no piece yet waits in the log until its line feed comes,
// so that between reads nothing is held half read; this much without one
// is read all the same.
constexpr size_t hold_max = 4096;
// How long the final save waits for another run's lock.
constexpr int final_wait_seconds = 30;

// Inode numbers repeat from one file system to another, so the device has to match as well.
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The reader is built on live_ and spool_, so it is declared after them and destroyed before them.
// live_ lasts for the whole follow, while disk_ is filled again from the database for each load
// and save.
class follower {
 public:
  explicit follower(const follow_options& options)
      : options_(options),
        files_(run_files::for_log(options.log)),
        teller_(options.json),
        marks_(file_prefix(options.log) + ".db"),
        watch_(options.log, options.watch) {}
  ~follower() {
    if (fd_ >= 0) ::close(fd_);
    if (signal_fd_ >= 0) ::close(signal_fd_);
  }
  int run();

 private:
  // busy means another run has the lock, and the save is worth trying again soon. After failed,
  // the loop waits a full interval and final_save gives up at once.
  enum class save_result { saved, busy, failed };

  bool start();
  bool load();
  bool open_log(bool quiet);
  void resume_at_mark();
  void read_available(bool all);
  void read_from(int fd, bool all);
  void new_capture(const std::string& why);
  save_result save();
  bool final_save();
  int merge();
  void keep_baseline();
  // Only gathers the line; show() writes it, so that it does not land in the middle of the status
  // line.
  void tell(const std::string& line) { pending_ += "talvore: " + line + "\n"; }
  // Writes the lines learnt and told, then the status line where there is one.
  void show(bool with_status = true);

  const std::string& log() const { return options_.log; }

  follow_options options_;
  run_files files_;  // named from the log
  teller teller_;
  uint64_t stock_told_ = 0;  // stock rows of the reader's facts already told
  status_line status_;
  sqlite_mark_store marks_;
  log_watch watch_;
  follow_lock follow_lock_;
  std::unique_ptr<sector_table> live_ = std::make_unique<sector_table>();
  std::unique_ptr<sector_table> disk_ = std::make_unique<sector_table>();
  // Opened for each load and save, under the run's lock, and closed again.
  database db_;
  // The records as they stood after the last load or save, by sector number. A live record that
  // differs from its copy here, or has none, was changed by this follow.
  std::unordered_map<int16_t, sector> baseline_;
  ship_info baseline_ship_{};
  spool spool_;
  std::unique_ptr<log_follower> reader_;
  std::string key_;  // the log's name in the marks
  std::string head_;  // the capture's first bytes read, up to 4 KiB
  std::string pending_;  // lines for standard error, not yet written
  told_lines told_;      // what the run's steps tell, and whether one failed
  int fd_ = -1;
  int signal_fd_ = -1;
  // Also the offset of the next read and the position saved in the mark, so it must count just the
  // bytes the reader was given, not a tail left waiting.
  int64_t fed_ = 0;  // bytes of the capture given to the reader
  // Set by reading and by a new capture, cleared by a successful save; while false, neither the
  // loop nor the end of the run saves.
  bool dirty_ = false;
  bool gone_ = false;
  bool ctrl_z_told_ = false;
  int16_t loaded_sectors_ = 0;
  // The pid last seen holding the database lock, -1 for none. load() uses it to tell of each
  // holder once, final_save() to name the run it waits for.
  long holder_shown_ = -1;
  clock_type::time_point last_save_ = clock_type::now();
  clock_type::time_point next_try_ = clock_type::now();
  bool ever_saved_ = false;
};

// The order matters: the follow lock comes before the database is touched, open_log() sets fed_ to
// 0 and opens the descriptor, and resume_at_mark() then needs that descriptor and may move fed_
// on.
bool follower::start() {
  if (!spool_.ok()) {
    told_.failed("cannot make a temporary file for the lines read", errno);
    return false;
  }
  // Each save writes to the processed copy, so following it would read the follow's own output
  // back in.
  struct stat a{}, b{};
  if (::stat(log().c_str(), &a) == 0 && ::stat(files_.back_fl_name.c_str(), &b) == 0 && same_file(a, b)) {
    told_.failed(log() + " is the processed copy itself; follow the capture the terminal program writes");
    return false;
  }
  long holder = 0;
  std::string why;
  switch (follow_lock_.take(files_.data_fl_name, holder, why)) {
    case follow_lock::result::held: break;
    case follow_lock::result::busy:
      told_.failed("a follow of " + files_.data_fl_name + " is already running" +
                 (holder > 0 ? " (pid " + std::to_string(holder) + ")" : std::string()));
      return false;
    case follow_lock::result::failed: told_.failed(why); return false;
  }
  if (!open_log(false)) return false;
  // The resolved path makes a relative name, a full one and a symbolic link share one mark. Where
  // it cannot be resolved, the name as given serves.
  char resolved[PATH_MAX];
  key_ = ::realpath(log().c_str(), resolved) ? resolved : log();
  if (!load()) return false;
  resume_at_mark();
  return true;
}

// Opens the log and starts a fresh reader at byte 0; on failure fd_ and the old reader stay as
// they were. `quiet` is for the retries while the log is missing, which would otherwise report the
// same failure again and again.
bool follower::open_log(bool quiet) {
  // Without O_NONBLOCK, opening a FIFO would hang until a writer came, before the check below
  // could turn it down.
  int fd = ::open(log().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st{};
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    fd = -1;
    // Set after the close, which may change errno itself, so that the message gives the real
    // reason.
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  }
  if (fd < 0) {
    if (!quiet) told_.failed("cannot follow " + log(), errno);
    return false;
  }
  fd_ = fd;
  reader_ = std::make_unique<log_follower>(*live_, spool_);
  reader_->observe(&teller_);
  fed_ = 0;
  head_.clear();
  ctrl_z_told_ = false;
  return true;
}

// Loads the database under the run's lock, waiting a while for another run.
bool follower::load() {
  // The deadline is looked at after each try, so the lock is tried at least once.
  auto deadline = clock_type::now() + std::chrono::seconds(final_wait_seconds);
  for (;;) {
    long holder = -1;
    lock_try got = lock_database_now(files_, told_, holder);
    if (got == lock_try::failed) return false;
    if (got == lock_try::taken) {
      db_.init_data(*disk_, files_, told_, false);
      // If this lock is taken only now, the table was read before it was held and is read again.
      // When it gives up, a known holder means wait and try again from the start, and none means
      // there is nothing to wait for.
      made_lock made = lock_made_database_now(files_, told_, holder);
      if (made == made_lock::taken) db_.reload_data(*disk_, files_, told_, false);
      if (made != made_lock::gave_up) break;
      db_.close_data(*disk_, files_, told_);
      unlock_database();
      if (holder < 0) return false;
    }
    if (clock_type::now() >= deadline) {
      told_.failed(other_run(holder) + " is still using " + files_.data_fl_name + " after " +
                 std::to_string(final_wait_seconds) + " seconds; the follow did not start");
      return false;
    }
    if (holder != holder_shown_) told_lines::tell_now(waiting_line(holder, files_.data_fl_name, final_wait_seconds));
    holder_shown_ = holder;
    ::usleep(lock_poll_ms * 1000);
  }
  bool readable = db_.readable();
  if (readable) {
    live_->setup(disk_->sectors);
    for (int i = 0; i < disk_->sectors; ++i) {
      const sector& rec = *disk_->sector_info[i];
      // Of two records with the same sector number the first is kept.
      if (live_->find(rec.sector) == nullptr)
        if (sector** slot = live_->add(rec.sector)) **slot = rec;
    }
    live_->ship_stat = disk_->ship_stat;
  }
  db_.close_data(*disk_, files_, told_);
  unlock_database();
  loaded_sectors_ = live_->sectors;
  keep_baseline();
  return readable;
}

// Must run after each load and save; with an old baseline, merge() would take records already
// saved for fresh changes and keep them over another run's.
void follower::keep_baseline() {
  baseline_.clear();
  for (int i = 0; i < live_->sectors; ++i) baseline_[live_->sector_info[i]->sector] = *live_->sector_info[i];
  baseline_ship_ = live_->ship_stat;
}

// Where the last follow of this capture stopped, if the log is still that capture.
void follower::resume_at_mark() {
  std::optional<follow_mark> mark;
  if (std::string why = marks_.load(key_, mark); !why.empty()) {
    tell("cannot read how far " + log() + " was read (" + why + "); reading it from its start");
    return;
  }
  if (!mark || mark->size == 0) return;
  struct stat st{};
  ::fstat(fd_, &st);
  // Takes at most follow_head_bytes, whatever length the mark gives. With a mark of 10000 bytes
  // and a head of 4096, the log must hold at least 10000 bytes and its first 4096 must give the
  // same hash.
  std::string head(static_cast<size_t>(std::min<int64_t>(mark->head_length, follow_head_bytes)), '\0');
  bool same = st.st_size >= mark->size && mark->head_length <= mark->size &&
              ::pread(fd_, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
              head_hash(head.data(), head.size()) == mark->head_hash;
  if (!same) {
    tell(log() + " is not the capture the last follow read (" +
         (st.st_size < mark->size ? "it is shorter" : std::string("its start differs")) + "); reading it from its start");
    return;
  }
  // The head is restored along with the position, since read_available() compares it with the file
  // to notice a rewrite.
  fed_ = mark->size;
  head_ = head;
  tell("going on with " + log() + " from byte " + std::to_string(fed_) + ", where the last follow stopped");
}

// Ends the old reader, passes on its notes and starts again at byte 0. The table and the spool are
// kept, so what the earlier capture taught still gets saved. Marking it dirty makes the next save
// replace the old mark even if nothing more is read.
void follower::new_capture(const std::string& why) {
  tell(why);
  if (reader_) {
    reader_->finish();
    reader_->tell_notes(told_);
  }
  reader_ = std::make_unique<log_follower>(*live_, spool_);
  stock_told_ = 0;
  reader_->observe(&teller_);
  fed_ = 0;
  head_.clear();
  ctrl_z_told_ = false;
  dirty_ = true;
}

// Reads what the log holds past fed_; `all`: to its very end, even a line
// not ended yet.
void follower::read_from(int fd, bool all) {
  // Reads by offset and asks for the size again each time round, so a log that grows meanwhile is
  // read on to its new end.
  static char buffer[log_follower::part_max];
  for (;;) {
    struct stat st{};
    if (::fstat(fd, &st) != 0 || st.st_size <= fed_) return;
    size_t want = static_cast<size_t>(std::min<int64_t>(st.st_size - fed_, sizeof buffer));
    ssize_t got = ::pread(fd, buffer, want, fed_);
    if (got <= 0) {
      if (got < 0) tell("cannot read " + log() + ": " + reason(errno) + "; trying again");
      return;
    }
    auto n = static_cast<size_t>(got);
    size_t feed = n;
    // Holds back an unfinished last line. With fed_ at 100, a size of 250 and the last line feed
    // at buffer index 119, 120 bytes are fed, fed_ becomes 220 and 30 bytes wait. With no line
    // feed, fewer than hold_max bytes all wait, and more are fed whole.
    if (!all && fed_ + got >= st.st_size) {
      if (const void* lf = memrchr(buffer, '\n', n)) feed = static_cast<size_t>(static_cast<const char*>(lf) - buffer) + 1;
      else if (n < hold_max) feed = 0;
    }
    if (feed == 0) return;
    // The head grows only while it reaches exactly up to fed_, so it is one unbroken run from byte
    // 0. After a first feed of 1000 bytes, a second of 3500 adds 3096 and fills it to 4096.
    if (head_.size() < follow_head_bytes && fed_ == static_cast<int64_t>(head_.size()))
      head_.append(buffer, std::min(feed, follow_head_bytes - head_.size()));
    reader_->read_more(buffer, feed);
    // Stock rows are facts of the screens, not changes of a record: told here.
    reader_->facts().stock.each_since(stock_told_, [this](const stock_row& r) { teller_.stock(r); });
    fed_ += static_cast<int64_t>(feed);
    dirty_ = true;
    if (reader_->ended() && !ctrl_z_told_) {
      ctrl_z_told_ = true;
      tell(log() + " has a Ctrl-Z (end of text) at byte offset " + std::to_string(reader_->ctrl_z_at()) +
           "; what follows it is not read");
    }
    if (feed < n) return;
  }
}

// Sorts out what became of the log before reading: missing until now, replaced, removed, cut
// short, written anew, or simply longer. The first five start again from byte 0, at once or when
// the name is back.
void follower::read_available(bool all) {
  if (fd_ < 0) {
    if (!open_log(true)) return;
    watch_.rewatch();
    gone_ = false;
    tell(log() + " is there again: reading it from its start as a new capture");
  }
  struct stat named{}, held{};
  bool present = ::stat(log().c_str(), &named) == 0;
  ::fstat(fd_, &held);
  if (present && !same_file(named, held)) {
    // What was written to the old file before it went is read first.
    read_from(fd_, true);
    ::close(fd_);
    fd_ = -1;
    // Comes before open_log(), which would replace the old reader before its notes were told. If
    // the new file cannot be opened yet, fd_ stays -1 and the main loop tries again.
    new_capture(log() + " was replaced by a new file: reading it from its start");
    open_log(true);
    watch_.rewatch();
    if (fd_ < 0) return;
    ::fstat(fd_, &held);
  } else if (!present) {
    if (!gone_) tell(log() + " was removed; waiting for a capture under its name");
    gone_ = true;
    read_from(fd_, all);
    // A name made again is a new capture.
    ::close(fd_);
    fd_ = -1;
    reader_->finish();
    return;
  }
  // A log cut to 500 bytes after 800 were read has nothing at offset 800, so waiting there would
  // miss its new text.
  if (held.st_size < fed_) {
    new_capture(log() + " shrank below the " + std::to_string(fed_) + " bytes read: a new capture, read from its start");
  } else if (!head_.empty()) {
    // Catches a log emptied and refilled past fed_ between two looks, which its size alone does
    // not show. A short read is not taken as a change.
    std::string now(head_.size(), '\0');
    if (::pread(fd_, now.data(), now.size(), 0) == static_cast<ssize_t>(now.size()) && now != head_)
      new_capture(log() + " was written anew from its start: reading it from there");
  }
  read_from(fd_, all);
}

// What another run saved since this follow's last save goes into the table,
// except the records the follow changed since: those stay as it learnt
// them. Returns how many records came from the other run.
int follower::merge() {
  // Compares three states of a record. If it was A at the last save, is still A here and is B on
  // disk, B is taken; if it is C here, C stays and the save writes it over B.
  int taken = 0;
  for (int i = 0; i < disk_->sectors; ++i) {
    const sector& rec = *disk_->sector_info[i];
    sector** slot = live_->find(rec.sector);
    if (slot == nullptr) {
      if ((slot = live_->add(rec.sector)) != nullptr) {
        **slot = rec;
        ++taken;
      }
      continue;
    }
    auto base = baseline_.find(rec.sector);
    bool ours = base == baseline_.end() || std::memcmp(&base->second, *slot, sizeof(sector)) != 0;
    if (!ours && std::memcmp(*slot, &rec, sizeof(sector)) != 0) {
      **slot = rec;
      ++taken;
    }
  }
  // The ship's info goes as a whole: one field changed here keeps all of this follow's.
  if (std::memcmp(&live_->ship_stat, &baseline_ship_, sizeof(ship_info)) == 0) live_->ship_stat = disk_->ship_stat;
  return taken;
}

// Works under the lock in a fixed order: read the disk, merge, extend the processed copy, write
// the database with the side database, then the mark. A failure before the database is written
// leaves the spool, the facts and dirty_ alone, so the next try has the same lines to save.
follower::save_result follower::save() {
  long holder = -1;
  lock_try got = lock_database_now(files_, told_, holder);
  if (got == lock_try::busy) {
    holder_shown_ = holder;
    return save_result::busy;
  }
  if (got == lock_try::failed) return save_result::failed;
  // Closes and unlocks on each way out once the lock is held, the successful one included.
  auto give_up = [this](save_result r) {
    db_.close_data(*disk_, files_, told_);
    unlock_database();
    return r;
  };
  db_.init_data(*disk_, files_, told_, true);
  made_lock made = lock_made_database_now(files_, told_, holder);
  if (made == made_lock::gave_up) {
    holder_shown_ = holder;
    return give_up(holder >= 0 ? save_result::busy : save_result::failed);
  }
  if (made == made_lock::taken) db_.reload_data(*disk_, files_, told_, true);
  if (!db_.readable()) return give_up(save_result::failed);
  if (int taken = merge(); taken > 0)
    tell("another run saved " + files_.data_fl_name + " meanwhile: its " + std::to_string(taken) +
         " changed or new sector record(s) were taken in beside this follow's");
  live_->sort(0);
  auto copy = std::make_unique<processed_copy>();
  if (!copy->open(files_.back_fl_name, files_.data_fl_name, told_)) return give_up(save_result::failed);
  int err = spool_.replay(*copy);
  // finish() is called even after a failed replay, and the earlier error is the one reported.
  if (int e = copy->finish(); e && !err) err = e;
  if (err) {
    bool cut = undo_copy();
    told_.failed("cannot write " + files_.back_fl_name + ": " + reason(err) +
               (cut ? "; it and the database are as they were" : "; it could not be cut back"));
    return give_up(save_result::failed);
  }
  // What the screens taught goes into the side database with the save.
  const screen_facts& facts = reader_->facts();
  // save_data() returns true on failure. The first function cuts the processed copy back and words
  // the outcome for the message; the second writes the facts to the side database.
  bool saved = !db_.save_data(
      *live_, files_, told_, {},
      [this] {
        const std::string& copy = files_.back_fl_name;
        return undo_copy() ? "; " + copy + " is as it was" : "; " + copy + " could not be cut back";
      },
      [this, &facts](const void* bytes, size_t count) {
        return write_side_db(files_.data_fl_name, facts, bytes, count, told_);
      });
  if (!saved) return give_up(save_result::failed);
  // Only now may the means of undoing the copy go, as the database holds the same lines.
  forget_copy_undo();
  // stock_told_ counts rows within the facts, so it goes back to 0 with them.
  reader_->clear_facts();
  stock_told_ = 0;
  // Saved after the database: a stop between the two makes the next follow read some lines twice
  // rather than miss them. A mark that cannot be saved does not fail the save.
  follow_mark mark{fed_, static_cast<int64_t>(head_.size()), head_hash(head_.data(), head_.size())};
  if (std::string why = marks_.save(key_, mark); !why.empty())
    tell("cannot keep how far " + log() + " was read (" + why + "); the next follow reads it from its start");
  give_up(save_result::saved);
  keep_baseline();
  // Lines left in the spool would be written to the processed copy again by the next save.
  spool_.clear();
  dirty_ = false;
  last_save_ = clock_type::now();
  ever_saved_ = true;
  holder_shown_ = -1;
  return save_result::saved;
}

// The save at the end: waits a while for another run's lock.
bool follower::final_save() {
  auto deadline = clock_type::now() + std::chrono::seconds(final_wait_seconds);
  for (bool said = false;;) {
    save_result r = save();
    if (r == save_result::saved) return true;
    if (r == save_result::failed) return false;
    if (clock_type::now() >= deadline) {
      told_.failed(other_run(holder_shown_) + " is still using " + files_.data_fl_name + " after " +
                 std::to_string(final_wait_seconds) + " seconds; what this follow learnt since its last save is lost");
      return false;
    }
    if (!said) {
      // The waiting line is written directly, not through show(), so the status line is taken off
      // first.
      status_.clear();
      told_lines::tell_now(waiting_line(holder_shown_, files_.data_fl_name, final_wait_seconds));
      said = true;
    }
    ::usleep(lock_poll_ms * 1000);
  }
}

void follower::show(bool with_status) {
  std::string lines = teller_.take();
  if (!lines.empty() || !pending_.empty() || !told_.lines().empty()) {
    // Written with an empty status, so that the messages for standard error do not run into an old
    // status line.
    status_.write(lines, "");
    std::fputs(pending_.c_str(), stderr);
    pending_.clear();
    told_.print();
    told_.clear();
  }
  if (!with_status) return;
  long since = std::chrono::duration_cast<std::chrono::seconds>(clock_type::now() - last_save_).count();
  std::string status = log() + ": " + std::to_string(fed_) + " bytes read, " + std::to_string(live_->sectors) +
                       " sectors known, " + (ever_saved_ ? "saved " + std::to_string(since) + " s ago" : "not saved yet");
  status_.write("", status);
}

// Returns 0 when all that was learnt is saved, 1 when the start or the final save fails.
int follower::run() {
  // Blocked, these signals cannot stop the process halfway through a save; they wait in signal_fd_
  // until the loop next looks at it.
  sigset_t ending;
  sigemptyset(&ending);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, s);
  sigprocmask(SIG_BLOCK, &ending, nullptr);
  signal_fd_ = ::signalfd(-1, &ending, SFD_CLOEXEC);
  if (!start()) {
    told_.print();
    return 1;
  }
  if (watch_.polling() && !options_.watch.force_polling)
    tell("inotify is not to be had here; looking at " + log() + " once a second");
  // What the log already holds brings no change event, so it is read before the first wait.
  read_available(false);
  show();
  for (;;) {
    // The one-second limit keeps saves, the status line and the search for a missing log going
    // while nothing is written.
    log_watch::woke w = watch_.wait(1000, signal_fd_);
    if (w == log_watch::woke::signal) break;
    if (w == log_watch::woke::change || watch_.polling() || fd_ < 0) read_available(false);
    auto now = clock_type::now();
    bool due = now - last_save_ >= std::chrono::seconds(options_.save_every);
    // Waits for clean() so that a save does not fall in the middle of something the reader is
    // still taking in. With an interval of 60 s, a save found busy at second 60 is tried again at
    // 61, a failed one at 120.
    if (due && dirty_ && reader_->clean() && now >= next_try_) {
      save_result r = save();
      // A busy lock is tried again in a second, a failure at the next interval.
      if (r == save_result::busy) next_try_ = now + std::chrono::seconds(1);
      if (r == save_result::failed) {
        tell("the save failed; it is tried again in " + std::to_string(options_.save_every) + " s");
        next_try_ = now + std::chrono::seconds(options_.save_every);
      }
    }
    show();
  }
  // No more is coming, so a last line without its line feed is read too.
  read_available(true);
  if (reader_) {
    reader_->finish();
    reader_->tell_notes(told_);
  }
  // With nothing new since the last save, the lock is not needed and the end is immediate.
  bool saved = !dirty_ || final_save();
  status_.clear();
  show(false);
  if (!saved) {
    told_.failed("the follow ended without its final save");
    told_.print();
    return 1;
  }
  std::fprintf(stderr, "talvore: saved %d sectors to %s (%d at the start), %s read to byte %lld%s\n", live_->sectors,
               files_.data_fl_name.c_str(), loaded_sectors_, log().c_str(), static_cast<long long>(fed_),
               ever_saved_ ? (", its lines in " + files_.back_fl_name).c_str() : "; nothing new to save");
  return 0;
}

}  // namespace

// With these two ignored, a closed pipe or a file size limit makes the write fail with an error
// instead of killing the process, so a save can still cut the processed copy back.
int follow_run(const follow_options& options) {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  auto f = std::make_unique<follower>(options);
  return f->run();
}
