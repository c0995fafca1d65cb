#include "mox.h"

// Blanks the rectangle and frames it in three stages that widen from the
// middle third to the full width, with a clock tick between stages.
void mox_explode_box(uint16_t tlrow, uint16_t tlcol, uint16_t brrow,
                     uint16_t brcol, uint16_t fore, uint16_t back, int16_t type) {
  // A box given right to left opens at full width at once.
  uint16_t width = brcol > tlcol ? static_cast<uint16_t>(brcol - tlcol) : 0;
  uint16_t one_third = width / 6;
  uint16_t insets[] = {static_cast<uint16_t>(2 * one_third), one_third, 0};
  for (int stage = 0; stage < 3; ++stage) {
    auto left = static_cast<uint16_t>(tlcol + insets[stage]);
    auto right = static_cast<uint16_t>(brcol - insets[stage]);
    mox_scroll_up(tlrow, left, brrow, right, 0, fore, back);
    mox_box(tlrow, left, brrow, right, fore, back, type);
    if (stage < 2) mox_sleep(1);
  }
}
