// The second stage: text to pieces. CR LF or a lone LF ends a line, a lone
// CR is an ordinary character, and a line longer than 255 characters is cut
// into pieces of 255. A piece that backspace editing changes is copied out
// and edited; every other piece is handed on where it lies.
//
// The text is looked at 64 bytes at a time: a mask of its line feeds and one
// of its backspaces, made for a span of blocks at once, and the line feeds'
// bits walked in turn, so that a line costs little more than its bit.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "cpu.h"

inline constexpr int line_max = 255;

// How a piece ends in the text.
enum class piece_end : unsigned char { none, lf, cr_lf };

// The bytes a piece's end takes in the text.
constexpr int end_bytes(piece_end end) { return end == piece_end::none ? 0 : end == piece_end::lf ? 1 : 2; }

// How the masks are made: byte by byte, or with this machine's 16- or
// 32-byte compares. Every path gives the same pieces.
enum class cut_path : unsigned char { bytes, sse2, avx2 };

// For each of `blocks` blocks of 64 bytes at p, where its line feeds and
// its backspaces stand.
using cut_masks_fn = void (*)(const char* p, int blocks, uint64_t* lf, uint64_t* bs);
using cut_kernel = cpu::kernel<cut_path, cut_masks_fn>;

// The paths, the plainest first.
std::span<const cut_kernel> cut_kernels();
// The widest path this machine has; asked once.
cut_path fastest_cut_path();

class line_cutter {
 public:
  // `path`: chosen once by the cutter's owner; one this machine lacks falls
  // back to the widest below it that it has.
  explicit line_cutter(cut_path path = fastest_cut_path());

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
  // Blocks of 64 bytes masked at once: a span stays in the first-level cache
  // while its bits are walked.
  static constexpr int span_blocks = 32;

  // Copies the piece out and applies its backspace editing; returns its length.
  int edit(const char* text, int len, piece_end end);

  static bool has_bs(const char* from, const char* to) {
    return std::memchr(from, '\b', static_cast<size_t>(to - from)) != nullptr;
  }

  template <class Sink>
  [[gnu::always_inline]] void take(Sink& sink, const char* text, int len, piece_end end, bool edited) {
    if (!edited) {
      sink.piece(text, len, end);
      return;
    }
    int n = edit(text, len, end);
    sink.edited(text, text + len + end_bytes(end), line_, n);
  }

  // The pieces of a line from p to its line feed at lf; `bs`: a backspace
  // stands somewhere in [p, lf).
  template <class Sink>
  [[gnu::always_inline]] void line(Sink& sink, const char* p, const char* lf, bool bs) {
    bool cr = lf > p && lf[-1] == '\r';
    // Shorter than a piece, with or without its CR: the usual line.
    if (lf - p >= line_max) [[unlikely]] {
      const char* body_end = cr ? lf - 1 : lf;
      while (body_end - p >= line_max) {
        take(sink, p, line_max, piece_end::none, bs && has_bs(p, p + line_max));
        p += line_max;
      }
      bs = bs && has_bs(p, body_end);
    }
    take(sink, p, static_cast<int>(lf - p) - cr, cr ? piece_end::cr_lf : piece_end::lf, bs);
  }

  cut_masks_fn masks_;
  uint64_t lf_[span_blocks];
  uint64_t bs_[span_blocks];
  char line_[line_max + 2];
  bool saw_lf_ = false;
  bool saw_cr_ = false;
};

template <class Sink>
const char* line_cutter::cut(const char* p, const char* end, bool last, Sink& sink) {
  const char* start = p;
  const char* block = p;
  bool dirty = false;  // a backspace stands in [p, block)
  while (block < end) {
    size_t left = static_cast<size_t>(end - block);
    int blocks = static_cast<int>(std::min<size_t>(left / 64, span_blocks));
    int tail = 0;  // the bytes of a last, short block
    if (blocks > 0) {
      masks_(block, blocks, lf_, bs_);
    } else {
      tail = static_cast<int>(left);
      lf_[0] = bs_[0] = 0;
      for (int i = 0; i < tail; ++i) {
        lf_[0] |= uint64_t{block[i] == '\n'} << i;
        bs_[0] |= uint64_t{block[i] == '\b'} << i;
      }
      blocks = 1;
    }
    uint64_t any_bs = 0;
    for (int k = 0; k < blocks; ++k) any_bs |= bs_[k];
    if (!dirty && any_bs == 0 && tail == 0) {
      // The usual span, with no backspace: only the line feeds' bits.
      for (const uint64_t* m = lf_; m != lf_ + blocks; ++m, block += 64)
        for (uint64_t lf = *m; lf != 0; lf &= lf - 1) {
          const char* at = block + std::countr_zero(lf);
          line(sink, p, at, false);
          p = at + 1;
        }
      continue;
    }
    for (int k = 0; k < blocks; ++k) {
      uint64_t lf = lf_[k], bs = bs_[k];
      while (lf != 0) {
        uint64_t upto = lf ^ (lf - 1);  // the bits up to the line feed's, and its
        const char* at = block + std::countr_zero(lf);
        line(sink, p, at, dirty || (bs & (upto >> 1)) != 0);
        dirty = false;
        bs &= ~upto;
        lf &= lf - 1;
        p = at + 1;
      }
      dirty = dirty || bs != 0;
      block += tail ? tail : 64;
    }
  }
  // No line end after p.
  if (p != start) saw_lf_ = true;
  else if (!saw_lf_ && !saw_cr_) saw_cr_ = std::memchr(p, '\r', static_cast<size_t>(end - p)) != nullptr;
  // A CR at the very end may be the CR of CR LF, so it cannot complete a
  // piece before the next byte is known.
  while (end - p > line_max || (end - p == line_max && (last || end[-1] != '\r'))) {
    take(sink, p, line_max, piece_end::none, dirty && has_bs(p, p + line_max));
    p += line_max;
  }
  if (last && p < end) {
    take(sink, p, static_cast<int>(end - p), piece_end::none, dirty && has_bs(p, end));
    p = end;
  }
  return p;
}
