#include "cells.h"
#include "mox.h"
#include "pc.h"

// Moves the window's content up by `lines` rows and blanks the freed rows;
// 0, or as many lines as the window is high or more, blanks the window.
void mox_scroll_up(uint16_t top_row, uint16_t left_col, uint16_t bottom_row,
                   uint16_t right_col, uint16_t lines, uint16_t fore,
                   uint16_t back) {
  if (bottom_row < top_row || right_col < left_col) return;
  if (lines >= bottom_row - top_row + 1) lines = 0;
  if (top_row >= pc::screen_rows || left_col >= pc::screen_cols) return;
  // Clipped here, in full width, so no high byte can bring a far window back.
  if (bottom_row >= pc::screen_rows) bottom_row = pc::screen_rows - 1;
  if (right_col >= pc::screen_cols) right_col = pc::screen_cols - 1;
  pc::scroll_up(static_cast<uint8_t>(top_row), static_cast<uint8_t>(left_col),
                static_cast<uint8_t>(bottom_row), static_cast<uint8_t>(right_col),
                static_cast<uint8_t>(lines), mox_detail::attribute(fore, back));
}
