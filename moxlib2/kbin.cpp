#include "mox.h"
#include "pc.h"
#include "scan_codes.h"

// Waits for a key: its character code, or 256 + its scan code without one.
int16_t mox_kbin() {
  pc::key_event k = pc::wait_key();
  if (k.ascii != 0) return k.ascii;
  return static_cast<int16_t>(pc::scan::key_code(k.scan));
}
