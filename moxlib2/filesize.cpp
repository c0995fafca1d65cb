#include "mox.h"
#include "pc.h"

// The file's size in bytes, found with read-only and hidden files admitted,
// or -1 when there is no such file.
int32_t mox_file_size(const char* filename) {
  if (!filename) return -1;
  return pc::dos::find_first_size(filename, 3);
}
