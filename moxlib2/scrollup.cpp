#include "cells.h"
#include "mox.h"
#include "pc.h"
#include "rect.h"

// Moves the window's content up by `lines` rows and blanks the freed rows;
// 0, or as many lines as the window is high or more, blanks the window.
void mox_scroll_up(uint16_t top_row, uint16_t left_col, uint16_t bottom_row,
                   uint16_t right_col, uint16_t lines, uint16_t fore,
                   uint16_t back) {
  if (bottom_row < top_row || right_col < left_col) return;
  if (lines >= bottom_row - top_row + 1) lines = 0;
  // Clipped here, in full width, so no high byte can bring a far window back.
  pc::rect w = pc::clip(pc::corners(top_row, left_col, bottom_row, right_col), pc::page_rect);
  if (pc::empty(w)) return;
  pc::scroll_up(static_cast<uint8_t>(w.top), static_cast<uint8_t>(w.left),
                static_cast<uint8_t>(w.bottom - 1), static_cast<uint8_t>(w.right - 1),
                static_cast<uint8_t>(lines), mox_detail::attribute(fore, back));
}
