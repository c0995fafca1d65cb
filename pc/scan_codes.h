// The PC keyboard's scan codes: the second byte of a key without a character
// (and the BIOS's code for the keys that have one). A key code of the kind
// the key readers return is 256 + the scan code for such a key.
#pragma once

#include <cstdint>

namespace pc::scan {

inline constexpr uint8_t esc = 1, backspace = 14, tab = 15, enter = 28;
inline constexpr uint8_t keypad_slash = 53, keypad_star = 55;

// F1 to F10 are f1 + 0 to 9; Shift, Ctrl and Alt each have a run of their own.
inline constexpr uint8_t f1 = 59, shift_f1 = 84, ctrl_f1 = 94, alt_f1 = 104;

// The cursor block and keypad, in the BIOS's order.
inline constexpr uint8_t home = 71, up = 72, page_up = 73, keypad_minus = 74, left = 75,
                         keypad_5 = 76, right = 77, keypad_plus = 78, end = 79, down = 80,
                         page_down = 81, insert = 82, del = 83;

// Ctrl with a cursor key, where the BIOS has a code for it.
inline constexpr uint8_t ctrl_left = 115, ctrl_right = 116, ctrl_end = 117,
                         ctrl_page_down = 118, ctrl_home = 119, ctrl_page_up = 132;

// The key code of a key without a character.
constexpr uint16_t key_code(uint8_t scan_code) { return static_cast<uint16_t>(256 + scan_code); }

// The character the Esc key gives, and the key codes the program compares with.
inline constexpr uint8_t esc_char = 27;
inline constexpr uint16_t esc_key = esc_char;
inline constexpr uint16_t left_key = key_code(left), right_key = key_code(right);

}  // namespace pc::scan
