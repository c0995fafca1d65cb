// Sectors written as (number, warps) for the shape tests, and a generated
// map's ports given prices for all three products.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include <algorithm>
#include <string>

#include "core/class_signs.h"
#include "db_image.h"
#include "map_gen.h"

namespace testsupport {

// A sector with these warps and, when `port` is given, a port of this class
// with its prices (fuel, organics, equipment) as the record stores them.
inline sector linked(int16_t number, std::initializer_list<int16_t> warps, const char* port = "", int8_t cls = 0,
                     int16_t fuel = 0, int16_t organics = 0, int16_t equipment = 0) {
  sector s = make_sector(number, "", port, cls);
  set_warps(s, warps);
  s.fuel_price = fuel;
  s.organics_price = organics;
  s.equipment_price = equipment;
  return s;
}

// generated_map with each port's three prices drawn afresh: mostly a price
// seen, some only the class's direction (0) or a direction without a price (±1).
inline std::vector<sector> priced_map(int count, uint32_t seed) {
  std::vector<sector> recs = generated_map(count, seed);
  uint32_t state = seed ^ 0x9e3779b9u;
  auto next = [&](uint32_t below) {
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state >> 8) % below);
  };
  auto price = [&]() -> int16_t {
    int kind = next(10);
    if (kind == 0) return 0;
    if (kind == 1) return static_cast<int16_t>(next(2) ? 1 : -1);
    int magnitude = 10 + next(60);
    return static_cast<int16_t>(next(2) ? magnitude : -magnitude);
  };
  for (sector& s : recs) {
    if (s.port_name[0] == '\0') continue;
    s.fuel_price = price();
    s.organics_price = price();
    s.equipment_price = price();
  }
  return recs;
}

// A full map at its densest: `count` sectors, each with six warps to
// others drawn at random (so most come back only the long way) and a port
// of class 1 to 8 with a price for each product its class trades.
inline std::vector<sector> dense_map(int count, uint32_t seed) {
  uint32_t state = seed;
  auto next = [&](uint32_t below) {
    state = state * 1664525u + 1013904223u;
    return static_cast<int>((state >> 8) % below);
  };
  std::vector<sector> recs;
  for (int n = 1; n <= count; ++n) {
    sector s = make_sector(static_cast<int16_t>(n), "", ("Port " + std::to_string(n)).c_str(),
                           static_cast<int8_t>(1 + next(8)));
    for (size_t i = 0; i < 6;) {
      auto to = static_cast<int16_t>(1 + next(static_cast<uint32_t>(count)));
      if (to == n || std::find(s.warps, s.warps + i, to) != s.warps + i) continue;
      s.warps[i++] = to;
    }
    apply_class_signs(s);
    for (int16_t* price : {&s.fuel_price, &s.organics_price, &s.equipment_price})
      *price = static_cast<int16_t>(*price * (10 + next(60)));
    recs.push_back(s);
  }
  return recs;
}

}  // namespace testsupport
