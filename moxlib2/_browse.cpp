// The file pager's engine. One 8192-byte buffer slides over the file in
// 4096-byte steps; lines are found by scanning for line feeds, never indexed.
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cells.h"
#include "mox.h"
#include "pc.h"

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
  uint8_t* screen = nullptr;
  uint16_t status_port = 0x3DA;
  bool retrace_wait = false;
};

// Reads `count` bytes of the file into the buffer at `offset`; a short or
// failed read marks where the valid data ends.
void load(browse_state& s, int32_t offset, int32_t count) {
  int n = -1;
  if (pc::dos::seek(s.handle, static_cast<int32_t>(s.base + offset), 0) >= 0)
    n = pc::dos::read(s.handle, s.buffer + offset, static_cast<unsigned>(count));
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
  if (row < 0 || row >= pc::screen_rows || col < 0 || col >= pc::screen_cols) return;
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
  int32_t top = s.rowl < 0 ? 0 : s.rowl;
  int32_t left = s.coll < 0 ? 0 : s.coll;
  int32_t bottom = s.rowl + s.height - 1;
  int32_t right = s.coll + s.width - 1;
  if (bottom >= pc::screen_rows) bottom = pc::screen_rows - 1;
  if (right >= pc::screen_cols) right = pc::screen_cols - 1;
  if (top > bottom || left > right) return;
  pc::scroll_up(static_cast<uint8_t>(top), static_cast<uint8_t>(left),
                static_cast<uint8_t>(bottom), static_cast<uint8_t>(right), 0, s.attr);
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

// The scan's running counts.
struct scan_counts {
  uint32_t lines = 0;
  uint64_t longest = 0;
  uint64_t width = 0;  // of the line being counted
};

// The set bits of a mask that has few of them; faster there than a popcount
// the baseline instruction set lacks.
inline int sparse_bits(uint64_t mask) {
  int count = 0;
  for (; mask; mask &= mask - 1) ++count;
  return count;
}

// The bits from `start` up to (not including) `end`, both at most 64.
inline uint64_t bit_span(int start, int end) {
  uint64_t below_end = end >= 64 ? ~uint64_t{0} : (uint64_t{1} << end) - 1;
  uint64_t below_start = start >= 64 ? ~uint64_t{0} : (uint64_t{1} << start) - 1;
  return below_end & ~below_start;
}

// Counts a block of `n` (at most 64) bytes given as bit masks of its line
// feeds, tabs and carriage returns: a tab adds 8 columns, a CR none.
inline void count_block(scan_counts& k, uint64_t lf, uint64_t tab, uint64_t cr, int n) {
  int start = 0;
  auto add_span = [&](int end) {
    int width = end - start;
    if (tab | cr) {
      uint64_t span = bit_span(start, end);
      width += 7 * sparse_bits(tab & span) - sparse_bits(cr & span);
    }
    k.width += static_cast<uint64_t>(width);
  };
  while (lf) {
    int p = std::countr_zero(lf);
    add_span(p);
    if (k.width > k.longest) k.longest = k.width;
    k.width = 0;
    ++k.lines;
    start = p + 1;
    lf &= lf - 1;
  }
  add_span(n);
}

// Counts `n` bytes: 64 at a time where the machine can compare sixteen at
// once, so the scan keeps pace with the reads that feed it.
void count_bytes(scan_counts& k, const uint8_t* p, int n) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i lf_bytes = _mm_set1_epi8('\n');
  const __m128i tab_bytes = _mm_set1_epi8('\t');
  const __m128i cr_bytes = _mm_set1_epi8('\r');
  // The three masks of 16 bytes, placed at bit 16 * q of the block's masks.
  auto masks = [&](const uint8_t* at, int q, uint64_t& lf, uint64_t& tab, uint64_t& cr) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    auto bits = [&](__m128i b) {
      return static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, b))))
             << (16 * q);
    };
    lf |= bits(lf_bytes);
    tab |= bits(tab_bytes);
    cr |= bits(cr_bytes);
  };
  for (; i + 64 <= n; i += 64) {
    uint64_t lf = 0, tab = 0, cr = 0;
    masks(p + i, 0, lf, tab, cr);
    masks(p + i + 16, 1, lf, tab, cr);
    masks(p + i + 32, 2, lf, tab, cr);
    masks(p + i + 48, 3, lf, tab, cr);
    count_block(k, lf, tab, cr, 64);
  }
#endif
  for (; i < n; i += 64) {
    int m = n - i < 64 ? n - i : 64;
    uint64_t lf = 0, tab = 0, cr = 0;
    for (int j = 0; j < m; ++j) {
      uint8_t b = p[i + j];
      lf |= static_cast<uint64_t>(b == '\n') << j;
      tab |= static_cast<uint64_t>(b == '\t') << j;
      cr |= static_cast<uint64_t>(b == '\r') << j;
    }
    count_block(k, lf, tab, cr, m);
  }
}

// Counts the file's line feeds and its widest terminated line.
void scan(browse_state& s) {
  scan_counts k;
  for (;;) {
    int n = pc::dos::read(s.handle, s.buffer, buffer_size);
    if (n <= 0) break;
    count_bytes(k, s.buffer, n);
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

void to_end(browse_state& s) {
  for (;;) {
    uint32_t before = s.top_line;
    page_down(s);
    if (s.top_line == before) return;
  }
}

// Performs the movement of an extended key's scan code (71 to 81).
void move(browse_state& s, uint8_t scan_code) {
  switch (scan_code) {
    case 71: home(s); break;
    case 72: line_up(s); break;
    case 73: page_up(s); break;
    case 75:
      if (s.h_offset > 0) --s.h_offset;
      break;
    case 77: {
      uint64_t span = s.longest + 1;
      auto width = static_cast<uint64_t>(s.width);
      if (span > width && s.h_offset < span - width) ++s.h_offset;
      break;
    }
    case 79: to_end(s); break;
    case 80: line_down(s); break;
    case 81: page_down(s); break;
    default: break;  // 74, 76, 78: a redraw only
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
      if (key == 27) {
        finish(s);
        return 0;
      }
      if (key != 0) continue;
      key = pc::dos_console_input();
      if (key >= 71 && key <= 81) break;
    }
    move(s, key);
  }
}
