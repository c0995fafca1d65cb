// The emulated PC's clock: the BIOS tick count.
#pragma once

#include <cstdint>

namespace pc {

// The BIOS data area's tick count, since midnight.
uint32_t bda_tick_count();    // 0040:006C low word, 0040:006E high word
inline constexpr uint32_t ticks_per_day = 0x1800B0;  // about 18.2 a second

}  // namespace pc
