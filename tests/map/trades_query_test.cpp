// --trades as a player meets it after a session: the ship's holds and turns
// from its info screen, units capped by the ports' commerce reports, a
// route shown with one leg's prices seen, and the special ports left out
// of every trading answer.
#include <gtest/gtest.h>

#include "priced_map.h"
#include "query_run.h"

using namespace testsupport;

namespace {

// 10 sells equipment at 30 (60 left, by its report), 11 buys it at 50;
// neither's other prices are seen. 12 is the StarDock, 13 a class 0 port,
// where the info screen is read: 2 turns a warp, 75 holds.
const char* const session[] = {
    "Sector  : 10 in Vega.", "Ports   : Ore Hub, Class 5 (SBS)", "Warps to Sector(s) :  11 - 12",
    "Command [TL=00:00:00]:[10] (?=Help)? : P", "Commerce report for Ore Hub: 12:51:11 PM Sun Aug 03, 2053",
    "Fuel Ore   Selling   2000    100%       0", "Organics   Buying    1000    100%       0",
    "Equipment  Selling     60     10%       0", "You have 10,000 credits and 75 empty cargo holds.",
    "We are selling up to 60.  You have 0 in your holds.", "How many holds of Equipment do you want to buy [60]? 60",
    "Agreed, 60 units.", "Your offer [2,000] ? 1800", "You have 8,200 credits and 15 empty cargo holds.",
    "Sector  : 11 in Vega.", "Ports   : Mill, Class 2 (BSB)", "Warps to Sector(s) :  10 - 13",
    "Command [TL=00:00:00]:[11] (?=Help)? : P", "Commerce report for Mill: 12:55:11 PM Sun Aug 03, 2053",
    "Fuel Ore   Buying    3000    100%       0", "Organics   Selling   1000    100%       0",
    "Equipment  Buying     500     50%      60", "We are buying up to 500.  You have 60 in your holds.",
    "How many holds of Equipment do you want to sell [60]? 60", "Agreed, 60 units.", "Your offer [2,800] ? 3000",
    "You have 11,200 credits and 75 empty cargo holds.",
    "Sector  : 12 in The Federation.", "Ports   : Stargate Alpha I, Class 9 (Special) (StarDock)",
    "Warps to Sector(s) :  10", "Sector  : 13 in The Federation.", "Ports   : Sol, Class 0 (Special)",
    "Warps to Sector(s) :  11", "Command [TL=00:00:00]:[13] (?=Help)? : I", "Turns to Warp  : 2",
    "Total Holds    : 75 - Empty=75"};

struct session_game {
  scratch_dir dir;
  session_game() {
    std::string log;
    for (const char* line : session) log += std::string(line) + "\r\n";
    write_file(dir.file("trip.log"), log);
    run_result r = talvore(dir.path, {"trip.log"});
    EXPECT_EQ(r.status, 0) << r.err;
  }
};

const std::string route =
    "Trades within 3 hops each way: 75 holds (the ship's), 2 turns a warp (the ship's)\n"
    "10 Ore Hub and 11 Mill: 1 hop there, 1 back, 6 turns (some prices not seen yet)\n"
    "  there: 10 > 11\n"
    "  back:  11 > 10\n"
    "  buy equipment at 30 in 10, sell at 50 in 11: 20 a unit, 60 units (all 10 sells)\n"
    "  buy fuel in 10, sell in 11: no price seen yet, not counted\n"
    "  buy organics in 11, sell in 10: no price seen yet, not counted\n"
    "  profit 1200 a round trip, 200.00 a turn, from the legs whose prices are seen\n";

TEST(TradesQuery, AfterASessionTheShipAndTheStockCount) {
  session_game g;
  std::vector<answer_case> cases = {
      {{"--trades", "trip.log"}, 0, route},
      // No special port is paired with another, even with --all.
      {{"--trades", "--all", "trip.log"}, 0, route},
      // The player's figures go before the ship's; the buyer's 500 do not cap 400 holds.
      {{"--trades", "--holds", "400", "--turns-per-warp", "1", "trip.log"}, 0,
       "Trades within 3 hops each way: 400 holds (given), 1 turn a warp (given)\n"
       "10 Ore Hub and 11 Mill: 1 hop there, 1 back, 4 turns (some prices not seen yet)\n"
       "  there: 10 > 11\n  back:  11 > 10\n"
       "  buy equipment at 30 in 10, sell at 50 in 11: 20 a unit, 60 units (all 10 sells)\n"
       "  buy fuel in 10, sell in 11: no price seen yet, not counted\n"
       "  buy organics in 11, sell in 10: no price seen yet, not counted\n"
       "  profit 1200 a round trip, 300.00 a turn, from the legs whose prices are seen\n"},
      {{"--trades", "--json", "trip.log"}, 0,
       R"({"max_hops":3,"holds":75,"holds_from":"ship","turns_per_warp":2,"turns_per_warp_from":"ship","from":null,)"
       R"("routes":[{"a":10,"b":11,"hops_there":1,"hops_back":1,"turns":6,"there":[10,11],"back":[11,10],"legs":[)"
       R"({"from":10,"to":11,"product":"equipment","units":60,"margin":20,"buy_price":30,"sell_price":50,)"
       R"("cap":"seller_stock"},)"
       R"({"from":10,"to":11,"product":"fuel","units":0,"margin":null,"buy_price":null,"sell_price":null,"cap":null},)"
       R"({"from":11,"to":10,"product":"organics","units":0,"margin":null,"buy_price":null,"sell_price":null,)"
       R"("cap":null}],"profit":1200,"per_turn":200.00,"price_seen":false,"margin_known":true}],"unpriced":0,)"
       R"("no_profit":0,"more":0})"
       "\n"},
      // The StarDock, a warp from 10 as Mill is, buys nothing.
      {{"--nearest", "buys:equipment", "--from", "10", "trip.log"}, 0,
       "Nearest port that buys equipment from 10:\n11 Mill (class 2), 1 hop: buys equipment at 50, trading 500 (50%)\n"
       "  10 > 11\n"},
      {{"--nearest", "sells:fuel", "--from", "13", "trip.log"}, 0,
       "Nearest port that sells fuel from 13:\n10 Ore Hub (class 5), 2 hops: sells fuel (no price seen yet), "
       "trading 2000 (100%)\n  13 > 11 > 10\n"},
      {{"--nearest", "9", "--from", "11", "trip.log"}, 0,
       "Nearest class 9 port from 11:\n12 Stargate Alpha I (class 9), 2 hops: special port (no goods traded)\n"
       "  11 > 10 > 12\n"},
      {{"--sector", "12", "trip.log"}, 0,
       "Sector 12 in The Federation\nPort: Stargate Alpha I (class 9): special port (no goods traded)\n"
       "Warps out: 10\nWarps in: 10\n"},
  };
  expect_answers(g.dir.path, cases);
}

// Without the side database the .inf's ship block gives the holds; a side
// database that cannot be read is told, and the answer goes on without it.
TEST(TradesQuery, TheShipBlockAndAnUnreadableSideDatabase) {
  scratch_dir dir;
  ship_info ship{};
  ship.holds = 33;
  write_file(dir.file("game.inf"),
             db_bytes(ship, {rec(1, {2}, "Ore", 4), rec(2, {1}, "Mill", 1)}));
  run_result r = talvore(dir.path, {"--trades", "--all", "game.inf"});
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "Trades within 3 hops each way: 33 holds (the ship's), 3 turns a warp (default)");
  write_file(dir.file("game.db"), "not a database at all, but long enough to be read as one......");
  r = talvore(dir.path, {"--trades", "--all", "game.inf"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "Trades within 3 hops each way: 33 holds (the ship's), 3 turns a warp (default)");
  EXPECT_EQ(r.err.rfind("talvore: cannot read game.db: ", 0), 0u) << r.err;
}

// The StarDock of a real capture is shown as what it is.
TEST(TradesQuery, TheStarDockOfARealCapture) {
  std::string path = shared_path("real-logs/raw-stardock-info.log");
  if (path.empty() || !file_exists(path)) GTEST_SKIP() << no_real_captures();
  scratch_dir dir;
  write_file(dir.file("dock.log"), read_file(path));
  ASSERT_EQ(talvore(dir.path, {"dock.log"}).status, 0);
  run_result r = talvore(dir.path, {"--sector", "190", "dock.log"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Port: Stargate Alpha I (class 9): special port (no goods traded)\nWarps out:"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(talvore(dir.path, {"--nearest", "buys:fuel", "--from", "190", "dock.log"}).status, 1);
}

// A search past its bounds is refused in one line naming --max-hops.
TEST(TradesQuery, TooLargeASearchIsRefused) {
  scratch_dir dir;
  write_file(dir.file("dense.inf"), db_bytes(ship_info{}, dense_map(32767, 5)));
  run_result r = talvore(dir.path, {"--trades", "--max-hops", "6", "dense.inf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "talvore: --trades --max-hops 6 is more than one search takes on: about 822 million pairs of ports in reach "
            "of each other, where 300,000,000 is the most; --max-hops 5 takes on about 260 million pairs\n");
  r = talvore(dir.path, {"--trades", "--max-hops", "3", "--limit", "2", "dense.inf"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(" more (--limit 0 for all)\n"), std::string::npos);
}

}  // namespace
