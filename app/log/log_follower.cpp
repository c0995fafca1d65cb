#include "log/log_follower.h"

#include <algorithm>
#include <cstring>

// The pieces go to the copy as a reading writes them (a lone line feed as
// CR LF, an edited piece as edited), then to the builder.
struct log_follower::sink {
  log_follower& f;

  void piece(const char* text, int len, piece_end end) {
    if (end == piece_end::lf) {
      f.copy_.bytes(text, static_cast<size_t>(len));
      f.copy_.bytes("\r\n", 2);
    } else {
      f.copy_.bytes(text, static_cast<size_t>(len + end_bytes(end)));
    }
    f.lines_.take<false>(text, len, end != piece_end::none, text);
  }
  void edited(const char* from, const char*, const char* line, int len) {
    if (len == 0) return;
    bool has_lf = line[len - 1] == '\n';
    int body = has_lf ? len - 1 : len;
    f.copy_.bytes(line, static_cast<size_t>(body));
    if (has_lf) f.copy_.bytes("\r\n", 2);
    f.lines_.take<false>(line, body, has_lf, from);
  }
};

void log_follower::cut(const char* end, bool last) {
  sink s{*this};
  lines_.origin(work_, text_taken_);
  const char* rest = cutter_.cut(work_, end, last, s);
  text_taken_ += rest - work_;
  waiting_ = static_cast<unsigned>(end - rest);
  std::memmove(work_, rest, waiting_);
}

void log_follower::read_more(const char* raw, size_t n) {
  while (n > 0 && !filter_.ended()) {
    size_t part = std::min(n, part_max);
    char* block = work_ + waiting_;
    char* end = filter_.filter(raw, raw + part, block, false);
    if (filter_.ended() && filter_.ctrl_z_seen() != nullptr && ctrl_z_at_ < 0)
      ctrl_z_at_ = taken_ + (filter_.ctrl_z_seen() - raw);
    taken_ += static_cast<int64_t>(part);
    cut(end, filter_.ended());
    raw += part;
    n -= part;
  }
  if (filter_.ended()) taken_ += static_cast<int64_t>(n);
}

void log_follower::finish() {
  cut(work_ + waiting_, true);
  // What waits for the log's end (a probe's or a course's hops) is applied.
  builder_.finish();
}
