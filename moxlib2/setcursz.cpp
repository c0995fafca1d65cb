#include "mox.h"
#include "pc.h"

// Sets the cursor shape; a shape read earlier brings back its visibility too.
void mox_set_cursor_size(uint16_t shape) { pc::set_cursor_shape(shape); }
