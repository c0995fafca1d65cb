// --trades, --bubbles, --backdoors and --lanes as the user runs them: the
// answers as text and JSON, the ship's holds from the database, nothing
// found, and the mistakes the table's parser names.
#include <gtest/gtest.h>

#include <regex>

#include "priced_map.h"
#include "query_run.h"

using namespace testsupport;

namespace {

// Ore (2) and Mill (3) trade both ways, one warp apart; 3 is the only way
// on to 4 and the Dock (5), a tunnel; 6 warps into 1 and nothing leads to
// it. The Dock is the StarDock, which trades no goods.
std::vector<sector> shape_map() {
  // The three numbers after a port's class are its fuel, organics and equipment prices; a negative
  // one is what the ship pays there, a positive one what it is paid. Ore at -20 and Mill at 35
  // make fuel worth 15 a unit from 2 to 3, while equipment earns 50 - 30 = 20 and organics 30 - 25
  // = 5 on the way back. 1 warps to 3 but 3 not to 1, which makes the Dock's way back one hop
  // longer than the way there.
  return {linked(1, {2, 3}, "Home", 0),
          linked(2, {1, 3}, "Ore", 1, -20, 30, 50),
          linked(3, {2, 4}, "Mill", 2, 35, -25, -30),
          linked(4, {3, 5}),
          linked(5, {4}, "Dock", 9, -40, 10, 10),
          linked(6, {1})};
}

// The database knows the ship's 40 holds.
struct shape_game {
  scratch_dir dir;
  shape_game() {
    ship_info ship{};
    // Just the holds are set. A ship_info left at its zeros makes --trades fall back to 20 holds
    // marked as default, which the next test relies on.
    ship.holds = 40;
    write_file(dir.file("game.inf"), db_bytes(ship, shape_map()));
  }
};

TEST(ShapeQueries, AnswersAsTextAndJson) {
  shape_game g;
  // The first profit is 40 * 15 + 40 * 20 = 1400, over 8 turns: two warps at 3 turns and 2 more,
  // so 175.00 a turn. With 10 holds and 1 turn a warp it is 350 over 4, or 87.50. Equipment earns
  // more than organics and fills the holds on the way back, leaving organics 0 units. With
  // --max-size 1 the pair 4 and 5 behind gate 3 is too large, so the smaller bubble of 5 behind
  // gate 4 is reported instead.
  std::vector<answer_case> cases = {
      {{"--trades", "game.inf"}, 0,
       "Trades within 3 hops each way: 40 holds (the ship's), 3 turns a warp (default)\n"
       "2 Ore and 3 Mill: 1 hop there, 1 back, 8 turns\n"
       "  there: 2 > 3\n"
       "  back:  3 > 2\n"
       "  buy fuel at 20 in 2, sell at 35 in 3: 15 a unit, 40 units\n"
       "  buy equipment at 30 in 3, sell at 50 in 2: 20 a unit, 40 units\n"
       "  buy organics at 25 in 3, sell at 30 in 2: 5 a unit, 0 units (the holds are full)\n"
       "  profit 1400 a round trip, 175.00 a turn\n"},
      // Given values come before the ship's; --from leads to the nearer port.
      {{"--trades", "--from", "6", "--holds=10", "--turns-per-warp", "1", "--max-hops", "1", "--all", "game.inf"}, 0,
       "Trades within 1 hop each way: 10 holds (given), 1 turn a warp (given)\n"
       "2 Ore and 3 Mill: 1 hop there, 1 back, 4 turns\n"
       "  from 6: 6 > 1 > 2\n"
       "  there: 2 > 3\n"
       "  back:  3 > 2\n"
       "  buy fuel at 20 in 2, sell at 35 in 3: 15 a unit, 10 units\n"
       "  buy equipment at 30 in 3, sell at 50 in 2: 20 a unit, 10 units\n"
       "  buy organics at 25 in 3, sell at 30 in 2: 5 a unit, 0 units (the holds are full)\n"
       "  profit 350 a round trip, 87.50 a turn\n"},
      {{"--bubbles", "game.inf"}, 0,
       "Bubbles of at most 25 sectors entered through one gate, from 1, largest first:\n"
       "gate 3, 2 sectors, tunnel\n"
       "  4 and 5\n"
       "  deepest 5, 2 hops from 3\n"
       "1 bubble.\n"
       "1 known sector has no known course from 1 and is in no bubble.\n"},
      {{"--bubbles", "--max-size", "1", "--root", "2", "--json", "game.inf"}, 0,
       R"({"root":2,"max_size":1,"min_size":1,"bubbles":[{"gate":4,"sectors":[5],"kind":"dead end","exits":[],"deepest":5,)"
       R"("deepest_hops":1,"unknown_inside":[]}],"more":0,"unknown_warps":0,"unreached":1})"
       "\n"},
      {{"--backdoors", "1", "game.inf"}, 0,
       "Sectors with a warp into 1 that 1 does not warp back to:\n"
       "  6  no known course from 1\n"},
      // 4's only warps in are warped back, so the answer lists nothing.
      {{"--backdoors=4", "--json", "game.inf"}, 1,
       R"({"sector":4,"warps_known":true,"backdoors":[],"more":0})"
       "\n"},
      {{"--lanes", "game.inf"}, 0,
       "5 Dock (class 9)\n"
       "  there: 1 > 3 > 4 > 5 (3 hops)\n"
       "  back:  5 > 4 > 3 > 2 > 1 (4 hops)\n"
       "1 Home (class 0)\n"
       "  there: 1 (0 hops)\n"
       "  back:  1 (0 hops)\n"
       "Sectors on the lanes (5): 1, 2, 3, 4 and 5\n"},
      {{"--lanes", "game.inf", "--json"}, 0,
       R"({"from":1,"lanes":[{"port":5,"class":9,"name":"Dock","there":[1,3,4,5],"back":[5,4,3,2,1]},)"
       R"({"port":1,"class":0,"name":"Home","there":[1],"back":[1]}],"more":0,"sectors":[1,2,3,4,5],"sectors_more":0})"
       "\n"},
  };
  // A query reads the database and leaves the folder as it was; the comparison after the answers
  // would catch a changed game.inf as well as a new file.
  auto before = contents(g.dir.path);
  expect_answers(g.dir.path, cases);
  EXPECT_EQ(contents(g.dir.path), before);
}

// An answer that lists nothing ends with status 1, as --nearest does, and
// still says so on standard output.
TEST(ShapeQueries, NothingFoundIsStatusOne) {
  scratch_dir dir;
  // Two sectors that warp to each other and have no port: nothing to trade, no lane to find, and
  // no backdoor into 2, since 2 warps back to 1.
  write_file(dir.file("bare.inf"), db_bytes(ship_info{}, {linked(1, {2}), linked(2, {1})}));
  // The same two sectors with ports of classes 1 and 2 but no prices, so a route exists whose
  // profit cannot be worked out.
  write_file(dir.file("unpriced.inf"), db_bytes(ship_info{}, {linked(1, {2}, "Ore", 1), linked(2, {1}, "Mill", 2)}));
  write_file(dir.file("shape.inf"), db_bytes(ship_info{}, shape_map()));  // its one bubble is of 2 sectors
  // A class 9 port with no known course either way: its lane holds no sector.
  write_file(dir.file("apart.inf"), db_bytes(ship_info{}, {linked(1, {2}), linked(2, {1}), linked(3, {}, "Dock", 9)}));
  // The cases hold no status or error text because the loop expects the same of each: status 1 and
  // an empty standard error.
  struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--trades", "bare.inf"},
       "Trades within 3 hops each way: 20 holds (default), 3 turns a warp (default)\n"
       "No two ports have known courses both ways within 3 hops and something to trade.\n"},
      // Routes without a price seen are not listed without --all.
      {{"--trades", "unpriced.inf"},
       "Trades within 3 hops each way: 20 holds (default), 3 turns a warp (default)\n"
       "1 more route has no leg whose prices are both seen yet (--all lists them).\n"},
      {{"--trades", "--json", "bare.inf"},
       R"({"max_hops":3,"holds":20,"holds_from":"default","turns_per_warp":3,"turns_per_warp_from":"default",)"
       R"("from":null,"routes":[],"unpriced":0,"no_profit":0,"more":0})"
       "\n"},
      {{"--bubbles", "bare.inf"}, "No bubble of at most 25 sectors is entered through one gate from 1.\n"},
      {{"--bubbles", "--min-size", "3", "shape.inf"}, "No bubble of 3 to 25 sectors is entered through one gate from 1.\n"
       "1 known sector has no known course from 1 and is in no bubble.\n"},
      {{"--backdoors", "2", "bare.inf"}, "No known sector has a warp into 2 that 2 does not warp back to.\n"},
      {{"--lanes", "bare.inf"}, "No class 9 or class 0 port is known.\n"},
      {{"--lanes", "--json", "bare.inf"}, "{\"from\":1,\"lanes\":[],\"more\":0,\"sectors\":[],\"sectors_more\":0}\n"},
      {{"--lanes", "apart.inf"},
       "3 Dock (class 9)\n  there: no known course from 1 to 3\n  back:  no known course from 3 to 1\n"
       "Sectors on the lanes (0): \n"},
  };
  for (const auto& c : cases) {
    run_result r = talvore(dir.path, c.args);
    // A failure such as a missing database also ends with 1. What tells the two apart is where the
    // text goes: an empty answer is explained on standard output, a failure on standard error.
    EXPECT_EQ(r.status, 1) << joined(c.args);
    EXPECT_EQ(r.err, "") << joined(c.args);
    EXPECT_EQ(r.out, c.out) << joined(c.args);
  }
  // The route that was merely counted above is now listed, and the status turns to 0, so the
  // status follows what is listed and not what exists.
  run_result all = talvore(dir.path, {"--trades", "--all", "unpriced.inf"});
  EXPECT_EQ(all.status, 0) << all.err;
}

TEST(ShapeQueries, MistakesAndFailuresAreOneLine) {
  shape_game g;
  // The one record is sector 2. The lanes are measured from sector 1, so this database lets
  // --lanes fail although it holds a class 9 port.
  write_file(g.dir.file("nohome.inf"), db_bytes(ship_info{}, {linked(2, {3}, "Dock", 9)}));
  // Two cases end in this usage. In the second, "--limit game.inf", the option takes the file name
  // as its value, and the missing GAME is reported ahead of the value that is no number.
  const std::string trades_usage = "--trades [--from S] [--max-hops N] [--holds H] [--turns-per-warp T] [--all] [--limit N] [--avoid LIST] GAME";
  // The status also picks the ending of the line: 2 is a mistake in typing and points to the help,
  // while 1 is a well-formed query that the database could not answer and gets no such hint. The
  // limits are tried on both sides, as with 0 and 7 for hops that may be 1 to 6.
  struct {
    std::vector<std::string> args;
    int status;
    std::string err;  // after "talvore: "; a usage error's "; see talvore --help" is added
  } cases[] = {
      {{"--trades"}, 2, trades_usage + ": GAME is missing"},
      {{"--backdoors", "game.inf"}, 2, "--backdoors S [--limit N] GAME: S is missing"},
      {{"--backdoors"}, 2, "--backdoors S [--limit N] GAME: S and GAME are missing"},
      {{"--bubbles", "--root", "1"}, 2, "--bubbles [--root R] [--max-size N] [--min-size K] [--limit N] GAME: GAME is missing"},
      {{"--bubbles", "--min-size", "3", "--max-size", "2", "game.inf"}, 2,
       "--min-size 3 is more than the largest bubble, 2 (--max-size)"},
      {{"--bubbles", "--min-size", "0", "game.inf"}, 2, "--min-size must be a number of sectors from 1 to 32767, not \"0\""},
      {{"--lanes"}, 2, "--lanes [--limit N] GAME: GAME is missing"},
      {{"--lanes", "game.inf", "more"}, 2, "one GAME only, not also more"},
      {{"--lanes=1", "game.inf"}, 2, "--lanes takes no value after \"=\"; give --lanes [--limit N] GAME"},
      {{"--trades", "--max-hops", "7", "game.inf"}, 2, "--max-hops must be a number of warps from 1 to 6, not \"7\""},
      {{"--trades", "--max-hops", "0", "game.inf"}, 2, "--max-hops must be a number of warps from 1 to 6, not \"0\""},
      {{"--trades", "--holds", "x", "game.inf"}, 2, "--holds must be a number of holds from 1 to 32767, not \"x\""},
      {{"--trades", "--turns-per-warp", "1001", "game.inf"}, 2,
       "--turns-per-warp must be a number of turns from 1 to 1000, not \"1001\""},
      {{"--trades", "--from", "0", "game.inf"}, 2, "--from must be a sector number from 1 to 32767, not \"0\""},
      {{"--trades", "--all=yes", "game.inf"}, 2, "--all takes no value"},
      {{"--trades", "--limit", "-1", "game.inf"}, 2, "--limit must be a number of routes from 0 to 1000000, not \"-1\""},
      {{"--trades", "--limit", "1000001", "game.inf"}, 2,
       "--limit must be a number of routes from 0 to 1000000, not \"1000001\""},
      {{"--trades", "--limit", "game.inf"}, 2, trades_usage + ": GAME is missing"},
      {{"--lanes", "--max-hops", "3", "game.inf"}, 2, "--max-hops goes with --trades, not --lanes"},
      {{"--trades", "--all", "--all", "game.inf"}, 2, "--all given twice"},
      {{"--bubbles", "--max-size", "0", "game.inf"}, 2,
       "--max-size must be a number of sectors from 1 to 32767, not \"0\""},
      {{"--bubbles", "--root", "32768", "game.inf"}, 2, "--root must be a sector number from 1 to 32767, not \"32768\""},
      {{"--backdoors", "x", "game.inf"}, 2, "S must be a sector number from 1 to 32767, not \"x\""},
      {{"--lanes", "--root", "1", "game.inf"}, 2, "--root goes with --bubbles, not --lanes"},
      {{"--backdoors", "1", "--all", "game.inf"}, 2, "--all goes with --trades, not --backdoors"},
      {{"--max-size", "3", "game.inf"}, 2, "--max-size goes with --bubbles, and none is given"},
      {{"--lanes", "game.inf", "--bubbles"}, 2,
       "only one of --route, --frontier, --nearest, --map, --export, --trades, --bubbles, --backdoors, --lanes, "
       "--sector or --hazards at a time"},
      // Values are checked before the database is looked for.
      {{"--trades", "--max-hops", "9", "none.inf"}, 2, "--max-hops must be a number of warps from 1 to 6, not \"9\""},
      {{"--backdoors", "9", "game.inf"}, 1, "sector 9 is not in the database"},
      {{"--trades", "--from", "9", "game.inf"}, 1, "the starting sector 9 is not in the database"},
      {{"--bubbles", "--root", "9", "game.inf"}, 1, "root sector 9 is not in the database"},
      {{"--lanes", "nohome.inf"}, 1, "sector 1 is not in the database"},
      {{"--lanes", "none.inf"}, 1, "no database none.inf"},
      {{"--trades", "logs.txt"}, 1, "no database logs.inf for logs.txt"},
      {{"--bubbles", "--json", "none.inf"}, 1, "no database none.inf"},
      {{"--backdoors", "1", "none.inf"}, 1, "no database none.inf"},
  };
  auto before = contents(g.dir.path);
  for (const auto& c : cases) {
    run_result r = talvore(g.dir.path, c.args);
    EXPECT_EQ(r.status, c.status) << joined(c.args);
    EXPECT_EQ(r.out, "") << joined(c.args);
    // The suffix is added here for status 2 alone, so a database failure that sent the user to
    // --help would not match.
    EXPECT_EQ(r.err, "talvore: " + c.err + (c.status == 2 ? "; see talvore --help" : "") + "\n") << joined(c.args);
  }
  EXPECT_EQ(contents(g.dir.path), before);
}

// A ring 1 to 59 of class 1 ports, each also warping one way into 2, to a
// dead end of its own (a class 9 port) and to a sector not explored: every
// list is longer than its default limit.
std::vector<sector> long_lists() {
  // Two records are added for each k, the ring sector and its dead end, which makes 118 in all.
  // The sectors from 1001 to 1059 are warped to but get no record, and that is what makes them
  // unexplored.
  std::vector<sector> out;
  for (int16_t k = 1; k <= 59; ++k) {
    sector s = make_sector(k, "", "Mine", 1);
    std::vector<int16_t> warps;
    // The ring closes at its ends: 1 gets 59 and 2 as neighbours, 59 gets 58 and 1. The casts are
    // there because the arithmetic yields int.
    warps.push_back(static_cast<int16_t>(k == 1 ? 59 : k - 1));
    warps.push_back(static_cast<int16_t>(k == 59 ? 1 : k + 1));
    // 1 and 3 already have 2 as a ring neighbour, and 2 must not warp to itself. That leaves 4 to
    // 59, so 56 sectors warp into 2 without a warp back, the backdoors the limit test counts.
    if (k > 3) warps.push_back(2);
    warps.push_back(static_cast<int16_t>(200 + k));
    warps.push_back(static_cast<int16_t>(1000 + k));
    // At most five warps are copied, to the front of the record's array; the places after them
    // stay as make_sector left them. Another warp added above must still fit, as std::copy does
    // not check.
    std::copy(warps.begin(), warps.end(), s.warps);
    out.push_back(s);
    // The dead end warps back to k and nowhere else, so k is its gate and it makes a bubble of one
    // sector. It carries a class 9 port to give --lanes a lane for each k as well.
    out.push_back(linked(static_cast<int16_t>(200 + k), {k}, "Dock", 9));
  }
  return out;
}

// For each query the full length is asked of the program first, then the cut lists are measured
// against it. The JSON and the text must agree on how many entries were left out.
TEST(Limits, EveryListShowsTwentyUnlessToldAndSaysHowManyAreLeft) {
  scratch_dir dir;
  write_file(dir.file("long.inf"), db_bytes(ship_info{}, long_lists()));
  // Each pattern takes in enough keys to match an entry and not the object around the list. The
  // answer of --backdoors itself opens with "sector" and "warps_known", so its entries are known
  // by "sector" followed by "hops"; counting on "sector" alone would give one too many.
  const struct {
    std::vector<std::string> args;
    const char* entry;  // an entry of its list in the JSON
  } lists[] = {
      {{"--frontier"}, R"(\{"sector":\d+,"warps_known")"},
      {{"--nearest", "1", "--from", "1"}, R"(\{"sector":\d+,"hops")"},
      {{"--bubbles"}, R"(\{"gate":)"},
      {{"--backdoors", "2"}, R"(\{"sector":\d+,"hops")"},
      {{"--lanes"}, R"(\{"port":)"},
  };
  // args is taken by value, so the options added here do not pile up in the table between calls.
  // The database goes last, after the options. The status is checked with EXPECT because an ASSERT
  // cannot be used in a function that returns a value.
  auto ask = [&](std::vector<std::string> args, std::vector<std::string> more) {
    args.insert(args.end(), more.begin(), more.end());
    args.push_back("long.inf");
    run_result r = talvore(dir.path, args);
    EXPECT_EQ(r.status, 0) << joined(args) << r.err;
    return r.out;
  };
  // Counts the matches by walking the iterator to its end, which is the default-constructed one.
  auto entries = [](const std::string& json, const char* entry) {
    std::regex e(entry);
    return static_cast<int>(std::distance(std::sregex_iterator(json.begin(), json.end(), e), std::sregex_iterator()));
  };
  for (const auto& l : lists) {
    SCOPED_TRACE(joined(l.args));
    // --limit 0 lifts the limit, so this is the length of the whole list.
    int total = entries(ask(l.args, {"--limit", "0", "--json"}), l.entry);
    // With 20 entries or fewer the default would cut nothing and the checks below would look for a
    // remainder that is not there.
    ASSERT_GT(total, 20);
    for (int limit : {20, 3}) {
      std::vector<std::string> given;
      // For 20 no option is passed, so it is the built-in default that gets tested; 3 shows that a
      // given limit replaces it.
      if (limit != 20) given = {"--limit", std::to_string(limit)};
      std::vector<std::string> with_json = given;
      with_json.push_back("--json");
      std::string json = ask(l.args, with_json);
      EXPECT_EQ(entries(json, l.entry), limit);
      // Of the 56 backdoors into 2, for example, the default must leave 36 and a limit of 3 must
      // leave 53.
      EXPECT_NE(json.find("\"more\":" + std::to_string(total - limit)), std::string::npos) << json;
      // The newlines on both sides require the note to stand on a line of its own.
      EXPECT_NE(ask(l.args, given).find("\n... " + std::to_string(total - limit) + " more (--limit 0 for all)\n"),
                std::string::npos);
    }
    // A complete list must not carry the note, or the user would be told to lift a limit that is
    // already lifted.
    EXPECT_EQ(ask(l.args, {"--limit", "0"}).find("(--limit 0 for all)"), std::string::npos);
  }
  // The lanes' sectors are a list of their own, limited alike.
  std::string lanes = ask({"--lanes", "--limit", "2"}, {});
  // The lanes together pass through all 59 ring sectors and the 59 dead ends, which is 118. The
  // heading gives that full count even though two are shown, and the note accounts for the other
  // 116.
  EXPECT_NE(lanes.find("Sectors on the lanes (118): 1 and 2\n... 116 more (--limit 0 for all)\n"), std::string::npos)
      << lanes;
}

}  // namespace
