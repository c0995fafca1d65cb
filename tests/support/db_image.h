// Database files and sector records built byte by byte, for tests.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/table.h"

namespace testsupport {

// A record with these texts; every other byte zero.
inline sector make_sector(int16_t number, const char* region = "", const char* port = "",
                          int8_t port_class = 0, const char* planet = "") {
  sector s{};
  s.sector = number;
  std::strncpy(s.region, region, sizeof s.region - 1);
  std::strncpy(s.port_name, port, sizeof s.port_name - 1);
  s.class_ = port_class;
  std::strncpy(s.planet, planet, sizeof s.planet - 1);
  return s;
}

// Puts a visible tail behind each text's terminator, as a longer earlier
// value leaves it.
inline sector with_tails(sector s) {
  auto tail = [](char* text, size_t width, char fill) {
    for (size_t i = std::strlen(text) + 1; i < width; ++i) text[i] = fill;
  };
  tail(s.region, sizeof s.region, 'r');
  tail(s.port_name, sizeof s.port_name, 'p');
  tail(s.planet, sizeof s.planet, 'q');
  return s;
}

// Copies `text` into a fixed-width field and terminates it; the rest of the
// field is left as it was.
template <size_t N>
void set_text(char (&field)[N], const std::string& text) {
  size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

inline void set_warps(sector& s, std::initializer_list<int16_t> warps) {
  int i = 0;
  for (int16_t w : warps) s.warps[i++] = w;
}

inline std::string raw(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

// The file: count, ship status, then the records as given.
inline std::string db_bytes(int16_t count, const ship_info& ship, const std::vector<sector>& records) {
  std::string out = raw(&count, sizeof count) + raw(&ship, sizeof ship);
  for (const sector& s : records) out += raw(&s, sizeof s);
  return out;
}

inline std::string db_bytes(const ship_info& ship, const std::vector<sector>& records) {
  return db_bytes(static_cast<int16_t>(records.size()), ship, records);
}

// The records of a database file, as many whole ones as it holds up to its count.
inline std::vector<sector> records_of(const std::string& bytes) {
  std::vector<sector> out;
  int16_t count = 0;
  if (bytes.size() >= sizeof count) std::memcpy(&count, bytes.data(), sizeof count);
  for (size_t i = 0; i < static_cast<size_t>(count > 0 ? count : 0) &&
                     16 + 86 * (i + 1) <= bytes.size();
       ++i) {
    sector s;
    std::memcpy(&s, bytes.data() + 16 + 86 * i, sizeof s);
    out.push_back(s);
  }
  return out;
}

}  // namespace testsupport
