// The follow's start: the follow's lock, the capture waited for and opened,
// the database loaded and the last follow's mark gone on from.
#include "run/follower.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include "store/db_lock.h"
#include "store/side_db.h"

namespace follow_parts {

namespace {

// The folder `path` is in.
std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool follower::start() {
  if (!spool_.ok()) {
    told_.failed("cannot make a temporary file for the lines read", errno);
    return false;
  }
  struct stat a{}, b{};
  if (::stat(log().c_str(), &a) == 0 && ::stat(files_.back_fl_name.c_str(), &b) == 0 && same_file(a, b)) {
    told_.failed(log() + " is the processed copy itself; follow the capture the terminal program writes");
    return false;
  }
  // A capture may be waited for, but not one in a folder that is not there.
  std::string folder = folder_of(log());
  if (struct stat f{}; ::stat(folder.c_str(), &f) != 0 || !S_ISDIR(f.st_mode)) {
    told_.failed("cannot follow " + log() + ": its folder " + folder + " is not there");
    return false;
  }
  follow_lock::outcome lock = follow_lock_.take(files_.data_fl_name);
  switch (lock.got) {
    case follow_lock::result::held: break;
    case follow_lock::result::busy:
      told_.failed("a follow of " + files_.data_fl_name + " is already running" +
                   (lock.holder > 0 ? " (pid " + std::to_string(lock.holder) + ")" : std::string()));
      return false;
    case follow_lock::result::failed: told_.failed(lock.why); return false;
  }
  if (!wait_for_capture()) return false;
  if (!open_log(false)) return false;
  char resolved[PATH_MAX];
  key_ = ::realpath(log().c_str(), resolved) ? resolved : log();
  if (!load()) return false;
  resume_at_mark();
  return true;
}

// A capture not made yet is waited for, as `tail -F` waits, with one line;
// false when the follow was ended first, or the log's folder is not there.
bool follower::wait_for_capture() {
  struct stat st{};
  if (::stat(log().c_str(), &st) == 0 || errno != ENOENT) return true;
  told_lines::tell_now("talvore: waiting for " + log() + " to be made; Ctrl-C ends the follow");
  for (;;) {
    pollfd p{signal_fd_, POLLIN, 0};
    if (::poll(&p, 1, 250) > 0 && (p.revents & POLLIN)) {
      ended_waiting_ = true;
      return false;
    }
    if (::stat(log().c_str(), &st) == 0) return true;
  }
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

// Loads the database under the run's lock, waiting a while for another run.
bool follower::load() {
  auto deadline = clock_type::now() + std::chrono::seconds(lock_wait_seconds);
  for (;;) {
    lock_result got = lock_database_now(files_, told_);
    if (got.got == lock_try::failed) {
      told_.failed(got.why);
      return false;
    }
    long holder = got.holder;
    if (got.got == lock_try::taken) {
      db_.init_data(table_, files_, told_, false);
      made_result made = lock_made_database_now(files_, told_);
      if (made.got == made_lock::made) db_.reload_data(table_, files_, told_, false);
      if (made.got == made_lock::made || made.got == made_lock::not_needed) break;
      told_.failed(made.why);
      db_.close_data(table_, files_, told_);
      unlock_database();
      if (made.got == made_lock::failed) return false;
      holder = made.holder;
    }
    if (clock_type::now() >= deadline) {
      told_.failed(other_run(holder) + " is still using " + files_.data_fl_name + " after " +
                 std::to_string(lock_wait_seconds) + " seconds; the follow did not start");
      return false;
    }
    if (holder != holder_shown_) told_lines::tell_now(waiting_line(holder, files_.data_fl_name, lock_wait_seconds));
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

}  // namespace follow_parts
