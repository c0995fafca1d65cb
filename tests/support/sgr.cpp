/*
 * Turns terminal text with escape sequences into rows of cells. parse_capture carries one running
 * state through the text, across line ends too, and copies it into a cell as a glyph is met;
 * apply_sgr changes that state, so a colour holds until a later sequence replaces it. The colour
 * functions at the end map numbers and need no state.
 */
#include "sgr.h"

#include <sstream>

namespace testsupport {
namespace {

// Applies one SGR sequence's parameters to the running state.
void apply_sgr(const std::string& params, shown_cell& st) {
  std::vector<int> p;
  std::stringstream in(params);
  for (std::string item; std::getline(in, item, ';');) p.push_back(item.empty() ? 0 : std::stoi(item));
  // A bare ESC [ m has no parameters and means a reset, as 0 does.
  if (p.empty()) p.push_back(0);
  for (size_t i = 0; i < p.size(); ++i) {
    int v = p[i];
    if (v == 0) {
      bool alternate = st.alternate;  // the character set is no SGR state
      st = shown_cell{};
      st.alternate = alternate;
    }
    else if (v == 1) st.bold = true;
    else if (v == 5) st.blink = true;
    else if (v == 22) st.bold = false;
    else if (v == 25) st.blink = false;
    else if (v >= 30 && v <= 37) st.fg = v - 30;
    else if (v >= 90 && v <= 97) st.fg = v - 90 + 8;
    else if (v == 39) st.fg = -1;
    else if (v >= 40 && v <= 47) st.bg = v - 40;
    else if (v >= 100 && v <= 107) st.bg = v - 100 + 8;
    else if (v == 49) st.bg = -1;
    else if ((v == 38 || v == 48) && i + 2 < p.size() && p[i + 1] == 5) {
      (v == 38 ? st.fg : st.bg) = p[i + 2];
      // Steps over the 5 and the index: in 38;5;208 the 5 would otherwise turn blink on.
      i += 2;
    }
  }
}

}  // namespace

std::vector<std::vector<shown_cell>> parse_capture(const std::string& text) {
  std::vector<std::vector<shown_cell>> rows(1);
  shown_cell state;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = text[i];
    if (c == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      // The first letter ends the sequence; one cut off by the end of the text ends the parse.
      size_t end = text.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", i + 2);
      if (end == std::string::npos) break;
      if (text[end] == 'm') apply_sgr(text.substr(i + 2, end - i - 2), state);
      i = end + 1;
    } else if (c == '\x0e' || c == '\x0f') {  // shift out to the alternate set, and back
      state.alternate = c == '\x0e';
      ++i;
    } else if (c == '\n') {
      rows.emplace_back();
      ++i;
    } else {
      size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      shown_cell cell = state;
      cell.glyph = text.substr(i, len);
      rows.back().push_back(cell);
      i += len;
    }
  }
  return rows;
}

int shown_fore(const shown_cell& c) { return c.bold && c.fg >= 0 && c.fg < 8 ? c.fg + 8 : c.fg; }

// The low three bits pick the hue and the next one the bright half: PC 12 gives order[4] + 8 = 9.
int terminal_colour(int pc_colour) {
  constexpr int order[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return order[pc_colour & 7] + (pc_colour & 8);
}

}  // namespace testsupport
