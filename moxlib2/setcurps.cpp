#include "mox.h"
#include "pc.h"

// Moves the cursor of page 0; only the low bytes reach the BIOS.
void mox_set_cursor_pos(uint16_t row, uint16_t col) {
  pc::set_cursor_pos(static_cast<uint8_t>(row), static_cast<uint8_t>(col));
}
