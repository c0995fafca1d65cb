// Courses, the frontier and the nearest ports over a small hand-made map,
// then over a generated 20,000-sector database against a plain search of
// the test's own.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>

#include "db_image.h"
#include "hand_made_map.h"
#include "map/map.h"
#include "map_gen.h"
#include "run.h"

using namespace testsupport;

namespace {

const known_map& small() {
  static const known_map map = map_of(hand_made_map());
  return map;
}

TEST(Courses, ShortestOverKnownWarpsOneWayAsTheyAre) {
  struct {
    int from, to;
    std::vector<int> course;  // empty: none known
  } cases[] = {
      {1, 1, {1}},
      {1, 4, {1, 2, 4}},  // of the two equal courses, the one by the earlier warp
      {3, 4, {3, 4}},
      {1, 6, {1, 2, 4, 5, 6}},
      {4, 100, {4, 5, 6, 100}},  // into a sector a known warp leads to
      {8, 7, {8, 1, 2, 4, 5, 7}},
      {6, 1, {}},  // the warps out of the cycle are one way in
      {4, 3, {}},
      {1, 8, {}},  // nothing leads to 8
      {7, 1, {}},  // 7's warps are not known
      {9, 6, {9, 4, 5, 6}},
      {10, 11, {10, 11}},
      {10, 1, {}},  // an island
      {12, 1, {}},  // not in the database
  };
  for (const auto& c : cases) {
    EXPECT_EQ(course_to(courses_from(small(), c.from), c.to), c.course) << c.from << " to " << c.to;
  }
}

TEST(Frontier, KnownSectorsWithWarpsIntoTheUnknownOrNoWarpsKnown) {
  std::vector<frontier_sector> edge = frontier(small());
  ASSERT_EQ(edge.size(), 3u);
  EXPECT_EQ(edge[0].number, 6);
  EXPECT_EQ(edge[0].unknown, std::vector<int>{100});
  EXPECT_TRUE(edge[0].warps_known);
  EXPECT_EQ(edge[1].number, 7);
  EXPECT_TRUE(edge[1].unknown.empty());
  EXPECT_FALSE(edge[1].warps_known);
  EXPECT_EQ(edge[2].number, 9);
  EXPECT_EQ(edge[2].unknown, std::vector<int>{200});
  course_tree from4 = courses_from(small(), 4);
  EXPECT_EQ(from4.hops[6], 2);
  EXPECT_EQ(from4.hops[7], 2);
  EXPECT_EQ(courses_from(small(), 1).hops[8], -1);
}

TEST(Nearest, PortsOfAKindNearestFirstWithTiesByNumberAndTheClassDecidingWhereNoPriceIsStored) {
  struct {
    int from;
    port_kind kind;
    std::vector<int> ports;
  } cases[] = {
      {1, {9, 0, product::fuel}, {5}},  // 8 is nearer by number but not reachable
      {8, {9, 0, product::fuel}, {8, 5}},  // the start itself first
      {1, {0, 0, product::fuel}, {7}},  // a class 0 port, even with its warps unknown
      {4, {1, 0, product::fuel}, {}},
      {1, {-1, +1, product::fuel}, {2, 3}},  // a stored price and a class, one hop each
      {1, {-1, -1, product::organics}, {2}},
      {1, {-1, +1, product::organics}, {3}},
      {1, {-1, -1, product::equipment}, {3}},
      {1, {-1, -1, product::fuel}, {}},  // class 9 buys everything; no port sells fuel
  };
  for (const auto& c : cases) {
    course_tree tree = courses_from(small(), c.from);
    EXPECT_EQ(nearest_ports(small(), tree, c.kind), c.ports)
        << "from " << c.from << " class " << c.kind.port_class << " direction " << c.kind.direction;
  }
  EXPECT_EQ(offer_of(*find_record(small(), 2), product::fuel).per_unit, 40);
  EXPECT_EQ(offer_of(*find_record(small(), 3), product::fuel).direction, 1);
  EXPECT_EQ(offer_of(*find_record(small(), 3), product::fuel).per_unit, 0);  // only the direction
  EXPECT_EQ(offer_of(*find_record(small(), 7), product::fuel).direction, 0);
}

TEST(Records, FirstOfANumberCountsAndTextsAreMadeSafe) {
  sector a = make_sector(5, "", "First", 3), b = make_sector(5, "", "Second", 4);
  sector odd = make_sector(-2), control = make_sector(6, "", "\x1b[2J\x01x");
  std::memset(a.region, 'r', sizeof a.region);  // no terminator
  known_map m = map_of({a, b, odd, control});
  EXPECT_STREQ(find_record(m, 5)->port_name, "First");
  EXPECT_EQ(std::strlen(find_record(m, 5)->region), sizeof a.region - 1);
  EXPECT_EQ(find_record(m, -2), nullptr);
  // Control bytes show as their code page 437 glyphs, never as themselves.
  EXPECT_EQ(shown_text(find_record(m, 6)->port_name), "\u2190[2J\u263ax");
}

// The test's own search: levels of a plain breadth-first walk.
std::map<int, int> plain_hops(const std::vector<sector>& recs, int from) {
  std::map<int, const sector*> by_number;
  for (const sector& s : recs) by_number.emplace(s.sector, &s);
  std::map<int, int> hops{{from, 0}};
  std::deque<int> queue{from};
  while (!queue.empty()) {
    int here = queue.front();
    queue.pop_front();
    auto it = by_number.find(here);
    if (it == by_number.end()) continue;
    for (int16_t w : it->second->warps) {
      if (w == 0) break;
      if (hops.emplace(w, hops[here] + 1).second) queue.push_back(w);
    }
  }
  return hops;
}

TEST(GeneratedMap, AnswersAgreeWithAPlainSearch) {
  std::vector<sector> recs = generated_map(20000, 7);
  scratch_dir dir;
  write_file(dir.file("big.inf"), db_bytes(ship_info{}, recs));
  known_map map;
  ASSERT_EQ(load_known_map(dir.file("big.inf"), map).message(), "");
  ASSERT_EQ(map.records.size(), 20000u);

  std::set<int> known;
  for (const sector& s : recs) known.insert(s.sector);
  std::vector<int> expected_frontier;
  for (const sector& s : recs) {
    bool open = s.warps[0] == 0;
    for (int16_t w : s.warps) open = open || (w != 0 && !known.count(w));
    if (open) expected_frontier.push_back(s.sector);
  }
  std::vector<int> got_frontier;
  for (const frontier_sector& f : frontier(map)) got_frontier.push_back(f.number);
  EXPECT_EQ(got_frontier, expected_frontier);

  for (int from : {1, 777, 10000, 19999}) {
    std::map<int, int> hops = plain_hops(recs, from);
    course_tree tree = courses_from(map, from);
    int reached = 0;
    for (int to = 1; to <= highest_sector; ++to) {
      std::vector<int> course = course_to(tree, to);
      auto want = hops.find(to);
      if (want == hops.end()) {
        EXPECT_TRUE(course.empty()) << from << " to " << to;
        continue;
      }
      ++reached;
      ASSERT_EQ(static_cast<int>(course.size()) - 1, want->second) << from << " to " << to;
      EXPECT_EQ(course.front(), from);
      EXPECT_EQ(course.back(), to);
      for (size_t i = 0; i + 1 < course.size(); ++i) {
        const sector& step = recs[static_cast<size_t>(course[i]) - 1];
        EXPECT_NE(std::find(std::begin(step.warps), std::end(step.warps), course[i + 1]), std::end(step.warps));
      }
    }
    EXPECT_GT(reached, 1000) << "the generated map should be mostly connected";

    // The ports of each class the start reaches, by hops, then by number.
    for (int cls = 0; cls <= 9; ++cls) {
      std::set<std::pair<int, int>> by_hops;
      for (const sector& s : recs) {
        auto h = hops.find(s.sector);
        if (s.port_name[0] != 0 && s.class_ == cls && h != hops.end()) by_hops.insert({h->second, s.sector});
      }
      std::vector<int> want;
      for (auto [h, n] : by_hops) want.push_back(n);
      EXPECT_EQ(nearest_ports(map, tree, {cls, 0, product::fuel}), want) << "class " << cls << " from " << from;
    }
  }
}

}  // namespace
