// The pager's entry point: cursor, frame, key prompt and the blank window
// around the engine.
#include "mox.h"
#include "rect.h"

namespace {

// The prompt on the frame's top edge; 0x19, 0x18, 0x1B and 0x1A are arrows.
constexpr const char key_prompt[] =
    " Press PgUp PgDn, \x19, \x18, \x1b, \x1a, Home, End or Esc ";
static_assert(sizeof key_prompt - 1 == 47);

}  // namespace

// Pages the file in the window, framed unless `box_type` is 0. The result is
// the engine's; -2 at once, with nothing touched, when the file is missing.
int16_t mox_browse(int16_t rowl, int16_t coll, int16_t rowr, int16_t colr,
                   int16_t fore, int16_t back, int16_t box_type,
                   const char* filename) {
  if (mox_file_size(filename) == -1) return -2;
  uint16_t cursor = mox_get_cursor_size();
  mox_cursor_visible(1);
  if (box_type != 0) {
    mox_explode_box(static_cast<uint16_t>(rowl), static_cast<uint16_t>(coll),
                    static_cast<uint16_t>(rowr), static_cast<uint16_t>(colr),
                    static_cast<uint16_t>(fore), static_cast<uint16_t>(back), box_type);
    ++rowl;
    ++coll;
    --rowr;
    --colr;
    int len = colr - coll;
    if (len > 46)
      mox_text(static_cast<uint16_t>(rowl - 1), static_cast<uint16_t>(coll + (len - 48) / 2),
               static_cast<uint16_t>(fore), static_cast<uint16_t>(back), key_prompt);
  }
  // A frame with no inside leaves nothing to blank; unsigned, its -1 edge
  // would stand for the far side of the screen.
  if (!pc::empty(pc::corners(rowl, coll, rowr, colr)))
    mox_scroll_up(static_cast<uint16_t>(rowl), static_cast<uint16_t>(coll),
                  static_cast<uint16_t>(rowr), static_cast<uint16_t>(colr), 0,
                  static_cast<uint16_t>(fore), static_cast<uint16_t>(back));
  int16_t ret_code = _mox_browse(rowl, coll, rowr, colr, fore, back, filename);
  mox_set_cursor_size(cursor);
  return ret_code;
}
