// What one reading of one log carries beyond the table, by value, so that
// a follow can keep it with its mark and go on reading later.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

struct log_memory {
  int16_t current = 0;  // the sector the display lines go to; 0 none
  int16_t ship = 0;     // where the ship is; 0 not known

  std::string encode() const { return std::to_string(current) + " " + std::to_string(ship); }
  static std::optional<log_memory> decode(std::string_view text) {
    std::string s(text);
    int c = 0, sh = 0;
    if (std::sscanf(s.c_str(), "%d %d", &c, &sh) != 2) return std::nullopt;
    log_memory m;
    m.current = static_cast<int16_t>(c);
    m.ship = static_cast<int16_t>(sh);
    return m;
  }
};
