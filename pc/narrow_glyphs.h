// Code page 437 on a terminal whose locale is not UTF-8: line drawing and
// blocks through the terminal's alternate character set, the rest as ASCII.
#pragma once

#include <cstdint>

namespace pc::detail {

// How one code page 437 byte shows without UTF-8.
struct narrow_glyph {
  // The alternate-set character (the terminfo acsc letter: 'q' is the
  // horizontal line, 'l' the upper left corner, '0' the block), 0 for none.
  // Double lines use the single line of the same shape.
  char acs;
  // Printable ASCII: the whole glyph when acs is 0, else what stands in
  // where the terminal has no alternate set.
  char ascii;
};

narrow_glyph narrow_glyph_of(uint8_t byte);

}  // namespace pc::detail
