// The map queries as the user runs them: answers as text and JSON, the map
// picture, the SQLite export, and every kind of bad input.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>

#include "db_image.h"
#include "map/export.h"
#include "hand_made_map.h"
#include "held_lock.h"
#include "map/map.h"
#include "map_gen.h"
#include "process.h"
#include "query_run.h"
#include "run.h"

using namespace testsupport;

namespace {

// The cases share one game folder and run in order, so a file changed by one query would be seen
// by the next. Most rows read the same small map: 1 leads to 2, 2 to 3, and 3 to the unexplored
// 50, while the warps of 4 are not known and no known course leads there.
TEST(Answers, TextAndJsonForRouteFrontierAndNearest) {
  game_dir g;
  write_file(g.dir.file("gamelog.txt"), "");  // a log name derives game.inf
  write_file(g.dir.file("COPY.INF"), read_file(g.dir.file("game.inf")));
  // Status 0 goes with an answer found, 1 with a well-formed query whose answer is that there is
  // none, and 2 with a command line that is refused. Turns are hops times the turns per warp, so 1
  // > 2 > 3 is 2 hops * 3 = 6 turns. Sector 4 is a frontier sector itself, which is why a failed
  // route from it reports a frontier 0 hops away.
  struct {
    std::vector<std::string> args;
    int status;
    std::string out;
  } cases[] = {
      {{"--route", "1", "3", "game.inf"}, 0, "1 > 2 > 3\n2 hops, 6 turns (3 turns a warp, default)\n"},
      {{"--route", "2", "2", "gamelog.txt"}, 0, "2\n0 hops, 0 turns (3 turns a warp, default)\n"},
      {{"--route", "1", "3", "COPY.INF"}, 0, "1 > 2 > 3\n2 hops, 6 turns (3 turns a warp, default)\n"},  // a database named in capitals
      {{"--route", "1", "4", "game.inf"}, 1,
       "No known course from 1 to 4.\nThe map can be extended from 3 (2 hops from 1).\n"},
      {{"--route", "1", "3", "game.inf", "--json"}, 0, "{\"from\":1,\"to\":3,\"hops\":2,\"turns\":6,\"turns_per_warp\":3,\"turns_per_warp_from\":\"default\",\"course\":[1,2,3]}\n"},
      {{"--json", "--route", "4", "1", "game.inf"}, 2, ""},  // the query comes first
      {{"--route", "4", "1", "game.inf"}, 1, "No known course from 4 to 1.\nThe map can be extended from 4 itself.\n"},
      {{"--route=1", "3", "game.inf"}, 2, ""},
      {{"--route", "4", "1", "--json", "game.inf"}, 1,
       "{\"from\":4,\"to\":1,\"hops\":null,\"turns\":null,\"course\":null,\"nearest_frontier\":[4],\"frontier_hops\":0}\n"},
      {{"--frontier", "game.inf"}, 0, "3: 50\n4: warps not known\n2 frontier sectors\n"},
      {{"--frontier", "--from=1", "game.inf"}, 0, "3 (2 hops): 50\n1 of 2 frontier sectors reachable from 1\n"},
      {{"--frontier", "--from", "1", "--json", "game"}, 0,
       "{\"from\":1,\"frontier\":[{\"sector\":3,\"hops\":2,\"warps_known\":true,\"unknown\":[50]}],"
       "\"more\":0,\"count\":1,\"total\":2}\n"},
      // The StarDock (3) and the class 0 port trade no goods, whatever their
      // records hold: a price of 27, the class table's signs.
      {{"--nearest", "sells:fuel", "--from", "1", "game.inf"}, 1,
       "No port that sells fuel is reachable from 1 over known warps.\n"},
      {{"--nearest", "Buys:Organics", "--from", "1", "--json", "game.inf"}, 1,
       "{\"from\":1,\"what\":\"buys:organics\",\"hops\":null,\"ports\":[],\"more\":0}\n"},
      {{"--nearest", "9", "--from", "1", "game.inf"}, 0,
       "Nearest class 9 port from 1:\n3 '<\"&lt;\\N);DROP (class 9), 2 hops: special port (no goods traded)\n"
       "  1 > 2 > 3\n"},
      {{"--nearest", "0", "--from", "1", "game.inf"}, 0,
       "Nearest class 0 port from 1:\n2 Dock (class 0), 1 hop: special port (no goods traded)\n  1 > 2\n"},
      {{"--nearest", "9", "--from", "1", "--json", "game.inf"}, 0,
       "{\"from\":1,\"what\":\"9\",\"hops\":2,\"ports\":[{\"sector\":3,\"hops\":2,\"name\":\"'<\\\"&lt;\\\\N);DROP\","
       "\"class\":9,\"course\":[1,2,3],\"prices\":{}}],\"more\":0}\n"},
      {{"--nearest", "5", "--from", "1", "game.inf"}, 1, "No class 5 port is reachable from 1 over known warps.\n"},
  };
  // Taken after the two extra files are written, so that the comparison at the end shows just what
  // the queries did to the folder.
  std::map<std::string, std::string> before = contents(g.dir.path);
  for (const auto& c : cases) {
    std::string shown = joined(c.args);
    run_result r = talvore(g.dir.path, c.args);
    EXPECT_EQ(r.status, c.status) << shown << r.err;
    // In rows with status 2 the empty text is a filler and is not compared; that a refused command
    // line prints nothing to standard output is checked in the BadInput cases.
    if (c.status != 2) {
      EXPECT_EQ(r.out, c.out) << shown;
    }
  }
  // A file left behind, such as the lock's side file, fails this as much as a changed database
  // does.
  EXPECT_EQ(contents(g.dir.path), before);
}

// The hand-made map at the command line: two equal courses, one-way warps out
// of a cycle, an island, a sector whose warps are not known, and the
// frontier ordered by hops with ties by number.
TEST(Answers, OverTheHandMadeMap) {
  game_dir g(hand_made_map());
  // Expected texts follow from the hops: 4 > 5 > 6 > 100 is 3 hops * 3 = 9 turns, and it shows
  // that a course may end in a sector known just as the far end of a warp. Equal distances are
  // listed by sector number, as with 6 and 7, both 3 hops from 9, or ports 2 and 3, both 1 hop
  // from 1.
  struct {
    std::vector<std::string> args;
    int status;
    std::string out;
  } cases[] = {
      {{"--route", "1", "4", "game.inf"}, 0, "1 > 2 > 4\n2 hops, 6 turns (3 turns a warp, default)\n"},
      {{"--route", "4", "100", "game.inf"}, 0, "4 > 5 > 6 > 100\n3 hops, 9 turns (3 turns a warp, default)\n"},
      {{"--route", "1", "8", "game.inf"}, 1,
       "No known course from 1 to 8.\nThe map can be extended from 6 and 7 (4 hops from 1).\n"},
      {{"--route", "6", "1", "game.inf"}, 1, "No known course from 6 to 1.\nThe map can be extended from 6 itself.\n"},
      {{"--route", "10", "1", "game.inf"}, 1,
       "No known course from 10 to 1.\nNo sector reachable from 10 leads anywhere unexplored.\n"},
      {{"--route", "10", "1", "game.inf", "--json"}, 1,
       "{\"from\":10,\"to\":1,\"hops\":null,\"turns\":null,\"course\":null,\"nearest_frontier\":[],\"frontier_hops\":null}\n"},
      {{"--frontier", "game.inf"}, 0, "6: 100\n7: warps not known\n9: 200\n3 frontier sectors\n"},
      {{"--frontier", "--from", "9", "game.inf"}, 0,
       "9 (0 hops): 200\n6 (3 hops): 100\n7 (3 hops): warps not known\n3 of 3 frontier sectors reachable from 9\n"},
      {{"--frontier", "--from", "10", "game.inf"}, 0, "0 of 3 frontier sectors reachable from 10\n"},
      {{"--frontier", "--from", "9", "--json", "game.inf"}, 0,
       "{\"from\":9,\"frontier\":[{\"sector\":9,\"hops\":0,\"warps_known\":true,\"unknown\":[200]},"
       "{\"sector\":6,\"hops\":3,\"warps_known\":true,\"unknown\":[100]},"
       "{\"sector\":7,\"hops\":3,\"warps_known\":false,\"unknown\":[]}],\"more\":0,\"count\":3,\"total\":3}\n"},
      {{"--nearest", "buys:fuel", "--from", "1", "game.inf"}, 0,
       "Nearest ports that buy fuel from 1:\n2 Alpha (class 2), 1 hop: buys fuel at 40\n  1 > 2\n"
       "3 Beta (class 1), 1 hop: buys fuel (no price seen yet)\n  1 > 3\n"},
      {{"--nearest", "9", "--from", "1", "game.inf"}, 0,
       "Nearest class 9 port from 1:\n5 Gamma (class 9), 3 hops: special port (no goods traded)\n"
       "  1 > 2 > 4 > 5\n"},
      {{"--nearest", "0", "--from", "4", "game.inf"}, 0,
       "Nearest class 0 port from 4:\n7 Depot (class 0), 2 hops: special port (no goods traded)\n  4 > 5 > 7\n"},
      {{"--nearest", "sells:organics", "--from", "3", "game.inf"}, 0,
       "Nearest port that sells organics from 3:\n2 Alpha (class 2), 2 hops: sells organics (no price seen yet)\n"
       "  3 > 1 > 2\n"},
      {{"--nearest", "sells:fuel", "--from", "1", "game.inf"}, 1,
       "No port that sells fuel is reachable from 1 over known warps.\n"},
      {{"--nearest", "sells:fuel", "--from", "1", "game.inf", "--json"}, 1,
       "{\"from\":1,\"what\":\"sells:fuel\",\"hops\":null,\"ports\":[],\"more\":0}\n"},
  };
  // Output is compared in each row here, and the error stream must stay empty even with status 1:
  // "no known course" is an answer, not an error.
  for (const auto& c : cases) {
    run_result r = talvore(g.dir.path, c.args);
    EXPECT_EQ(r.status, c.status) << joined(c.args) << r.err;
    EXPECT_EQ(r.out, c.out) << joined(c.args);
    EXPECT_EQ(r.err, "") << joined(c.args);
  }
}

// An empty file and the 2 bytes of a new database are empty maps, as a
// normal run takes them.
TEST(Answers, EmptyDatabases) {
  scratch_dir dir;
  write_file(dir.file("none.inf"), "");
  // The count and fill form is needed: a string built from the literal "\0\0" would end at its
  // first zero byte and give an empty file, the same as the case before.
  write_file(dir.file("new.inf"), std::string(2, '\0'));
  for (const char* db : {"none.inf", "new.inf"}) {
    run_result r = talvore(dir.path, {"--frontier", db});
    EXPECT_EQ(r.status, 0) << db << r.err;
    EXPECT_EQ(r.out, "0 frontier sectors\n") << db;
    // A start sector without a record is an error on the error stream, not a "No known course"
    // answer, while the frontier of the same empty map is a plain answer of 0 with status 0.
    r = talvore(dir.path, {"--route", "1", "2", db});
    EXPECT_EQ(r.status, 1) << db;
    EXPECT_EQ(r.err, std::string("talvore: sector 1 is not in the database\n")) << db;
  }
}

// Checks the program against courses_from, run in this process over the same records. The hop
// count must agree, but the course itself may differ where several are equally short, so it is
// checked step by step instead of against a fixed list.
TEST(Answers, RouteAgreesWithTheGraphOnAGeneratedGame) {
  std::vector<sector> recs = generated_map(20000, 3);
  game_dir g(recs);
  known_map map = map_of(recs);
  // Counts the pairs that had a course, so that the test cannot pass on unreachable pairs alone.
  int found = 0;
  // The first pair names its type because the list's element type is deduced from it; the bare
  // braces after it then convert to that type.
  for (auto [from, to] : {std::pair{1, 2000}, {5000, 4321}, {19000, 12}, {15000, 20900}}) {
    run_result r = talvore(g.dir.path, {"--route", std::to_string(from), std::to_string(to), "game.inf", "--json"});
    // The hop counts are indexed by the sector number itself, unlike the records further down,
    // which start at index 0 for sector 1.
    int hops = courses_from(map, from).hops[static_cast<size_t>(to)];
    std::smatch m;
    // A negative count means that the graph has no course. The program must then say so with
    // status 1 and a null course, and there is no list to take apart.
    if (hops < 0) {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.out.find("\"course\":null"), std::string::npos) << r.out;
      continue;
    }
    ++found;
    EXPECT_EQ(r.status, 0);
    // This has to stop the test on failure, because m[1] below is meaningless without a match.
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("\"course\":\\[([0-9,]*)\\]"))) << r.out;
    std::vector<int> course;
    // The added comma ends the last number like the others, so the loop needs no special case:
    // "1,2,3" becomes "1,2,3," and is cut at three commas.
    std::string list = m[1].str() + ",";
    for (size_t at = 0, comma; (comma = list.find(',', at)) != std::string::npos; at = comma + 1)
      course.push_back(std::stoi(list.substr(at, comma - at)));
    // A course names both of its ends, so 2 hops make 3 sectors. Since hops is at least 0 here,
    // passing this also means that front() and back() have an element to read.
    ASSERT_EQ(static_cast<int>(course.size()), hops + 1) << r.out;
    EXPECT_EQ(course.front(), from);
    EXPECT_EQ(course.back(), to);
    for (size_t i = 0; i + 1 < course.size(); ++i) {  // each step a known warp
      // Records are stored in sector order from 1, so the record of sector n is at index n - 1.
      const int16_t* w = recs[static_cast<size_t>(course[i]) - 1].warps;
      // The six warp slots are searched as a plain range; std::find gives back its end, w + 6,
      // when the next sector is not among them.
      EXPECT_NE(std::find(w, w + 6, course[i + 1]), w + 6);
    }
  }
  EXPECT_GE(found, 2);
}

// --help is the usage text of `talvore` alone, byte for byte, then the queries.
TEST(Help, TodaysCommandLinesAndQueriesThenTheUsageText) {
  scratch_dir dir;
  run_result alone = talvore(dir.path, {});
  ASSERT_EQ(alone.status, 0);
  // With a start position of 0, rfind can match at the very beginning or not at all, so this tests
  // for a prefix. The same idiom checks the error messages further down.
  ASSERT_EQ(alone.out.rfind("\r\nUsage : TALVORE logfile [[/M] [/R]]\r\n", 0), 0u) << alone.out;
  for (const char* help : {"--help", "-h"}) {
    run_result r = talvore(dir.path, {help});
    EXPECT_EQ(r.status, 0) << help;
    EXPECT_EQ(r.err, "") << help;
    // Must hold before the subtraction below: sizes are unsigned, and a help text shorter than the
    // usage text would wrap around to a huge offset. Equal sizes fail too, since the queries have
    // to come first.
    ASSERT_GT(r.out.size(), alone.out.size()) << help;
    ASSERT_EQ(r.out.substr(r.out.size() - alone.out.size()), alone.out) << help;
    // The options are looked for in this leading part, so that wording in the usage text cannot
    // satisfy the checks.
    std::string options = r.out.substr(0, r.out.size() - alone.out.size());
    EXPECT_NE(options.find("talvore [--quiet] LOG [LOG...]"), std::string::npos) << help;
    for (const char* option : {"--route [FROM] TO [--avoid LIST] GAME", "--frontier [--from S] [--limit N] GAME", "--nearest WHAT [--from S]",
                               "--map OUT [--around S --hops N] GAME", "--export OUT.sqlite GAME", "--json"})
      EXPECT_NE(options.find(option), std::string::npos) << help << " " << option;
  }
  // Neither the bare command nor the two help options may create a file in the folder they run in.
  EXPECT_TRUE(contents(dir.path).empty());
}

// A query waits while a normal run has the database, saying so, and answers
// once the run lets it go; queries share the lock with each other.
TEST(Lock, AQueryWaitsForARunAndNotForAnotherQuery) {
  game_dir g;
  {
    // The pid expected in the message is the 4242 given here, not that of a real process.
    held_lock run(g.dir.file("game.inf"), 4242);
    live_process p(in_dir({bin_path("talvore"), "--route", "1", "3", "game.inf"}, g.dir.path));
    // The lock is released after the message has been seen. Released earlier, it could be free
    // before the program tried it, and there would be no wait to observe.
    ASSERT_TRUE(p.wait_err("talvore: another run of TALVORE (pid 4242) is using game.inf; waiting")) << p.err;
    run.release();
    EXPECT_EQ(p.wait(), 0) << p.err;
    // Once the process has ended its whole error text is compared, which also shows that the
    // waiting notice came once and nothing followed it.
    EXPECT_EQ(p.err, "talvore: another run of TALVORE (pid 4242) is using game.inf; waiting for it (at most 30 seconds)\n");
    EXPECT_EQ(p.out, "1 > 2 > 3\n2 hops, 6 turns (3 turns a warp, default)\n");
  }
  // Checked outside the block, when both the holder and the query are gone: the last user leaves
  // no side file.
  EXPECT_FALSE(file_exists(g.dir.file("game.inf.lock")));

  // Another query's shared lock: no wait, and the side file stays for it.
  int other = ::open(g.dir.file("game.inf.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  // O_CLOEXEC keeps this descriptor out of the program started below. An flock lock belongs to the
  // open file, so an inherited descriptor would share this very lock instead of competing with it.
  ASSERT_GE(other, 0);
  // Shared locks can be held side by side, whereas LOCK_EX here would make the query wait.
  ASSERT_EQ(::flock(other, LOCK_SH), 0);
  run_result r = talvore(g.dir.path, {"--frontier", "game.inf"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Had the query removed the file, a later run would create and lock a new one of the same name
  // and not notice the lock still held on the old one.
  EXPECT_TRUE(file_exists(g.dir.file("game.inf.lock")));
  ::close(other);
}

TEST(BadInput, OneLineStatusAndNothingWritten) {
  game_dir g;
  // The first 100 bytes of a valid database, so that it breaks off before its records are
  // complete.
  write_file(g.dir.file("cut.inf"), db_bytes(ship_info{}, small_map()).substr(0, 100));
  // A readable database, but its 3000 sectors are too many for one picture; the message checked at
  // the end of the test points to --around and --hops.
  write_file(g.dir.file("huge.inf"), db_bytes(ship_info{}, generated_map(3000, 1)));
  // A valid database followed by 4 extra bytes, which must be refused and not ignored.
  write_file(g.dir.file("long.inf"), db_bytes(ship_info{}, small_map()) + "tail");
  write_file(g.dir.file("below.inf"), db_bytes(-1, ship_info{}, {}));
  // A folder with a database's name can be opened for reading, but reading from it fails, so this
  // takes another path than a missing file does.
  ASSERT_EQ(::mkdir(g.dir.file("folder.inf").c_str(), 0755), 0);
  // This file and the report below already exist and are neither an export nor a picture. Naming
  // one as the output must fail and leave its contents as they are.
  write_file(g.dir.file("gameback.log"), "the processed copy\r\n");
  write_file(g.dir.file("game.rep"), "the report\r\n");
  // Status 2 is for command lines that are wrong in themselves: unknown, missing or repeated
  // options, or numbers out of range, such as 32768, one more than an int16_t sector number can
  // hold. Status 1 is for well-formed ones that the files or the map cannot serve, such as a
  // missing database or a sector 9 that has no record.
  struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"--routes", "1", "2", "game.inf"}, 2},
      {{"--route", "1", "game.inf"}, 2},
      {{"--route", "1", "2"}, 2},
      {{"--route", "1", "2", "game.inf", "other.inf"}, 2},
      {{"--route", "x", "2", "game.inf"}, 2},
      {{"--route", "0", "2", "game.inf"}, 2},
      {{"--route", "1", "32768", "game.inf"}, 2},
      {{"--route", "1", "2", "game.inf", "-x"}, 2},
      {{"--frontier", "game.inf", "--from"}, 2},
      {{"--frontier", "--from", "2x", "game.inf"}, 2},
      {{"--frontier", "--json", "--json", "game.inf"}, 2},
      {{"--nearest", "10", "--from", "1", "game.inf"}, 2},
      {{"--nearest", "buys:gold", "--from", "1", "game.inf"}, 2},
      {{"--nearest", "9", "game.inf"}, 2},
      {{"--route", "1", "2", "--from", "1", "game.inf"}, 2},
      {{"--map", "out.svg", "--around", "1", "game.inf"}, 2},
      {{"--map", "out.svg", "--around", "1", "--hops", "-1", "game.inf"}, 2},
      {{"--map", "out.svg", "--json", "game.inf"}, 2},
      {{"--export", "out.sqlite", "--frontier", "game.inf"}, 2},
      {{"--export"}, 2},
      {{"--frontier", "--from", "0", "game.inf"}, 2},
      {{"--nearest", "buys:", "--from", "1", "game.inf"}, 2},
      {{"--map", "out.svg", "--hops", "2", "game.inf"}, 2},
      {{"--map", "out.svg", "--around", "1", "--hops", "x", "game.inf"}, 2},
      {{"--frontier", "long.inf"}, 1},
      {{"--frontier", "below.inf"}, 1},
      {{"--frontier", "folder.inf"}, 1},
      {{"--route", "1", "2", "missing.inf"}, 1},
      {{"--route", "1", "2", "logs.txt"}, 1},  // its database logs.inf is missing
      {{"--route", "1", "2", "cut.inf"}, 1},
      {{"--route", "1", "g"}, 1},  // TO and GAME: no database g.inf
      {{"--frontier", "."}, 1},
      {{"--route", "9", "2", "game.inf"}, 1},
      {{"--nearest", "9", "--from", "9", "game.inf"}, 1},
      {{"--map", "out.svg", "--around", "9", "--hops", "2", "game.inf"}, 1},
      {{"--map", "out.svg", "huge.inf"}, 1},
      {{"--map", "game.inf", "game.inf"}, 2},  // no picture's name
      {{"--map", "out.gif", "game.inf"}, 2},
      {{"--map", "out", "game.inf"}, 2},
      {{"--export", "game.inf", "game"}, 1},
      {{"--export", "gameback.log", "game.inf"}, 1},
      {{"--map", "game.rep", "game"}, 2},
      {{"--map", "game.rep.svg", "game"}, 1},
      {{"--export", "no/such/folder/out.sqlite", "game.inf"}, 1},
  };
  // The picture and its folder have to look as they did here after each refused command, so this
  // comes after the last of the prepared files.
  std::map<std::string, std::string> before = contents(g.dir.path);
  for (const auto& c : cases) {
    std::string shown = joined(c.args);
    run_result r = talvore(g.dir.path, c.args);
    EXPECT_EQ(r.status, c.status) << shown << r.err;
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_EQ(r.err.rfind("talvore: ", 0), 0u) << shown << r.err;
    // Exactly one newline means one line of message: no second complaint and no usage text after
    // it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << shown << r.err;
    // Compared within the loop, so that the command that wrote something is the one named.
    EXPECT_EQ(contents(g.dir.path), before) << shown;
  }
  // Run once more for its wording, as the loop checks just the form of the message: too large a
  // map has to tell the user how to get a smaller picture.
  run_result big = talvore(g.dir.path, {"--map", "out.svg", "huge.inf"});
  EXPECT_NE(big.err.find("--around S --hops N"), std::string::npos) << big.err;
}

// An answer that cannot be written is a failure with its reason, not a
// silent status.
TEST(BadInput, AnswerThatCannotBeWritten) {
  game_dir g;
  // The argument after the script becomes $0, which spares quoting the program's path inside it.
  // Writes to /dev/full fail with "no space left"; as output may be buffered until the end, the
  // program has to notice a failure in the final flush as well. With exec the status is the
  // program's own.
  run_result r = run({"/bin/sh", "-c", "exec \"$0\" --route 1 3 game.inf >/dev/full", bin_path("talvore")}, g.dir.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "talvore: cannot write the answer: No space left on device\n");
}

// The rows of a query, each as its columns joined by '|', NULL as "~".
std::vector<std::string> rows(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  std::vector<std::string> out;
  // Opened read-only, so a missing export fails here instead of being created empty. The checks
  // are EXPECT because gtest's ASSERT macros return without a value and cannot be used in a
  // function that returns one.
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  // The statement stays null if it could not be prepared; the loop is then skipped and the result
  // is empty, with the failure already recorded.
  while (s && sqlite3_step(s) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(s); ++i) {
      // SQLite converts numbers to text here, so columns of different types compare as strings,
      // and gives a null pointer for NULL. The text lasts just until the next step, so it is
      // copied into the row.
      const unsigned char* t = sqlite3_column_text(s, i);
      row += (i ? "|" : "") + (t ? std::string(reinterpret_cast<const char*>(t)) : "~");
    }
    out.push_back(row);
  }
  // The statement goes first, because sqlite3_close refuses to close a connection that still has
  // one. Finalizing a null statement does nothing.
  sqlite3_finalize(s);
  sqlite3_close(db);
  return out;
}

// What the export should hold for these records, in the same row form.
std::map<std::string, std::vector<std::string>> expected_tables(const std::vector<sector>& recs) {
  // Rows are added in the order of the records, so the records must be in ascending sector order
  // to match the sorted queries in expect_export.
  std::map<std::string, std::vector<std::string>> t;
  // An empty name is expected as NULL in the export, not as an empty string.
  auto text = [](const char* s) { return *s ? std::string(s) : std::string("~"); };
  for (const sector& s : recs) {
    t["sectors"].push_back(std::to_string(s.sector) + "|" + text(s.region) + "|" + text(s.planet));
    // The first 0 ends a record's warps. Positions count from 1: sector 1 with slots 2, 7, 0 gives
    // "1|1|2" and "1|2|7".
    for (int i = 0; i < 6 && s.warps[i] != 0; ++i)
      t["warps"].push_back(std::to_string(s.sector) + "|" + std::to_string(i + 1) + "|" + std::to_string(s.warps[i]));
    // The port's name decides whether there is a port: without one, neither a port row nor price
    // rows are expected, whatever the other fields hold.
    if (!s.port_name[0]) continue;
    t["ports"].push_back(std::to_string(s.sector) + "|" + s.port_name + "|" + std::to_string(s.class_));
    // In alphabetical order, as the rows are read back sorted by sector and product. The class is
    // not looked at, so the prices in a class 0 or 9 record are expected too, although the nearest
    // query leaves them out.
    std::pair<const char*, int16_t> prices[] = {
        {"equipment", s.equipment_price}, {"fuel", s.fuel_price}, {"organics", s.organics_price}};
    for (auto [name, p] : prices) {
      if (p == 0) continue;
      // The sign gives the side and the size gives the price: above 0 the port buys, below 0 it
      // sells. A size of 1 means that the side is known but no price is. For sector 2, fuel 40
      // gives "2|fuel|1|40" and organics -1 gives "2|organics|0|~".
      int unit = p < 0 ? -p : p;
      t["prices"].push_back(std::to_string(s.sector) + "|" + name + "|" + (p > 0 ? "1" : "0") + "|" +
                            (unit > 1 ? std::to_string(unit) : "~"));
    }
  }
  return t;
}

void expect_export(const std::string& path, const std::vector<sector>& recs) {
  // Not const, because the lookups below use operator[]: a table without rows has no entry, and
  // the lookup then yields the empty list to compare with.
  auto want = expected_tables(recs);
  // SQL promises no row order without ORDER BY, so each query sorts the way expected_tables lists
  // its rows.
  EXPECT_EQ(rows(path, "SELECT number, region, planets FROM sectors ORDER BY number"), want["sectors"]);
  EXPECT_EQ(rows(path, "SELECT from_sector, position, to_sector FROM warps ORDER BY from_sector, position"), want["warps"]);
  EXPECT_EQ(rows(path, "SELECT sector, name, class FROM ports ORDER BY sector"), want["ports"]);
  EXPECT_EQ(rows(path, "SELECT sector, product, port_buys, per_unit FROM prices ORDER BY sector, product"), want["prices"]);
}

TEST(Export, RecordByRecordAndASecondExportReplacesTheFirst) {
  std::vector<sector> recs = generated_map(2000, 11);
  recs.push_back(small_map()[2]);  // the hostile name
  // Renumbered because 3 is already taken by a generated sector, and to the next free number so
  // that the records stay in ascending order.
  recs.back().sector = 2001;
  game_dir g(recs);
  run_result r = talvore(g.dir.path, {"--export", "out.sqlite", "game.inf"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // The warp and port counts are read back from the file, so this ties the message to the export;
  // the check after it ties the export to the records. The sectors are the 2000 generated ones and
  // the one added.
  EXPECT_EQ(r.err, "wrote out.sqlite: 2001 sectors, " + std::to_string(rows(g.dir.file("out.sqlite"), "SELECT * FROM warps").size()) +
                       " warps, " + std::to_string(rows(g.dir.file("out.sqlite"), "SELECT * FROM ports").size()) + " ports\n");
  expect_export(g.dir.file("out.sqlite"), recs);

  // A later game, exported over the first; a link in its place is replaced,
  // never followed.
  recs.resize(500);
  // With 500 records in place of 2001, rows surviving from the earlier export would show up as
  // extra ones.
  write_file(g.dir.file("game.inf"), db_bytes(ship_info{}, recs));
  write_file(g.dir.file("elsewhere"), "keep");
  // The first export is moved aside to make room for the link, and stays in the folder as one of
  // the files counted at the end.
  ASSERT_EQ(::rename(g.dir.file("out.sqlite").c_str(), g.dir.file("first.sqlite").c_str()), 0);
  ASSERT_EQ(::symlink("elsewhere", g.dir.file("out.sqlite").c_str()), 0);
  // The first round meets the link, the second the ordinary export that the first has put in its
  // place.
  for (int round = 0; round < 2; ++round) {
    r = talvore(g.dir.path, {"--export", "out.sqlite", "game.inf"});
    ASSERT_EQ(r.status, 0) << r.err;
    expect_export(g.dir.file("out.sqlite"), recs);
  }
  struct stat st{};
  // lstat looks at the name itself; stat would follow a link and report a regular file even if the
  // link were still there.
  ASSERT_EQ(::lstat(g.dir.file("out.sqlite").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // Writing through the link would have ended up in this file.
  EXPECT_EQ(read_file(g.dir.file("elsewhere")), "keep");
  auto files = contents(g.dir.path);
  EXPECT_EQ(files.size(), 4u);  // game.inf, elsewhere, first.sqlite, out.sqlite: no temporary left
}

// An export of 0.3, whose stock and trades had no ISO times, is an export
// still: a new one takes its place.
TEST(Export, AnExportOfBeforeTheIsoTimesIsReplaced) {
  game_dir g(small_map());
  // Its stock and trades as 0.3 made them; the other tables are as today's.
  const char* const stock_then =
      "CREATE TABLE stock (\n"
      "  sector INTEGER NOT NULL,     -- need not be in sectors\n"
      "  product TEXT NOT NULL,       -- fuel, organics, equipment\n"
      "  status TEXT NOT NULL,        -- buying, selling\n"
      "  amount INTEGER NOT NULL,     -- what the port trades, as last reported\n"
      "  percent INTEGER NOT NULL,    -- of its most\n"
      "  seen TEXT NOT NULL,          -- the report's game time\n"
      "  PRIMARY KEY (sector, product)\n"
      ")";
  const char* const trades_then =
      "CREATE TABLE trades (\n"
      "  sector INTEGER NOT NULL,\n"
      "  product TEXT NOT NULL,\n"
      "  action TEXT NOT NULL,        -- bought, sold: what the player did\n"
      "  units INTEGER NOT NULL,\n"
      "  total INTEGER NOT NULL,      -- credits\n"
      "  per_unit INTEGER NOT NULL,\n"
      "  seen TEXT                    -- game time of the port's report; NULL\n"
      "                               -- when not known\n"
      ")";
  // The statements that build the old database, up to export_schema_side.
  std::string before;
  // Positions 4 and 5 are those of stock and trades in export_schema; if its order changes, these
  // numbers must change with it. SQLite keeps the text of a CREATE TABLE with its comments, so the
  // wording and layout of the two old statements are part of what is being set up.
  for (size_t i = 0; i < export_schema_side; ++i)
    before += std::string(i == 4 ? stock_then : i == 5 ? trades_then : export_schema[i]) + ";\n";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(g.dir.file("old.sqlite").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, before.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << before;
  // Closed before the program runs, so that it meets a finished file with no other connection to
  // it.
  sqlite3_close(db);
  // The same command refuses to replace gameback.log in the BadInput cases; here the existing file
  // has to be accepted as an export although two of its tables differ from today's.
  run_result r = talvore(g.dir.path, {"--export", "old.sqlite", "game.inf"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The old stock table has no seen_iso column, so a count of 1 shows that the file was really
  // rebuilt and not left as it was or filled in its old form.
  EXPECT_EQ(rows(g.dir.file("old.sqlite"), "SELECT count(*) FROM pragma_table_info('stock') WHERE name = 'seen_iso'"),
            std::vector<std::string>{"1"});
}

// Ties the manual to the code: a change to a schema statement, down to its spacing and comments,
// needs the same change in the man page.
TEST(Export, SchemaAsTheManPageShowsIt) {
  std::string man = read_file(source_path("man/talvore.1.in"));
  // The man page source writes a hyphen as a backslash and a hyphen, so the "--" of an SQL comment
  // is "\-\-" there. Each pass removes one backslash, so the loop comes to an end.
  for (size_t at; (at = man.find("\\-")) != std::string::npos;) man.replace(at, 2, "-");
  for (const char* statement : export_schema) EXPECT_NE(man.find(std::string(statement) + ";"), std::string::npos) << statement;
}

// An SVG node or edge: its class list and what it draws.
struct svg_element {
  std::string classes, body;
};

// The SVG's nodes or edges by title (sector number, or "a->b").
std::map<std::string, svg_element> svg_elements(const std::string& svg, const char* kind) {
  std::map<std::string, svg_element> out;
  // Relies on the form in which Graphviz writes a group: id, then class, then the title as its
  // first child. The two captures are the classes and the title.
  std::regex element(std::string("<g id=\"") + kind + "[0-9]+\" class=\"([^\"]*)\">\\s*<title>([^<]*)</title>");
  auto unescape = [](std::string s) {
    // Graphviz writes these characters as entities, so the title "1&#45;&gt;2" turns into "1->2"
    // and the class "class&#45;0" into "class-0".
    for (auto [from, to] : {std::pair{"&#45;", "-"}, {"&gt;", ">"}}) {
      for (size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, std::strlen(from), to);
    }
    return s;
  };
  for (std::sregex_iterator it(svg.begin(), svg.end(), element), end; it != end; ++it) {
    // An element's drawing runs to the next element's comment.
    size_t from = static_cast<size_t>(it->position() + it->length());
    // Searched from behind the title. The last element has no comment after it, so its body runs
    // to the end of the file.
    size_t to = svg.find("<!--", from);
    // Elements are keyed by title, so two with the same title would end up as one entry, the later
    // one.
    out[unescape((*it)[2])] = {unescape((*it)[1]), svg.substr(from, to == std::string::npos ? to : to - from)};
  }
  return out;
}

// Drops the drawings, so that a single comparison covers both the classes and the set of titles: a
// missing or an extra element fails it.
std::map<std::string, std::string> classes_of(const std::map<std::string, svg_element>& elements) {
  std::map<std::string, std::string> out;
  for (const auto& [title, e] : elements) out[title] = e.classes;
  return out;
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(Picture, NodesEdgesAndMarkings) {
  game_dir g;
  run_result r = talvore(g.dir.path, {"--map", "map.svg", "game.inf"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // Four sectors have records; the fifth is 50, known just as the target of a warp from 3.
  EXPECT_EQ(r.err, "wrote map.svg: 5 sectors\n");
  std::string svg = read_file(g.dir.file("map.svg"));
  auto nodes = svg_elements(svg, "node");
  auto edges = svg_elements(svg, "edge");
  EXPECT_EQ(classes_of(nodes), (std::map<std::string, std::string>{
                                   {"1", "node sector"},
                                   {"2", "node sector port class-0 special"},
                                   {"3", "node sector planet port class-9 special"},
                                   {"4", "node sector"},
                                   {"50", "node sector unexplored"},
                               }));
  // The warps 1 to 2 and 2 to 1 share the single edge "1->2", marked two-way, so there is no
  // "2->1". Sector 4 has no edges.
  EXPECT_EQ(classes_of(edges), (std::map<std::string, std::string>{
                                   {"1->2", "edge warp two-way"},
                                   {"2->3", "edge warp one-way"},
                                   {"3->50", "edge warp one-way"},
                               }));
  // What is drawn: an arrowhead on each one-way warp only, dashes into and
  // around the unexplored sector only, a double outline and a fill on the
  // class 0 and 9 ports, a box for the planet.
  EXPECT_EQ(occurrences(edges["1->2"].body, "<polygon"), 0u);
  // Graphviz draws an arrowhead as a filled polygon, so counting polygons counts arrowheads.
  EXPECT_EQ(occurrences(edges["2->3"].body, "<polygon"), 1u);
  EXPECT_EQ(occurrences(edges["3->50"].body, "<polygon"), 1u);
  EXPECT_EQ(occurrences(edges["2->3"].body, "stroke-dasharray"), 0u);
  EXPECT_NE(occurrences(edges["3->50"].body, "stroke-dasharray"), 0u);
  EXPECT_NE(occurrences(nodes["50"].body, "stroke-dasharray"), 0u);
  // A title that is not in the map would read as an empty body here and pass a count of 0; the
  // comparison of classes above is what rules that out.
  for (const char* plain : {"1", "2", "3", "4"}) EXPECT_EQ(occurrences(nodes[plain].body, "stroke-dasharray"), 0u) << plain;
  EXPECT_EQ(occurrences(nodes["1"].body, "<ellipse"), 1u);
  // The second ellipse is the double outline of a special port; the plain sector above has one.
  EXPECT_EQ(occurrences(nodes["2"].body, "<ellipse"), 2u);
  EXPECT_NE(nodes["2"].body.find("fill=\"tomato\""), std::string::npos);
  EXPECT_EQ(occurrences(nodes["3"].body, "<ellipse"), 0u);
  // Sector 3 has a planet, so it is a box and has no ellipse; its double outline appears as two
  // paths.
  EXPECT_EQ(occurrences(nodes["3"].body, "<path"), 2u);
  EXPECT_NE(nodes["3"].body.find("fill=\"gold\""), std::string::npos);
  EXPECT_NE(nodes["3"].body.find(">class 9</text>"), std::string::npos);
  // Every ampersand starts one of XML's own entities, so the file parses.
  EXPECT_FALSE(std::regex_search(svg, std::regex("&(?!(amp|lt|gt|quot|apos|#[0-9]+|#x[0-9a-fA-F]+);)")));
  // The port's name reaches the picture as text, escaped once.
  EXPECT_NE(svg.find("port &#39;&lt;&quot;&amp;lt;\\N);DROP, class 9"), std::string::npos);

  // Drawn over the existing picture. Within 1 hop of 2 lie 1 and 3, so 50, which is 2 hops away,
  // drops out together with the edge to it, and 2 gains the "centre" class.
  r = talvore(g.dir.path, {"--map", "map.svg", "--around", "2", "--hops", "1", "game.inf"});
  ASSERT_EQ(r.status, 0) << r.err;
  svg = read_file(g.dir.file("map.svg"));
  EXPECT_EQ(classes_of(svg_elements(svg, "node")), (std::map<std::string, std::string>{
                                                       {"1", "node sector"},
                                                       {"2", "node sector port class-0 special centre"},
                                                       {"3", "node sector planet port class-9 special"},
                                                   }));
  EXPECT_EQ(classes_of(svg_elements(svg, "edge")), (std::map<std::string, std::string>{
                                                       {"1->2", "edge warp two-way"},
                                                       {"2->3", "edge warp one-way"},
                                                   }));
  // 0 hops is a valid distance and leaves the centre alone, without edges. The options are also
  // given in their "=" form here.
  r = talvore(g.dir.path, {"--map", "map.svg", "--around=3", "--hops=0", "game.inf"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(svg_elements(read_file(g.dir.file("map.svg")), "node").size(), 1u);
  EXPECT_EQ(svg_elements(read_file(g.dir.file("map.svg")), "edge").size(), 0u);
  EXPECT_EQ(contents(g.dir.path).size(), 2u);  // game.inf and map.svg: no temporary left
}

// Graphviz is opened only to draw: with a library path that holds a broken
// or wrong Graphviz, --map fails with what is missing and the packages to
// install, and writes nothing; queries and --version still run (a program
// linked to Graphviz would not start at all).
TEST(Picture, WithoutGraphvizsLibraryOnlyTheMapFails) {
  namespace fs = std::filesystem;
  game_dir g;
  scratch_dir libs;
  Dl_info sqlite{};
  // Finds the file that SQLite was loaded from. A copy of it serves below as a genuine shared
  // library that loads but lacks Graphviz's functions.
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(&sqlite3_libversion), &sqlite), 0);
  // Three ways to fail: a libgvc that is not a library at all, one that loads but has no
  // gvContext, and a broken libcgraph with no libgvc planted beside it.
  struct {
    const char* folder;
    const char* file;
    const char* named;  // what the message must say is missing
  } cases[] = {
      {"not-a-library", "libgvc.so.6", "libgvc.so.6"},
      {"other-library", "libgvc.so.6", "libgvc.so.6 has no gvContext"},
      {"not-a-cgraph", "libcgraph.so.6", "libcgraph.so.6"},
  };
  for (const auto& c : cases) {
    // A folder for each case, so that a run meets one fault at a time.
    fs::create_directory(libs.file(c.folder));
    std::string lib = libs.file(c.folder) + "/" + c.file;
    if (std::string(c.folder) == "other-library")
      fs::copy_file(sqlite.dli_fname, lib);
    else
      write_file(lib, "not a shared object\n");
  }
  // The planted libraries are in a separate scratch folder, so this snapshot holds the game's
  // files alone.
  std::map<std::string, std::string> before = contents(g.dir.path);
  for (const auto& c : cases) {
    auto with_libs = [&](std::vector<std::string> args) {
      // The variable is set through env, so it affects the program started and not this test
      // process. The loader looks in these folders before the system's own, and so meets the
      // planted file first.
      args.insert(args.begin(), {"/usr/bin/env", "LD_LIBRARY_PATH=" + libs.file(c.folder), bin_path("talvore")});
      return run(args, g.dir.path);
    };
    // Neither a named picture nor "-" may produce partial output: both streams and the folder are
    // checked after each.
    for (const char* out : {"out.svg", "-"}) {
      run_result r = with_libs({"--map", out, "game.inf"});
      EXPECT_EQ(r.status, 1) << c.folder << r.err;
      EXPECT_EQ(r.out, "") << c.folder;
      EXPECT_EQ(r.err.rfind("talvore: cannot draw the map without Graphviz's library: ", 0), 0u) << r.err;
      // Just the fixed beginning and end of the message and the missing item are compared, since
      // the reason in between can carry the loader's own wording.
      EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
      EXPECT_TRUE(r.err.ends_with("; install the Debian packages libgvc6 and libcgraph6\n")) << r.err;
      EXPECT_EQ(contents(g.dir.path), before) << c.folder;
    }
    // Run with the same broken library path, to show that answering a query does not touch
    // Graphviz.
    run_result route = with_libs({"--route", "1", "3", "game.inf"});
    EXPECT_EQ(route.status, 0) << c.folder << route.err;
    EXPECT_NE(route.out, "") << c.folder;
    EXPECT_EQ(with_libs({"--version"}).status, 0) << c.folder;
  }
}

}  // namespace
