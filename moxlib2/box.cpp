#include "mox.h"
#include "pc.h"
#include "rect.h"

namespace {

struct frame_chars {
  uint8_t tl, tr, bl, br, horz, vert;
};

// The six frame characters of a box type, in code page 437.
frame_chars frame_for(int16_t type) {
  if (type == -1) return {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
  if (type == -2) return {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};
  auto c = static_cast<uint8_t>(type);
  return {c, c, c, c, c, c};
}

}  // namespace

// Draws the frame on the outermost rows and columns of the rectangle; the
// inside is left alone. A box no wider than two columns has no top or bottom run.
void mox_box(uint16_t tlrow, uint16_t tlcol, uint16_t brrow, uint16_t brcol,
             uint16_t fore, uint16_t back, int16_t type) {
  frame_chars f = frame_for(type);
  mox_fill_char(tlrow, tlcol, fore, back, 1, f.tl);
  mox_fill_char(brrow, tlcol, fore, back, 1, f.bl);
  mox_fill_char(tlrow, brcol, fore, back, 1, f.tr);
  mox_fill_char(brrow, brcol, fore, back, 1, f.br);
  // The runs between the corners, cut at the screen's edges: a run that
  // leaves the screen stops at its right edge rather than wrap.
  pc::rect inside = pc::clip({tlrow + 1, tlcol + 1, brrow, brcol}, pc::page_rect);
  if (inside.right > inside.left) {
    auto left = static_cast<uint16_t>(inside.left);
    auto count = static_cast<uint16_t>(inside.right - inside.left);
    mox_fill_char(tlrow, left, fore, back, count, f.horz);
    mox_fill_char(brrow, left, fore, back, count, f.horz);
  }
  for (int row = inside.top; row < inside.bottom; ++row) {
    mox_fill_char(static_cast<uint16_t>(row), tlcol, fore, back, 1, f.vert);
    mox_fill_char(static_cast<uint16_t>(row), brcol, fore, back, 1, f.vert);
  }
}
