// The emulated PC's keyboard: BIOS int 16h and DOS console input.
#pragma once

#include <cstdint>

namespace pc {

// ---------------------------------------------------------------- BIOS int 16h

struct key_event {
  uint8_t ascii;  // 0 for a key without a character
  uint8_t scan;
};
key_event wait_key();  // function 00h: blocks; the screen is shown first

// Function 08h: console input without echo. An extended key gives 0, and the
// next call gives its scan code.
uint8_t dos_console_input();

// Function 01h of int 16h, with a wait: true when a key can be read at once
// or comes within `timeout_ms`. Only a real terminal answers it; elsewhere
// (no screen, the page dump) it is false at once.
bool key_waiting(int timeout_ms);
// Whether key_waiting can answer: the screen is up on a real terminal.
bool keys_can_be_polled();

}  // namespace pc
