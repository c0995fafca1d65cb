// Terminal bytes to PC keys: one table of escape sequences, and a decoder
// that takes its bytes (and the passing of time) from the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "pc.h"

namespace pc::keys {

// One terminal sequence and the PC key it stands for.
struct key_sequence {
  const char* bytes;
  key_event key;
};

// Every sequence the decoder knows (xterm, tmux, vt220, rxvt, linux console).
std::span<const key_sequence> sequences();

// What a byte source gives besides a byte (0 to 255).
inline constexpr int no_byte = -1;       // nothing came within the timeout
inline constexpr int end_of_input = -2;  // nothing will ever come

// Gives the next byte, waiting at most timeout_ms (a negative timeout: as
// long as it takes). Tests give a scripted source with a clock of their own.
using byte_source = std::function<int(int timeout_ms)>;

// How long a lone Esc waits for the rest of a sequence.
inline constexpr int esc_timeout_ms = 25;

// Bytes read but not yet made into keys, and whether input has ended.
struct decoder {
  std::string pending;
  bool ended = false;
};

// Reads bytes until they make one key. Esc followed by nothing within
// esc_timeout is Esc; bytes that make no PC key are dropped. nullopt once
// input has ended and nothing is left.
std::optional<key_event> read_key(decoder& d, const byte_source& next,
                                  int esc_timeout = esc_timeout_ms);

// The code page 437 byte whose glyph is `code_point`, 0 when none is.
uint8_t unicode_to_cp437(char32_t code_point);

}  // namespace pc::keys
