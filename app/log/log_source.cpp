#include "log/log_source.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pc.h"

namespace {

// Views of this many bytes slide over a mapped log. The fuzz build makes
// them as small as a view can be, so that its inputs cross from one to the next.
#ifdef TALVORE_LOG_WINDOW
constexpr int64_t window_size = TALVORE_LOG_WINDOW;
#else
constexpr int64_t window_size = 1024 * 1024;
#endif
static_assert(window_size % pc::dos::map_alignment == 0);

}  // namespace

void log_source::note_ctrl_z(const char* block, int64_t offset, size_t n) {
  if (!filter_.ended() || filter_.ctrl_z_seen() == nullptr || ctrl_z_at_ >= 0) return;
  size_t at = static_cast<size_t>(filter_.ctrl_z_seen() - block);
  ctrl_z_at_ = offset + static_cast<int64_t>(at);
  after_ctrl_z_ = n - at - 1;
}

void log_source::take_work(const char* end, bool last) {
  const char* rest = to_.take(work_, end, last);
  waiting_ = static_cast<unsigned>(end - rest);
  std::memmove(work_, rest, waiting_);
}

int log_source::read_first(int16_t input) { return pc::dos::read(input, work_ + waiting_, block_size); }

void log_source::read_blocks(int16_t input, int have, int64_t total, int64_t limit) {
  for (int n = have;;) {
    if (n < 0) {
      unsigned want = block_size;
      if (limit >= 0) {
        if (total >= limit) break;
        want = static_cast<unsigned>(std::min<int64_t>(limit - total, block_size));
      }
      n = pc::dos::read(input, work_ + waiting_, want);
      if (n < 0) read_error_ = pc::dos::last_errno();
    }
    if (n <= 0) break;
    char* block = work_ + waiting_;
    const char* end = filter_.filter(block, block + n, block, true);
    note_ctrl_z(block, total, static_cast<unsigned>(n));
    total += n;
    take_work(end, filter_.ended());
    if (filter_.ended()) break;
    n = -1;
  }
  take_work(work_ + waiting_, true);
}

// Where the text holds no terminal control, lines are cut where they lie in
// the view and the copy is written straight from it; elsewhere the filter
// copies a block into the work buffer, up to a line feed where it can, so
// that the text after it can go the direct way again.
bool log_source::read_mapped(int16_t input, int64_t size) {
  size_t len = static_cast<size_t>(std::min(size, window_size));
  const char* view = pc::dos::map(input, 0, len);
  if (view == nullptr) return false;
  if (mapped_) mapped_();
  to_.viewing(view, view + len);
  int64_t base = 0;  // the view's offset in the log
  int64_t pos = 0;   // the next byte to take
  for (;;) {
    const char* p = view + (pos - base);
    const char* view_end = view + len;
    bool last = base + static_cast<int64_t>(len) == size;
    if (waiting_ == 0 && filter_.in_text()) {
      const char* control = filter_.text_end(p, view_end);
      if (control > p) {
        const char* rest = to_.take(p, control, last && control == view_end);
        pos += rest - p;
        p = rest;
        if (control == view_end) {
          // An unfinished piece holds no control: it waits in work as it is.
          waiting_ = static_cast<unsigned>(view_end - rest);
          std::memcpy(work_, rest, waiting_);
          pos += waiting_;
          p = view_end;
        }
      }
    }
    if (p < view_end) {
      size_t n = std::min<size_t>(block_size, static_cast<size_t>(view_end - p));
      if (!(last && p + n == view_end))
        if (const void* lf = memrchr(p, '\n', n)) n = static_cast<size_t>(static_cast<const char*>(lf) + 1 - p);
      char* end = filter_.filter(p, p + n, work_ + waiting_, false);
      note_ctrl_z(p, pos, n);
      pos += static_cast<int64_t>(n);
      bool done = filter_.ended() || (last && p + n == view_end);
      take_work(end, done);
      if (done) break;
    }
    if (pos < base + static_cast<int64_t>(len)) continue;
    if (last) break;
    to_.release(view, len);
    to_.viewing(nullptr, nullptr);
    view = nullptr;
    base = pos;
    // A log cut short meanwhile ends where it now ends: a view must not
    // reach past the file.
    size = std::min(size, pc::dos::mappable_size(input));
    if (size <= base) break;
    len = static_cast<size_t>(std::min(size - base, window_size));
    view = pc::dos::map(input, base, len);
    to_.viewing(view, view ? view + len : nullptr);
    if (view == nullptr) {
      // The rest by read calls, from where the views ended.
      if (pc::dos::seek(input, base, SEEK_SET) == base) read_blocks(input, -1, base, size);
      return true;
    }
  }
  to_.release(view, len);
  to_.viewing(nullptr, nullptr);
  take_work(work_ + waiting_, true);
  return true;
}

void log_source::feed(const char* raw, size_t n) {
  if (filter_.ended()) return;
  char* end = filter_.filter(raw, raw + n, work_ + waiting_, false);
  note_ctrl_z(raw, fed_, n);
  fed_ += static_cast<int64_t>(n);
  take_work(end, filter_.ended());
}
