// A small hand-made map for the map tests.
#pragma once

#include <vector>

#include "db_image.h"

namespace testsupport {

// 1 and 2, 1 and 3 are linked both ways; 2 and 3 both lead one way to 4, so
// 1 to 4 has two equal courses. 4 > 5 > 6 > 4 is a cycle; 6 also leads to
// 100, which is not explored; 7's warps are not known; nothing leads to 8;
// 9 leads one way into the map and to 200, not explored, and nothing leads
// to it; 10 and 11 lead only to each other.
inline std::vector<sector> hand_made_map() {
  auto rec = [](int16_t n, std::initializer_list<int16_t> warps, const char* port = "", int8_t cls = 0,
                const char* planet = "") {
    sector s = make_sector(n, "", port, cls, planet);
    set_warps(s, warps);
    return s;
  };
  sector alpha = rec(2, {1, 4}, "Alpha", 2);
  alpha.fuel_price = 40;  // a price seen; class 2 gives organics -1, equipment +1
  alpha.organics_price = -1;
  alpha.equipment_price = 1;
  return {rec(1, {2, 3}),          alpha,
          rec(3, {1, 4}, "Beta", 1),  // no prices stored: the class decides
          rec(4, {5}, "", 0, "Terra"), rec(5, {6, 7}, "Gamma", 9),
          rec(6, {4, 100}),         rec(7, {}, "Depot", 0),
          rec(8, {1}, "Far", 9),    rec(9, {4, 200}),
          rec(10, {11}),            rec(11, {10})};
}

}  // namespace testsupport
