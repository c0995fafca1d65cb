// The queries over what the displays showed: --hazards, --route --avoid,
// --nearest's places and --sector's sightings; and the course around
// danger held to a plain breadth-first search of the map without it.
#include <gtest/gtest.h>

#include <random>

#include "map/hazards.h"
#include "query_run.h"

using namespace testsupport;

namespace {

// 1 > 2 > 4 is the short way to 4, 2 holding foreign fighters; 1 > 3 > 5 > 4
// goes around; 3 holds the ship's own fighters and a federal fleet; 5 a
// NavHaz of 5%; 6 is a dead end in FedSpace with a planet; 7 mined.
const char* const field =
    "Sector  : 1 in Home.\r\nWarps to Sector(s) :  2 - 3 - 6\r\n"
    "Sector  : 2 in Home.\r\nFighters: 40 (Black Hand) [Toll]\r\nWarps to Sector(s) :  4\r\n"
    "Sector  : 3 in Home.\r\nFighters: 250 (yours) [Offensive]\r\n"
    "Federals: Fleet Admiral Clausewitz, w/ 50,000 ftrs,\r\n"
    "           in The U.S.S. Valiant (Martin Ind Federation StarShip)\r\nWarps to Sector(s) :  5 - 7\r\n"
    "Sector  : 5 in Home.\r\nNavHaz  :   5% (Space Debris/Asteroids)\r\nWarps to Sector(s) :  4\r\n"
    "Sector  : 4 in Home.\r\nWarps to Sector(s) :  1\r\n"
    "Sector  : 6 in Home.\r\nBeacon  : FedSpace, FedLaw Enforced\r\nPlanets : <<<< (M) Haven >>>> (Shielded)\r\n"
    "Warps to Sector(s) :  1\r\n"
    "Sector  : 7 in Home.\r\nMines   : 12 (Type 1 Armid)\r\n        : 3 (Type 2 Limpet) (belong to your Corp)\r\n"
    "Warps to Sector(s) :  8\r\n"
    "Command [TL=00:00:00]:[1] (?=Help)? : D\r\n";

// Each test builds its own field_game, so one that rewrites field.log, as
// SectorShowsItsDisplayWhole does, cannot disturb another. The constructor runs talvore over the
// log once, and the queries asked later are about what that run took in.
struct field_game {
  scratch_dir dir;
  field_game() {
    write_file(dir.file("field.log"), field);
    run_result r = talvore(dir.path, {"field.log"});
    // EXPECT and not ASSERT: the fatal form returns from the function, which a constructor does
    // not allow. A failed run is reported here, and the test's own checks still follow.
    EXPECT_EQ(r.status, 0) << r.err;
  }
  // The arguments are taken by value because the log's name is appended to them; a caller's row
  // stays as it was and can still be printed by joined().
  run_result ask(std::vector<std::string> args) {
    args.push_back("field.log");
    return talvore(dir.path, args);
  }
};

}  // namespace

TEST(HazardQueries, HazardsNearestFirst) {
  field_game g;
  run_result all = g.ask({"--hazards", "--near", "1", "--hops", "9"});
  EXPECT_EQ(all.status, 0) << all.err;
  // Sectors come by hops and then by number: 2 and 3 at one hop, 5 and 7 at two. What belongs to
  // the player is left out: 3 is listed for its federal fleet without the 250 fighters marked
  // yours, and 7 without the Corp's Limpets, while the Armids, which name no owner, count. A
  // position is the offset of the display's first byte from 0: sector 1's two lines take 22 + 33
  // bytes, so sector 2 stands at 55.
  EXPECT_EQ(all.out,
            "Sector 2 (1 hop), seen at byte 55 of field.log:\n"
            "  Fighters: 40 (Black Hand) [Toll]\n"
            "Sector 3 (1 hop), seen at byte 136 of field.log:\n"
            "  Federals: Fleet Admiral Clausewitz, 50,000 fighters, in The U.S.S. Valiant (Martin Ind Federation "
            "StarShip)\n"
            "Sector 5 (2 hops), seen at byte 342 of field.log:\n"
            "  NavHaz: 5% (Space Debris/Asteroids)\n"
            "Sector 7 (2 hops), seen at byte 603 of field.log:\n"
            "  Mines: 12 (Type 1 Armid) (owner not shown)\n"
            "4 sectors with hazards known within 9 hops of 1\n");
  run_result near = g.ask({"--hazards", "--near", "1", "--hops", "1", "--json"});
  // 59 is the length of the expected beginning, which ends just after the log's name; the two must
  // change together.
  EXPECT_EQ(near.out.substr(0, 59), "{\"near\":1,\"sectors\":[{\"sector\":2,\"hops\":1,\"log\":\"field.log\"");
  EXPECT_EQ(near.out.find("\"sector\":5"), std::string::npos) << near.out;
  // Without --near, by sector; --hops goes with it.
  EXPECT_EQ(g.ask({"--hazards"}).out.substr(0, 9), "Sector 2,");
  // A limit on hops has no meaning without a sector to count from, so this is a usage error,
  // status 2, and not an empty answer.
  run_result lone = g.ask({"--hazards", "--hops", "2"});
  EXPECT_EQ(lone.status, 2) << lone.err;
}

TEST(HazardQueries, RouteAvoidsWhatItCan) {
  field_game g;
  struct row {
    std::vector<std::string> args;
    int status;
    const char* out;
  };
  // Avoiding is a preference, not a ban. With fighters and navhaz both ways to 4 are spoilt, 2 by
  // fighters and 5 by its 5%; each enters one avoided sector, so the shorter, through 2, is given
  // and 2 is reported. With navhaz:6 the 5% in sector 5 is below the limit and the way around is
  // open again. Sector 8 can be entered only from 7, so the mines are passed. Sector 9 is in no
  // warp list at all: that alone gives status 1.
  const row rows[] = {
      {{"--route", "1", "4"}, 0, "1 > 2 > 4\n2 hops, 6 turns (3 turns a warp, default)\n"},
      {{"--route", "1", "4", "--avoid", "fighters"}, 0, "1 > 3 > 5 > 4\n3 hops, 9 turns (3 turns a warp, default)\nAvoided: 2 (fighters)\n"},
      {{"--route", "1", "4", "--avoid", "fighters,navhaz"}, 0,
       "1 > 2 > 4\n2 hops, 6 turns (3 turns a warp, default)\nCould not avoid: 2 (fighters)\n"},
      {{"--route", "1", "4", "--avoid", "fighters,navhaz:6"}, 0, "1 > 3 > 5 > 4\n3 hops, 9 turns (3 turns a warp, default)\nAvoided: 2 (fighters)\n"},
      {{"--route", "1", "4", "--avoid", "2,3"}, 0, "1 > 2 > 4\n2 hops, 6 turns (3 turns a warp, default)\nCould not avoid: 2 (named)\n"},
      {{"--route", "1", "8", "--avoid", "MINES"}, 0, "1 > 3 > 7 > 8\n3 hops, 9 turns (3 turns a warp, default)\nCould not avoid: 7 (mines)\n"},
      {{"--route", "1", "9", "--avoid", "mines"}, 1, "No known course from 1 to 9.\n"},
  };
  for (const row& r : rows) {
    run_result got = g.ask(r.args);
    EXPECT_EQ(got.status, r.status) << joined(r.args) << got.err;
    EXPECT_EQ(got.out, r.out) << joined(r.args);
  }
  // Both lists are present in the JSON even when empty, where the text form leaves out the line.
  run_result json = g.ask({"--route", "1", "4", "--avoid", "fighters", "--json"});
  EXPECT_EQ(json.out,
            "{\"from\":1,\"to\":4,\"hops\":3,\"turns\":9,\"course\":[1,3,5,4],\"avoided\":[{\"sector\":2,\"why\":\"fighters\"}],"
            "\"not_avoided\":[]}\n");
  // In turn: nothing at all, an empty item after the comma, a percentage above 100, an unknown
  // word, and sector numbers below and above the range. Each is a usage error, status 2, unlike
  // the status 1 of a course that is not known.
  for (const char* bad : {"", "fighters,", "navhaz:101", "ships", "0", "40000"}) {
    run_result r = g.ask({"--route", "1", "4", "--avoid", bad});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.err.find("--avoid must be"), std::string::npos) << r.err;
  }
}

TEST(HazardQueries, NearestPlaces) {
  field_game g;
  struct row {
    const char* what;
    const char* from;
    int status;
    const char* out;
  };
  // Places at the same distance are all given: from 3 both 5 and 7 have a single warp out, hence
  // the count of 2 and two courses. Sector 8 is unexplored because 7's warps name it while no
  // display of it was seen.
  const row rows[] = {
      {"planet", "1", 0, "Nearest sector with a planet, 1 hop from 1:\n6: planets: <<<< (M) Haven\n  1 > 6\n"},
      {"deadend", "3", 0, "Nearest dead end (2), 1 hop from 3:\n5: one warp out\n  3 > 5\n7: one warp out\n  3 > 7\n"},
      {"FedSpace", "2", 0, "Nearest sector of FedSpace, 3 hops from 2:\n6: beacon: FedSpace, FedLaw Enforced\n  2 > 4 > 1 > 6\n"},
      {"unexplored", "1", 0, "Nearest unexplored sector, 3 hops from 1:\n8: not in the database\n  1 > 3 > 7 > 8\n"},
  };
  for (const row& r : rows) {
    run_result got = g.ask({"--nearest", r.what, "--from", r.from});
    EXPECT_EQ(got.status, r.status) << r.what << got.err;
    EXPECT_EQ(got.out, r.out) << r.what;
  }
  // The port kinds are as they were.
  EXPECT_EQ(g.ask({"--nearest", "planets", "--from", "1"}).status, 2);
}

TEST(HazardQueries, SectorShowsItsDisplayWhole) {
  field_game g;
  // Here the Corp's Limpets are shown, which --hazards leaves out.
  run_result seven = g.ask({"--sector", "7"});
  EXPECT_EQ(seven.out,
            "Sector 7 in Home\nWarps out: 8\nWarps in: 3\nDisplay seen at byte 603 of field.log:\n"
            "  Mines: 12 (Type 1 Armid) (owner not shown)\n"
            "  Mines: 3 (Type 2 Limpet) (belong to your Corp)\n");
  // A later display without the fighters: they are gone.
  write_file(g.dir.file("field.log"), std::string(field) + "Sector  : 2 in Home.\r\nWarps to Sector(s) :  4\r\n");
  // The longer log is read by a second run. The new display of 2 starts at byte 771, the length of
  // the field text before it.
  ASSERT_EQ(talvore(g.dir.path, {"field.log"}).status, 0);
  run_result two = g.ask({"--sector", "2"});
  EXPECT_EQ(two.out, "Sector 2 in Home\nWarps out: 4\nWarps in: 1\nDisplay seen at byte 771 of field.log: nothing beyond "
                     "the sector's record\n");
  // With the fighters gone nothing on the short way is avoided, so the answer is the plain one,
  // without an Avoided line.
  EXPECT_EQ(g.ask({"--route", "1", "4", "--avoid", "fighters"}).out,
            "1 > 2 > 4\n2 hops, 6 turns (3 turns a warp, default)\n");
}

// On generated maps with hazards: where the map with the avoided sectors
// taken out has a course, the course around them is as short and enters
// none; where it has none, the course found is the plain one's length at
// least, and enters as few as any.
TEST(HazardQueries, CourseAroundMatchesASearchWithoutTheAvoided) {
  // A fixed seed and plain remainders give the same maps on every run and with every standard
  // library, so a failure named by game and sector can be repeated.
  std::mt19937 random(7);
  for (int game = 0; game < 40; ++game) {
    const int sectors = 60 + game * 5;
    std::vector<sector> records;
    for (int n = 1; n <= sectors; ++n) {
      sector s = make_sector(static_cast<int16_t>(n), "", "", 0, "");
      std::vector<int16_t> warps;
      // One to three warps, which fit the record's six places. A warp may repeat another or lead
      // back to its own sector, and some sectors may be out of reach from 1.
      int count = 1 + static_cast<int>(random() % 3);
      for (int i = 0; i < count; ++i) warps.push_back(static_cast<int16_t>(1 + random() % sectors));
      for (size_t i = 0; i < warps.size(); ++i) s.warps[i] = warps[i];
      records.push_back(s);
    }
    known_map map = map_of(records);
    // Indexed by sector number, so place 0 is unused. An empty text means the sector is not
    // avoided; any other text is the reason.
    std::vector<std::string> why(highest_sector + 1);
    for (int n = 1; n <= sectors; ++n)
      if (random() % 4 == 0) why[static_cast<size_t>(n)] = "fighters";
    // The plain search, over the map with the avoided sectors' records and warps into them gone.
    std::vector<sector> kept;
    for (sector s : records) {
      // The start keeps its record even when marked: the course begins there and does not enter
      // it. Warps back into it may go, since no shortest course returns to its start.
      if (!why[static_cast<size_t>(s.sector)].empty() && s.sector != 1) continue;
      // The warps kept are packed to the front with zeros after them, because a zero ends a list:
      // 5, 9, 12 with 9 avoided becomes 5, 12, 0, 0, 0, 0. A gap in the middle would hide the 12.
      int16_t w[6] = {};
      int k = 0;
      for (int16_t t : s.warps)
        if (t > 0 && why[static_cast<size_t>(t)].empty()) w[k++] = t;
      std::copy(std::begin(w), std::end(w), s.warps);
      kept.push_back(s);
    }
    known_map without = map_of(kept);
    course_tree plain_tree = courses_from(map, 1), without_tree = courses_from(without, 1);
    for (int to = 2; to <= sectors; ++to) {
      SCOPED_TRACE("game " + std::to_string(game) + ", to " + std::to_string(to));
      std::vector<int> got = queries::course_avoiding(map, 1, to, why);
      std::vector<int> plain = course_to(plain_tree, to);
      // Avoiding must neither lose a sector that can be reached nor find a way to one that cannot.
      ASSERT_EQ(got.empty(), plain.empty());
      if (got.empty()) continue;
      ASSERT_EQ(got.front(), 1);
      ASSERT_EQ(got.back(), to);
      // Each step must be a warp of the full map, so a course cannot pass the length checks below
      // by jumping.
      for (size_t i = 0; i + 1 < got.size(); ++i) {
        const sector* rec = find_record(map, got[i]);
        ASSERT_NE(rec, nullptr);
        std::vector<int> out = warps_of(*rec);
        ASSERT_NE(std::find(out.begin(), out.end(), got[i + 1]), out.end()) << "no such warp";
      }
      int entered = 0;
      // Counted from the second sector, as the start is not entered. The target does count.
      for (size_t i = 1; i < got.size(); ++i) entered += !why[static_cast<size_t>(got[i])].empty();
      std::vector<int> around = course_to(without_tree, to);
      // Lengths are compared, not the courses, since several may be equally short. A marked target
      // has no warps into it in the reduced map, so it falls to the other branch.
      if (!around.empty()) {
        EXPECT_EQ(entered, 0);
        EXPECT_EQ(got.size(), around.size());
      } else {
        EXPECT_GT(entered, 0);
        EXPECT_GE(got.size(), plain.size());
      }
    }
  }
}

// A generated game with hazards, read as a player's log: from each of a few
// sectors to every other, --avoid fighters,mines enters none of their
// sectors wherever the map without them has a course, and is as short.
TEST(HazardQueries, GeneratedGameCoursesGoAroundFightersAndMines) {
  scratch_dir dir;
  run_result made = run({bin_path("loggen"), "--seed", "5", "--sectors", "400", "--screens", "hazards,density,planet",
                         "-o", dir.file("gen.log")},
                        dir.path);
  ASSERT_EQ(made.status, 0) << made.err;
  ASSERT_EQ(talvore(dir.path, {"gen.log"}).status, 0);
  known_map map;
  // The loader's result is true on failure, while read_side_db returns a message that is empty on
  // success; hence the two forms of check.
  ASSERT_FALSE(load_known_map(dir.file("gen.inf"), map));
  side_contents side;
  ASSERT_EQ(read_side_db(dir.file("gen.inf"), side), "");
  queries::avoid_list avoid;
  ASSERT_TRUE(queries::avoid_list_of("fighters,mines", avoid));
  std::vector<std::string> why = queries::avoided_sectors(avoid, side);
  int avoided = 0;
  for (const std::string& w : why) avoided += !w.empty();
  // Without enough avoided sectors the comparisons below would hold for any search.
  ASSERT_GT(avoided, 10) << "the game holds hazards";
  int compared = 0;
  for (int from : {1, 2, 7, 11}) {
    std::vector<sector> kept;
    for (const sector& rec : map.records) {
      if (!why[static_cast<size_t>(rec.sector)].empty() && rec.sector != from) continue;
      // A copy, whose warps are then overwritten from the front; the places left over still hold
      // old warps until the loop after it clears them.
      sector s = rec;
      int k = 0;
      for (int16_t t : rec.warps)
        if (t > 0 && why[static_cast<size_t>(t)].empty()) s.warps[k++] = t;
      while (k < 6) s.warps[k++] = 0;
      kept.push_back(s);
    }
    course_tree around = courses_from(map_of(kept), from);
    for (const sector& rec : map.records) {
      int to = rec.sector;
      std::vector<int> want = course_to(around, to);
      // Pairs with no course in the reduced map are passed over, among them every avoided target;
      // the generated maps above cover those.
      if (want.empty() || to == from) continue;
      std::vector<int> got = queries::course_avoiding(map, from, to, why);
      ASSERT_EQ(got.size(), want.size()) << from << " to " << to;
      for (size_t i = 1; i < got.size(); ++i) EXPECT_EQ(why[static_cast<size_t>(got[i])], "") << from << " to " << to;
      ++compared;
    }
  }
  // Guards against the skips above leaving next to nothing compared.
  EXPECT_GT(compared, 100);
  // The command line gives the same course.
  for (int to : {50, 150, 300}) {
    std::vector<int> want = queries::course_avoiding(map, 1, to, why);
    run_result r = talvore(dir.path, {"--route", "1", std::to_string(to), "--avoid", "fighters,mines", "gen.log"});
    if (want.empty()) continue;
    // Only the first line of the answer is the course; the hops and turns follow it.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), queries::course_text(want)) << r.out;
  }
}

// --trades --avoid: the routes' courses go around, and say what they avoided.
TEST(HazardQueries, TradesGoAroundToo) {
  scratch_dir dir;
  // West sells equipment, which East buys, and East sells organics, which West buys, so the pair
  // trades both ways. The short way between them, through 2, has the fighters; the way by 4 and 5
  // is one hop longer.
  write_file(dir.file("ports.log"),
             "Sector  : 1 in Home.\r\nPorts   : West, Class 1 (BBS)\r\nWarps to Sector(s) :  2 - 4\r\n"
             "Sector  : 2 in Home.\r\nFighters: 40 (Black Hand) [Toll]\r\nWarps to Sector(s) :  1 - 3\r\n"
             "Sector  : 3 in Home.\r\nPorts   : East, Class 2 (BSB)\r\nWarps to Sector(s) :  2 - 5\r\n"
             "Sector  : 4 in Home.\r\nWarps to Sector(s) :  1 - 5\r\n"
             "Sector  : 5 in Home.\r\nWarps to Sector(s) :  3 - 4\r\n");
  ASSERT_EQ(talvore(dir.path, {"ports.log"}).status, 0);
  run_result plain = talvore(dir.path, {"--trades", "--all", "ports.log"});
  EXPECT_NE(plain.out.find("there: 1 > 2 > 3\n"), std::string::npos) << plain.out;
  run_result around = talvore(dir.path, {"--trades", "--all", "--avoid", "fighters", "ports.log"});
  EXPECT_EQ(around.status, 0) << around.err;
  // The way back has to go around as well, not just the way there.
  EXPECT_NE(around.out.find("there: 1 > 4 > 5 > 3\n  back:  3 > 5 > 4 > 1\n"), std::string::npos) << around.out;
  EXPECT_NE(around.out.find("Avoided: 1 sector (2): no course above enters one"), std::string::npos) << around.out;
  run_result json = talvore(dir.path, {"--trades", "--all", "--avoid", "fighters", "--json", "ports.log"});
  // The 16 characters are the end of the document, line end included, so the avoided sectors must
  // be its last member.
  EXPECT_EQ(json.out.substr(json.out.size() - 16), ",\"avoided\":[2]}\n") << json.out;
  // No way around to the port itself: no route.
  EXPECT_EQ(talvore(dir.path, {"--trades", "--all", "--avoid", "3", "ports.log"}).status, 1);
}
