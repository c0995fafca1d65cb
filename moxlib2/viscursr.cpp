#include "mox.h"
#include "pc.h"

// 0 shows the cursor, anything else hides it; the end line is kept.
void mox_cursor_visible(uint16_t hide) {
  uint16_t shape = pc::get_cursor().shape;
  if (hide == 0)
    shape &= 0x0FFF;  // clears the upper four bits of the start line
  else
    shape |= pc::cursor_hide_bit;
  pc::set_cursor_shape(shape);
}
