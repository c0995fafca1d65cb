#include "mox.h"
#include "pc.h"

// The cursor shape of page 0: start line (bit 5 hides) above, end line below.
uint16_t mox_get_cursor_size() { return pc::get_cursor().shape; }
