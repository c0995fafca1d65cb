#include "mox.h"
#include "pc.h"

// Blanks the whole 25 x 80 screen in light grey on black; the cursor stays.
void mox_scclear() {
  pc::scroll_up(0, 0, pc::screen_rows - 1, pc::screen_cols - 1, 0, 0x07);
}
