// The queries over a game whose side database holds stock, trades and the
// game's size: --sector, --export's tables, --nearest and --frontier.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "map/export.h"
#include "query_run.h"

using namespace testsupport;

namespace {

// A game of three sectors: 7 with its port's report and a sale, 8 reached
// from it, 9 with a warp into 7; 20000 sectors in all.
const char* const voyage =
    "Sector  : 9 in Lyra.\r\nWarps to Sector(s) :  7\r\n"
    "Sector  : 7 in Vega.\r\nPorts   : Depot, Class 1 (BBS)\r\nPlanets : (M) Terra\r\nWarps to Sector(s) :  8\r\n"
    "Command [TL=00:00:00]:[7] (?=Help)? : P\r\n"
    "Commerce report for Depot: 12:51:11 PM Sun Aug 03, 2053\r\n"
    "Fuel Ore   Buying    2780    100%      75\r\n"
    "Equipment  Selling   1100     50%       0\r\n"
    "You have 100 credits and 0 empty cargo holds.\r\n"
    "We are buying up to 2780.  You have 75 in your holds.\r\n"
    "How many holds of Fuel Ore do you want to sell [75]?\r\nAgreed, 75 units.\r\n"
    "Your offer [2,765] ? 2840\r\nYou have 2,940 credits and 75 empty cargo holds.\r\n"
    " Maximum players 200, sectors 20000, ports 8000, planets 4000.\r\n";

struct side_game {
  scratch_dir dir;
  side_game() {
    write_file(dir.file("voyage.log"), voyage);
    run_result r = talvore(dir.path, {"voyage.log"});
    EXPECT_EQ(r.status, 0) << r.err;
  }
};

std::string rows(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_exec(
        db, sql,
        [](void* to, int n, char** values, char**) {
          auto* o = static_cast<std::string*>(to);
          for (int i = 0; i < n; ++i) *o += std::string(i ? "|" : "") + (values[i] ? values[i] : "NULL");
          *o += "\n";
          return 0;
        },
        &out, nullptr);
  }
  sqlite3_close(db);
  return out;
}

}  // namespace

TEST(SideQueries, SectorTellsEverythingKnown) {
  side_game g;
  run_result text = talvore(g.dir.path, {"--sector", "7", "voyage.log"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out,
            "Sector 7 in Vega\n"
            "Port: Depot (class 1)\n"
            "  buys fuel at 37, trading 2780 (100%) at 12:51:11 PM Sun Aug 03, 2053\n"
            "  buys organics (no price seen yet)\n"
            "  sells equipment (no price seen yet), trading 1100 (50%) at 12:51:11 PM Sun Aug 03, 2053\n"
            "Planets: (M) Terra\n"
            "Warps out: 8\n"
            "Warps in: 9\n"
            "Trade: sold 75 fuel for 2840 (37 a unit) at 12:51:11 PM Sun Aug 03, 2053\n");
  run_result json = talvore(g.dir.path, {"--sector", "9", "voyage.log", "--json"});
  EXPECT_EQ(json.out,
            "{\"sector\":9,\"region\":\"Lyra\",\"port\":null,\"planets\":null,\"warps_out\":[7],\"warps_in\":[],"
            "\"trades\":[],\"sightings\":[]}\n");
  run_result unknown = talvore(g.dir.path, {"--sector", "8", "voyage.log"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "talvore: sector 8 is not in the database\n");
}

TEST(SideQueries, ExportNearestAndFrontierSeeIt) {
  side_game g;
  ASSERT_EQ(talvore(g.dir.path, {"--export", "out.sqlite", "voyage.log"}).status, 0);
  EXPECT_EQ(rows(g.dir.file("out.sqlite"), "SELECT * FROM stock ORDER BY product"),
            "7|equipment|selling|1100|50|12:51:11 PM Sun Aug 03, 2053\n"
            "7|fuel|buying|2780|100|12:51:11 PM Sun Aug 03, 2053\n");
  EXPECT_EQ(rows(g.dir.file("out.sqlite"), "SELECT * FROM trades"), "7|fuel|sold|75|2840|37|12:51:11 PM Sun Aug 03, 2053\n");
  EXPECT_EQ(rows(g.dir.file("out.sqlite"), "SELECT * FROM game"), "sectors|20000\n");
  // An export made before these tables is still ours to write over.
  std::remove(g.dir.file("old.sqlite").c_str());
  sqlite3* old = nullptr;
  ASSERT_EQ(sqlite3_open(g.dir.file("old.sqlite").c_str(), &old), SQLITE_OK);
  for (size_t i = 0; i < export_schema_first; ++i) EXPECT_EQ(sqlite3_exec(old, export_schema[i], nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(old);
  run_result over = talvore(g.dir.path, {"--export", "old.sqlite", "voyage.log"});
  EXPECT_EQ(over.status, 0) << over.err;
  EXPECT_EQ(rows(g.dir.file("old.sqlite"), "SELECT * FROM game"), "sectors|20000\n");

  run_result nearest = talvore(g.dir.path, {"--nearest", "buys:fuel", "--from", "9", "voyage.log"});
  EXPECT_EQ(nearest.out, "Nearest port that buys fuel, 1 hop from 9:\n7 Depot (class 1): buys fuel at 37, trading 2780 (100%)\n  9 > 7\n");
  run_result frontier = talvore(g.dir.path, {"--frontier", "voyage.log"});
  EXPECT_EQ(frontier.out, "7: 8\n1 frontier sector\nKnown: 2 of the game's 20000 sectors (19998 not yet in the database)\n");
  run_result json = talvore(g.dir.path, {"--frontier", "voyage.log", "--json"});
  EXPECT_NE(json.out.find("\"count\":1,\"total\":1,\"game_sectors\":20000,\"known_sectors\":2}"), std::string::npos)
      << json.out;
}

// A port reported twice in one log, and the log read again: the latest
// report is the one kept and shown, once, and the sale is not counted twice.
TEST(SideQueries, TheLatestReportOfAPortIsTheOneKept) {
  side_game g;
  write_file(g.dir.file("voyage.log"), std::string(voyage) +
              "Command [TL=00:00:00]:[7] (?=Help)? : P\r\n"
              "Commerce report for Depot: 01:02:03 PM Mon Aug 04, 2053\r\n"
              "Fuel Ore   Buying    1200     43%      75\r\n");
  run_result again = talvore(g.dir.path, {"voyage.log"});
  ASSERT_EQ(again.status, 0) << again.err;
  ASSERT_EQ(talvore(g.dir.path, {"--export", "out.sqlite", "voyage.log"}).status, 0);
  EXPECT_EQ(rows(g.dir.file("out.sqlite"), "SELECT sector, product, amount, seen FROM stock ORDER BY product"),
            "7|equipment|1100|12:51:11 PM Sun Aug 03, 2053\n"
            "7|fuel|1200|01:02:03 PM Mon Aug 04, 2053\n");
  EXPECT_EQ(rows(g.dir.file("out.sqlite"), "SELECT count(*) FROM trades"), "1\n");
  run_result text = talvore(g.dir.path, {"--sector", "7", "voyage.log"});
  EXPECT_NE(text.out.find("buys fuel at 37, trading 1200 (43%) at 01:02:03 PM Mon Aug 04, 2053"), std::string::npos)
      << text.out;
}

TEST(SideQueries, WithoutOrWithADamagedSideDatabase) {
  side_game g;
  std::remove(g.dir.file("voya.db").c_str());
  run_result frontier = talvore(g.dir.path, {"--frontier", "voyage.log"});
  EXPECT_EQ(frontier.out, "7: 8\n1 frontier sector\n");
  EXPECT_EQ(frontier.err, "");
  write_file(g.dir.file("voya.db"), "no database");
  run_result damaged = talvore(g.dir.path, {"--sector", "7", "voyage.log"});
  EXPECT_EQ(damaged.status, 0);
  EXPECT_NE(damaged.out.find("buys fuel at 37\n"), std::string::npos) << damaged.out;
  EXPECT_NE(damaged.err.find("talvore: cannot read voya.db: "), std::string::npos) << damaged.err;
  EXPECT_EQ(read_file(g.dir.file("voya.db")), "no database");  // a query writes nothing
}
