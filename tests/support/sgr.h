// Reading a pane captured with its colours (`capture-pane -e`): the cells of
// each row with the SGR state they were drawn in.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct shown_cell {
  std::string glyph;     // one character, UTF-8
  int fg = -1, bg = -1;  // -1: the terminal's default; 0-15 the 16 colours, or a 256-colour index
  bool bold = false, blink = false;
  bool alternate = false;  // drawn in the alternate (line drawing) set: glyph is its letter
};

// The captured text's rows of cells, in order.
std::vector<std::vector<shown_cell>> parse_capture(const std::string& text);

// The foreground a cell shows in where bold brightens the eight base colours.
int shown_fore(const shown_cell& c);

// The terminal's colour number for a PC colour number: the terminal's order
// puts red where the PC has blue.
int terminal_colour(int pc_colour);

}  // namespace testsupport
