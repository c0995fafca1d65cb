// Small text helpers every wing may use.
#pragma once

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
