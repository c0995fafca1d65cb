// What the machine asks of the computer it runs on: the time of day, memory
// and file writes. The real computer answers unless another host is
// installed, the way a presenter is: the test double installs one that keeps
// its own clock and runs out of memory or disk on request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <sys/uio.h>

namespace pc::detail {

struct host {
  uint32_t (*tick_count)();                           // BIOS ticks since midnight
  void* (*alloc)(size_t bytes);                       // zero-filled, or nullptr
  ssize_t (*write)(int fd, const void* bytes, size_t count);  // as write(2)
  // As writev(2); nullptr: each part through `write`.
  ssize_t (*writev)(int fd, const iovec* parts, int count) = nullptr;
};

// The computer itself.
const host& real_host();
// The host in use.
const host& current_host();
// nullptr puts the real computer back. The host must outlive its use.
void set_host(const host* h);

}  // namespace pc::detail
