// Asking the terminal description about the terminal before curses starts.
#pragma once

namespace pc::detail {

// True when $TERM names a known terminal with cursor addressing, so a page
// can be drawn on it. Starting curses on any other would fail, or draw junk.
bool terminal_can_show_page(int fd);

}  // namespace pc::detail
