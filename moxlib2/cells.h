// Cell stores shared by the routines that write screen memory directly.
#pragma once

#include <cstdint>
#include <span>

#include "cpu.h"
#include "mox.h"
#include "pc.h"
#include "rect.h"

namespace mox_detail {

// The attribute byte from the low bytes of the two colour numbers.
inline uint8_t attribute(uint16_t fore, uint16_t back) {
  return static_cast<uint8_t>(((back & 0xFF) << 4) | (fore & 0xFF));
}

// The page the BIOS video mode selects: monochrome in mode 7, colour otherwise.
inline uint16_t screen_segment() {
  return pc::get_video_mode() == pc::mode_mono_80x25 ? pc::mono_segment
                                                     : pc::colour_segment;
}

// Waits for the end of any retrace in progress, then for the start of the
// next, and stores the cell with interrupts off in between.
inline void store_at_retrace(uint8_t* cell, uint8_t ch, uint8_t attr,
                             uint16_t status_port) {
  while (pc::in_port(status_port) & 1) {
  }
  pc::disable_interrupts();
  while (!(pc::in_port(status_port) & 1)) {
  }
  cell[0] = ch;
  cell[1] = attr;
  pc::enable_interrupts();
}

// Writes one run of cells from (row, col) on: past column 79 it carries on
// in the next row, and it stops at the page's end. A start off the screen
// writes nothing. `next` yields each cell's character, or -1 to end the run.
template <typename Next>
void store_run(uint16_t row, uint16_t col, uint8_t attr, Next next) {
  if (!pc::contains(pc::page_rect, row, col)) return;
  uint16_t segment = screen_segment();
  uint8_t* page = pc::video_memory(segment);
  bool synced = segment == pc::colour_segment && mox_snow_control == 1;
  constexpr int cells = pc::screen_rows * pc::screen_cols;
  for (int i = row * pc::screen_cols + col; i < cells; ++i) {
    int ch = next();
    if (ch < 0) return;
    uint8_t* cell = page + i * 2;
    if (synced) {
      store_at_retrace(cell, static_cast<uint8_t>(ch), attr, 0x3DA);
    } else {
      cell[0] = static_cast<uint8_t>(ch);
      cell[1] = attr;
    }
  }
}

// The pager's scan of a file: line feeds, the widest terminated line, and
// the width so far of the line not yet ended.
struct scan_counts {
  uint32_t lines = 0;
  uint64_t longest = 0;
  uint64_t width = 0;
};

// The ways the scan can count bytes; all give the same counts.
enum class scan_path { plain, sse2, sse2_popcnt, avx2 };

// Adds `n` bytes to the counts: a line feed ends a line, a tab is 8 columns,
// a carriage return none, any other byte one.
using count_fn = void (*)(scan_counts& k, const uint8_t* p, int n);
using scan_kernel = cpu::kernel<scan_path, count_fn>;

// The ways, the plainest first.
std::span<const scan_kernel> scan_kernels();
// The quickest way this machine has, chosen once.
count_fn best_count();

}  // namespace mox_detail
