// Hooks through which the test double steers the machine. Inactive otherwise.
#pragma once

#include <cstdint>
#include <optional>

namespace pc::detail {

// The tick count a test has set, when one has.
std::optional<uint32_t> test_ticks();
bool alloc_fails();
// How many of `count` bytes a DOS write may still write (the rest fails).
unsigned write_allowance(unsigned count);

}  // namespace pc::detail
