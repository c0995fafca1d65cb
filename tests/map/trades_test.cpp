// Trade routes over small hand-made maps (what a changed warp, price or
// stock does to the list), then over generated databases against the
// test's own searches both ways and the best loads found by trying every one.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <tuple>

#include "map/trades.h"
#include "priced_map.h"

// g++ 12 at -O3 takes the options' stock vector in the case tables below for
// uninitialized (a false positive of its inliner); the tables stay as they read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

using namespace testsupport;

namespace {

// 10 Ore and 11 Mill, linked both ways; 11 also leads to 12, 12 to 10, 13
// to 11. Ore sells fuel at 20 and organics at 30 and buys equipment at 50;
// Mill buys fuel at 35 and organics at 36 and sells equipment at 30.
std::vector<sector> pair_map() {
  // A price's sign carries the direction: negative means the port sells at that price, positive
  // that it buys. With 20 holds a round trip makes 20 x 15 on fuel and 20 x 20 on equipment, 700,
  // in 3 x 2 + 2 = 8 turns.
  return {linked(10, {11}, "Ore", 0, -20, -30, 50), linked(11, {10, 12}, "Mill", 0, 35, 36, -30), linked(12, {10}),
          linked(13, {11})};
}

// Each route as "a-b hops/hops turns profit", in the order listed.
std::vector<std::string> ranked(const trades_result& r) {
  // A course lists both of its ends, so its hops are one less than its size.
  std::vector<std::string> out;
  for (const trade_route& t : r.routes)
    out.push_back(std::to_string(t.a) + "-" + std::to_string(t.b) + " " + std::to_string(t.there.size() - 1) + "/" +
                  std::to_string(t.back.size() - 1) + " " + std::to_string(t.turns) + " " + std::to_string(t.profit) +
                  (t.priced ? "" : " unpriced"));
  return out;
}

// Runs the search into a fresh result and expects the empty string, which means success; any other
// text is the reason for a refusal.
trades_result trades_of(const std::vector<sector>& recs, const trades_options& o = {}) {
  trades_result r;
  EXPECT_EQ(find_trades(map_of(recs), o, r), "");
  return r;
}

TEST(Trades, AChangedWarpPriceOrStockChangesTheList) {
  std::vector<sector> one_way = pair_map();
  // The way back becomes 11 > 12 > 10, so the trip takes 3 x (1 + 2) + 2 = 11 turns for the same
  // profit.
  one_way[1] = linked(11, {12}, "Mill", 0, 35, 36, -30);  // back by 12 only
  std::vector<sector> no_way_back = one_way;
  // 12 now leads nowhere, so 11 can no longer reach 10 and the pair must vanish, although the
  // prices still match.
  no_way_back[2] = linked(12, {});
  // A second pair on its own: 20 sells fuel at 20, 21 buys it at 90.
  std::vector<sector> two = pair_map();
  two.push_back(linked(20, {21}, "Well", 0, -20));
  two.push_back(linked(21, {20}, "Depot", 0, 90));
  std::vector<sector> swapped = two;  // Mill and Depot swap their fuel prices
  // Index 1 is Mill and 5 is Depot, after the four records of pair_map and Well; a record put in
  // earlier would shift them. Mill's pair now makes 20 x 70 + 400 = 1800 and Depot's 20 x 15 =
  // 300, which turns the ranking round.
  swapped[1].fuel_price = 90;
  swapped[5].fuel_price = 35;
  trades_options capped;
  // Both entries are for the seller's side. The loads are 5 x 15 + 15 x 6 there and 8 x 20 back:
  // 75 + 90 + 160 = 325.
  capped.stock = {{10, product::fuel, 5}, {10, product::equipment, 8}};
  trades_options few;
  few.holds = 4;
  few.stock = {{11, product::fuel, 9}};

  struct {
    const char* what;
    std::vector<sector> recs;
    trades_options options;
    std::vector<std::string> routes;
  } cases[] = {
      // Fuel fills the holds before organics; equipment comes back.
      {"both ways", pair_map(), {}, {"10-11 1/1 8 700"}},
      {"the return warp one way: the longer way back", one_way, {}, {"10-11 1/2 11 700"}},
      {"no way back", no_way_back, {}, {}},
      {"best a turn first", two, {}, {"20-21 1/1 8 1400", "10-11 1/1 8 700"}},
      {"two prices swapped", swapped, {}, {"10-11 1/1 8 1800", "20-21 1/1 8 300"}},
      // 5 fuel at 15 and 15 organics at 6 there; 8 equipment at 20 back.
      {"stock below the holds", pair_map(), capped, {"10-11 1/1 8 325"}},
      // The buyer's 9 do not cap 4 holds.
      {"stock above the holds", pair_map(), few, {"10-11 1/1 8 140"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ranked(trades_of(c.recs, c.options)), c.routes) << c.what;

  trades_options near;
  near.max_hops = 1;
  EXPECT_TRUE(trades_of(one_way, near).routes.empty()) << "the way back is 2 hops";
  trades_result r = trades_of(pair_map(), capped);
  ASSERT_EQ(r.routes.size(), 1u);
  std::vector<std::tuple<int, int, product, int, int>> legs;
  // A missing margin becomes -999, a number no leg here can have, so it cannot pass for a real
  // margin.
  for (const trade_leg& l : r.routes[0].legs) legs.emplace_back(l.from, l.to, l.item, l.units, l.margin.value_or(-999));
  EXPECT_EQ(legs, (std::vector<std::tuple<int, int, product, int, int>>{{10, 11, product::fuel, 5, 15},
                                                                        {10, 11, product::organics, 15, 6},
                                                                        {11, 10, product::equipment, 8, 20}}));
}

TEST(Trades, PricesNotSeenAndNothingToGain) {
  std::vector<sector> recs = pair_map();
  // Class 7 sells everything, no price seen; 31 buys fuel at 40.
  recs.push_back(linked(30, {31}, "Bazaar", 7));
  recs.push_back(linked(31, {30}, "Cellar", 0, 40));
  // Fuel bought dearer than it sells.
  recs.push_back(linked(40, {41}, "Dear", 0, -50));
  recs.push_back(linked(41, {40}, "Cheap", 0, 30));
  // Nothing 51 buys is sold at 50.
  recs.push_back(linked(50, {51}, "Seller", 0, -20));
  // Both of these sell fuel and neither buys, so the pair counts neither as unpriced nor as
  // without profit. The pair 40 and 41 does count as the latter, at 30 - 50 = -20 a unit.
  recs.push_back(linked(51, {50}, "Seller too", 0, -20));
  trades_result r = trades_of(recs);
  // The unpriced route is in the result even without the all option, after the priced ones; it is
  // the text that leaves it out and counts it instead.
  EXPECT_EQ(ranked(r), (std::vector<std::string>{"10-11 1/1 8 700", "30-31 1/1 8 0 unpriced"}));
  EXPECT_EQ(r.unpriced, 1);
  EXPECT_EQ(r.no_profit, 1);
  ASSERT_EQ(r.routes[1].legs.size(), 1u);
  EXPECT_FALSE(r.routes[1].legs[0].margin.has_value());
  std::string text = trades_text(r);
  EXPECT_EQ(text.find("30 Bazaar"), std::string::npos) << "listed only with --all";
  EXPECT_NE(text.find("1 more route has a price not seen yet (--all lists them).\n"), std::string::npos) << text;
  EXPECT_NE(text.find("1 pair with every price seen and nothing to gain is left out.\n"), std::string::npos) << text;
  trades_options all;
  all.all = true;
  text = trades_text(trades_of(recs, all));
  EXPECT_NE(text.find("30 Bazaar and 31 Cellar: 1 hop there, 1 back, 8 turns (no price seen yet)\n"
                      "  there: 30 > 31\n  back:  31 > 30\n  30 to 31: fuel, no price seen yet\n"
                      "  profit 0 a round trip, 0.00 a turn\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(trades_text(trades_of({linked(1, {2}), linked(2, {1})})),
            "Trades within 3 hops each way: 20 holds (default), 3 turns a warp (default)\n"
            "No two ports have known courses both ways within 3 hops and something to trade.\n");
}

TEST(Trades, SettingsFromTheOptionsTheShipOrDefaults) {
  struct {
    trades_options options;
    std::string header;
    int turns;
  } cases[] = {
      {{}, "20 holds (default), 3 turns a warp (default)", 8},
      {{.ship = {40, 2}}, "40 holds (ship), 2 turns a warp (ship)", 6},
      {{.holds = 10, .ship = {40, std::nullopt}}, "10 holds (given), 3 turns a warp (default)", 8},
      {{.turns_per_warp = 5, .ship = {0, 2}}, "20 holds (default), 5 turns a warp (given)", 12},
  };
  // A given option wins over the ship's value, and that over the default, separately for holds and
  // turns. A ship with 0 holds counts as not known, so the last case falls back to 20. Its turns
  // are 5 x 2 + 2 = 12.
  for (const auto& c : cases) {
    trades_result r = trades_of(pair_map(), c.options);
    std::string text = trades_text(r);
    EXPECT_EQ(text.substr(0, text.find('\n')), "Trades within 3 hops each way: " + c.header);
    ASSERT_EQ(r.routes.size(), 1u);
    EXPECT_EQ(r.routes[0].turns, c.turns) << c.header;
  }
}

TEST(Trades, TextAndJsonAndTheCourseFromAStart) {
  trades_result r = trades_of(pair_map());
  // Organics has a line with 0 units: fuel's better margin has taken all 20 holds, but the leg is
  // still listed.
  EXPECT_EQ(trades_text(r),
            "Trades within 3 hops each way: 20 holds (default), 3 turns a warp (default)\n"
            "10 Ore and 11 Mill: 1 hop there, 1 back, 8 turns\n"
            "  there: 10 > 11\n  back:  11 > 10\n"
            "  10 to 11: fuel, margin 15, 20 units\n"
            "  10 to 11: organics, margin 6, 0 units\n"
            "  11 to 10: equipment, margin 20, 20 units\n"
            "  profit 700 a round trip, 87.50 a turn\n");
  // From 13, Mill is nearer: the round trip starts there.
  trades_options o;
  o.from = 13;
  // Starting at 11 swaps a and b, and the legs follow: equipment, the trip back in the text above,
  // is now the way there and comes first.
  EXPECT_EQ(trades_json(trades_of(pair_map(), o)),
            R"({"max_hops":3,"holds":20,"holds_from":"default","turns_per_warp":3,"turns_per_warp_from":"default",)"
            R"("from":13,"routes":[{"a":11,"b":10,"hops_there":1,"hops_back":1,"turns":8,"there":[11,10],"back":[10,11],)"
            R"("legs":[{"from":11,"to":10,"product":"equipment","units":20,"margin":20},)"
            R"({"from":10,"to":11,"product":"fuel","units":20,"margin":15},)"
            R"({"from":10,"to":11,"product":"organics","units":0,"margin":6}],)"
            R"("profit":700,"per_turn":87.50,"price_seen":true,"from_course":[13,11]}],"unpriced":0,"no_profit":0})"
            "\n");
  // 700 over 11 turns is 63.636...
  std::vector<sector> one_way = pair_map();
  one_way[1] = linked(11, {12}, "Mill", 0, 35, 36, -30);
  EXPECT_EQ(per_turn_text(trades_of(one_way).routes.at(0)), "63.64");
}

TEST(Trades, ErrorsAreOneLineReasons) {
  // One valid map serves all the cases, so each refusal comes from the options alone. 14 is in
  // range but has no record, while -3 is out of range, and the two get different reasons.
  known_map map = map_of(pair_map());
  struct {
    trades_options options;
    std::string reason;
  } cases[] = {
      {{.from = 14}, "the starting sector 14 is not in the database"},
      {{.from = -3}, "the starting sector must be from 1 to 32767, not -3"},
      {{.max_hops = 0}, "the most hops each way must be from 1 to 6, not 0"},
      {{.max_hops = 7}, "the most hops each way must be from 1 to 6, not 7"},
      {{.holds = 0}, "holds must be from 1 to 32767, not 0"},
      {{.turns_per_warp = 1001}, "turns a warp must be from 1 to 1000, not 1001"},
      {{.stock = {{10, product::fuel, -1}}}, "the stock of sector 10 must not be negative"},
  };
  for (const auto& c : cases) {
    trades_result r;
    EXPECT_EQ(find_trades(map, c.options, r), c.reason);
  }
}

// The test's own searches: hops out of a sector, and hops into it over the
// warps turned round.
std::vector<int> plain_hops(const std::vector<std::vector<int>>& warps, int from) {
  // A breadth-first search, with -1 for a sector not reached. A sector gets its hops when it is
  // queued, so it enters the queue once and its first number is the smallest.
  std::vector<int> hops(warps.size(), -1);
  hops[static_cast<size_t>(from)] = 0;
  std::deque<int> queue{from};
  while (!queue.empty()) {
    int here = queue.front();
    queue.pop_front();
    for (int w : warps[static_cast<size_t>(here)])
      if (hops[static_cast<size_t>(w)] < 0) {
        hops[static_cast<size_t>(w)] = hops[static_cast<size_t>(here)] + 1;
        queue.push_back(w);
      }
  }
  return hops;
}

// A route without its direction: the ends are kept as low and high, so that routes found from
// either end compare equal.
struct plain_route {
  int low, high, turns;
  int64_t profit;
  bool priced;
};

// The best load one way by trying every split of the holds.
int64_t best_load(const sector& from, const sector& to, int holds, const std::vector<port_stock>& stock, bool& traded,
                  bool& priced) {
  // Both flags are only ever moved one way, traded to true and priced to false, so the caller can
  // pass the same two through both directions and read the answer for the round trip.
  std::vector<std::pair<int, int>> items;  // margin, cap
  for (product p : {product::fuel, product::organics, product::equipment}) {
    offer s = offer_of(from, p), b = offer_of(to, p);
    if (s.direction != -1 || b.direction != 1) continue;
    traded = true;
    // A product with an unknown price still counts as something to trade but gets no holds, so it
    // adds nothing to the profit.
    if (!s.per_unit || !b.per_unit) {
      priced = false;
      continue;
    }
    // The cap is the least of the holds and any stock known at either end, the seller's or the
    // buyer's.
    int cap = holds;
    for (const port_stock& st : stock)
      if ((st.sector == from.sector || st.sector == to.sector) && st.item == p) cap = std::min(cap, st.units);
    items.emplace_back(b.per_unit - s.per_unit, cap);
  }
  // Padding to three items with margin 0 and cap 0 lets the loops below index all three; a missing
  // item's loop runs once, with no units.
  items.resize(3, {0, 0});
  int64_t best = 0;
  // The empty load is among those tried, so the best is never below 0 and goods with a negative
  // margin stay behind.
  for (int x = 0; x <= items[0].second; ++x)
    for (int y = 0; y <= items[1].second && x + y <= holds; ++y)
      for (int z = 0; z <= items[2].second && x + y + z <= holds; ++z)
        best = std::max<int64_t>(best, int64_t{x} * items[0].first + int64_t{y} * items[1].first + int64_t{z} * items[2].first);
  return best;
}

TEST(Trades, AgreeWithPlainSearchesAndEveryLoadOnGeneratedMaps) {
  std::vector<int> sizes;
  for (int i = 0; i < 192; ++i) sizes.push_back(10 + (i * 53) % 400);
  for (int s : {1500, 3000, 6000, 12000, 32767, 32767}) sizes.push_back(s);
  // These go in front, so every later size moves up two places and with it gets another seed and
  // other options; adding sizes here changes all the maps after them.
  sizes.insert(sizes.begin(), {10, 11});
  int routes_seen = 0, unpriced_seen = 0;
  for (size_t k = 0; k < sizes.size(); ++k) {
    int count = sizes[k];
    std::vector<sector> recs = priced_map(count, static_cast<uint32_t>(700 + k));
    known_map map = map_of(recs);
    // Indexed by sector number straight from 0 to 32767, hence one slot more than the largest
    // sector.
    std::vector<std::vector<int>> out(32768), in(32768);
    std::vector<int> ports;
    for (const sector& s : recs) {
      for (int16_t w : s.warps) {
        // The first slot below 1 ends a sector's warps; anything after it is not read.
        if (w < 1) break;
        out[static_cast<size_t>(s.sector)].push_back(w);
        in[static_cast<size_t>(w)].push_back(s.sector);
      }
      if (s.port_name[0]) ports.push_back(s.sector);
    }
    trades_options o;
    o.max_hops = 1 + static_cast<int>(k % 4);
    // At most 12 holds keep the trial of every load cheap, no more than 13 x 13 x 13 splits.
    o.holds = 1 + static_cast<int>(k % 12);
    o.turns_per_warp = 1 + static_cast<int>(k % 3);
    o.all = true;
    for (size_t i = 0; i < ports.size(); i += 3)
      o.stock.push_back({ports[i], static_cast<product>(i % 3), static_cast<int>((i * 7) % 10)});
    trades_result got;
    ASSERT_EQ(find_trades(map, o, got), "");

    // On a large map, the pairs of every 200th port.
    std::vector<int> starts;
    for (size_t i = 0; i < ports.size(); i += count > 1000 ? 200 : 1) starts.push_back(ports[i]);
    std::vector<plain_route> want;
    for (int a : starts) {
      // Searching the turned warps from a gives the hops from every b back to a at once, instead
      // of one search for each b.
      std::vector<int> there = plain_hops(out, a), back = plain_hops(in, a);
      for (int b : ports) {
        int h1 = there[static_cast<size_t>(b)], h2 = back[static_cast<size_t>(b)];
        // On a small map every port is a start, so b < a would only repeat a pair. On a large map
        // it must stay, as the lower port may not be in the sample.
        if (b == a || (count <= 1000 && b < a) || h1 < 0 || h2 < 0 || h1 > o.max_hops || h2 > o.max_hops) continue;
        const sector& ra = *find_record(map, a);
        const sector& rb = *find_record(map, b);
        bool traded = false, priced = true;
        int64_t profit = best_load(ra, rb, *o.holds, o.stock, traded, priced) +
                         best_load(rb, ra, *o.holds, o.stock, traded, priced);
        // A pair with a price missing stays even at profit 0; one with all prices seen must gain
        // something.
        if (!traded || (priced && profit <= 0)) continue;
        want.push_back({std::min(a, b), std::max(a, b), *o.turns_per_warp * (h1 + h2) + 2, profit, priced});
      }
    }
    // The products compare profit a turn without rounding, as turns are positive: for 700 in 8
    // turns against 700 in 11, 700 x 11 > 700 x 8 puts the first ahead. The ends settle the
    // remaining ties, so the order is complete and the lists can be compared place by place.
    std::sort(want.begin(), want.end(), [](const plain_route& x, const plain_route& y) {
      if (x.priced != y.priced) return x.priced;
      // Profit a turn as fractions, larger first.
      if (x.profit * y.turns != y.profit * x.turns) return x.profit * y.turns > y.profit * x.turns;
      return std::tie(x.turns, x.low, x.high) < std::tie(y.turns, y.low, y.high);
    });
    std::vector<plain_route> listed;
    for (const trade_route& t : got.routes) {
      int low = std::min(t.a, t.b), high = std::max(t.a, t.b);
      // The binary searches need starts in ascending order, which it takes from the order of the
      // records. A route with neither end in the sample has no counterpart in want and is passed
      // over.
      if (count > 1000 && !std::binary_search(starts.begin(), starts.end(), low) &&
          !std::binary_search(starts.begin(), starts.end(), high))
        continue;
      listed.push_back({low, high, t.turns, t.profit, t.priced});
      int units_there = 0, units_back = 0;
      // The choice yields one of the two counters itself, so each leg's units go to its own
      // direction; the holds limit applies to each way, not to their sum.
      for (const trade_leg& l : t.legs) (l.from == t.a ? units_there : units_back) += l.units;
      EXPECT_LE(std::max(units_there, units_back), *o.holds);
      if (count <= 1000) {
        // Equal length is not enough here: the very sectors of the course must match those the
        // course search gives, also where several are equally short.
        EXPECT_EQ(t.there, course_to(courses_from(map, t.a), t.b)) << "map " << k;
        EXPECT_EQ(t.back, course_to(courses_from(map, t.b), t.a)) << "map " << k;
      }
    }
    // A large map's sample holds a pair twice when both ends are sampled.
    if (count > 1000) {
      auto order = [](const plain_route& x, const plain_route& y) { return std::tie(x.low, x.high) < std::tie(y.low, y.high); };
      std::sort(want.begin(), want.end(), order);
      // Duplicates are removed only where they stand side by side, so the sort by both ends has to
      // come first. It also gives up the ranking, which is therefore checked on the small maps
      // alone.
      want.erase(std::unique(want.begin(), want.end(), [](const plain_route& x, const plain_route& y) {
                   return x.low == y.low && x.high == y.high;
                 }), want.end());
      std::sort(listed.begin(), listed.end(), order);
    }
    // Fatal, because the loop below reads listed by want's size and would run past its end if it
    // were shorter.
    ASSERT_EQ(listed.size(), want.size()) << "map " << k << " of " << count;
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(std::tie(listed[i].low, listed[i].high, listed[i].turns, listed[i].profit, listed[i].priced),
                std::tie(want[i].low, want[i].high, want[i].turns, want[i].profit, want[i].priced))
          << "map " << k << " route " << i;
    }
    routes_seen += static_cast<int>(listed.size());
    unpriced_seen += got.unpriced;
  }
  // Two empty lists agree as well, so these floors make sure the maps really produced routes,
  // priced and unpriced.
  EXPECT_GT(routes_seen, 1000);
  EXPECT_GT(unpriced_seen, 100);
}

}  // namespace
