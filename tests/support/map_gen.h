// A generated game map for tests and benchmarks: most sectors known, warps
// mostly both ways, some one-way, some into sectors not explored, some
// sectors whose warps are not known, and ports of every class.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "db_image.h"

namespace testsupport {

inline std::vector<sector> generated_map(int count, uint32_t seed) {
  uint32_t state = seed;
  auto next = [&](uint32_t below) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % below;
  };
  // The last twentieth is never explored (none when the game is full).
  const int universe = std::min(32767, count + count / 20);
  std::vector<std::vector<int16_t>> warps(static_cast<size_t>(universe) + 1);
  auto add = [&](int from, int to) {
    auto& list = warps[static_cast<size_t>(from)];
    if (from == to || list.size() >= 6) return;
    for (int16_t w : list)
      if (w == to) return;
    list.push_back(static_cast<int16_t>(to));
  };
  for (int n = 1; n <= count; ++n) {
    int links = 1 + static_cast<int>(next(3));
    for (int i = 0; i < links; ++i) {
      // Mostly near neighbours, so courses are long as in the game.
      int to = next(8) == 0 ? 1 + static_cast<int>(next(static_cast<uint32_t>(universe)))
                            : std::max(1, std::min(universe, n + static_cast<int>(next(41)) - 20));
      add(n, to);
      if (next(10) != 0 && to <= count) add(to, n);
    }
  }
  std::vector<sector> out;
  for (int n = 1; n <= count; ++n) {
    sector s = make_sector(static_cast<int16_t>(n));
    if (next(50) != 0)
      for (size_t i = 0; i < warps[static_cast<size_t>(n)].size(); ++i) s.warps[i] = warps[static_cast<size_t>(n)][i];
    if (next(4) == 0) {
      set_text(s.port_name, "Port " + std::to_string(n));
      s.class_ = static_cast<int8_t>(next(10));
      s.fuel_price = static_cast<int16_t>(next(2) ? 10 + next(30) : -static_cast<int>(10 + next(30)));
    }
    if (next(15) == 0) set_text(s.planet, "Planet " + std::to_string(n));
    out.push_back(s);
  }
  return out;
}

}  // namespace testsupport
