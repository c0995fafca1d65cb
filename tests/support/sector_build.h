// Building sector records and database bytes for tests.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "table.h"

namespace testsupport {

// Copies `text` into a fixed-width field and terminates it; the rest of the
// field is left as it was.
template <size_t N>
void set_text(char (&field)[N], const std::string& text) {
  size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// A record with the given number, all else zero.
inline sector make_sector(int16_t number) {
  sector s;
  std::memset(&s, 0, sizeof s);
  s.sector = number;
  return s;
}

inline void set_warps(sector& s, std::initializer_list<int16_t> warps) {
  int i = 0;
  for (int16_t w : warps) s.warps[i++] = w;
}

// The database file: int16 count, 14 bytes of ship status, the raw records.
inline std::string database_bytes(const std::vector<sector>& records,
                                  const ship_info& ship = ship_info{}) {
  std::string out;
  auto count = static_cast<int16_t>(records.size());
  out.append(reinterpret_cast<const char*>(&count), sizeof count);
  out.append(reinterpret_cast<const char*>(&ship), sizeof ship);
  for (const sector& s : records) out.append(reinterpret_cast<const char*>(&s), sizeof s);
  return out;
}

}  // namespace testsupport
