// Small text helpers every wing may use.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

// The text with the ASCII letters A to Z lower-cased and every other byte
// as it is (names and switches compare so, whatever the locale).
inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Copies at most `max` bytes of a terminated text, and a terminator, into a
// record's field; the field's bytes behind them stay.
inline void cut_text(char* field, const char* text, int max) {
  size_t n = std::strlen(text);
  if (n > static_cast<size_t>(max)) n = static_cast<size_t>(max);
  std::memcpy(field, text, n);
  field[n] = '\0';
}
