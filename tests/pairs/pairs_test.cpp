#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "run/pairs.h"
#include "db_image.h"
#include "core/table.h"

using namespace testsupport;

namespace {

// A port by its number, its two traded prices and its warps.
struct port {
  int16_t number;
  int16_t equipment;
  int16_t organics;
  std::vector<int16_t> warps;
};

// One expected entry of the ranking.
struct entry {
  int16_t first;
  int16_t neighbour;
  int16_t profit;
};

struct Pairs : ::testing::Test {
  sector_table table;
  trade_pairs ranking;  // what find_trade_pairs fills

  void SetUp() override {
    table.setup(0);
    table.sort_type = 0;
  }
  void TearDown() override { table.release(); }

  // Adds the ports, each record also carrying bytes that only a full copy keeps.
  void load(const std::vector<port>& ports) {
    for (const port& p : ports) {
      sector& s = **table.add(p.number);
      set_text(s.region, "Region " + std::to_string(p.number) + " and some more");
      set_text(s.region, "R" + std::to_string(p.number));
      set_text(s.port_name, "Port " + std::to_string(p.number));
      s.class_ = 5;
      s.fuel_price = -3;
      s.equipment_price = p.equipment;
      s.organics_price = p.organics;
      for (size_t i = 0; i < p.warps.size() && i < 6; ++i) s.warps[i] = p.warps[i];
    }
    table.sort(table.sort_type);
  }

  static bool all_zero(const sector& s) {
    static const sector zero{};
    return std::memcmp(&s, &zero, sizeof s) == 0;
  }

  // The ranking holds exactly `expected`, with whole records, and zeros behind.
  void expect_ranking(const std::vector<entry>& expected) const {
    for (int i = 0; i < ranked_pairs; ++i) {
      SCOPED_TRACE("slot " + std::to_string(i));
      if (i < static_cast<int>(expected.size())) {
        const entry& e = expected[i];
        EXPECT_EQ(ranking.profit[i], e.profit);
        EXPECT_EQ(std::memcmp(&ranking.good_secs[0][i], *table.find(e.first), sizeof(sector)), 0)
            << "first port " << ranking.good_secs[0][i].sector << ", expected " << e.first;
        EXPECT_EQ(std::memcmp(&ranking.good_secs[1][i], *table.find(e.neighbour), sizeof(sector)), 0)
            << "neighbour " << ranking.good_secs[1][i].sector << ", expected " << e.neighbour;
      } else {
        EXPECT_EQ(ranking.profit[i], 0);
        EXPECT_TRUE(all_zero(ranking.good_secs[0][i]));
        EXPECT_TRUE(all_zero(ranking.good_secs[1][i]));
      }
    }
  }
};

// Eight pairs: first port 1 to 8, neighbour 101 to 108, profit as given.
std::vector<port> eight_pairs(const std::vector<int16_t>& profits) {
  std::vector<port> ports;
  int16_t n = 1;
  for (int16_t p : profits) {
    // -1 + 1 + (p + 1) - 1 = p
    ports.push_back({n, -1, static_cast<int16_t>(p + 1), {static_cast<int16_t>(100 + n)}});
    ports.push_back({static_cast<int16_t>(100 + n), 1, -1, {n}});
    ++n;
  }
  return ports;
}

TEST_F(Pairs, Ranking) {
  struct test_case {
    const char* name;
    std::vector<port> ports;
    std::vector<entry> ranking;
  };
  const test_case cases[] = {
      {"one pair", {{1, -10, 30, {2}}, {2, 25, -5, {1}}}, {{1, 2, 40}}},
      {"class directions only sum to 0", {{1, -1, 1, {2}}, {2, 1, -1, {}}}, {}},
      {"negative sum", {{1, -50, 10, {2}}, {2, 20, -30, {}}}, {}},
      {"warps 5, 0, 7 look at 5 only",
       {{1, -1, 10, {5, 0, 7}}, {5, 1, -1, {}}, {7, 20, -1, {}}},
       {{1, 5, 9}}},
      {"a negative warp ends the list", {{1, -1, 10, {-2, 2}}, {2, 1, -1, {}}}, {}},
      {"warp to an unknown sector", {{1, -1, 10, {9, 2}}, {2, 1, -1, {}}}, {{1, 2, 9}}},
      {"the sixth warp counts",
       {{1, -1, 10, {11, 12, 13, 14, 15, 2}}, {2, 1, -1, {}}},
       {{1, 2, 9}}},
      // The neighbour must sell organics and buy equipment; the first port the opposite.
      {"wrong signs",
       {{1, -1, 10, {2, 3, 4}},
        {2, 1, 0, {}},
        {3, 0, -1, {}},
        {4, -1, 1, {}},
        {5, 0, 10, {6}},
        {6, 1, -1, {}},
        {7, 1, -10, {8}},
        {8, -1, 10, {}}},
       {}},
      {"eight found best first", eight_pairs({8, 7, 6, 5, 4, 3, 2, 1}),
       {{1, 101, 8}, {2, 102, 7}, {3, 103, 6}, {4, 104, 5}, {5, 105, 4}, {6, 106, 3},
        {7, 107, 2}}},
      {"eight found worst first", eight_pairs({1, 2, 3, 4, 5, 6, 7, 8}),
       {{8, 108, 8}, {7, 107, 7}, {6, 106, 6}, {5, 105, 5}, {4, 104, 4}, {3, 103, 3},
        {2, 102, 2}}},
      {"ties keep their order, a higher one goes in front", eight_pairs({5, 5, 9}),
       {{3, 103, 9}, {1, 101, 5}, {2, 102, 5}}},
      {"a full ranking keeps its first seven of equal profit",
       eight_pairs({5, 5, 5, 5, 5, 5, 5, 5}),
       {{1, 101, 5}, {2, 102, 5}, {3, 103, 5}, {4, 104, 5}, {5, 105, 5}, {6, 106, 5},
        {7, 107, 5}}},
      {"one first port, two neighbours",
       {{1, -10, 20, {2, 3}}, {2, 5, -5, {}}, {3, 15, -5, {}}},
       {{1, 3, 20}, {1, 2, 10}}},
      // Found in table order of the first port, not in the order added.
      {"table order", {{9, -1, 10, {2}}, {4, -1, 10, {2}}, {2, 1, -1, {}}},
       {{4, 2, 9}, {9, 2, 9}}},
      // Sums beyond 16 bits are held at the limit, not wrapped.
      {"huge gain", {{1, -1, 30000, {2}}, {2, 30000, -1, {}}}, {{1, 2, 32767}}},
      {"huge loss", {{1, -32768, 1, {2}}, {2, 1, -32768, {}}}, {}},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.name);
    table.setup(0);
    load(c.ports);
    find_trade_pairs(table, ranking);
    expect_ranking(c.ranking);
  }
}

// A run over an empty table clears what an earlier run left.
TEST_F(Pairs, EmptyTableLeavesAllZero) {
  load({{1, -10, 30, {2}}, {2, 25, -5, {1}}});
  find_trade_pairs(table, ranking);
  ASSERT_EQ(ranking.profit[0], 40);

  table.setup(0);
  find_trade_pairs(table, ranking);
  expect_ranking({});
}

// The entries are copies taken when they entered, not views of the table.
TEST_F(Pairs, EntriesAreOwnCopies) {
  load({{1, -10, 20, {2, 3}}, {2, 5, -5, {}}, {3, 15, -5, {}}});
  sector first = **table.find(1);
  sector two = **table.find(2);
  sector three = **table.find(3);
  find_trade_pairs(table, ranking);

  for (int16_t n : {1, 2, 3}) {
    sector& s = **table.find(n);
    set_text(s.region, "changed");
    s.equipment_price = 99;
    s.warps[0] = 0;
  }
  EXPECT_EQ(std::memcmp(&ranking.good_secs[0][0], &first, sizeof first), 0);
  EXPECT_EQ(std::memcmp(&ranking.good_secs[0][1], &first, sizeof first), 0);
  EXPECT_EQ(std::memcmp(&ranking.good_secs[1][0], &three, sizeof three), 0);
  EXPECT_EQ(std::memcmp(&ranking.good_secs[1][1], &two, sizeof two), 0);
  EXPECT_EQ(ranking.profit[0], 20);
  EXPECT_EQ(ranking.profit[1], 10);
}

}  // namespace
