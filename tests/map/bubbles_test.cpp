// Bubbles over a hand-made map with one of each kind, then over generated
// databases against the test's own reading: a search from the root with a
// gate taken away leaves exactly the gate's bubble unreached.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <set>

#include "map/bubbles.h"
#include "priced_map.h"

using namespace testsupport;

namespace {

// Sectors 1 to 8 are a ring linked both ways, so each is reached two ways
// from 1. Hung on it: a dead end at 2, a tunnel at 3, a closed loop at 4,
// at 5 one with a one-way warp out to 6, at 6 one with bubbles inside it,
// at 7 a sector whose warps are not known, at 8 a warp into the unexplored
// 300. Nothing leads to 9.
std::vector<sector> ring_map() {
  return {
      linked(1, {2, 8}), linked(2, {1, 3, 10}), linked(3, {2, 4, 20}), linked(4, {3, 5, 30}),
      linked(5, {4, 6, 40}), linked(6, {5, 7, 50}), linked(7, {6, 8, 60}), linked(8, {7, 1, 300}),
      linked(9, {1}),
      linked(10, {2}),
      linked(20, {3, 21}), linked(21, {20, 22}), linked(22, {21}),
      linked(30, {31, 4}), linked(31, {32}), linked(32, {30, 4}),
      linked(40, {5, 41}), linked(41, {6}),
      linked(50, {6, 51, 53}), linked(51, {50, 52}), linked(52, {51}), linked(53, {50}),
      linked(60, {}),
  };
}

// "gate: sectors kind exits deepest/hops unknown" for a short comparison.
std::string summary(const bubble& b) {
  auto list = [](const std::vector<int>& v) {
    std::string s;
    for (int n : v) s += (s.empty() ? "" : ",") + std::to_string(n);
    return s;
  };
  return std::to_string(b.gate) + ": " + list(b.sectors) + " " + bubble_kind_name(b.kind) + " exits[" + list(b.exits) +
         "] deepest " + std::to_string(b.deepest) + "/" + std::to_string(b.deepest_hops) + " unknown[" +
         list(b.unknown_inside) + "]";
}

std::vector<std::string> summaries(const bubbles_result& r) {
  std::vector<std::string> out;
  for (const bubble& b : r.bubbles) out.push_back(summary(b));
  return out;
}

TEST(Bubbles, EachKindAndOnlyTheOutermost) {
  std::vector<sector> into_loop = ring_map();
  into_loop[2] = linked(3, {2, 4, 20, 31});  // a one-way warp into the loop behind 4
  struct {
    const char* what;
    std::vector<sector> recs;
    int max_size;
    std::vector<std::string> bubbles;
  } cases[] = {
      {"every kind", ring_map(), 25,
       {"2: 10 dead end exits[] deepest 10/1 unknown[]", "3: 20,21,22 tunnel exits[] deepest 22/3 unknown[]",
        "4: 30,31,32 closed exits[] deepest 32/3 unknown[]", "5: 40,41 open exits[6] deepest 41/2 unknown[]",
        // 50 and 51 are gates inside 6's bubble: only 6 is listed.
        "6: 50,51,52,53 closed exits[] deepest 52/3 unknown[]", "7: 60 closed exits[] deepest 60/1 unknown[60]",
        "8: 300 closed exits[] deepest 300/1 unknown[300]"}},
      {"the inner bubbles once the outer is too big", ring_map(), 2,
       {"2: 10 dead end exits[] deepest 10/1 unknown[]", "20: 21,22 tunnel exits[] deepest 22/2 unknown[]",
        "30: 31,32 open exits[4] deepest 32/2 unknown[]", "5: 40,41 open exits[6] deepest 41/2 unknown[]",
        "51: 52 dead end exits[] deepest 52/1 unknown[]", "7: 60 closed exits[] deepest 60/1 unknown[60]",
        "8: 300 closed exits[] deepest 300/1 unknown[300]"}},
      {"a one-way warp in opens a second way into the loop", into_loop, 25,
       {"2: 10 dead end exits[] deepest 10/1 unknown[]", "3: 20,21,22 tunnel exits[] deepest 22/3 unknown[]",
        "31: 32 open exits[4,30] deepest 32/1 unknown[]", "5: 40,41 open exits[6] deepest 41/2 unknown[]",
        "6: 50,51,52,53 closed exits[] deepest 52/3 unknown[]", "7: 60 closed exits[] deepest 60/1 unknown[60]",
        "8: 300 closed exits[] deepest 300/1 unknown[300]"}},
  };
  for (auto& c : cases) {
    bubbles_result r;
    ASSERT_EQ(find_bubbles(map_of(c.recs), {1, c.max_size}, r).message(), "") << c.what;
    std::vector<std::string> got = summaries(r);
    // Largest first, ties by gate; the table above reads in ring order.
    std::vector<std::string> want = c.bubbles;
    auto size = [](const std::string& x) { return std::count(x.begin(), x.begin() + static_cast<long>(x.find(' ', 4)), ',') + 1; };
    std::sort(want.begin(), want.end(), [&](const std::string& x, const std::string& y) {
      return size(x) != size(y) ? size(x) > size(y) : std::stoi(x) < std::stoi(y);
    });
    EXPECT_EQ(got, want) << c.what;
    EXPECT_EQ(r.unknown_warps, 2) << c.what;  // 60 and 300
    EXPECT_EQ(r.unreached, 1) << c.what;      // 9
  }
  // Those below the smallest size asked for are left out.
  bubbles_result r;
  ASSERT_EQ(find_bubbles(map_of(ring_map()), {1, 25, 3}, r).message(), "");
  EXPECT_EQ(summaries(r), (std::vector<std::string>{"6: 50,51,52,53 closed exits[] deepest 52/3 unknown[]",
                                                    "3: 20,21,22 tunnel exits[] deepest 22/3 unknown[]",
                                                    "4: 30,31,32 closed exits[] deepest 32/3 unknown[]"}));
}

TEST(Bubbles, ADeadEndNeedsItsWarpBackAndATunnelIsAPath) {
  // The far end of the tunnel leads back to the gate: a loop, closed.
  std::vector<sector> loop = ring_map();
  loop[12] = linked(22, {21, 3});
  // 10 leads one way on to the ring at 1: no longer a dead end.
  std::vector<sector> through = ring_map();
  through[9] = linked(10, {1});
  struct {
    std::vector<sector> recs;
    int gate;
    bubble_kind kind;
  } cases[] = {{loop, 3, bubble_kind::closed}, {through, 2, bubble_kind::open}};
  for (const auto& c : cases) {
    bubbles_result r;
    ASSERT_EQ(find_bubbles(map_of(c.recs), {}, r).message(), "");
    int gate = c.gate;
    auto b = std::find_if(r.bubbles.begin(), r.bubbles.end(), [&](const bubble& x) { return x.gate == gate; });
    ASSERT_NE(b, r.bubbles.end()) << gate;
    EXPECT_EQ(b->kind, c.kind) << summary(*b);
  }
}

TEST(Bubbles, TextAndJson) {
  bubbles_result r;
  ASSERT_EQ(find_bubbles(map_of(ring_map()), {1, 1}, r).message(), "");
  EXPECT_EQ(bubbles_text(r),
            "Bubbles of at most 1 sector entered through one gate, from 1, largest first:\n"
            "gate 2, 1 sector, dead end\n  10\n  deepest 10, 1 hop from 2\n"
            "gate 7, 1 sector, closed\n  60\n  deepest 60, 1 hop from 7\n  may extend: warps not known at 60\n"
            "gate 8, 1 sector, closed\n  300\n  deepest 300, 1 hop from 8\n  may extend: warps not known at 300\n"
            "gate 21, 1 sector, dead end\n  22\n  deepest 22, 1 hop from 21\n"
            "gate 31, 1 sector, open (exits 4 and 30)\n  32\n  deepest 32, 1 hop from 31\n"
            "gate 40, 1 sector, open (exits 6)\n  41\n  deepest 41, 1 hop from 40\n"
            "gate 51, 1 sector, dead end\n  52\n  deepest 52, 1 hop from 51\n"
            "7 bubbles.\n"
            "2 sectors of the map have warps not known: possible back doors into any bubble.\n"
            "1 known sector has no known course from 1 and is in no bubble.\n");

  // 4 is not explored: inside the tunnel behind 2, and where it may extend.
  known_map line = map_of({linked(1, {2}), linked(2, {1, 3}), linked(3, {2, 4})});
  ASSERT_EQ(find_bubbles(line, {}, r).message(), "");
  EXPECT_EQ(bubbles_json(r),
            R"({"root":1,"max_size":25,"min_size":1,"bubbles":[{"gate":2,"sectors":[3,4],"kind":"tunnel","exits":[],)"
            R"("deepest":4,"deepest_hops":2,"unknown_inside":[4]}],"more":0,"unknown_warps":1,"unreached":0})"
            "\n");
  ASSERT_EQ(find_bubbles(map_of({linked(1, {2}), linked(2, {1})}), {}, r).message(), "");
  EXPECT_EQ(bubbles_text(r).substr(0, 3), "No ");
}

TEST(Bubbles, ErrorsAreOneLineReasons) {
  known_map map = map_of(ring_map());
  struct {
    bubbles_options options;
    std::string reason;
  } cases[] = {
      {{11, 25}, "root sector 11 is not in the database"},
      {{0, 25}, "root sector must be from 1 to 32767, not 0"},
      {{40000, 25}, "root sector must be from 1 to 32767, not 40000"},
      {{1, 0}, "the largest bubble must be at least 1 sector, not 0"},
      {{1, 5, 6}, "the smallest bubble must be from 1 to 5 sectors, not 6"},
      {{1, 5, 0}, "the smallest bubble must be from 1 to 5 sectors, not 0"},
  };
  for (const auto& c : cases) {
    bubbles_result r;
    EXPECT_EQ(find_bubbles(map, c.options, r).message(), c.reason);
  }
}

// The test's own reading of the map.
struct plain_graph {
  std::vector<std::vector<int>> warps = std::vector<std::vector<int>>(32768);  // by number
  std::vector<bool> known = std::vector<bool>(32768, false);
  const std::vector<int>& out_of(int s) const { return warps[static_cast<size_t>(s)]; }
};

plain_graph graph_of(const std::vector<sector>& recs) {
  plain_graph g;
  for (const sector& s : recs) {
    if (g.known[static_cast<size_t>(s.sector)]) continue;
    g.known[static_cast<size_t>(s.sector)] = true;
    for (int16_t w : s.warps) {
      if (w < 1) break;
      g.warps[static_cast<size_t>(s.sector)].push_back(w);
    }
  }
  return g;
}

// What the root reaches when `removed` is taken out of the map, by number.
std::vector<bool> reached(const plain_graph& g, int root, int removed) {
  std::vector<bool> seen(32768, false);
  seen[static_cast<size_t>(root)] = true;
  std::deque<int> queue{root};
  while (!queue.empty()) {
    int here = queue.front();
    queue.pop_front();
    for (int w : g.out_of(here))
      if (w != removed && !seen[static_cast<size_t>(w)]) {
        seen[static_cast<size_t>(w)] = true;
        queue.push_back(w);
      }
  }
  return seen;
}

// The sectors the gate dominates, by taking it away; `all` is what the root reaches.
std::set<int> cut_off(const plain_graph& g, int root, const std::vector<int>& all, int gate) {
  std::vector<bool> left = reached(g, root, gate);
  std::set<int> out;
  for (int s : all)
    if (s != gate && !left[static_cast<size_t>(s)]) out.insert(s);
  return out;
}

// The sectors below `gate` in the dominator tree, read from its parent links.
std::set<int> subtree(const std::map<int, std::vector<int>>& children, int gate) {
  std::set<int> out;
  std::vector<int> stack{gate};
  while (!stack.empty()) {
    int s = stack.back();
    stack.pop_back();
    auto it = children.find(s);
    if (it == children.end()) continue;
    for (int c : it->second) {
      out.insert(c);
      stack.push_back(c);
    }
  }
  return out;
}

TEST(Bubbles, AgreeWithCuttingOutEachGateOnGeneratedMaps) {
  // 200 maps, most small; the large ones check a sample of gates.
  std::vector<int> sizes;
  for (int i = 0; i < 190; ++i) sizes.push_back(10 + (i * 37) % 300);
  for (int s : {1000, 2500, 5000, 9000, 15000, 20000, 30000, 32767, 32767, 32767}) sizes.push_back(s);
  int bubbles_seen = 0, kinds_seen[4] = {};
  for (size_t k = 0; k < sizes.size(); ++k) {
    int count = sizes[k];
    std::vector<sector> recs = generated_map(count, static_cast<uint32_t>(100 + k));
    known_map map = map_of(recs);
    plain_graph g = graph_of(recs);
    int max_size = 1 + static_cast<int>(k % 30);
    std::vector<bool> reachable = reached(g, 1, 0);
    std::vector<int> all;
    for (int s = 1; s <= highest_sector; ++s)
      if (reachable[static_cast<size_t>(s)]) all.push_back(s);
    dominator_tree tree = dominators(map, 1);
    std::map<int, std::vector<int>> children;
    for (int s = 1; s <= highest_sector; ++s) {
      int up = tree.idom[static_cast<size_t>(s)];
      ASSERT_EQ(up != 0, reachable[static_cast<size_t>(s)]) << "map " << k << " sector " << s;
      if (up != 0 && s != 1) children[up].push_back(s);
    }
    bubbles_result r;
    ASSERT_EQ(find_bubbles(map, {1, max_size}, r).message(), "");
    std::set<int> listed_gates;
    for (const bubble& b : r.bubbles) {
      listed_gates.insert(b.gate);
      ++bubbles_seen;
      ++kinds_seen[static_cast<int>(b.kind)];
      // On a large map, every 100th bubble.
      if (count > 400 && (bubbles_seen % 100) != 0) continue;
      std::set<int> want = cut_off(g, 1, all, b.gate);
      ASSERT_EQ(std::set<int>(b.sectors.begin(), b.sectors.end()), want) << "map " << k << " gate " << b.gate;
      std::set<int> exits, unknown;
      for (int s : want) {
        if (g.out_of(s).empty()) unknown.insert(s);
        for (int w : g.out_of(s))
          if (w != b.gate && !want.count(w)) exits.insert(w);
      }
      EXPECT_EQ(std::set<int>(b.exits.begin(), b.exits.end()), exits) << "map " << k << " gate " << b.gate;
      EXPECT_EQ(std::set<int>(b.unknown_inside.begin(), b.unknown_inside.end()), unknown);
      EXPECT_EQ(b.kind == bubble_kind::open, !exits.empty());
    }
    if (count <= 400) {
      // Every gate: its bubble from the tree is what cutting it out leaves,
      // and the outermost of at most max_size are the ones listed.
      std::map<int, std::set<int>> bubble_of;
      for (int gate : all) {
        if (gate == 1) continue;
        std::set<int> cut = cut_off(g, 1, all, gate);
        ASSERT_EQ(subtree(children, gate), cut) << "map " << k << " gate " << gate;
        if (!cut.empty() && static_cast<int>(cut.size()) <= max_size) bubble_of[gate] = cut;
      }
      std::set<int> outermost;
      for (const auto& [gate, inside] : bubble_of) {
        bool within = false;
        for (const auto& [other, around] : bubble_of) within = within || around.count(gate);
        if (!within) outermost.insert(gate);
      }
      EXPECT_EQ(listed_gates, outermost) << "map " << k;
    } else {
      for (int i = 0; i < 10; ++i) {
        int gate = 1 + static_cast<int>((static_cast<uint32_t>(i) * 2654435761u) % static_cast<uint32_t>(count));
        if (gate == 1 || !reachable[static_cast<size_t>(gate)]) continue;
        ASSERT_EQ(subtree(children, gate), cut_off(g, 1, all, gate)) << "map " << k << " gate " << gate;
      }
    }
  }
  // The generated maps hold bubbles of every kind.
  EXPECT_GT(bubbles_seen, 500);
  for (int n : kinds_seen) EXPECT_GT(n, 0);
}

}  // namespace
