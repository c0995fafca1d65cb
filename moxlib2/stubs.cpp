// Placeholders until the routines have modules of their own.
#include "mox.h"

// Each routine here ignores its arguments and returns at once, touching neither screen nor disk.
// Those with a result give a constant: 0 for the cursor size and for _mox_browse, 27 (ASCII Esc)
// for mox_kbin, -1 for mox_file_size.
void mox_scroll_up(uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t) {}
uint16_t mox_get_cursor_size() { return 0; }
void mox_set_cursor_size(uint16_t) {}
void mox_cursor_visible(uint16_t) {}
int16_t mox_kbin() { return 27; }
void mox_fill_char(uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t) {}
void mox_text(uint16_t, uint16_t, uint16_t, uint16_t, const char*) {}
void mox_sleep(uint16_t) {}
void mox_box(uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, int16_t) {}
void mox_explode_box(uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, int16_t) {}
int32_t mox_file_size(const char*) { return -1; }
int16_t _mox_browse(int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, const char*) { return 0; }
