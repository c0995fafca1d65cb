// The terminal description, read apart from curses: the terminal header's
// macros (lines, columns, ...) would clash with names elsewhere.
#include "terminfo.h"

#include <curses.h>
#include <term.h>

namespace pc::detail {

// A lookup on its own, because a curses start that fails leaks its setup.
bool terminal_can_show_page(int fd) {
  TERMINAL* before = cur_term;
  int error = 0;
  if (setupterm(nullptr, fd, &error) != OK) return false;
  const char* cup = tigetstr("cup");
  bool addressable = cup && cup != reinterpret_cast<const char*>(-1);
  del_curterm(cur_term);
  set_curterm(before);
  return addressable;
}

}  // namespace pc::detail
