#include "cells.h"
#include "mox.h"

// Writes the string's bytes as cells in the colours from (row, col) on;
// control bytes show as their glyphs and the cursor stays where it is.
void mox_text(uint16_t row, uint16_t col, uint16_t fore, uint16_t back,
              const char* string) {
  if (!string) return;
  const char* p = string;
  mox_detail::store_run(row, col, mox_detail::attribute(fore, back), [&] {
    return *p ? static_cast<uint8_t>(*p++) : -1;
  });
}
