// The follow: a log read in parts gives what one reading of the whole gives,
// and the follow as a process: saves, other runs beside it, captures that
// change under it, and a kill between saves.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../log/log_fixture.h"
#include "core/run_state.h"
#include "log/log_reader.h"
#include "db_image.h"
#include "process.h"
#include "run.h"
#include "run/follow.h"
#include "run/log_watch.h"

using namespace testsupport;

namespace {

const char* const captures[] = {"raw-computer-warp-dump.log", "raw-moves.log", "raw-port-buy.log",
                                "raw-probe.log", "raw-quick-stats.log", "raw-redisplay.log",
                                "raw-sector-move.log", "raw-stardock-info.log", "raw-trade.log"};

// Gives "" when even one capture is absent, so the tests that use it skip the real logs instead of
// running on part of them. The captures are joined in the array's order with nothing between them,
// so a capture that ends in mid-line runs straight into the next.
std::string all_captures() {
  std::string out;
  for (const char* name : captures) {
    std::string path = shared_path(std::string("real-logs/") + name);
    if (path.empty() || !file_exists(path)) return "";
    out += read_file(path);
  }
  return out;
}

// A log with what a piece may be cut in: escape sequences, a warp dump, a
// trade, a backspace edit, a line longer than a piece and one not ended.
std::string mixed_log() {
  // The closing prompt has no line end, so nothing in the log completes it: that is left to the
  // follower's finish(). The 600 x's are longer than the longest middle piece the cut test makes,
  // 300 bytes, so that piece can lie wholly inside the line.
  return log_of_sectors(1, 4) + "\x1b[1;33mSector  : 9 in The\x1b[0m Void.\r\n" +
         "Warps to Sector(s) :  1 - 2\r\n" + ": \r\n    5     6     7\r\n   12    13\r\n" + "Command\b\b\bCom [?]\r\n" +
         std::string(600, 'x') + "\r\n" + log_of_sectors(20, 22) + "Command [TL=00:00:00]:[22] (?=Help)? :";
}

// Each record is the raw bytes of its struct, so a difference in any field shows. They come in
// table order: sort both tables before comparing their records.
std::vector<std::string> records(const sector_table& t) {
  std::vector<std::string> out;
  for (int i = 0; i < t.sectors; ++i) out.emplace_back(reinterpret_cast<const char*>(t.sector_info[i]), sizeof(sector));
  return out;
}

// The log read in the parts `cuts` gives, then ended; gives the copy's bytes.
std::string read_in_parts(const std::string& log, const std::vector<size_t>& cuts, sector_table& t) {
  FILE* spool = std::tmpfile();
  told_lines told;
  {
    log_parts f("game.log", t, static_cast<int16_t>(fileno(spool)), told);
    size_t at = 0;
    for (size_t cut : cuts) {
      f.read_more(log.data() + at, cut - at);
      at = cut;
    }
    f.read_more(log.data() + at, log.size() - at);
    f.end_part();
    EXPECT_EQ(f.flush_copy(), 0);
  }
  std::string copy;
  char buffer[4096];
  std::rewind(spool);
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, spool)) > 0;) copy.append(buffer, n);
  std::fclose(spool);
  return copy;
}

using follower_test = log_test;

TEST_F(follower_test, EveryCutGivesWhatOneReadingGives) {
  std::string real = all_captures();
  for (const std::string& log : {mixed_log(), real}) {
    if (log.empty()) continue;
    // One reading of the whole, as a normal run makes it.
    read_log(log);
    table.sort(0);
    std::vector<std::string> want = records(table);
    std::string want_copy = read_file(back_fl_name);
    size_t step = log.size() < 2000 ? 1 : 97;
    for (size_t cut = 1; cut < log.size(); cut += step) {
      sector_table t;
      t.setup(0);
      std::string copy = read_in_parts(log, {cut, std::min(log.size(), cut + 1 + cut % 300)}, t);
      t.sort(0);
      ASSERT_EQ(records(t), want) << "cut at " << cut;
      ASSERT_TRUE(same_bytes(copy, want_copy)) << "cut at " << cut;
    }
    table.release();
    table.setup(0);
    std::remove(back_fl_name.c_str());
  }
}

// ---------------------------------------------------------------- as a process

void append(const std::string& path, const std::string& bytes) {
  // Append mode makes the same file grow, which the follow must tell from one replaced or shrunk.
  // A failed open ends only this helper: the assertion does not stop the test that called it.
  FILE* f = std::fopen(path.c_str(), "ab");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// The log's name comes with `args` and is not added here, so the usage test can leave it out.
spawn_options follow_in(const std::string& dir, std::vector<std::string> args) {
  std::vector<std::string> argv{bin_path("talvore"), "--follow"};
  argv.insert(argv.end(), args.begin(), args.end());
  spawn_options o = in_dir(argv, dir);
  o.close_stdin = true;
  o.timeout = 120;
  return o;
}

// Reads on until standard output holds `text`.
bool wait_out(live_process& p, const std::string& text, double seconds = 60) {
  return wait_until(
      [&] {
        // The follow is not expected to print \x01, so this wait runs out after a moment; it is
        // made for the output it collects into p.out meanwhile.
        p.wait_err("\x01", 0.05);
        return p.out.find(text) != std::string::npos;
      },
      seconds);
}

// Ctrl-C is the ordinary end of a follow, so callers expect status 0 here, not the 130 of a run
// interrupted in its pager.
int stop(live_process& p) {
  ::kill(p.pid, SIGINT);
  return p.wait(60);
}

// The database, the copy and the export a normal run on `log` makes in a fresh folder.
struct normal_result {
  std::string database, copy, exported;
};
normal_result normal_run_of(const std::string& log) {
  scratch_dir d;
  write_file(d.file("game.log"), log);
  spawn_options o = in_dir({bin_path("talvore"), "game.log"}, d.path);
  o.close_stdin = true;
  spawn(o);
  // The export comes second, once the run above has made game.inf.
  run({bin_path("talvore"), "--export", "out.sqlite", "game.log"}, d.path);
  return {read_file(d.file("game.inf")), read_file(d.file("gameback.log")), read_file(d.file("out.sqlite"))};
}

// Call it after the follow has ended, with `log` being everything game.log was given. The database
// and the copy are compared before the export runs in the folder, so they are judged as the follow
// left them.
void expect_as_normal_run(const scratch_dir& d, const std::string& log) {
  normal_result want = normal_run_of(log);
  EXPECT_TRUE(same_bytes(read_file(d.file("game.inf")), want.database));
  EXPECT_TRUE(same_bytes(read_file(d.file("gameback.log")), want.copy));
  run({bin_path("talvore"), "--export", "out.sqlite", "game.log"}, d.path);
  EXPECT_TRUE(same_bytes(read_file(d.file("out.sqlite")), want.exported));
}

TEST(Follow, RandomPiecesThenCtrlCGiveWhatOneNormalRunGives) {
  std::string real = all_captures();
  for (const std::string& log : {mixed_log(), real}) {
    if (log.empty()) continue;
    scratch_dir d;
    write_file(d.file("game.log"), "");
    live_process p(follow_in(d.path, {"game.log", "--save-every", "1"}));
    // The fixed seed gives the same pieces and pauses on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (size_t at = 0; at < log.size();) {
      // Pieces are 1 to 900 bytes and fall anywhere, also inside a line or an escape sequence.
      size_t n = std::min(log.size() - at, static_cast<size_t>(1 + rng() % 900));
      append(d.file("game.log"), log.substr(at, n));
      at += n;
      // About one piece in four is followed by a pause of under 30 ms, so the follow meets some
      // pieces alone and others several at a time.
      if (rng() % 4 == 0) ::usleep(static_cast<useconds_t>(rng() % 30000));
    }
    ::usleep(300000);
    EXPECT_EQ(stop(p), 0) << p.err;
    EXPECT_NE(p.err.find("talvore: saved "), std::string::npos) << p.err;
    expect_as_normal_run(d, log);
  }
}

// The bytes of the last save's mark, as the side database holds it.
int64_t marked_size(const scratch_dir& d) {
  spawn_options ask;
  ask.argv = {"/usr/bin/sqlite3", d.file("game.db"), "SELECT coalesce(max(size), -1) FROM follow_marks"};
  spawn_result r = spawn(ask);
  return r.status == 0 && !r.out.empty() ? std::stoll(r.out) : -1;
}

// Appends `log` in random pieces, with pauses past the save interval at
// random bytes and at screen boundaries, so that saves fall anywhere.
void append_with_saves(const scratch_dir& d, const std::string& log, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<size_t> pauses;
  for (int i = 0; i < 2; ++i) pauses.push_back(rng() % log.size());
  for (int i = 0; i < 2; ++i)
    if (size_t at = log.find("\nSector  : ", rng() % log.size()); at != std::string::npos) pauses.push_back(at + 1);
  std::sort(pauses.begin(), pauses.end());
  size_t next = 0;
  for (size_t at = 0; at < log.size();) {
    size_t n = std::min(log.size() - at, static_cast<size_t>(1 + rng() % 900));
    if (next < pauses.size() && pauses[next] > at) n = std::min(n, pauses[next] - at);
    append(d.file("game.log"), log.substr(at, n));
    at += n;
    if (next < pauses.size() && pauses[next] <= at) {
      ++next;
      ::usleep(1300000);
    }
  }
}

// Saves at any byte, and another run saving between two of them: the files
// are those of normal runs one after another on the log up to the follow's
// save, the other run's log, and the rest of the log.
TEST(Follow, SavesAnywhereAndAnotherRunBetweenGiveNormalRunsOneAfterAnother) {
  std::string real = all_captures();
  if (real.empty()) GTEST_SKIP() << "no real captures";
  size_t half = real.find("\n", real.size() / 2) + 1;
  std::string first = real.substr(0, half), rest = real.substr(half), other = mixed_log();
  scratch_dir d;
  write_file(d.file("game.log"), "");
  live_process p(follow_in(d.path, {"game.log", "--save-every", "1"}));
  append_with_saves(d, first, 11);
  ASSERT_TRUE(wait_until([&] { return marked_size(d) == static_cast<int64_t>(first.size()); }, 60)) << p.err;
  write_file(d.file("game2.log"), other);
  spawn_options o = in_dir({bin_path("talvore"), "game2.log"}, d.path);
  o.close_stdin = true;
  ASSERT_EQ(spawn(o).status, 0);
  append_with_saves(d, rest, 12);
  ::usleep(300000);
  EXPECT_EQ(stop(p), 0) << p.err;
  EXPECT_NE(p.err.find("another run saved game.inf meanwhile"), std::string::npos) << p.err;

  scratch_dir w;
  for (auto [name, bytes] : {std::pair{"game.log", first}, {"game2.log", other}, {"game3.log", rest}}) {
    write_file(w.file(name), bytes);
    spawn_options n = in_dir({bin_path("talvore"), name}, w.path);
    n.close_stdin = true;
    ASSERT_EQ(spawn(n).status, 0);
  }
  EXPECT_TRUE(same_bytes(read_file(d.file("game.inf")), read_file(w.file("game.inf"))));
  EXPECT_TRUE(same_bytes(read_file(d.file("gameback.log")), read_file(w.file("gameback.log"))));
  run({bin_path("talvore"), "--export", "out.sqlite", "game.log"}, d.path);
  run({bin_path("talvore"), "--export", "out.sqlite", "game.log"}, w.path);
  // Alike but for where each display was seen: one log followed, or three read.
  auto rows = [](const std::string& file) {
    spawn_options o;
    o.argv = {"/usr/bin/sqlite3", file,
              "UPDATE hazards SET log = '', position = 0; UPDATE planets SET log = '', position = 0; "
              "UPDATE density SET log = '', position = 0",
              ".dump"};
    return spawn(o).out;
  };
  EXPECT_EQ(rows(d.file("out.sqlite")), rows(w.file("out.sqlite")));
}

// A capture appended to itself, saved between its two halves: every trade
// of both halves is kept, as one normal run keeps them.
TEST(Follow, ACaptureAppendedToItselfKeepsEveryTradeAcrossSaves) {
  std::string real = all_captures();
  if (real.empty()) GTEST_SKIP() << "no real captures";
  scratch_dir d;
  write_file(d.file("game.log"), "");
  live_process p(follow_in(d.path, {"game.log", "--save-every", "1"}));
  append_with_saves(d, real, 21);
  // A line not ended waits for its line feed.
  auto lines_end = static_cast<int64_t>(real.rfind('\n') + 1);
  ASSERT_TRUE(wait_until([&] { return marked_size(d) == lines_end; }, 60)) << p.err;
  append_with_saves(d, real, 22);
  ::usleep(300000);
  EXPECT_EQ(stop(p), 0) << p.err;
  expect_as_normal_run(d, real + real);
}

// A follow that ends on a prompt not answered yet, then the next follow
// with the key and the rest: the probe's warps are all there.
TEST(Follow, AProbeReadAcrossTwoFollowsEndedOnAPromptKeepsItsCourse) {
  std::string probe = read_file(shared_path("real-logs/raw-probe.log"));
  if (probe.empty()) GTEST_SKIP() << "no real captures";
  size_t key = probe.find("? : ") + 4;
  ASSERT_LT(key, probe.find('\n'));
  scratch_dir d;
  write_file(d.file("game.log"), probe.substr(0, key));
  {
    live_process p(follow_in(d.path, {"game.log"}));
    ::usleep(300000);
    EXPECT_EQ(stop(p), 0) << p.err;
    EXPECT_NE(p.err.find("saved 1 sectors"), std::string::npos) << p.err;
  }
  append(d.file("game.log"), probe.substr(key));
  // The mark stays at the start of the line not ended.
  live_process again(follow_in(d.path, {"game.log"}));
  ASSERT_TRUE(again.wait_err("from byte 0,", 60)) << again.err;
  EXPECT_EQ(stop(again), 0) << again.err;
  run_result route = run({bin_path("talvore"), "--route", "190", "493", "game.log"}, d.path);
  EXPECT_EQ(route.status, 0) << route.err;
  EXPECT_NE(route.out.find("9 hops"), std::string::npos) << route.out;
  expect_as_normal_run(d, probe);
}

// Standard output closed under it: the follow saves and ends with status 1.
TEST(Follow, AClosedStandardOutputEndsTheFollowAfterItsSave) {
  scratch_dir d;
  write_file(d.file("game.log"), log_of_sectors(1, 2));
  std::string line = "'" + bin_path("talvore") + "' --follow game.log | head -c 1 >/dev/null; exit ${PIPESTATUS[0]}";
  spawn_options o = in_dir({"/bin/bash", "-c", line}, d.path);
  o.close_stdin = true;
  o.timeout = 120;
  live_process p(o);
  ::usleep(500000);
  append(d.file("game.log"), log_of_sectors(3, 4));
  EXPECT_EQ(p.wait(60), 1) << p.err;
  EXPECT_NE(p.err.find("cannot write to standard output"), std::string::npos) << p.err;
  EXPECT_EQ(records_of(read_file(d.file("game.inf"))).size(), 4u);
}

TEST(Follow, APipeAsTheLogIsRefusedInWords) {
  scratch_dir d;
  ASSERT_EQ(::mkfifo(d.file("game.log").c_str(), 0600), 0);
  spawn_result r = spawn(follow_in(d.path, {"game.log"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot follow game.log: it is a pipe (FIFO)"), std::string::npos) << r.err;
  EXPECT_FALSE(file_exists(d.file("game.db")));
  EXPECT_FALSE(file_exists(d.file("game.inf.follow")));
}

TEST(Follow, TellsEachThingLearntAndJsonALineEach) {
  scratch_dir d;
  write_file(d.file("game.log"), "");
  live_process p(follow_in(d.path, {"game.log", "--json"}));
  append(d.file("game.log"), log_of_sectors(5, 5));
  // The warps line is the last of the two expected, so once it is there the whole output can be
  // compared exactly.
  ASSERT_TRUE(wait_out(p, "\"warps\"")) << p.out << p.err;
  EXPECT_EQ(stop(p), 0);
  EXPECT_EQ(p.out,
            "{\"event\":\"sector\",\"sector\":5,\"region\":\"Outer Rim\"}\n"
            "{\"event\":\"warps\",\"sector\":5,\"warps\":[6,7]}\n");
}

// A has-warps line for a sector not seen: no console warning among the
// JSON lines, and the note after the follow counts it.
TEST(Follow, JsonLinesStayJsonWhenAHasWarpsLineNamesASectorNotSeen) {
  scratch_dir d;
  write_file(d.file("game.log"), "");
  live_process p(follow_in(d.path, {"game.log", "--json"}));
  // The has-warps line goes first, so by the time sector 5's warps are told it has been read, and
  // a warning on standard output would break the exact comparison below.
  append(d.file("game.log"), "Sector 12 has warps to sector(s) :  3 - 8\n" + log_of_sectors(5, 5));
  ASSERT_TRUE(wait_out(p, "\"warps\"")) << p.out << p.err;
  EXPECT_EQ(stop(p), 0);
  EXPECT_EQ(p.out,
            "{\"event\":\"sector\",\"sector\":5,\"region\":\"Outer Rim\"}\n"
            "{\"event\":\"warps\",\"sector\":5,\"warps\":[6,7]}\n");
  EXPECT_NE(p.err.find("has-warps line(s) named sectors not seen yet"), std::string::npos) << p.err;
}

// A commerce report of the ship's port: a line for each product's stock.
TEST(Follow, TellsTheStockOfACommerceReport) {
  scratch_dir d;
  write_file(d.file("game.log"), "");
  live_process p(follow_in(d.path, {"game.log"}));
  append(d.file("game.log"),
         "Sector  : 5 in Vega.\nPorts   : Depot, Class 2 (BSB)\nCommand [TL=00:00:00]:[5] (?=Help)? : P\n"
         "Commerce report for Depot: 12:51:11 PM Sun Aug 03, 2053\n Items     Status\n"
         "Fuel Ore   Buying    2780    100%      75\nEquipment  Selling   1100     45%       0\n");
  // Equipment is the report's last row, so its line means that the fuel line has been told too.
  // The row "2780 100% 75" becomes "2780 (100%)": the last column is left out.
  ASSERT_TRUE(wait_out(p, "sector 5: selling equipment")) << p.out << p.err;
  EXPECT_EQ(stop(p), 0);
  EXPECT_NE(p.out.find("sector 5: buying fuel, 2780 (100%)\nsector 5: selling equipment, 1100 (45%)\n"),
            std::string::npos)
      << p.out;
}

// A line for each trade's price and each hop a probe's flight adds, and none
// for a change of the credits that was no trade.
TEST(Follow, TellsTradesAndHopsAndNoPriceThatWasNoTrade) {
  scratch_dir d;
  write_file(d.file("game.log"), "");
  live_process p(follow_in(d.path, {"game.log"}));
  append(d.file("game.log"),
         "Sector  : 5 in Vega.\nPorts   : Depot, Class 1 (BBS)\n"
         "Command [TL=00:00:00]:[5] (?=Help)? : P\nYou have 1,000 credits and 20 empty cargo holds.\n"
         "We are buying up to 2780.  You have 20 in your holds.\n"
         "How many holds of Fuel Ore do you want to sell [20]?\nAgreed, 20 units.\nYour offer [600] ? \n"
         "You have 1,600 credits and 20 empty cargo holds.\nSector  : 5 in Vega.\n"
         "You have 1,500 credits and 20 empty cargo holds.\n"
         "Command [TL=00:00:00]:[5] (?=Help)? : E\nPlease enter a destination for this probe : 8\n"
         "Probe entering sector : 8\nSector  : 8 in Lyra.\nCommand [TL=00:00:00]:[5] (?=Help)? :\n");
  ASSERT_TRUE(wait_out(p, "sector 5: warps 8")) << p.out << p.err;
  EXPECT_EQ(stop(p), 0);
  EXPECT_EQ(p.out,
            "sector 5 (Vega): new\nsector 5: port Depot, class 1\n"
            "sector 5: buys fuel at 30 a unit\nsector 8 (Lyra): new\nsector 5: warps 8\n");
}

// A control byte the log holds in a name reaches the terminal as "?": no
// capture steers the terminal the follow writes to.
TEST(Follow, ControlBytesOfTheLogNeverReachTheTerminal) {
  scratch_dir d;
  write_file(d.file("game.log"), "");
  live_process p(follow_in(d.path, {"game.log"}));
  append(d.file("game.log"), "Sector  : 5 in Ve\x05ga\x0e.\nPorts   : De\x7fpot, Class 1 (BBS)\n");
  ASSERT_TRUE(wait_out(p, "port")) << p.out << p.err;
  EXPECT_EQ(stop(p), 0);
  EXPECT_EQ(p.out, "sector 5 (Ve?ga?): new\nsector 5: port De?pot, class 1\n");
}

TEST(Follow, ASecondFollowOfTheDatabaseSaysOneIsRunning) {
  scratch_dir d;
  write_file(d.file("game.log"), log_of_sectors(1, 2));
  live_process first(follow_in(d.path, {"game.log"}));
  ASSERT_TRUE(wait_out(first, "sector 2"));
  // game2.log shares game.inf with game.log, and the refusal is by database. No game2.log was
  // written here, yet the error is expected to name the running follow.
  spawn_result second = spawn(follow_in(d.path, {"game2.log"}));
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.err.find("a follow of game.inf is already running (pid " + std::to_string(first.pid) + ")"),
            std::string::npos)
      << second.err;
  EXPECT_EQ(stop(first), 0);
}

TEST(Follow, QueriesAndANormalRunGoOnBesideIt) {
  scratch_dir d;
  write_file(d.file("game.log"), log_of_sectors(1, 3));
  live_process p(follow_in(d.path, {"game.log", "--save-every", "1"}));
  // A database of n sectors is 16 + 86 * n bytes, so 274 bytes show that the three sectors have
  // been saved.
  ASSERT_TRUE(wait_until([&] { return read_file(d.file("game.inf")).size() == 16 + 86 * 3; }, 60));
  // A query answers while the follow runs.
  run_result q = run({bin_path("talvore"), "--route", "1", "3", "game.log"}, d.path);
  EXPECT_EQ(q.status, 0) << q.err;
  // A normal run of another log of the same game saves its sectors meanwhile.
  write_file(d.file("game2.log"), log_of_sectors(50, 52));
  spawn_options o = in_dir({bin_path("talvore"), "game2.log"}, d.path);
  o.close_stdin = true;
  EXPECT_EQ(spawn(o).status, 0);
  // These sectors come after the other run's save, so the follow has something of its own to save
  // over a database that changed beneath it.
  append(d.file("game.log"), log_of_sectors(7, 8));
  ASSERT_TRUE(wait_out(p, "sector 8"));
  EXPECT_EQ(stop(p), 0) << p.err;
  std::vector<int> numbers;
  for (const sector& s : records_of(read_file(d.file("game.inf")))) numbers.push_back(s.sector);
  // The follow never read sectors 50 to 52. They survive only if its save keeps what the other run
  // had put in the database.
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 7, 8, 50, 51, 52}));
}

TEST(Follow, ACaptureReplacedShrunkOrRemovedIsReadAnew) {
  scratch_dir d;
  std::string log = d.file("game.log");
  write_file(log, log_of_sectors(1, 2));
  live_process p(follow_in(d.path, {"game.log"}));
  ASSERT_TRUE(wait_out(p, "sector 2"));
  write_file(d.file("new.log"), log_of_sectors(10, 11));
  // The new log is written in full under another name and then moved over the old one, so the
  // follow sees a different file and never a half-written one.
  ASSERT_EQ(std::rename(d.file("new.log").c_str(), log.c_str()), 0);
  ASSERT_TRUE(wait_out(p, "sector 11")) << p.err;
  // One sector is shorter than the two already read from the file, which is how the follow knows
  // that it shrank.
  write_file(log, log_of_sectors(20, 20));
  ASSERT_TRUE(wait_out(p, "sector 20")) << p.err;
  std::remove(log.c_str());
  // The removal must be noticed before the log is written again, or the follow could take the two
  // steps for a replacement.
  ASSERT_TRUE(p.wait_err("was removed", 60)) << p.err;
  write_file(log, log_of_sectors(30, 30));
  ASSERT_TRUE(wait_out(p, "sector 30")) << p.err;
  EXPECT_EQ(stop(p), 0);
  EXPECT_NE(p.err.find("replaced by a new file"), std::string::npos) << p.err;
  EXPECT_NE(p.err.find("shrank below"), std::string::npos) << p.err;
  EXPECT_NE(p.err.find("is there again"), std::string::npos) << p.err;
  // Nothing learnt from the earlier files is dropped: sectors 1, 2, 10, 11, 20 and 30 make six.
  EXPECT_EQ(records_of(read_file(d.file("game.inf"))).size(), 6u);
}

TEST(Follow, KilledBetweenSavesTheNextFollowGoesOnFromItsMark) {
  scratch_dir d;
  std::string first = log_of_sectors(1, 5), second = log_of_sectors(6, 9);
  write_file(d.file("game.log"), first);
  {
    live_process p(follow_in(d.path, {"game.log", "--save-every", "1"}));
    // Waiting for 16 + 86 * 5 = 446 bytes makes sure a save of the first part exists before the
    // second part is added.
    ASSERT_TRUE(wait_until([&] { return read_file(d.file("game.inf")).size() == 16 + 86 * 5; }, 60));
    append(d.file("game.log"), second);
    ASSERT_TRUE(wait_out(p, "sector 9"));
    ::kill(p.pid, SIGKILL);
    p.wait(60);
  }
  // Whatever the last save holds is whole.
  std::string saved = read_file(d.file("game.inf"));
  size_t count = records_of(saved).size();
  EXPECT_EQ(saved.size(), 16 + 86 * count);
  // Sector 9 is told before it need be saved, so the kill may fall on either side of that save:
  // five sectors or all nine, with no broken record at the end.
  EXPECT_TRUE(count == 5 || count == 9) << count;
  ::unlink(d.file("game.inf.follow").c_str());
  // game.inf.follow has just been deleted and the follow is still expected to go on from a byte of
  // the log, so the mark cannot depend on that file.
  live_process again(follow_in(d.path, {"game.log"}));
  ASSERT_TRUE(again.wait_err("from byte", 60)) << again.err;
  EXPECT_EQ(stop(again), 0) << again.err;
  // Bytes skipped or read twice after the kill would show here, above all in the copy.
  expect_as_normal_run(d, first + second);
}

// A normal run keeps the mark a follow keeps: a follow goes on from where
// the run stopped, and a run of the capture grown longer says it was read
// before (and reads it all again, as a run always does).
TEST(Follow, ANormalRunsMarkIsWhereTheNextFollowGoesOn) {
  scratch_dir d;
  const std::string first = log_of_sectors(1, 3) + "Command [TL=00:00:00]:[3] (?=Help)? : M\r\n";
  write_file(d.file("game.log"), first);
  run_result r = run({bin_path("talvore"), "game.log"}, d.path);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("was read before"), std::string::npos) << r.err;

  append(d.file("game.log"), log_of_sectors(4, 5));
  live_process p(follow_in(d.path, {"game.log"}));
  ASSERT_TRUE(p.wait_err("going on with game.log from byte " + std::to_string(first.size()))) << p.err;
  ASSERT_TRUE(wait_out(p, "sector 5")) << p.out << p.err;
  EXPECT_EQ(stop(p), 0) << p.err;
  EXPECT_EQ(p.out.find("sector 1 "), std::string::npos) << "the run's part was read again: " << p.out;
  std::string whole = read_file(d.file("game.log"));
  EXPECT_EQ(read_file(d.file("gameback.log")), whole);
  EXPECT_EQ(records_of(read_file(d.file("game.inf"))).size(), 5u);

  // Read again by a run: said, and read whole as ever.
  r = run({bin_path("talvore"), "game.log"}, d.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("talvore: game.log was read before, to byte " + std::to_string(whole.size()) +
                       "; this run reads it all again"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(read_file(d.file("gameback.log")), whole + whole);
}

TEST(Follow, UsageMistakesEndWithStatusTwo) {
  scratch_dir d;
  const std::vector<std::vector<std::string>> lines = {
      {}, {"a.log", "b.log"}, {"a.log", "--save-every"}, {"a.log", "--save-every", "0"},
      {"a.log", "--save-every", "x"}, {"a.log", "--json", "--json"}, {"a.log", "--from", "1"}};
  for (const auto& args : lines) {
    spawn_result r = spawn(follow_in(d.path, args));
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("see talvore --help"), std::string::npos) << r.err;
  }
  // A folder that is not there is no capture to wait for.
  spawn_result missing = spawn(follow_in(d.path, {"no/such/folder/none.log"}));
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("cannot follow no/such/folder/none.log"), std::string::npos) << missing.err;
}

// A capture not made yet is waited for, with one line, and read once made;
// ended while waiting, the follow says nothing was read.
TEST(Follow, ACaptureNotMadeYetIsWaitedFor) {
  scratch_dir d;
  live_process p(follow_in(d.path, {"game.log"}));
  ASSERT_TRUE(p.wait_err("talvore: waiting for game.log to be made; Ctrl-C ends the follow")) << p.err;
  write_file(d.file("game.log"), log_of_sectors(5, 6));
  ASSERT_TRUE(wait_out(p, "sector 6")) << p.out << p.err;
  EXPECT_EQ(stop(p), 0) << p.err;
  EXPECT_EQ(records_of(read_file(d.file("game.inf"))).size(), 2u);

  scratch_dir e;
  live_process q(follow_in(e.path, {"game.log"}));
  ASSERT_TRUE(q.wait_err("waiting for game.log to be made")) << q.err;
  EXPECT_EQ(stop(q), 0);
  EXPECT_NE(q.err.find("the follow ended before game.log was made; nothing was read or saved"), std::string::npos)
      << q.err;
  EXPECT_FALSE(file_exists(e.file("game.inf")));
  EXPECT_FALSE(file_exists(e.file("game.inf.follow")));
}

// Polling, as where inotify is not to be had: the follow in a child of ours,
// with the watcher told to poll.
TEST(Follow, PollingWithoutInotifySeesTheLogGrow) {
  scratch_dir d;
  write_file(d.file("game.log"), "");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit() on both paths, so it never runs the destructor of its copy of
  // `d`, which belongs to the parent, nor goes on into the remaining tests.
  if (child == 0) {
    if (::chdir(d.path.c_str()) != 0) ::_exit(200);
    follow_options o;
    o.log = "game.log";
    o.save_every = 1;
    o.watch.force_polling = true;
    o.watch.poll_ms = 200;
    ::_exit(follow_run(o));
  }
  append(d.file("game.log"), log_of_sectors(1, 3));
  // The result is kept and checked only after the child has been stopped and reaped; an assertion
  // here would return early and leave it running.
  bool saved = wait_until([&] { return read_file(d.file("game.inf")).size() == 16 + 86 * 3; }, 60);
  ::kill(child, SIGINT);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(saved);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(LogWatch, InotifyWakesOnAWriteAndPollingLooksEachInterval) {
  scratch_dir d;
  write_file(d.file("game.log"), "");
  // Nothing is ever written to this pipe, so the waits below can end only by a change or by their
  // time running out.
  int never[2];
  ASSERT_EQ(::pipe(never), 0);
  log_watch watch(d.file("game.log"));
  EXPECT_FALSE(watch.polling());
  append(d.file("game.log"), "x");
  // The write came before the wait but after the watch was made, so it must not be missed.
  EXPECT_EQ(watch.wait(30000, never[0]), log_watch::woke::change);
  // Another file of the folder is no change of the log.
  write_file(d.file("other.log"), "y");
  EXPECT_EQ(watch.wait(200, never[0]), log_watch::woke::timeout);
  log_watch polled(d.file("game.log"), {true, 50});
  EXPECT_TRUE(polled.polling());
  // Nothing was written since this watch was made, yet it reports a change: when polling, each
  // interval's end counts as one, and the caller has to look at the log itself.
  EXPECT_EQ(polled.wait(30000, never[0]), log_watch::woke::change);
  ::close(never[0]);
  ::close(never[1]);
}

}  // namespace

// What the displays show beyond the records is told a line each; --alert
// rings the bell for danger first seen within its hops of the ship, and not
// again for a sector known to hold it.
TEST(Follow, SightingsAndAlertsNearTheShip) {
  scratch_dir d;
  write_file(d.file("game.log"), "");
  live_process p(follow_in(d.path, {"game.log", "--alert", "1"}));
  append(d.file("game.log"),
         "Sector  : 5 in Vega.\nWarps to Sector(s) :  6 - 7\n"
         "Command [TL=00:00:00]:[5] (?=Help)? : S\n"
         "Select (H)olo Scan or (D)ensity Scan or (Q)uit? [D] H\n"
         "Sector  : 6 in Vega.\nFighters: 40 (Black Hand) [Toll]\nWarps to Sector(s) :  5 - 8\n"
         "Sector  : 7 in Vega.\nPlanets : <<<< (M) Haven >>>> (Shielded)\nWarps to Sector(s) :  5\n"
         "Sector  : 8 in Vega.\nMines   : 12 (Type 1 Armid)\nWarps to Sector(s) :  6\n"
         "Command [TL=00:00:00]:[5] (?=Help)? : S\n"
         "Sector  : 6 in Vega.\nFighters: 40 (Black Hand) [Toll]\nWarps to Sector(s) :  5 - 8\n"
         "Sector ( 9) ==>    125  Warps : 4    NavHaz :     0%    Anom : No\n"
         "Command [TL=00:00:00]:[5] (?=Help)? :\n");
  ASSERT_TRUE(wait_out(p, "sector 9: density")) << p.out << p.err;
  EXPECT_EQ(stop(p), 0);
  const std::string out = p.out;
  EXPECT_NE(out.find("sector 6: Fighters: 40 (Black Hand) [Toll]\n"
                     "\a*** ALERT: sector 6, 1 hop from the ship: Fighters: 40 (Black Hand) [Toll]\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("sector 7: Planet: (M) Haven, shielded\n"), std::string::npos) << out;
  // 8 is two hops away: told, but no alert; 6 seen again: no second alert.
  EXPECT_NE(out.find("sector 8: Mines: 12 (Type 1 Armid) (owner not shown)\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("ALERT: sector 8"), std::string::npos) << out;
  EXPECT_EQ(out.find("ALERT"), out.rfind("ALERT")) << out;
  EXPECT_NE(out.find("sector 9: density 125, 4 warps, NavHaz 0%, no anomaly, not explored then\n"), std::string::npos)
      << out;
}

TEST(Follow, AlertTakesAnOptionalNumberOfHops) {
  scratch_dir d;
  for (auto [args, want] : {std::pair<std::vector<std::string>, const char*>{{"--alert", "x", "y"}, "one LOG only"},
                            {{"--alert=101", "game.log"}, "--alert takes a number of hops from 0 to 100"},
                            {{"--alert", "2", "--alert", "game.log"}, "--alert given twice"}}) {
    std::vector<std::string> argv = {bin_path("talvore"), "--follow"};
    argv.insert(argv.end(), args.begin(), args.end());
    run_result r = run(argv, d.path);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_NE(r.err.find(want), std::string::npos) << r.err;
  }
}
