// Trade routes over small hand-made maps (what a changed warp, price or
// stock does to the list), then over generated databases against the
// test's own searches both ways and the best loads found by trying every one.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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
  return {linked(10, {11}, "Ore", 4, -20, -30, 50), linked(11, {10, 12}, "Mill", 1, 35, 36, -30), linked(12, {10}),
          linked(13, {11})};
}

// Each route as "a-b hops/hops turns profit", in the order listed.
std::vector<std::string> ranked(const trades_result& r) {
  std::vector<std::string> out;
  for (const trade_route& t : r.routes)
    out.push_back(std::to_string(t.a) + "-" + std::to_string(t.b) + " " + std::to_string(t.there.size() - 1) + "/" +
                  std::to_string(t.back.size() - 1) + " " + std::to_string(t.turns) + " " + std::to_string(t.profit) +
                  (t.priced ? "" : t.known ? " partly priced" : " unpriced"));
  return out;
}

trades_result trades_of(const std::vector<sector>& recs, const trades_options& o = {}) {
  trades_result r;
  EXPECT_EQ(find_trades(map_of(recs), o, r).message(), "");
  return r;
}

TEST(Trades, AChangedWarpPriceOrStockChangesTheList) {
  std::vector<sector> one_way = pair_map();
  one_way[1] = linked(11, {12}, "Mill", 1, 35, 36, -30);  // back by 12 only
  std::vector<sector> no_way_back = one_way;
  no_way_back[2] = linked(12, {});
  // A second pair on its own: 20 sells fuel at 20, 21 buys it at 90; both
  // sell the rest.
  std::vector<sector> two = pair_map();
  two.push_back(linked(20, {21}, "Well", 7, -20, -40, -60));
  two.push_back(linked(21, {20}, "Depot", 6, 90, -40, -60));
  std::vector<sector> swapped = two;  // Mill and Depot swap their fuel prices
  swapped[1].fuel_price = 90;
  swapped[5].fuel_price = 35;
  trades_options capped;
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
  for (const trade_leg& l : r.routes[0].legs) legs.emplace_back(l.from, l.to, l.item, l.units, l.margin.value_or(-999));
  EXPECT_EQ(legs, (std::vector<std::tuple<int, int, product, int, int>>{{10, 11, product::fuel, 5, 15},
                                                                        {10, 11, product::organics, 15, 6},
                                                                        {11, 10, product::equipment, 8, 20}}));
}

TEST(Trades, ARouteWithALegPricedIsListedAndRanksByWhatIsKnown) {
  std::vector<sector> recs = pair_map();
  // Class 7 sells everything, no price seen; 31 buys fuel at 40.
  recs.push_back(linked(30, {31}, "Bazaar", 7));
  recs.push_back(linked(31, {30}, "Cellar", 6, 40));
  // Fuel bought dearer than it sells.
  recs.push_back(linked(40, {41}, "Dear", 7, -50));
  recs.push_back(linked(41, {40}, "Cheap", 6, 30));
  // Nothing 51 sells is bought at 50.
  recs.push_back(linked(50, {51}, "Seller", 7, -20));
  recs.push_back(linked(51, {50}, "Seller too", 7, -20));
  // 60 sells equipment at 30, 61 buys it at 65; the fuel 61 sells and 60
  // buys has no price seen: 700 from what is known, as 10-11 makes.
  recs.push_back(linked(60, {61}, "Works", 5, 1, -1, -30));
  recs.push_back(linked(61, {60}, "Yard", 2, -1, 1, 65));
  trades_result r = trades_of(recs);
  EXPECT_EQ(ranked(r), (std::vector<std::string>{"10-11 1/1 8 700", "60-61 1/1 8 700 partly priced"}))
      << "at an equal figure every price seen first";
  EXPECT_EQ(r.unpriced, 1);
  EXPECT_EQ(r.no_profit, 1);
  std::string text = trades_text(r);
  EXPECT_EQ(text.find("30 Bazaar"), std::string::npos) << "no leg's prices seen: listed only with --all";
  EXPECT_NE(text.find("60 Works and 61 Yard: 1 hop there, 1 back, 8 turns (some prices not seen yet)\n"
                      "  there: 60 > 61\n  back:  61 > 60\n"
                      "  buy equipment at 30 in 60, sell at 65 in 61: 35 a unit, 20 units\n"
                      "  buy organics in 60, sell in 61: no price seen yet, not counted\n"
                      "  buy fuel in 61, sell in 60: no price seen yet, not counted\n"
                      "  profit 700 a round trip, 87.50 a turn, from the legs whose prices are seen\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("1 more route has no leg whose prices are both seen yet (--all lists them).\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("1 pair with every price seen and nothing to gain is left out.\n"), std::string::npos) << text;
  trades_options all;
  all.all = true;
  r = trades_of(recs, all);
  EXPECT_EQ(ranked(r).back(), "30-31 1/1 8 0 unpriced") << "after the others";
  text = trades_text(r);
  EXPECT_NE(text.find("30 Bazaar and 31 Cellar: 1 hop there, 1 back, 8 turns (no leg's prices seen yet)\n"
                      "  there: 30 > 31\n  back:  31 > 30\n"
                      "  buy fuel in 30 (price not seen yet), sell at 40 in 31: not counted\n"
                      "  profit not known yet\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(trades_text(trades_of({linked(1, {2}), linked(2, {1})})),
            "Trades within 3 hops each way: 20 holds (default), 3 turns a warp (default)\n"
            "No two ports have known courses both ways within 3 hops and something to trade.\n");
}

// Special ports trade no goods, whatever the class table or a stored price says.
TEST(Trades, SpecialPortsAreNoTradingPlaces) {
  std::vector<sector> recs = pair_map();
  recs[0].class_ = 9;  // Ore as the StarDock
  recs.push_back(linked(20, {21}, "Sol", 0, -20, -20, -20));
  recs.push_back(linked(21, {20}, "Depot", 8, 90, 90, 90));
  trades_options all;
  all.all = true;
  trades_result r = trades_of(recs, all);
  EXPECT_TRUE(r.routes.empty()) << trades_text(r);
  EXPECT_EQ(r.unpriced + r.no_profit, 0);
}

// The stock of a commerce report caps a leg's units at either end; the
// leg says which, and why none go where none do.
TEST(Trades, StockCapsUnitsAndTheLegSaysSo) {
  struct {
    const char* what;
    std::vector<port_stock> stock;
    std::vector<std::string> legs;  // the route's leg lines
  } cases[] = {
      {"no report",
       {},
       {"buy fuel at 20 in 10, sell at 35 in 11: 15 a unit, 20 units",
        "buy organics at 30 in 10, sell at 36 in 11: 6 a unit, 0 units (the holds are full)",
        "buy equipment at 30 in 11, sell at 50 in 10: 20 a unit, 20 units"}},
      {"the seller's and the buyer's",
       {{10, product::fuel, 5}, {10, product::equipment, 8}},
       {"buy fuel at 20 in 10, sell at 35 in 11: 15 a unit, 5 units (all 10 sells)",
        "buy organics at 30 in 10, sell at 36 in 11: 6 a unit, 15 units",
        "buy equipment at 30 in 11, sell at 50 in 10: 20 a unit, 8 units (all 10 buys)"}},
      {"none to sell, none bought, more than the holds",
       {{10, product::fuel, 0}, {11, product::organics, 0}, {11, product::equipment, 500}},
       {"buy fuel at 20 in 10, sell at 35 in 11: 15 a unit, 0 units (10 has none to sell)",
        "buy organics at 30 in 10, sell at 36 in 11: 6 a unit, 0 units (11 buys none now)",
        "buy equipment at 30 in 11, sell at 50 in 10: 20 a unit, 20 units"}},
  };
  for (const auto& c : cases) {
    trades_options o;
    o.stock = c.stock;
    std::string text = trades_text(trades_of(pair_map(), o));
    std::vector<std::string> legs;
    for (size_t at = 0; (at = text.find("\n  buy ", at)) != std::string::npos; ++at)
      legs.push_back(text.substr(at + 3, text.find('\n', at + 1) - at - 3));
    EXPECT_EQ(legs, c.legs) << c.what;
  }
  std::vector<sector> loss = pair_map();
  loss[1].fuel_price = 12;
  EXPECT_NE(trades_text(trades_of(loss)).find("  buy fuel at 20 in 10, sell at 12 in 11: a loss of 8 a unit, not carried\n"),
            std::string::npos);
}

TEST(Trades, SettingsFromTheOptionsTheShipOrDefaults) {
  struct {
    trades_options options;
    std::string header;
    int turns;
  } cases[] = {
      {{}, "20 holds (default), 3 turns a warp (default)", 8},
      {{.ship = {40, 2}}, "40 holds (the ship's), 2 turns a warp (the ship's)", 6},
      {{.holds = 10, .ship = {40, std::nullopt}}, "10 holds (given), 3 turns a warp (default)", 8},
      {{.turns_per_warp = 5, .ship = {0, 2}}, "20 holds (default), 5 turns a warp (given)", 12},
      {{.ship = {40000, 1001}}, "20 holds (default), 3 turns a warp (default)", 8},
  };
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
  EXPECT_EQ(trades_text(r),
            "Trades within 3 hops each way: 20 holds (default), 3 turns a warp (default)\n"
            "10 Ore and 11 Mill: 1 hop there, 1 back, 8 turns\n"
            "  there: 10 > 11\n  back:  11 > 10\n"
            "  buy fuel at 20 in 10, sell at 35 in 11: 15 a unit, 20 units\n"
            "  buy organics at 30 in 10, sell at 36 in 11: 6 a unit, 0 units (the holds are full)\n"
            "  buy equipment at 30 in 11, sell at 50 in 10: 20 a unit, 20 units\n"
            "  profit 700 a round trip, 87.50 a turn\n");
  // From 13, Mill is nearer: the round trip starts there.
  trades_options o;
  o.from = 13;
  o.stock = {{11, product::equipment, 7}};
  EXPECT_EQ(trades_json(trades_of(pair_map(), o)),
            R"({"max_hops":3,"holds":20,"holds_from":"default","turns_per_warp":3,"turns_per_warp_from":"default",)"
            R"("from":13,"routes":[{"a":11,"b":10,"hops_there":1,"hops_back":1,"turns":8,"there":[11,10],"back":[10,11],)"
            R"("legs":[{"from":11,"to":10,"product":"equipment","units":7,"margin":20,"buy_price":30,"sell_price":50,)"
            R"("cap":"seller_stock"},)"
            R"({"from":10,"to":11,"product":"fuel","units":20,"margin":15,"buy_price":20,"sell_price":35,"cap":null},)"
            R"({"from":10,"to":11,"product":"organics","units":0,"margin":6,"buy_price":30,"sell_price":36,"cap":null}],)"
            R"("profit":440,"per_turn":55.00,"price_seen":true,"margin_known":true,"from_course":[13,11]}],)"
            R"("unpriced":0,"no_profit":0,"more":0})"
            "\n");
  // 700 over 11 turns is 63.636...
  std::vector<sector> one_way = pair_map();
  one_way[1] = linked(11, {12}, "Mill", 1, 35, 36, -30);
  EXPECT_EQ(per_turn_text(trades_of(one_way).routes.at(0)), "63.64");
}

TEST(Trades, ErrorsAreOneLineReasons) {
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
    EXPECT_EQ(find_trades(map, c.options, r).message(), c.reason);
  }
}

// --limit keeps the best N of the list in its order, and counts the rest.
TEST(Trades, ALimitKeepsTheBestAndCountsTheRest) {
  known_map map = map_of(priced_map(3000, 41));
  trades_options o;
  o.all = true;
  o.limit = 0;
  trades_result every;
  ASSERT_EQ(find_trades(map, o, every).message(), "");
  ASSERT_GT(every.routes.size(), 40u);
  EXPECT_EQ(every.more(), 0u);
  EXPECT_EQ(every.listed, every.routes.size());
  for (size_t limit : {size_t{1}, size_t{7}, size_t{20}, every.routes.size()}) {
    o.limit = limit;
    trades_result r;
    ASSERT_EQ(find_trades(map, o, r).message(), "");
    std::vector<std::string> want = ranked(every);
    want.resize(limit);
    EXPECT_EQ(ranked(r), want) << limit;
    EXPECT_EQ(r.more(), every.routes.size() - limit);
    std::string text = trades_text(r);
    std::string more = "... " + std::to_string(r.more()) + " more (--limit 0 for all)\n";
    EXPECT_EQ(text.find(more) != std::string::npos, r.more() > 0) << limit;
    EXPECT_NE(trades_json(r).find("\"more\":" + std::to_string(r.more()) + "}"), std::string::npos);
  }
}

// A search past its bounds is refused before it starts, from a sample of
// the ports, naming the most hops that would do; one the sample misjudged
// stops half as far again past the bound.
TEST(Trades, ASearchPastItsBoundsIsRefused) {
  trades_result r;
  trades_options six;
  six.max_hops = 6;
  EXPECT_EQ(find_trades(map_of(dense_map(32767, 5)), six, r).message(),
            "--trades --max-hops 6 is more than one search takes on: about 822 million pairs of ports in reach of "
            "each other, where 300,000,000 is the most; --max-hops 5 takes on about 260 million pairs");

  // A ring of 40 ports, each with warps to the next six: within h hops a
  // port reaches 6h others, so 240h pairs in all, counted exactly.
  std::vector<sector> ring;
  for (int16_t n = 1; n <= 40; ++n) {
    ring.push_back(linked(n, {}, "Port", static_cast<int8_t>(1 + n % 8)));
    for (int16_t i = 0; i < 6; ++i) ring.back().warps[i] = static_cast<int16_t>(1 + (n + i) % 40);
  }
  trades_options o;
  o.max_hops = 3;
  o.most_pairs = 480;
  EXPECT_EQ(find_trades(map_of(ring), o, r).message(),
            "--trades --max-hops 3 is more than one search takes on: 720 pairs of ports in reach of each other, "
            "where 480 is the most; --max-hops 2 takes on 480 pairs");
  // 19 sectors out of each port within 3 hops, and (taken to be) 19 into it.
  o.most_pairs = 1000;
  o.most_reached = 1000;
  EXPECT_EQ(find_trades(map_of(ring), o, r).message(),
            "--trades --max-hops 3 is more than one search takes on: about 1520 sectors reached from its ports, where 1000 "
            "is the most; --max-hops 1 takes on 240 pairs");
  o.most_reached = 1520;
  EXPECT_EQ(find_trades(map_of(ring), o, r).message(), "");

  // 1000 ports, the 256 sampled with no warps, the rest a ring as above:
  // the sample sees nothing, the search stops past 1.5 times the bound.
  std::vector<sector> hidden;
  std::vector<int16_t> crowd;
  for (size_t k = 0, next_sample = 0; k < 1000; ++k) {
    auto n = static_cast<int16_t>(k + 1);
    hidden.push_back(linked(n, {}, "Port", static_cast<int8_t>(1 + k % 8)));
    if (k == next_sample * 1000 / 256) ++next_sample;
    else crowd.push_back(n);
  }
  for (size_t i = 0; i < crowd.size(); ++i)
    for (size_t j = 0; j < 6; ++j) hidden[static_cast<size_t>(crowd[i] - 1)].warps[j] = crowd[(i + 1 + j) % crowd.size()];
  o.max_hops = 2;
  o.most_pairs = 4000;
  o.most_reached = most_trade_reached;
  std::string why = find_trades(map_of(hidden), o, r).message();
  EXPECT_EQ(why.rfind("--trades --max-hops 2 is more than one search takes on: about ", 0), 0u) << why;
  EXPECT_NE(why.find(" pairs of ports in reach of each other, where 4000 is the most; give a smaller --max-hops"),
            std::string::npos)
      << why;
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

struct plain_route {
  int low, high, turns;
  int64_t profit;
  bool known, priced;
};

// The best load one way by trying every split of the holds.
int64_t best_load(const sector& from, const sector& to, int holds, const std::vector<port_stock>& stock, bool& traded,
                  bool& known, bool& priced) {
  std::vector<std::pair<int, int>> items;  // margin, cap
  for (product p : {product::fuel, product::organics, product::equipment}) {
    offer s = offer_of(from, p), b = offer_of(to, p);
    if (s.direction != -1 || b.direction != 1) continue;
    traded = true;
    if (!s.per_unit || !b.per_unit) {
      priced = false;
      continue;
    }
    known = true;
    int cap = holds;
    for (const port_stock& st : stock)
      if ((st.sector == from.sector || st.sector == to.sector) && st.item == p) cap = std::min(cap, st.units);
    items.emplace_back(b.per_unit - s.per_unit, cap);
  }
  items.resize(3, {0, 0});
  int64_t best = 0;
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
  sizes.insert(sizes.begin(), {10, 11});
  int routes_seen = 0, unpriced_seen = 0;
  for (size_t k = 0; k < sizes.size(); ++k) {
    int count = sizes[k];
    std::vector<sector> recs = priced_map(count, static_cast<uint32_t>(700 + k));
    known_map map = map_of(recs);
    std::vector<std::vector<int>> out(32768), in(32768);
    std::vector<int> ports;
    for (const sector& s : recs) {
      for (int16_t w : s.warps) {
        if (w < 1) break;
        out[static_cast<size_t>(s.sector)].push_back(w);
        in[static_cast<size_t>(w)].push_back(s.sector);
      }
      if (s.port_name[0]) ports.push_back(s.sector);
    }
    trades_options o;
    o.max_hops = 1 + static_cast<int>(k % 4);
    o.holds = 1 + static_cast<int>(k % 12);
    o.turns_per_warp = 1 + static_cast<int>(k % 3);
    o.all = true;
    o.limit = 0;
    for (size_t i = 0; i < ports.size(); i += 3)
      o.stock.push_back({ports[i], std::array{product::fuel, product::organics, product::equipment}[i % 3], static_cast<int>((i * 7) % 10)});
    trades_result got;
    ASSERT_EQ(find_trades(map, o, got).message(), "");

    // On a large map, the pairs of every 200th port.
    std::vector<int> starts;
    for (size_t i = 0; i < ports.size(); i += count > 1000 ? 200 : 1) starts.push_back(ports[i]);
    std::vector<plain_route> want;
    for (int a : starts) {
      std::vector<int> there = plain_hops(out, a), back = plain_hops(in, a);
      for (int b : ports) {
        int h1 = there[static_cast<size_t>(b)], h2 = back[static_cast<size_t>(b)];
        if (b == a || (count <= 1000 && b < a) || h1 < 0 || h2 < 0 || h1 > o.max_hops || h2 > o.max_hops) continue;
        const sector& ra = *find_record(map, a);
        const sector& rb = *find_record(map, b);
        bool traded = false, known = false, priced = true;
        int64_t profit = best_load(ra, rb, *o.holds, o.stock, traded, known, priced) +
                         best_load(rb, ra, *o.holds, o.stock, traded, known, priced);
        if (!traded || (priced && profit <= 0)) continue;
        want.push_back({std::min(a, b), std::max(a, b), *o.turns_per_warp * (h1 + h2) + 2, profit, known, priced});
      }
    }
    std::sort(want.begin(), want.end(), [](const plain_route& x, const plain_route& y) {
      if (x.known != y.known) return x.known;
      // Profit a turn as fractions, larger first.
      if (x.profit * y.turns != y.profit * x.turns) return x.profit * y.turns > y.profit * x.turns;
      if (x.priced != y.priced) return x.priced;
      return std::tie(x.turns, x.low, x.high) < std::tie(y.turns, y.low, y.high);
    });
    std::vector<plain_route> listed;
    for (const trade_route& t : got.routes) {
      int low = std::min(t.a, t.b), high = std::max(t.a, t.b);
      if (count > 1000 && !std::binary_search(starts.begin(), starts.end(), low) &&
          !std::binary_search(starts.begin(), starts.end(), high))
        continue;
      listed.push_back({low, high, t.turns, t.profit, t.known, t.priced});
      int units_there = 0, units_back = 0;
      for (const trade_leg& l : t.legs) (l.from == t.a ? units_there : units_back) += l.units;
      EXPECT_LE(std::max(units_there, units_back), *o.holds);
      if (count <= 1000) {
        EXPECT_EQ(t.there, course_to(courses_from(map, t.a), t.b)) << "map " << k;
        EXPECT_EQ(t.back, course_to(courses_from(map, t.b), t.a)) << "map " << k;
      }
    }
    // A large map's sample holds a pair twice when both ends are sampled.
    if (count > 1000) {
      auto order = [](const plain_route& x, const plain_route& y) { return std::tie(x.low, x.high) < std::tie(y.low, y.high); };
      std::sort(want.begin(), want.end(), order);
      want.erase(std::unique(want.begin(), want.end(), [](const plain_route& x, const plain_route& y) {
                   return x.low == y.low && x.high == y.high;
                 }), want.end());
      std::sort(listed.begin(), listed.end(), order);
    }
    ASSERT_EQ(listed.size(), want.size()) << "map " << k << " of " << count;
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(std::tie(listed[i].low, listed[i].high, listed[i].turns, listed[i].profit, listed[i].known, listed[i].priced),
                std::tie(want[i].low, want[i].high, want[i].turns, want[i].profit, want[i].known, want[i].priced))
          << "map " << k << " route " << i;
    }
    routes_seen += static_cast<int>(listed.size());
    unpriced_seen += got.unpriced;
  }
  EXPECT_GT(routes_seen, 1000);
  EXPECT_GT(unpriced_seen, 100);
}

}  // namespace
