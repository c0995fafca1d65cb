/*
 * Passes the window box, colours and file name on to _mox_browse, dropping the seventh argument.
 */
#include "mox.h"

int16_t mox_browse(int16_t rowl, int16_t coll, int16_t rowr, int16_t colr,
                   int16_t fore, int16_t back, int16_t, const char* filename) {
  return _mox_browse(rowl, coll, rowr, colr, fore, back, filename);
}
