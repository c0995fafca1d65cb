// The follow's reading: what the capture holds past the bytes read, a new
// capture where the file was replaced, shrank or was written anew, and the
// bytes since the last save read again on what another run saved.
#include "run/follower.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "core/failure.h"
#include "log/line_pipe.h"

namespace follow_parts {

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

follower::reading_state_t follower::settled_state(sector_table& copy) {
  reading_state state;
  state.in_dump = reading_->lines().in_dump();
  state.memory = reading_->builder().settled_into(copy);
  return state;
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

}  // namespace follow_parts
