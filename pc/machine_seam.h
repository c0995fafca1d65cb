// The one place where a test steers the machine: the clock, memory
// allocation and DOS writes. No seam is set in the program, and the machine
// then answers for itself.
#pragma once

#include <cstdint>

namespace pc::detail {

struct machine_seam {
  // The tick count to report; false lets the real clock answer.
  bool (*ticks)(uint32_t* out);
  // Whether dos_alloc fails.
  bool (*alloc_fails)();
  // How many of `count` bytes a DOS write may still write (the rest fails).
  unsigned (*write_allowance)(unsigned count);
};

// nullptr removes the seam. The seam must outlive its use.
void set_machine_seam(const machine_seam* seam);
const machine_seam* machine_seam_in_use();

}  // namespace pc::detail
