// pager FILE: pages a text file in a double-framed window over the whole
// screen until Esc.
#include <cstdio>

#include "mox.h"
#include "pc.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: pager FILE\n");
    return 2;
  }
  const char* name = argv[1];
  // Checked before the screen comes up, so a wrong name leaves the terminal alone.
  if (mox_file_size(name) == -1) {
    std::fprintf(stderr, "pager: %s: no such file\n", name);
    return 1;
  }
  pc::screen_up();
  int16_t result = mox_browse(0, 0, 24, 79, 7, 0, -2, name);
  mox_scclear();
  pc::screen_down();
  if (result == -1) {
    std::fprintf(stderr, "pager: not enough memory\n");
    return 1;
  }
  if (result == -2) {
    std::fprintf(stderr, "pager: %s: cannot open\n", name);
    return 1;
  }
  return 0;
}
