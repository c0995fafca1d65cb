// The file pager's engine. One 8192-byte buffer slides over the file in
// 4096-byte steps; lines are found by scanning for line feeds, never indexed.
#include <bit>
#include <cstring>

#include "byte_scan.h"
#include "cells.h"
#include "mox.h"
#include "pc.h"
#include "rect.h"
#include "scan_codes.h"

namespace {

constexpr int32_t buffer_size = 8192;
constexpr int32_t half = 4096;
constexpr uint16_t all_valid = 0xFFFF;
constexpr uint32_t not_loaded = 0xFFFFFFFF;  // never a multiple of 4096
constexpr int end_of_file = -1;
constexpr int start_of_file = -1;

struct browse_state {
  uint8_t* buffer = nullptr;
  uint32_t base = not_loaded;     // file offset of buffer byte 0
  uint16_t data_end = all_valid;  // buffer offset where valid data ends
  int32_t top = 0;                // buffer offset of the top line; see reload_at
  uint32_t top_line = 0;
  uint32_t line_count = 0;
  uint64_t longest = 0;
  uint64_t h_offset = 0;
  int32_t rowl = 0, coll = 0;
  int32_t width = 0, height = 0;  // 0 for an empty window
  uint8_t attr = 0x07;
  int16_t handle = -1;
  int64_t file_pos = -1;          // the handle's offset when known, else -1
  uint8_t* screen = nullptr;
  uint16_t status_port = 0x3DA;
  bool retrace_wait = false;
};

// Reads `count` bytes of the file into the buffer at `offset`; a short or
// failed read marks where the valid data ends.
void load(browse_state& s, int32_t offset, int32_t count) {
  int n = -1;
  int64_t at = static_cast<int64_t>(s.base) + offset;
  // Slides forward read on from where the last read ended: no seek needed.
  if (s.file_pos == at || pc::dos::seek(s.handle, static_cast<int32_t>(at), 0) >= 0)
    n = pc::dos::read(s.handle, s.buffer + offset, static_cast<unsigned>(count));
  s.file_pos = n < 0 ? -1 : at + n;
  if (n < 0) n = 0;
  s.data_end = n == count ? all_valid : static_cast<uint16_t>(offset + n);
}

// The byte at `pos`, advancing it; slides the buffer forward at its end.
int next_byte(browse_state& s, int32_t& pos) {
  for (;;) {
    if (s.data_end != all_valid && pos >= s.data_end) return end_of_file;
    if (pos < buffer_size) return s.buffer[pos++];
    std::memcpy(s.buffer, s.buffer + half, half);
    s.base += half;
    s.top -= half;
    load(s, half, half);
    pos = half;
  }
}

// Takes bytes from `pos` through the next line feed, as next_byte would, but
// a buffer's worth at a time; false at the end of the file.
bool skip_line(browse_state& s, int32_t& pos) {
  for (;;) {
    int32_t end = s.data_end == all_valid ? buffer_size : s.data_end;
    if (pos < end) {
      const void* lf = std::memchr(s.buffer + pos, '\n', static_cast<size_t>(end - pos));
      if (lf) {
        pos = static_cast<int32_t>(static_cast<const uint8_t*>(lf) - s.buffer) + 1;
        return true;
      }
      pos = end;
    }
    if (next_byte(s, pos) == end_of_file) return false;  // slides when it can
    if (s.buffer[pos - 1] == '\n') return true;
  }
}

// The byte before `pos`, moving it back; slides the buffer back at its start.
int prev_byte(browse_state& s, int32_t& pos) {
  if (pos > 0) return s.buffer[--pos];
  if (s.base == 0) {
    s.top_line = 0;
    return start_of_file;
  }
  uint16_t old_end = s.data_end;
  std::memcpy(s.buffer + half, s.buffer, half);
  s.base -= half;
  s.top += half;
  load(s, 0, half);
  // The old lower half is now the upper half; keep its own end of data.
  if (s.data_end == all_valid && old_end < half)
    s.data_end = static_cast<uint16_t>(half + old_end);
  pos = half;
  return s.buffer[--pos];
}

// Loads the buffer around a file offset that has slid out of it, and makes
// that offset the top position again.
void reload_at(browse_state& s, int64_t offset) {
  s.base = static_cast<uint32_t>(offset) & ~static_cast<uint32_t>(half - 1);
  load(s, 0, buffer_size);
  s.top = static_cast<int32_t>(offset - s.base);
}

// Stores one cell of the window, dropping any that fall off the screen.
void put_cell(const browse_state& s, int32_t row, int32_t col, uint8_t ch) {
  if (!pc::contains(pc::page_rect, row, col)) return;
  uint8_t* cell = s.screen + row * pc::screen_cols * 2 + col * 2;
  if (s.retrace_wait) {
    mox_detail::store_at_retrace(cell, ch, s.attr, s.status_port);
  } else {
    cell[0] = ch;
    cell[1] = s.attr;
  }
}

// Blanks the part of the window that lies on the screen.
void blank_window(const browse_state& s) {
  pc::rect w = pc::clip({s.rowl, s.coll, s.rowl + s.height, s.coll + s.width}, pc::page_rect);
  if (pc::empty(w)) return;
  pc::scroll_up(static_cast<uint8_t>(w.top), static_cast<uint8_t>(w.left),
                static_cast<uint8_t>(w.bottom - 1), static_cast<uint8_t>(w.right - 1), 0, s.attr);
}

// Shows the window's lines from the top line on: tabs to the next multiple
// of 8 screen columns, carriage returns skipped, the hidden columns dropped.
void redraw(browse_state& s) {
  blank_window(s);
  uint64_t right_limit = s.h_offset + static_cast<uint64_t>(s.width);
  // A window of more than 4096 bytes of text can slide its own top line out
  // of the buffer; the top's file offset brings it back afterwards.
  int64_t top_offset = static_cast<int64_t>(s.base) + s.top;
  int32_t pos = s.top;
  bool at_end = false;
  for (int32_t r = 0; r < s.height && !at_end; ++r) {
    int32_t row = s.rowl + r;
    if (row >= pc::screen_rows) break;  // nothing below the screen is seen
    int64_t c = s.coll;
    int32_t out = s.coll;
    for (;;) {
      int b = next_byte(s, pos);
      if (b == end_of_file) {
        at_end = true;
        break;
      }
      if (b == '\n') break;
      if (b == '\r') continue;
      int count = 1;
      auto ch = static_cast<uint8_t>(b);
      if (b == '\t') {
        count = 8 - static_cast<int>(((c % 8) + 8) % 8);
        ch = ' ';
      }
      for (int k = 0; k < count; ++k, ++c) {
        int64_t line_col = c - s.coll;
        if (line_col >= 0 && static_cast<uint64_t>(line_col) >= s.h_offset &&
            static_cast<uint64_t>(line_col) < right_limit)
          put_cell(s, row, out++, ch);
      }
    }
  }
  if (s.top < 0) reload_at(s, top_offset);
}

namespace scan_detail {

using mox_detail::scan_counts;

// The bits below bit `n`, for n from 0 to 64, without a test.
inline uint64_t below(int n) { return (uint64_t{n < 64} << (n & 63)) - 1; }

// The bits from `start` up to (not including) `end`, both from 0 to 64.
inline uint64_t bit_span(int start, int end) { return below(end) & ~below(start); }

inline int pop(uint64_t x) { return std::popcount(x); }

// Columns of the `bytes` bytes under `span`, given masks of tabs and CRs.
// No test for either: which lines have them is as good as random.
inline uint64_t span_width(int bytes, uint64_t tab, uint64_t cr, uint64_t span) {
  return static_cast<uint64_t>(bytes + 7 * pop(tab & span) - pop(cr & span));
}

// Measures each line that ends at a set bit of `lf`, the first starting at
// bit `start`; returns where the bytes after the last line feed begin.
inline int measure_lines(scan_counts& k, uint64_t lf, uint64_t tab, uint64_t cr, int start) {
  for (; lf; lf &= lf - 1) {
    int p = std::countr_zero(lf);
    k.width += span_width(p - start, tab, cr, bit_span(start, p));
    if (k.width > k.longest) k.longest = k.width;
    k.width = 0;
    start = p + 1;
  }
  return start;
}

// Counts `n` (at most 64) bytes given as bit masks of their line feeds, tabs
// and carriage returns, measuring every line.
inline void count_part(scan_counts& k, uint64_t lf, uint64_t tab, uint64_t cr, int n) {
  int start = measure_lines(k, lf, tab, cr, 0);
  k.lines += static_cast<uint32_t>(pop(lf));
  k.width += span_width(n - start, tab, cr, bit_span(start, n));
}

// Counts a full block of 64 bytes. Only the first and last line feeds are
// looked at unless the lines between could be wider, by bytes plus 7 a tab,
// than the longest so far: in most files they cannot. Whether a block has
// one line feed, more or none is as good as random, so no test asks.
inline void count_block(scan_counts& k, uint64_t lf, uint64_t tab, uint64_t cr) {
  int first = std::countr_zero(lf);      // 64 without a line feed
  int last = 63 - std::countl_zero(lf);  // -1 without one
  uint64_t ended = k.width + span_width(first, tab, cr, below(first));
  uint64_t tail = span_width(63 - last, tab, cr, ~below(last + 1));
  // Empty, and the bound negative, with fewer than two line feeds.
  uint64_t between = below(last) & ~below(first + 1);
  int64_t bound = last - first - 1 + 7 * pop(tab & between);
  if (bound > static_cast<int64_t>(k.longest)) [[unlikely]] {
    k.width = 0;  // the first line is in `ended`
    measure_lines(k, lf & (lf - 1), tab, cr, first + 1);
  }
  uint64_t any = uint64_t{0} - uint64_t{lf != 0};  // all ones with a line feed
  uint64_t longest = ended > k.longest ? ended : k.longest;
  k.longest = (longest & any) | (k.longest & ~any);
  k.width = (k.width & ~any) + tail;
  k.lines += static_cast<uint32_t>(pop(lf));
}

using lfs = byte_scan::any_of<'\n'>;

// Counts the bytes from `i` on, a block of 64 at a time, a byte at a time.
inline void count_rest(scan_counts& counts, const uint8_t* p, int i, int n) {
  scan_counts k = counts;
  for (; i < n; i += 64) {
    int m = n - i < 64 ? n - i : 64;
    auto [lf, tab, cr] = byte_scan::masks<'\n', '\t', '\r'>(p + i, m);
    if (m == 64)
      count_block(k, lf, tab, cr);
    else
      count_part(k, lf, tab, cr, m);
  }
  counts = k;
}

void count_plain(scan_counts& counts, const uint8_t* p, int n) { count_rest(counts, p, 0, n); }

#if defined(BYTE_SCAN_X86)
// Counts `n` bytes sixteen at a time.
inline void count_sse2(scan_counts& counts, const uint8_t* p, int n) {
  scan_counts k = counts;  // in registers: the bytes could alias a reference
  int i = 0;
  for (; i + 64 <= n; i += 64) {
    auto [lf, tab, cr] = byte_scan::masks64<'\n', '\t', '\r'>(p + i);
    count_block(k, lf, tab, cr);
  }
  count_rest(k, p, i, n);
  counts = k;
}

// The same with the population count instruction, on machines that have it.
// Flattened so the counting inlines here and compiles for this machine.
__attribute__((target("popcnt"), flatten)) void count_sse2_popcnt(scan_counts& k, const uint8_t* p, int n) {
  count_sse2(k, p, n);
}

// Counts `n` bytes 32 at a time, on machines with the wider compares.
__attribute__((target("avx2,popcnt,bmi"), flatten)) void count_avx2(scan_counts& counts, const uint8_t* p, int n) {
  scan_counts k = counts;  // in registers: the bytes could alias a reference
  int i = 0;
  for (; i + 64 <= n; i += 64) {
    auto [lf, tab, cr] = byte_scan::masks64_avx2<'\n', '\t', '\r'>(p + i);
    count_block(k, lf, tab, cr);
  }
  count_rest(k, p, i, n);
  counts = k;
}
#endif

}  // namespace scan_detail

}  // namespace

namespace mox_detail {

std::span<const scan_kernel> scan_kernels() {
  static constexpr scan_kernel list[] = {
      {scan_path::plain, "plain", 0, scan_detail::count_plain},
#if defined(BYTE_SCAN_X86)
      {scan_path::sse2, "sse2", cpu::sse2, scan_detail::count_sse2},
      {scan_path::sse2_popcnt, "sse2+popcnt", cpu::sse2 | cpu::popcnt, scan_detail::count_sse2_popcnt},
      {scan_path::avx2, "avx2", cpu::avx2 | cpu::popcnt | cpu::bmi1, scan_detail::count_avx2},
#endif
  };
  return list;
}

count_fn best_count() {
  static const count_fn best = cpu::best(scan_kernels()).fn;
  return best;
}

}  // namespace mox_detail

namespace {

// Counts the file's line feeds and its widest terminated line.
void scan(browse_state& s) {
  mox_detail::scan_counts k;
  mox_detail::count_fn count = mox_detail::best_count();
  for (;;) {
    int n = pc::dos::read(s.handle, s.buffer, buffer_size);
    if (n <= 0) break;
    count(k, s.buffer, n);
    if (n < buffer_size) break;
  }
  s.line_count = k.lines;
  s.longest = k.longest;
}

// Back to the first line and column, loading the start of the file if needed.
void home(browse_state& s) {
  if (s.base != 0) {
    s.base = 0;
    load(s, 0, buffer_size);
  }
  s.top = 0;
  s.top_line = 0;
  s.h_offset = 0;
}

// One line up; nothing moves at the start of the file.
void line_up(browse_state& s) {
  int32_t pos = s.top;
  if (prev_byte(s, pos) == start_of_file) return;
  for (;;) {
    int b = prev_byte(s, pos);
    if (b == start_of_file) {
      s.top = 0;
      s.top_line = 0;
      return;
    }
    if (b == '\n') {
      if (s.top_line > 0) --s.top_line;
      next_byte(s, pos);
      s.top = pos;
      return;
    }
  }
}

// One line down, only while the last full window of lines is not yet shown.
void line_down(browse_state& s) {
  auto height = static_cast<uint32_t>(s.height);
  if (s.line_count <= height || s.top_line >= s.line_count - height) return;
  int64_t top_offset = static_cast<int64_t>(s.base) + s.top;
  int32_t pos = s.top;
  if (!skip_line(s, pos)) {  // the file shrank since the scan
    if (s.top < 0) reload_at(s, top_offset);
    return;
  }
  s.top = pos;
  ++s.top_line;
}

// Page moves are runs of line moves; End pages down until nothing moves.
void page_up(browse_state& s) {
  for (int32_t i = 0; i < s.height; ++i) line_up(s);
}

void page_down(browse_state& s) {
  for (int32_t i = 0; i < s.height; ++i) line_down(s);
}

// The offset just past the `want`th line feed (from 1) in `n` bytes, or -1
// with `seen` raised by the line feeds there are.
int past_line_feeds(const uint8_t* p, int n, uint32_t want, uint32_t& seen) {
  int i = 0;
  for (; i + 64 <= n; i += 64) {
    uint64_t lf = scan_detail::lfs::mask64(p + i);
    auto count = static_cast<uint32_t>(std::popcount(lf));
    if (seen + count >= want) {
      for (uint32_t k = seen + 1; k < want; ++k) lf &= lf - 1;
      seen = want;
      return i + std::countr_zero(lf) + 1;
    }
    seen += count;
  }
  for (; i < n; ++i)
    if (p[i] == '\n' && ++seen == want) return i + 1;
  return -1;
}

// Moves the top down `count` lines at once, stopping at the end of the file
// after the last whole line, as that many line_down calls would.
void lines_down(browse_state& s, uint32_t count) {
  if (count == 0) return;
  int64_t top_offset = static_cast<int64_t>(s.base) + s.top;  // past the last line feed
  uint32_t seen = 0;
  int32_t pos = s.top;
  for (;;) {
    int32_t end = s.data_end == all_valid ? buffer_size : s.data_end;
    if (pos < end) {
      uint32_t before = seen;
      int past = past_line_feeds(s.buffer + pos, end - pos, count, seen);
      if (past >= 0) {
        s.top = pos + past;
        s.top_line += count;
        return;
      }
      if (seen != before) {
        // The last line feed of this stretch: only the end of the file can
        // stop the move now, and the top must then rest just past it.
        int32_t last = end;
        while (s.buffer[last - 1] != '\n') --last;
        top_offset = static_cast<int64_t>(s.base) + last;
      }
      pos = end;
    }
    int b = next_byte(s, pos);  // slides when it can
    if (b == end_of_file) break;
    if (b == '\n' && ++seen == count) {
      s.top = pos;
      s.top_line += count;
      return;
    }
    if (b == '\n') top_offset = static_cast<int64_t>(s.base) + pos;
  }
  // The file shrank since the scan: stay past its last line feed.
  s.top_line += seen;
  s.top = static_cast<int32_t>(top_offset - static_cast<int64_t>(s.base));
  if (s.top < 0) reload_at(s, top_offset);
}

// End: as far down as line_down goes, the last full window of lines.
void to_end(browse_state& s) {
  auto height = static_cast<uint32_t>(s.height);
  if (s.line_count <= height || s.top_line >= s.line_count - height) return;
  lines_down(s, s.line_count - height - s.top_line);
}

// Performs the movement of an extended key's scan code (Home to PgDn).
void move(browse_state& s, uint8_t scan_code) {
  switch (scan_code) {
    case pc::scan::home: home(s); break;
    case pc::scan::up: line_up(s); break;
    case pc::scan::page_up: page_up(s); break;
    case pc::scan::left:
      if (s.h_offset > 0) --s.h_offset;
      break;
    case pc::scan::right: {
      uint64_t span = s.longest + 1;
      auto width = static_cast<uint64_t>(s.width);
      if (span > width && s.h_offset < span - width) ++s.h_offset;
      break;
    }
    case pc::scan::end: to_end(s); break;
    case pc::scan::down: line_down(s); break;
    case pc::scan::page_down: page_down(s); break;
    default: break;  // keypad minus, 5 and plus: a redraw only
  }
}

// Closes the file and gives the buffer back.
void finish(browse_state& s) {
  pc::dos::close(s.handle);
  pc::dos_free(s.buffer);
}

}  // namespace

// Pages the file in the window until Esc: 0, or -1 without memory for the
// buffer, or -2 when the file cannot be opened.
int16_t _mox_browse(int16_t rowl, int16_t coll, int16_t rowr, int16_t colr,
                    int16_t fore, int16_t back, const char* filename) {
  browse_state s;
  s.buffer = static_cast<uint8_t*>(pc::dos_alloc(buffer_size / 16));
  if (!s.buffer) return -1;
  s.handle = filename ? pc::dos::open(filename, pc::dos::read_only) : -1;
  if (s.handle < 0) {
    pc::dos_free(s.buffer);
    return -2;
  }

  uint8_t mode = pc::bda_video_mode();
  uint16_t segment;
  if (mode <= 3) {
    segment = pc::colour_segment;
    s.retrace_wait = true;
  } else if (mode == pc::mode_mono_80x25) {
    segment = pc::mono_segment;
  } else {
    pc::dos_print_string("Unsupported video mode$");
    finish(s);
    return 0;
  }
  s.screen = pc::video_memory(segment);

  s.rowl = rowl;
  s.coll = coll;
  s.width = colr >= coll ? colr - coll + 1 : 0;
  s.status_port = static_cast<uint16_t>(pc::bda_crt_port() + 6);
  // An EGA-class adapter that does not ask for it needs no retrace waits.
  if (pc::char_gen_rows() != 0 && !(pc::bda_ega_info() & 4)) s.retrace_wait = false;
  s.height = rowr >= rowl ? rowr - rowl + 1 : 0;
  s.attr = mox_detail::attribute(static_cast<uint16_t>(fore), static_cast<uint16_t>(back));

  scan(s);
  home(s);
  for (;;) {
    redraw(s);
    uint8_t key;
    for (;;) {
      key = pc::dos_console_input();
      if (key == pc::scan::esc_key) {
        finish(s);
        return 0;
      }
      if (key != 0) continue;
      key = pc::dos_console_input();
      if (key >= pc::scan::home && key <= pc::scan::page_down) break;
    }
    move(s, key);
  }
}
