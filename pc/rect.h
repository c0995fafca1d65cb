// Rectangles of cells as half-open ranges: rows [top, bottom), columns
// [left, right). Clip once against the page, and nothing is written off it.
#pragma once

#include <algorithm>

#include "pc.h"

namespace pc {

struct rect {
  int top, left, bottom, right;
};

// The rectangle between two inclusive corners.
constexpr rect corners(int top, int left, int bottom, int right) {
  return {top, left, bottom + 1, right + 1};
}

inline constexpr rect page_rect{0, 0, screen_rows, screen_cols};

constexpr bool empty(rect r) { return r.top >= r.bottom || r.left >= r.right; }

constexpr bool contains(rect r, int row, int col) {
  return row >= r.top && row < r.bottom && col >= r.left && col < r.right;
}

// The part of `r` inside `to`; empty when they do not meet.
constexpr rect clip(rect r, rect to) {
  return {std::max(r.top, to.top), std::max(r.left, to.left), std::min(r.bottom, to.bottom),
          std::min(r.right, to.right)};
}

}  // namespace pc
