// Read-only views of regular files, for reading a large file without
// copying it.
#include <sys/mman.h>
#include <sys/stat.h>

#include "pc.h"

namespace pc::dos {

int64_t mappable_size(int16_t handle) {
  struct stat st{};
  if (handle < 0 || ::fstat(handle, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

const char* map(int16_t handle, int64_t offset, size_t length) {
  // mmap refuses a zero length and an unaligned offset, so both are turned away first.
  if (handle < 0 || length == 0 || offset < 0 || offset % map_alignment != 0) return nullptr;
  // The view outlives the closing of the handle. The length is not checked against the file:
  // touching a page wholly past its end raises SIGBUS.
  void* view = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, handle, static_cast<off_t>(offset));
  if (view == MAP_FAILED) return nullptr;
  ::madvise(view, length, MADV_SEQUENTIAL);
  ::madvise(view, length, MADV_WILLNEED);
  return static_cast<const char*>(view);
}

// Takes the same length as map was given; a null view from a failed map is accepted.
void unmap(const char* view, size_t length) {
  if (view != nullptr) ::munmap(const_cast<char*>(view), length);
}

}  // namespace pc::dos
