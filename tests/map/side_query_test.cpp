// The queries over a game whose side database holds stock, trades, the
// game's size and the ship's sector: --sector, --export's tables, and the
// starts and ends of --nearest, --frontier and --route.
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

// Each test builds its own game in a fresh scratch directory and reads the log once, so the
// queries that follow find a stored game and share nothing between tests. The check is EXPECT and
// not ASSERT because a fatal gtest assertion returns from its function, which a constructor does
// not allow; after a failed run the test body still goes on.
struct side_game {
  scratch_dir dir;
  side_game() {
    write_file(dir.file("voyage.log"), voyage);
    run_result r = talvore(dir.path, {"voyage.log"});
    EXPECT_EQ(r.status, 0) << r.err;
  }
};

// Runs one statement and gives the answer as text: columns joined by a bar, one line a row. An
// open or a statement that fails adds no error of its own, so the caller sees it only as missing
// text in the comparison. The open is read-only so that a missing file is not created by the check
// itself.
std::string rows(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    // The lambda captures nothing, since sqlite3_exec takes a plain function pointer; the string
    // to fill goes through the void pointer instead. It must return 0, as any other value makes
    // SQLite stop after that row.
    sqlite3_exec(
        db, sql,
        [](void* to, int n, char** values, char**) {
          auto* o = static_cast<std::string*>(to);
          // SQLite hands over a null pointer for an SQL NULL, which must not reach std::string, so
          // the word NULL stands in for it.
          for (int i = 0; i < n; ++i) *o += std::string(i ? "|" : "") + (values[i] ? values[i] : "NULL");
          *o += "\n";
          return 0;
        },
        &out, nullptr);
  }
  // Closing is also right after a failed open, which can still leave a handle to release; on a
  // null handle it does nothing.
  sqlite3_close(db);
  return out;
}

}  // namespace

TEST(SideQueries, SectorTellsEverythingKnown) {
  side_game g;
  run_result text = talvore(g.dir.path, {"--sector", "7", "voyage.log"});
  EXPECT_EQ(text.status, 0) << text.err;
  // The unit price comes from the sale, not from the report: 2840 credits for 75 units is 37.87,
  // shown as 37 with the fraction dropped. Organics have no line in the report and no sale, so
  // neither an amount nor a price follows them. The warp in from 9 is known only from 9's own
  // warps.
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
  // A port and planets that were not seen are null, while warps in, trades and sightings with
  // nothing in them are empty lists.
  EXPECT_EQ(json.out,
            "{\"sector\":9,\"region\":\"Lyra\",\"port\":null,\"planets\":null,\"warps_out\":[7],\"warps_in\":[],"
            "\"trades\":[],\"sightings\":[]}\n");
  // 8 is named in 7's warps but was never displayed, and being a warp's target alone does not make
  // it a known sector.
  run_result unknown = talvore(g.dir.path, {"--sector", "8", "voyage.log"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "talvore: sector 8 is not in the database\n");
}

TEST(SideQueries, ExportNearestAndFrontierSeeIt) {
  side_game g;
  ASSERT_EQ(talvore(g.dir.path, {"--export", "out.sqlite", "voyage.log"}).status, 0);
  // The sort makes the row order fixed, equipment before fuel. The last column is the report's
  // time in a sortable form, where 12:51 PM stays 12:51.
  EXPECT_EQ(rows(g.dir.file("out.sqlite"), "SELECT * FROM stock ORDER BY product"),
            "7|equipment|selling|1100|50|12:51:11 PM Sun Aug 03, 2053|2053-08-03T12:51:11\n"
            "7|fuel|buying|2780|100|12:51:11 PM Sun Aug 03, 2053|2053-08-03T12:51:11\n");
  EXPECT_EQ(rows(g.dir.file("out.sqlite"), "SELECT * FROM trades"), "7|fuel|sold|75|2840|37|12:51:11 PM Sun Aug 03, 2053|2053-08-03T12:51:11\n");
  EXPECT_EQ(rows(g.dir.file("out.sqlite"), "SELECT * FROM game"), "sectors|20000\nship_sector|7\n");
  // An export made before these tables is still ours to write over.
  std::remove(g.dir.file("old.sqlite").c_str());
  sqlite3* old = nullptr;
  ASSERT_EQ(sqlite3_open(g.dir.file("old.sqlite").c_str(), &old), SQLITE_OK);
  // Only the first export_schema_first statements are run, which gives a file with the older set
  // of tables.
  for (size_t i = 0; i < export_schema_first; ++i) EXPECT_EQ(sqlite3_exec(old, export_schema[i], nullptr, nullptr, nullptr), SQLITE_OK);
  // The handle is closed before talvore opens the same file to write over it.
  sqlite3_close(old);
  run_result over = talvore(g.dir.path, {"--export", "old.sqlite", "voyage.log"});
  EXPECT_EQ(over.status, 0) << over.err;
  EXPECT_EQ(rows(g.dir.file("old.sqlite"), "SELECT * FROM game"), "sectors|20000\nship_sector|7\n");

  run_result nearest = talvore(g.dir.path, {"--nearest", "buys:fuel", "--from", "9", "voyage.log"});
  EXPECT_EQ(nearest.out, "Nearest port that buys fuel from 9:\n7 Depot (class 1), 1 hop: buys fuel at 37, trading 2780 (100%)\n  9 > 7\n");
  // 7 is on the frontier because its warp leads to 8, which has no record. Known are 7 and 9, so
  // 20000 less 2 leaves 19998.
  run_result frontier = talvore(g.dir.path, {"--frontier", "voyage.log"});
  EXPECT_EQ(frontier.out,
            "7 (0 hops): 8\n1 of 1 frontier sector reachable from 7, where the ship was last seen\n"
            "Known: 2 of the game's 20000 sectors (19998 not yet in the database)\n");
  // The closing brace in the text looked for pins these as the last fields of the object.
  run_result json = talvore(g.dir.path, {"--frontier", "voyage.log", "--json"});
  EXPECT_NE(json.out.find("\"count\":1,\"total\":1,\"game_sectors\":20000,\"known_sectors\":2}"), std::string::npos)
      << json.out;
}

// A port reported twice in one log, and the log read again: the latest
// report is the one kept and shown, once, and the sale is not counted twice.
TEST(SideQueries, TheLatestReportOfAPortIsTheOneKept) {
  side_game g;
  // The old text stays as the start of the new log, so the second run meets the first report and
  // the sale again.
  write_file(g.dir.file("voyage.log"), std::string(voyage) +
              "Command [TL=00:00:00]:[7] (?=Help)? : P\r\n"
              "Commerce report for Depot: 01:02:03 PM Mon Aug 04, 2053\r\n"
              "Fuel Ore   Buying    1200     43%      75\r\n");
  run_result again = talvore(g.dir.path, {"voyage.log"});
  ASSERT_EQ(again.status, 0) << again.err;
  ASSERT_EQ(talvore(g.dir.path, {"--export", "out.sqlite", "voyage.log"}).status, 0);
  // The later report has no equipment line, so equipment keeps its amount and time from the first
  // one: the latest is kept for each product, not for the port as a whole.
  EXPECT_EQ(rows(g.dir.file("out.sqlite"), "SELECT sector, product, amount, seen FROM stock ORDER BY product"),
            "7|equipment|1100|12:51:11 PM Sun Aug 03, 2053\n"
            "7|fuel|1200|01:02:03 PM Mon Aug 04, 2053\n");
  EXPECT_EQ(rows(g.dir.file("out.sqlite"), "SELECT count(*) FROM trades"), "1\n");
  run_result text = talvore(g.dir.path, {"--sector", "7", "voyage.log"});
  // The report replaces amount, percentage and time, but the price of 37 still comes from the
  // earlier sale.
  EXPECT_NE(text.out.find("buys fuel at 37, trading 1200 (43%) at 01:02:03 PM Mon Aug 04, 2053"), std::string::npos)
      << text.out;
}

TEST(SideQueries, WithoutOrWithADamagedSideDatabase) {
  side_game g;
  std::remove(g.dir.file("voya.db").c_str());
  run_result frontier = talvore(g.dir.path, {"--frontier", "voyage.log"});
  // With no ship's sector there is no start to count hops from, and with no game size no line on
  // how much is known. The missing file is no error.
  EXPECT_EQ(frontier.out, "7: 8\n1 frontier sector\n");
  EXPECT_EQ(frontier.err, "");
  write_file(g.dir.file("voya.db"), "no database");
  run_result damaged = talvore(g.dir.path, {"--sector", "7", "voyage.log"});
  EXPECT_EQ(damaged.status, 0);
  // The newline right after 37 shows that the price survives without the side database, while the
  // traded amount does not.
  EXPECT_NE(damaged.out.find("buys fuel at 37\n"), std::string::npos) << damaged.out;
  EXPECT_NE(damaged.err.find("talvore: cannot read voya.db: "), std::string::npos) << damaged.err;
  EXPECT_EQ(read_file(g.dir.file("voya.db")), "no database");  // a query writes nothing
}

// Without a start given, --route, --nearest and --frontier start where the
// last prompt was, and say so; a sector given wins. A later log's prompt
// moves the ship, and a log without one leaves it.
TEST(SideQueries, TheShipsSectorIsTheStartWhereNoneIsGiven) {
  side_game g;
  // The start itself counts as a candidate, so the port in the ship's own sector is found at 0
  // hops with a course of one sector.
  const char* trading = "7 Depot (class 1), 0 hops: buys fuel at 37, trading 2780 (100%), buys organics, "
                        "sells equipment, trading 1100 (50%)\n  7\n";
  struct {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {{"--route", "8", "voyage.log"}, 0,
       "From 7, where the ship was last seen:\n7 > 8\n1 hop, 3 turns (3 turns a warp, default)\n", ""},
      {{"--route", "9", "7", "voyage.log"}, 0, "9 > 7\n1 hop, 3 turns (3 turns a warp, default)\n", ""},
      {{"--route", "9", "voyage.log"}, 1,
       "No known course from 7, where the ship was last seen, to 9.\nThe map can be extended from 7 itself.\n", ""},
      {{"--route", "8", "voyage.log", "--json"}, 0,
       "{\"from\":7,\"from_ship\":true,\"to\":8,\"hops\":1,\"turns\":3,\"turns_per_warp\":3,"
       "\"turns_per_warp_from\":\"default\",\"course\":[7,8]}\n", ""},
      {{"--nearest", "1", "voyage.log"}, 0, std::string("Nearest class 1 port from 7, where the ship was last seen:\n") + trading, ""},
      {{"--nearest", "1", "--from", "9", "voyage.log"}, 0,
       "Nearest class 1 port from 9:\n7 Depot (class 1), 1 hop: buys fuel at 37, trading 2780 (100%), buys organics, "
       "sells equipment, trading 1100 (50%)\n  9 > 7\n", ""},
      {{"--frontier", "--json", "voyage.log"}, 0,
       "{\"from\":7,\"from_ship\":true,\"frontier\":[{\"sector\":7,\"hops\":0,\"warps_known\":true,\"unknown\":[8]}],"
       "\"more\":0,\"count\":1,\"total\":1,\"game_sectors\":20000,\"known_sectors\":2}\n", ""},
      {{"--frontier", "--from", "9", "voyage.log"}, 0,
       "7 (1 hop): 8\n1 of 1 frontier sector reachable from 9\n"
       "Known: 2 of the game's 20000 sectors (19998 not yet in the database)\n", ""},
      // Past the game's size a sector is no sector at all.
      {{"--route", "20001", "voyage.log"}, 1, "", "talvore: no such sector 20001: the game has 20000 sectors\n"},
      {{"--route", "20001", "7", "voyage.log"}, 1, "", "talvore: no such sector 20001: the game has 20000 sectors\n"},
      {{"--nearest", "1", "--from", "20001", "voyage.log"}, 1, "",
       "talvore: no such sector 20001: the game has 20000 sectors\n"},
      {{"--route", "9", "20000", "voyage.log"}, 1,
       "No known course from 9 to 20000.\nThe map can be extended from 7 (1 hop from 9).\n", ""},
  };
  // Status and both streams are compared whole. The cases sit on both sides of the game's size:
  // 20000 is a valid sector without a known course, answered on the output, while 20001 is refused
  // on the error stream.
  for (const auto& c : cases) {
    run_result r = talvore(g.dir.path, c.args);
    EXPECT_EQ(r.status, c.status) << joined(c.args) << r.err;
    EXPECT_EQ(r.out, c.out) << joined(c.args);
    EXPECT_EQ(r.err, c.err) << joined(c.args);
  }

  // The info screen's figure replaces the default of 3 turns a warp, so the 1 hop from 9 now costs
  // 2 turns, with the ship named as the source.
  std::string log = std::string(voyage) + "Turns to Warp  : 2\r\nCommand [TL=00:00:00]:[9] (?=Help)? : I\r\n";
  write_file(g.dir.file("voyage.log"), log);
  ASSERT_EQ(talvore(g.dir.path, {"voyage.log"}).status, 0);
  run_result moved = talvore(g.dir.path, {"--route", "7", "voyage.log"});
  EXPECT_EQ(moved.out, "From 9, where the ship was last seen:\n9 > 7\n1 hop, 2 turns (2 turns a warp, ship)\n");
  // This adds a display of sector 8 but no prompt after it, so the last prompt is still the one at
  // 9 and the answer must not change.
  write_file(g.dir.file("voyage.log"), log + "Sector  : 8 in Vega.\r\nWarps to Sector(s) :  7\r\n");
  ASSERT_EQ(talvore(g.dir.path, {"voyage.log"}).status, 0);
  EXPECT_EQ(talvore(g.dir.path, {"--route", "7", "voyage.log"}).out, moved.out);

  // 12 was never displayed and has no known warps, yet the prompt alone makes it the start, so the
  // search ends there with nothing reachable.
  write_file(g.dir.file("voyage.log"), log + "Command [TL=00:00:00]:[12] (?=Help)? : I\r\n");
  ASSERT_EQ(talvore(g.dir.path, {"voyage.log"}).status, 0);
  run_result lost = talvore(g.dir.path, {"--nearest", "1", "voyage.log"});
  EXPECT_EQ(lost.status, 1);
  EXPECT_EQ(lost.out, "No class 1 port is reachable from 12, where the ship was last seen, over known warps.\n");
}
