// The second stage: text to pieces. CR LF or a lone LF ends a line, a lone
// CR is an ordinary character, and a line longer than 255 characters is cut
// into pieces of 255. A piece that backspace editing changes is copied out
// and edited; every other piece is handed on where it lies.
#pragma once

#include <cstddef>
#include <cstring>

#include "byte_scan.h"

inline constexpr int line_max = 255;

// How a piece ends in the text.
enum class piece_end : unsigned char { none, lf, cr_lf };

// The bytes a piece's end takes in the text.
constexpr int end_bytes(piece_end end) { return end == piece_end::none ? 0 : end == piece_end::lf ? 1 : 2; }

class line_cutter {
 public:
  // Cuts [p, end) into pieces for `sink`, in order:
  //   sink.piece(text, len, end): `len` characters at `text`, then `end`;
  //   sink.edited(from, past, line, len): the piece in [from, past) after
  //     its backspace editing: `len` characters at `line`, a line feed the
  //     last of them if it had a line end, then a NUL.
  // Returns where an unfinished piece begins: it waits, and the caller
  // presents it again ahead of the next bytes. At the end of the input
  // (`last`) nothing waits.
  template <class Sink>
  const char* cut(const char* p, const char* end, bool last, Sink& sink);

  // Whether a line feed was met, and, before any was, a CR: a log whose
  // lines end in CR alone is one long line here.
  bool saw_lf() const { return saw_lf_; }
  bool saw_cr() const { return saw_cr_; }

 private:
  // Copies the piece out and applies its backspace editing; returns its length.
  int edit(const char* text, int len, piece_end end);

  template <class Sink>
  [[gnu::always_inline]] void take(Sink& sink, const char* text, int len, piece_end end, bool edited) {
    if (!edited) {
      sink.piece(text, len, end);
      return;
    }
    int n = edit(text, len, end);
    sink.edited(text, text + len + end_bytes(end), line_, n);
  }

  char line_[line_max + 2];
  bool saw_lf_ = false;
  bool saw_cr_ = false;
};

template <class Sink>
const char* line_cutter::cut(const char* p, const char* end, bool last, Sink& sink) {
  const char* bs = nullptr;  // the next backspace at or after p, or end
  auto edited = [&](const char* from, const char* to) {
    if (bs == nullptr || bs < from) {
      bs = static_cast<const char*>(std::memchr(from, '\b', static_cast<size_t>(end - from)));
      if (bs == nullptr) bs = end;
    }
    return bs < to;
  };
  const char* start = p;
  while (p < end) {
    const char* lf = byte_scan::any_of<'\n'>::find_short(p, end);
    if (lf == end) {
      // Only a line feed moved p on so far.
      if (p != start) saw_lf_ = true;
      else if (!saw_lf_ && !saw_cr_) saw_cr_ = std::memchr(p, '\r', static_cast<size_t>(end - p)) != nullptr;
      // No line end yet. A CR at the very end may be the CR of CR LF, so it
      // cannot complete a piece before the next byte is known.
      while (end - p > line_max || (end - p == line_max && (last || end[-1] != '\r'))) {
        take(sink, p, line_max, piece_end::none, edited(p, p + line_max));
        p += line_max;
      }
      if (last && p < end) {
        take(sink, p, static_cast<int>(end - p), piece_end::none, edited(p, end));
        p = end;
      }
      return p;
    }
    bool cr = lf > p && lf[-1] == '\r';
    const char* body_end = cr ? lf - 1 : lf;
    while (body_end - p >= line_max) {
      take(sink, p, line_max, piece_end::none, edited(p, p + line_max));
      p += line_max;
    }
    take(sink, p, static_cast<int>(body_end - p), cr ? piece_end::cr_lf : piece_end::lf, edited(p, body_end));
    p = lf + 1;
  }
  if (p != start) saw_lf_ = true;
  return p;
}
