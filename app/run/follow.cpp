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
#include <bitset>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/run_state.h"
#include "log/copy_undo.h"
#include "log/log_reader.h"
#include "log/line_pipe.h"
#include "log/map_builder.h"
#include "run/follow_output.h"
#include "run/follow_spool.h"
#include "store/side_db.h"
#include "log/processed_copy.h"
#include "store/database.h"
#include "store/db_lock.h"
#include "store/follow_lock.h"
#include "store/follow_mark.h"
#include <optional>
#include <string_view>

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
constexpr size_t part_max = 64 * 1024;

// Inode numbers repeat from one file system to another, so the device has to match as well.
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Where a reading stands at a mark, beyond the builder's memory: whether a
// warp dump is open, and how many bytes of the copy an unfinished line at
// the mark gave already (the last follow's final save took it as it was).
struct reading_state {
  bool in_dump = false;
  int64_t copied = 0;
  log_memory memory;

  std::string encode() const {
    return std::string(in_dump ? "1" : "0") + " " + std::to_string(copied) + " " + memory.encode();
  }
  static reading_state decode(const std::string& text) {
    reading_state r;
    unsigned long long copied = 0;
    int dump = 0, used = 0;
    if (std::sscanf(text.c_str(), "%d %llu %n", &dump, &copied, &used) < 2) return r;
    r.in_dump = dump == 1;
    r.copied = static_cast<int64_t>(copied);
    if (auto m = log_memory::decode(std::string_view(text).substr(static_cast<size_t>(used)))) r.memory = *m;
    return r;
  }
};

class follower {
 public:
  explicit follower(const follow_options& options)
      : options_(options), files_(run_files::for_log(options.log)), teller_(options.json), watch_(options.log, options.watch) {}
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
  void begin_reading(const reading_state* from);
  void read_available(bool all);
  void read_from(int fd, bool all);
  void feed(const char* bytes, size_t n);
  void new_capture(const std::string& why);
  bool read_again();
  using reading_state_t = reading_state;
  reading_state_t state_now();
  void mark_tail();
  void end_with_tail();
  save_result save();
  bool final_save();
  void tell(const std::string& line) { pending_ += "talvore: " + line + "\n"; }
  // Writes the lines learnt and told, then the status line where there is one.
  void show(bool with_status = true);

  const std::string& log() const { return options_.log; }

  follow_options options_;
  run_files files_;  // named from the log
  teller teller_;
  uint64_t stock_told_ = 0;  // stock rows of the reader's facts already told
  // The same of what the displays showed; and the sectors known to hold
  // danger (foreign fighters or mines, armed ships), for --alert.
  uint64_t displays_told_ = 0, planets_told_ = 0, density_told_ = 0;
  std::bitset<65536> dangerous_;
  void tell_sightings();
  void sightings_told(bool all);
  int hops_from_ship(int sector, int most) const;
  status_line status_;
  log_watch watch_;
  follow_lock follow_lock_;
  sector_table table_;
  std::unique_ptr<sector_table> disk_ = std::make_unique<sector_table>();
  // Opened for each load and save, under the run's lock, and closed again.
  database db_;
  spool spool_;
  std::unique_ptr<log_parts> reading_;
  std::string key_;   // the log's name in the marks
  std::string head_;  // the capture's first bytes read, up to 4 KiB
  std::string pending_;  // lines for standard error, not yet written
  told_lines told_;      // what the run's steps tell, and whether one failed
  int fd_ = -1;
  int signal_fd_ = -1;
  int64_t fed_ = 0;  // bytes of the capture given to the reader
  // The last save (or the start): how far it read, what the reading carried
  // there, and the database as it left it.
  follow_mark saved_;
  reading_state saved_state_;
  std::string stamp_;
  bool rereadable_ = true;  // the bytes since the last save are this capture's
  int64_t copied_ = 0;      // the spool's first bytes the copy holds already
  struct {
    bool set = false;
    int64_t at = 0;       // where the unfinished line begins
    int64_t spooled = 0;  // the spool's size there
    reading_state state;  // the reading's state there
  } tail_;
  bool dirty_ = false;
  bool gone_ = false;
  bool ctrl_z_told_ = false;
  bool output_failed_ = false;  // standard output took no more: the follow ends
  int output_errno_ = 0;
  int16_t loaded_sectors_ = 0;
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

bool follower::open_log(bool quiet) {
  // A pipe would give its bytes once, to one reader: no capture to follow.
  struct stat st{};
  if (::stat(log().c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (!quiet)
      told_.failed("cannot follow " + log() + ": " +
                   (S_ISDIR(st.st_mode)    ? std::string("it is a folder, not a file")
                    : S_ISFIFO(st.st_mode) ? std::string("it is a pipe (FIFO), not a file the terminal program writes")
                                           : std::string("it is a device or a socket, not a file")));
    return false;
  }
  int fd = ::open(log().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    fd = -1;
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  }
  if (fd < 0) {
    if (!quiet) told_.failed("cannot follow " + log(), errno);
    return false;
  }
  fd_ = fd;
  fed_ = 0;
  head_.clear();
  ctrl_z_told_ = false;
  return true;
}

// A new reading of the capture from its start, or from a mark's state.
void follower::begin_reading(const reading_state* from) {
  reading_ = std::make_unique<log_parts>(log(), table_, spool_.fd(), told_);
  reading_->builder().observe(&teller_);
  stock_told_ = 0;
  sightings_told(false);
  if (from) {
    // Where the displays read from here were seen: the text after the mark.
    reading_->starts_at(fed_);
    reading_->builder().resume(from->memory);
    reading_->lines().resume_dump(from->in_dump);
  }
}

// Loads the database under the run's lock, waiting a while for another run.
bool follower::load() {
  auto deadline = clock_type::now() + std::chrono::seconds(final_wait_seconds);
  for (;;) {
    long holder = -1;
    lock_try got = lock_database_now(files_, told_, holder);
    if (got == lock_try::failed) return false;
    if (got == lock_try::taken) {
      db_.init_data(table_, files_, told_, false);
      made_lock made = lock_made_database_now(files_, told_, holder);
      if (made == made_lock::taken) db_.reload_data(table_, files_, told_, false);
      if (made != made_lock::gave_up) break;
      db_.close_data(table_, files_, told_);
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
  stamp_ = file_stamp(files_.data_fl_name);
  std::optional<follow_mark> mark;
  std::string why = read_follow_mark(files_.data_fl_name, key_, mark);
  // The table stays: the follow goes on with it.
  if (!readable) db_.close_data(table_, files_, told_);
  else db_.close_data(*disk_, files_, told_);
  unlock_database();
  if (!why.empty()) tell("cannot read how far " + log() + " was read (" + why + "); reading it from its start");
  else if (mark) saved_ = *mark;
  // What is known to hold danger already is no alert when seen again.
  side_contents known;
  if (read_side_db(files_.data_fl_name, known, side_part::sights).empty())
    for (const display_sighting& d : known.displays)
      for (const hazard_row& h : d.hazards)
        if (dangerous(h) && h.kind != hazard_kind::navhaz) dangerous_.set(static_cast<uint16_t>(d.sector));
  loaded_sectors_ = table_.sectors;
  return readable;
}

// Where the last follow of this capture stopped, if the log is still that capture.
void follower::resume_at_mark() {
  follow_mark mark = saved_;
  saved_ = {};
  if (mark.size == 0 && mark.memory.empty()) return begin_reading(nullptr);
  struct stat st{};
  ::fstat(fd_, &st);
  std::string head(static_cast<size_t>(std::min<int64_t>(mark.head_length, follow_head_bytes)), '\0');
  // The head may reach past the mark, into a line not ended at the mark.
  bool same = st.st_size >= mark.size && mark.head_length <= st.st_size &&
              ::pread(fd_, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
              head_hash(head.data(), head.size()) == mark.head_hash;
  if (!same) {
    tell(log() + " is not the capture the last follow read (" +
         (st.st_size < mark.size ? "it is shorter" : std::string("its start differs")) + "); reading it from its start");
    return begin_reading(nullptr);
  }
  saved_ = mark;
  saved_state_ = reading_state::decode(mark.memory);
  fed_ = mark.size;
  head_ = head;
  copied_ = saved_state_.copied;
  begin_reading(&saved_state_);
  tell("going on with " + log() + " from byte " + std::to_string(fed_) + ", where the last follow stopped");
}

void follower::new_capture(const std::string& why) {
  tell(why);
  if (reading_) {
    reading_->end_part();
    reading_->tell_notes(told_);
  }
  begin_reading(nullptr);
  saved_.reading = 0;
  rereadable_ = false;
  fed_ = 0;
  head_.clear();
  ctrl_z_told_ = false;
  dirty_ = true;
}

void follower::feed(const char* bytes, size_t n) {
  if (head_.size() < follow_head_bytes && fed_ == static_cast<int64_t>(head_.size()))
    head_.append(bytes, std::min(n, follow_head_bytes - head_.size()));
  reading_->read_more(bytes, n);
  fed_ += static_cast<int64_t>(n);
}

// Reads what the log holds past fed_; `all`: to its very end, even a line
// not ended yet.
void follower::read_from(int fd, bool all) {
  static char buffer[part_max];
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
    size_t take = n;
    if (!all && fed_ + got >= st.st_size) {
      if (const void* lf = memrchr(buffer, '\n', n)) take = static_cast<size_t>(static_cast<const char*>(lf) - buffer) + 1;
      else if (n < hold_max) take = 0;
    }
    if (take == 0) return;
    feed(buffer, take);
    // Stock rows are facts of the screens, not changes of a record: told here.
    reading_->builder().facts().stock.each_since(stock_told_, [this](const stock_row& r) { teller_.stock(r); });
    tell_sightings();
    dirty_ = true;
    if (reading_->ended() && !ctrl_z_told_) {
      ctrl_z_told_ = true;
      tell(log() + " has a Ctrl-Z (end of text) at byte offset " + std::to_string(reading_->ctrl_z_at()) +
           "; what follows it is not read");
    }
    if (take < n) return;
  }
}

void follower::read_available(bool all) {
  if (fd_ < 0) {
    if (!open_log(true)) return;
    watch_.rewatch();
    gone_ = false;
    new_capture(log() + " is there again: reading it from its start as a new capture");
  }
  struct stat named{}, held{};
  bool present = ::stat(log().c_str(), &named) == 0;
  ::fstat(fd_, &held);
  if (present && !same_file(named, held)) {
    // What was written to the old file before it went is read first.
    read_from(fd_, true);
    ::close(fd_);
    fd_ = -1;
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
    reading_->end_part();
    return;
  }
  if (held.st_size < fed_) {
    new_capture(log() + " shrank below the " + std::to_string(fed_) + " bytes read: a new capture, read from its start");
  } else if (!head_.empty()) {
    std::string now(head_.size(), '\0');
    if (::pread(fd_, now.data(), now.size(), 0) == static_cast<ssize_t>(now.size()) && now != head_)
      new_capture(log() + " was written anew from its start: reading it from there");
  }
  read_from(fd_, all);
}

// Another run saved the database since this follow's last save: the
// bytes read since are read again, on top of what it saved, as a run after
// it would read them. False when they cannot be.
bool follower::read_again() {
  int64_t until = fed_;
  if (int e = spool_.clear()) {
    tell("cannot read " + log() + " again: " + reason(e));
    return false;
  }
  copied_ = saved_state_.copied;
  fed_ = saved_.size;
  begin_reading(&saved_state_);
  // What was told is not told again.
  reading_->builder().observe(nullptr);
  static char buffer[part_max];
  auto read_to = [&](int64_t end) {
    while (fed_ < end) {
      size_t want = static_cast<size_t>(std::min<int64_t>(end - fed_, sizeof buffer));
      ssize_t got = ::pread(fd_, buffer, want, fed_);
      if (got <= 0) return false;
      feed(buffer, static_cast<size_t>(got));
    }
    return true;
  };
  if (tail_.set) {
    if (!read_to(tail_.at)) return false;
    mark_tail();
  }
  if (!read_to(until)) return false;
  if (tail_.set) end_with_tail();
  reading_->builder().observe(&teller_);
  stock_told_ = reading_->builder().facts().stock.reported();
  sightings_told(true);
  return true;
}

// Told already: all the reader's sightings, or (false) none.
void follower::sightings_told(bool all) {
  const sightings& s = reading_->builder().facts().sights;
  displays_told_ = all ? s.displays.reported() : 0;
  planets_told_ = all ? s.planets.reported() : 0;
  density_told_ = all ? s.density.reported() : 0;
}

// The hops from the ship's sector to `sector` over the table's warps, or
// -1 when it is more than `most` away or the ship's place is not known.
int follower::hops_from_ship(int sector, int most) const {
  const ::sector* at = reading_->builder().ship();
  int ship = at ? at->sector : 0;
  if (ship < 1) return -1;
  std::vector<int> level = {ship};
  std::bitset<65536> seen;
  seen.set(static_cast<uint16_t>(ship));
  for (int hops = 0; hops <= most && !level.empty(); ++hops) {
    std::vector<int> next;
    for (int n : level) {
      if (n == sector) return hops;
      const ::sector* rec = table_.record(static_cast<int16_t>(n));
      if (!rec) continue;
      for (int16_t w : rec->warps)
        if (w > 0 && !seen.test(static_cast<uint16_t>(w))) {
          seen.set(static_cast<uint16_t>(w));
          next.push_back(w);
        }
    }
    level = std::move(next);
  }
  return -1;
}

void follower::tell_sightings() {
  const sightings& s = reading_->builder().facts().sights;
  s.displays.each_since(displays_told_, [this](const display_sighting& d) {
    teller_.display(d);
    std::string danger;
    for (const hazard_row& h : d.hazards)
      if (dangerous(h) && h.kind != hazard_kind::navhaz) danger += (danger.empty() ? "" : "; ") + hazard_words(h);
    auto at = static_cast<uint16_t>(d.sector);
    bool first = !danger.empty() && !dangerous_.test(at);
    dangerous_.set(at, !danger.empty());
    if (!first || options_.alert < 0) return;
    int hops = hops_from_ship(d.sector, options_.alert);
    if (hops >= 0) teller_.alert(d, hops, danger);
  });
  s.planets.each_since(planets_told_, [this](const planet_sighting& p) { teller_.planet(p); });
  s.density.each_since(density_told_, [this](const density_sighting& d) { teller_.density(d); });
}

follower::reading_state_t follower::state_now() {
  reading_->builder().settle();
  reading_state state;
  state.in_dump = reading_->lines().in_dump();
  state.memory = reading_->builder().memory();
  return state;
}

// The follow ends at a line not ended yet: the mark stays at its start, with
// the state there, and the copy's bytes of the line are counted, so that the
// next follow reads the line whole and the copy holds it once.
void follower::mark_tail() {
  tail_.set = true;
  tail_.at = fed_;
  tail_.state = state_now();
  reading_->flush_copy();
  tail_.spooled = spool_.size();
}

void follower::end_with_tail() {
  reading_->end_part();
  reading_->flush_copy();
  tail_.state.copied = spool_.size() - tail_.spooled;
}

follower::save_result follower::save() {
  long holder = -1;
  lock_try got = lock_database_now(files_, told_, holder);
  if (got == lock_try::busy) {
    holder_shown_ = holder;
    return save_result::busy;
  }
  if (got == lock_try::failed) return save_result::failed;
  auto give_up = [this](save_result r) {
    db_.close_data(*disk_, files_, told_);
    unlock_database();
    return r;
  };
  // Before the load, which may make the file.
  std::string now = file_stamp(files_.data_fl_name);
  db_.init_data(*disk_, files_, told_, true);
  made_lock made = lock_made_database_now(files_, told_, holder);
  if (made == made_lock::gave_up) {
    holder_shown_ = holder;
    return give_up(holder >= 0 ? save_result::busy : save_result::failed);
  }
  if (made == made_lock::taken) {
    db_.reload_data(*disk_, files_, told_, true);
    now = file_stamp(files_.data_fl_name);
  }
  if (!db_.readable()) return give_up(save_result::failed);
  if (now != stamp_ && !(stamp_ == "none" && disk_->sectors == 0)) {
    // What another run saved is the ground this follow's bytes since its
    // last save are read on again, as a run after it would read them.
    if (rereadable_ && fd_ >= 0) {
      table_.release();
      table_.setup(disk_->sectors);
      for (int i = 0; i < disk_->sectors; ++i)
        if (sector** slot = table_.add(disk_->sector_info[i]->sector)) **slot = *disk_->sector_info[i];
      table_.ship_stat = disk_->ship_stat;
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
  reading_->builder().settle();
  reading_state state = tail_.set ? tail_.state : state_now();
  int64_t mark_at = tail_.set ? tail_.at : fed_;
  table_.sort(0);
  if (int e = reading_->flush_copy()) {
    told_.failed("cannot keep the lines read: " + reason(e));
    return give_up(save_result::failed);
  }
  auto copy = std::make_unique<processed_copy>();
  if (!copy->open(files_.back_fl_name, files_.data_fl_name, told_)) return give_up(save_result::failed);
  int err = spool_.replay(*copy, copied_);
  if (int e = copy->finish(); e && !err) err = e;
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
  bool saved = !db_.save_data(
      table_, files_, told_, {},
      [this] {
        const std::string& copy = files_.back_fl_name;
        return undo_copy() ? "; " + copy + " is as it was" : "; " + copy + " could not be cut back";
      },
      [this, &facts, &mark, &stamp](const void* bytes, size_t count) {
        stamp = content_stamp(bytes, count);
        return write_side_db(files_.data_fl_name, facts, bytes, count, told_, &mark);
      });
  if (!saved) return give_up(save_result::failed);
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
    if (!status_.write(lines, "") && !output_failed_) {
      output_failed_ = true;
      output_errno_ = errno;
    }
    std::fputs(pending_.c_str(), stderr);
    pending_.clear();
    told_.print();
    told_.clear();
  }
  if (!with_status) return;
  long since = std::chrono::duration_cast<std::chrono::seconds>(clock_type::now() - last_save_).count();
  std::string status = log() + ": " + std::to_string(fed_) + " bytes read, " + std::to_string(table_.sectors) +
                       " sectors known, " + (ever_saved_ ? "saved " + std::to_string(since) + " s ago" : "not saved yet");
  if (!status_.write("", status) && !output_failed_) {
    output_failed_ = true;
    output_errno_ = errno;
  }
}

int follower::run() {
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
  read_available(false);
  show();
  for (;;) {
    log_watch::woke w = watch_.wait(1000, signal_fd_);
    if (w == log_watch::woke::signal) break;
    if (w == log_watch::woke::change || watch_.polling() || fd_ < 0) read_available(false);
    auto now = clock_type::now();
    bool due = now - last_save_ >= std::chrono::seconds(options_.save_every);
    if (due && dirty_ && reading_->clean() && now >= next_try_) {
      save_result r = save();
      // A busy lock is tried again in a second, a failure at the next interval.
      if (r == save_result::busy) next_try_ = now + std::chrono::seconds(1);
      if (r == save_result::failed) {
        tell("the save failed; it is tried again in " + std::to_string(options_.save_every) + " s");
        next_try_ = now + std::chrono::seconds(options_.save_every);
      }
    }
    show();
    if (output_failed_) break;
  }
  read_available(false);
  if (fd_ >= 0 && reading_->clean()) {
    struct stat st{};
    if (::fstat(fd_, &st) == 0 && st.st_size > fed_) {
      mark_tail();
      read_from(fd_, true);
      end_with_tail();
    }
  }
  reading_->end_part();
  reading_->tell_notes(told_);
  bool saved = !dirty_ || final_save();
  status_.clear();
  show(false);
  if (!saved) {
    told_.failed("the follow ended without its final save");
    told_.print();
    return 1;
  }
  if (output_failed_) {
    told_.failed("cannot write to standard output" +
                 (output_errno_ ? ": " + reason(output_errno_) : std::string()) +
                 "; the follow ended after its final save");
    told_.print();
    return 1;
  }
  std::fprintf(stderr, "talvore: saved %d sectors to %s (%d at the start), %s read to byte %lld%s\n", table_.sectors,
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
