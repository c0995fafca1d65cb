#include "mox.h"
#include "pc.h"

// Waits until the BIOS clock has advanced by `ticks`, or has been reset at
// midnight. What was drawn is shown first, so a pause is seen as one.
void mox_sleep(uint16_t ticks) {
  pc::enable_interrupts();
  pc::present();
  uint32_t start = pc::bda_tick_count();
  auto start_low = static_cast<uint16_t>(start);
  auto start_high = static_cast<uint16_t>(start >> 16);
  for (;;) {
    uint32_t now = pc::bda_tick_count();
    if (static_cast<uint16_t>(now >> 16) < start_high) return;
    if (static_cast<uint16_t>(static_cast<uint16_t>(now) - start_low) >= ticks) return;
  }
}
