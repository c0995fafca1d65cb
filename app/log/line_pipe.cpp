#include "log/line_pipe.h"

#include "log/quiet_thread.h"

#include <csignal>
#include <cstring>
#include <system_error>
#include <pthread.h>
#include <sched.h>

void line_pipe::loop() {
  std::unique_lock lock(m_);
  for (uint64_t next = 0;; ++next) {
    wake_.wait(lock, [this, next] { return handed_ > next || closing_; });
    if (handed_ == next) return;
    int b = static_cast<int>(next % batch_count);
    unsigned n = filled_[b];
    lock.unlock();
    const char* batch = batches_[b];
    // The records the batch reaches are asked for at once, so that their
    // cache misses overlap rather than fall one per header.
    for (unsigned at = 0; at < n;) {
      int len = static_cast<unsigned char>(batch[at]);
      char flags = batch[at + 1];
      if (batch[at + 2] == 'S' || (flags & in_dump_flag)) builder_.prefetch(batch + at + 2, len, flags & in_dump_flag);
      at += 2 + static_cast<unsigned>(len) + ((flags & has_lf_flag) ? 1 : 0) + 1 + ((flags & offset_flag) ? 8 : 0);
    }
    for (unsigned at = 0; at < n;) {
      int len = static_cast<unsigned char>(batch[at]);
      char flags = batch[at + 1];
      bool has_lf = (flags & has_lf_flag) != 0;
      unsigned next = at + 2 + static_cast<unsigned>(len) + (has_lf ? 1 : 0) + 1;
      if (flags & offset_flag) [[unlikely]] {
        int64_t offset;
        std::memcpy(&offset, batch + next, sizeof offset);
        builder_.at(offset);
        next += 8;
      }
      if (flags & in_dump_flag) builder_.dump_line(batch + at + 2, len, has_lf);
      else builder_.line<true>(batch + at + 2, len, has_lf);
      at = next;
    }
    lock.lock();
    filled_[b] = 0;
    done_.notify_one();
  }
}

bool line_pipe::start() {
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) < 2) return false;
  // Signals go to the reader's thread, never to this one.
  running_ = start_quiet_thread(thread_, [this] { loop(); });
  return running_;
}

// Hands the batch being filled over and takes the next once it is free.
void line_pipe::hand_batch() {
  if (used_ == 0) return;
  std::unique_lock lock(m_);
  filled_[index_] = used_;
  ++handed_;
  wake_.notify_one();
  index_ = (index_ + 1) % batch_count;
  done_.wait(lock, [this] { return filled_[index_] == 0; });
  used_ = 0;
}

// A dump ends at a line that begins with a letter, so it hides no line of
// any kind from the builder. The one kind that begins with a blank, the
// settings screen's " Maximum players", never stands inside a dump.
static_assert([] {
  for (const line_reading::prefix& p : line_reading::prefixes) {
    char c = p.text[0];
    if (c != ' ' && !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}());

template <bool Handing>
bool line_pipe::in_dump(const char* text, int len, bool has_lf, const char* at) {
  dump_end end = dump_end_at(text, has_lf ? without_crs(text, len) : len);
  if (end == dump_end::goes_on) {
    if constexpr (Handing) hand(text, len, has_lf, true);
    else builder_.dump_line(text, len, has_lf);
    return true;
  }
  in_dump_ = false;
  if (end == dump_end::told && tally_.told_ends++ == 0) tally_.first_told_at = origin_offset_ + (at - origin_);
  return false;
}

template bool line_pipe::in_dump<false>(const char*, int, bool, const char*);
template bool line_pipe::in_dump<true>(const char*, int, bool, const char*);

void line_pipe::hand(const char* text, int len, bool has_lf, bool dump) {
  const bool offset = offset_next_ && !dump;
  unsigned need = 2 + static_cast<unsigned>(len) + (has_lf ? 1 : 0) + 1 + (offset ? 8 : 0);
  if (used_ + need > batch_size) hand_batch();
  char* o = batches_[index_] + used_;
  o[0] = static_cast<char>(len);
  o[1] = static_cast<char>((has_lf ? has_lf_flag : 0) | (dump ? in_dump_flag : 0) | (offset ? offset_flag : 0));
  std::memcpy(o + 2, text, static_cast<size_t>(len));
  o += 2 + len;
  if (has_lf) *o++ = '\n';
  *o++ = '\0';
  if (offset) {
    std::memcpy(o, &next_offset_, sizeof next_offset_);
    offset_next_ = false;
  }
  used_ += need;
}

bool line_pipe::opens_screen(const char* text, int len) {
  if (text[0] == 'P') return len >= 8 && std::memcmp(text, "Planet #", 8) == 0;
  // "Sector  : N in ...", or a density line.
  if (len < 8 || std::memcmp(text, "Sector", 6) != 0) return false;
  int i = 6;
  while (i < len && text[i] == ' ') ++i;
  return i < len && (text[i] == ':' || text[i] == '(' || (text[i] >= '0' && text[i] <= '9'));
}

template <bool Handing>
void line_pipe::screen_mark(const char* text, int len, const char* at) {
  if (text[0] == 'W' || text[0] == 'C') {
    in_screen_ = 0;
    return;
  }
  if (!opens_screen(text, len)) return;
  int64_t offset = origin_offset_ + (at - origin_);
  // A density line is a line alone: only a header or a planet's head opens a screen.
  bool density = false;
  if (text[0] == 'S') {
    int i = 6;
    while (i < len && text[i] == ' ') ++i;
    density = text[i] != ':';
  }
  if (!density) in_screen_ = screen_lines;
  if constexpr (Handing) {
    offset_next_ = true;
    next_offset_ = offset;
  } else {
    builder_.at(offset);
  }
}

template void line_pipe::screen_mark<false>(const char*, int, const char*);
template void line_pipe::screen_mark<true>(const char*, int, const char*);

void line_pipe::stop() {
  if (!running_) return;
  hand_batch();
  {
    std::lock_guard lock(m_);
    closing_ = true;
    wake_.notify_one();
  }
  thread_.join();
  running_ = false;
}
