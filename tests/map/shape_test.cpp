// Back doors into a sector and the lanes between sector 1 and the class 9
// and class 0 ports, over small hand-made maps.
#include <gtest/gtest.h>

#include "map/shape.h"
#include "priced_map.h"

using namespace testsupport;

namespace {

// 4 leads only to 5; 2, 3 and 5 lead into 4. 6 is stored twice, and only
// its first record (a warp into 1) counts; nothing leads to 6. 7's warps
// are not known.
known_map doors_map() {
  return map_of({linked(1, {2, 3}), linked(2, {1, 4}), linked(3, {4, 7}), linked(4, {5}), linked(5, {4, 1}),
                 linked(6, {1}), linked(6, {4}), linked(7, {})});
}

TEST(Backdoors, WarpsInThatAreNotWarpedBack) {
  struct {
    int target;
    std::vector<std::pair<int, int>> doors;  // sector, hops from the target
    bool warps_known;
  } cases[] = {
      {4, {{2, 3}, {3, 3}}, true},   // 5 is warped back to; 6's second record does not count
      {1, {{5, 3}, {6, -1}}, true},  // 6 cannot be reached from 1
      {7, {{3, -1}}, false},         // 7 warps nowhere known
      {2, {}, true},
  };
  for (const auto& c : cases) {
    backdoors_result r;
    ASSERT_EQ(find_backdoors(doors_map(), c.target, r).message(), "");
    std::vector<std::pair<int, int>> got;
    for (const backdoor& d : r.doors) got.emplace_back(d.sector, d.hops);
    EXPECT_EQ(got, c.doors) << c.target;
    EXPECT_EQ(r.warps_known, c.warps_known) << c.target;
  }
}

// The answer, or the reason there is none.
std::string backdoors_answer(const known_map& map, int target, bool json) {
  backdoors_result r;
  std::string why = find_backdoors(map, target, r).message();
  return !why.empty() ? why : json ? backdoors_json(r) : backdoors_text(r);
}

std::string lanes_answer(const known_map& map, bool json) {
  lanes_result r;
  std::string why = find_lanes(map, r).message();
  return !why.empty() ? why : json ? lanes_json(r) : lanes_text(r);
}

TEST(Backdoors, TextJsonAndErrors) {
  EXPECT_EQ(backdoors_answer(doors_map(), 1, false),
            "Sectors with a warp into 1 that 1 does not warp back to:\n"
            "  5  3 hops from 1\n"
            "  6  no known course from 1\n");
  EXPECT_EQ(backdoors_answer(doors_map(), 7, true), R"({"sector":7,"warps_known":false,"backdoors":[{"sector":3,"hops":null}],"more":0})"
                 "\n");
  EXPECT_EQ(backdoors_answer(doors_map(), 7, false),
            "Sectors with a warp into 7 that 7 does not warp back to:\n"
            "  3  no known course from 7\n"
            "The warps of 7 are not known, so every warp into it is listed.\n");
  EXPECT_EQ(backdoors_answer(doors_map(), 2, false), "No known sector has a warp into 2 that 2 does not warp back to.\n");
  for (auto [target, reason] : std::vector<std::pair<int, std::string>>{
           {8, "sector 8 is not in the database"},
           {0, "sector must be from 1 to 32767, not 0"},
           {32768, "sector must be from 1 to 32767, not 32768"}}) {
    EXPECT_EQ(backdoors_answer(doors_map(), target, false), reason);
  }
}

// 1 > 2 > 3 > 1 one way round, 2 and 4 both ways. The class 9 port is at
// 3, class 0 ports at 1, 4 and the unreachable 5; 6 has a class but no port.
std::vector<sector> lanes_recs() {
  sector no_port = linked(6, {1});
  no_port.class_ = 9;
  return {linked(1, {2}, "Home", 0), linked(2, {3, 4}), linked(3, {1}, "Dock", 9), linked(4, {2}, "Sol", 0),
          linked(5, {}, "Lost", 0), no_port};
}

TEST(Lanes, ThereAndBackCanDiffer) {
  EXPECT_EQ(lanes_answer(map_of(lanes_recs()), false),
            "3 Dock (class 9)\n  there: 1 > 2 > 3 (2 hops)\n  back:  3 > 1 (1 hop)\n"
            "1 Home (class 0)\n  there: 1 (0 hops)\n  back:  1 (0 hops)\n"
            "4 Sol (class 0)\n  there: 1 > 2 > 4 (2 hops)\n  back:  4 > 2 > 3 > 1 (3 hops)\n"
            "5 Lost (class 0)\n  there: no known course from 1 to 5\n  back:  no known course from 5 to 1\n"
            "Sectors on the lanes (4): 1, 2, 3 and 4\n");
  EXPECT_EQ(lanes_answer(map_of(lanes_recs()), true),
            R"({"from":1,"lanes":[{"port":3,"class":9,"name":"Dock","there":[1,2,3],"back":[3,1]},)"
            R"({"port":1,"class":0,"name":"Home","there":[1],"back":[1]},)"
            R"({"port":4,"class":0,"name":"Sol","there":[1,2,4],"back":[4,2,3,1]},)"
            R"({"port":5,"class":0,"name":"Lost","there":null,"back":null}],"more":0,"sectors":[1,2,3,4],"sectors_more":0})"
            "\n");
  EXPECT_EQ(lanes_answer(map_of({linked(1, {2}), linked(2, {1}, "Trader", 3)}), false), "No class 9 or class 0 port is known.\n");
  EXPECT_EQ(lanes_answer(map_of({linked(2, {1}, "Dock", 9)}), false), "sector 1 is not in the database");
}

}  // namespace
