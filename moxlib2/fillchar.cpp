#include "cells.h"
#include "mox.h"

// Writes `count` cells of the character in the colours from (row, col) on.
void mox_fill_char(uint16_t row, uint16_t col, uint16_t fore, uint16_t back,
                   uint16_t count, uint16_t character) {
  int left = count;
  auto ch = static_cast<uint8_t>(character);
  mox_detail::store_run(row, col, mox_detail::attribute(fore, back),
                        [&] { return left-- > 0 ? ch : -1; });
}
