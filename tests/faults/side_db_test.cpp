// The side database beside the database: made when a log shows what it
// keeps, never through a link, kept aside when damaged, and always saved
// together with the database or not at all, however a run ends.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "faults.h"
#include "store/side_db.h"
#include "store/trade_blocks.h"

using namespace testsupport;
using namespace faults;

namespace {

// Credits as the game writes them: "12,345".
std::string credits_text(long credits) {
  std::string digits = std::to_string(credits), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// A log at a port: a display, the prompt, the commerce report and a sale
// of 2,840 credits; `amount` tells one log's report from another's, and
// `credits` are the player's before the sale.
std::string port_log(int sector, int amount, long credits = 100) {
  std::string n = std::to_string(sector);
  return "Sector  : " + n + " in Vega.\r\nPorts   : Depot, Class 1 (BBS)\r\nWarps to Sector(s) :  2 - 3\r\n"
         "\r\nCommand [TL=00:00:00]:[" + n + "] (?=Help)? : P\r\n"
         "Commerce report for Depot: 12:51:11 PM Sun Aug 03, 2053\r\n"
         "Fuel Ore   Buying    " + std::to_string(amount) + "    100%      75\r\n"
         "You have " + credits_text(credits) + " credits and 0 empty cargo holds.\r\n"
         "We are buying up to 2780.  You have 75 in your holds.\r\n"
         "How many holds of Fuel Ore do you want to sell [75]?\r\nAgreed, 75 units.\r\n"
         "Your offer [2,765] ? 2840\r\nYou have " + credits_text(credits + 2840) + " credits and 75 empty cargo holds.\r\n"
         " Maximum players 200, sectors 20000, ports 8000, planets 4000.\r\n";
}

// What the side database holds as its readers see it, as text; or why it cannot be read.
std::string side_text(const std::string& database) {
  side_contents side;
  // As the next run finds it: a transaction a killed run left is taken back.
  if (std::string why = read_side_db(database, side, true); !why.empty()) return "unreadable: " + why;
  std::string out;
  for (const auto& [key, value] : side.game) out += key + "=" + std::to_string(value) + "\n";
  for (const stock_row& r : side.stock)
    out += "stock " + std::to_string(r.sector) + " " + item_name(r.item) + " " + std::to_string(r.amount) + "\n";
  for (const trade_row& r : side.trades)
    out += "trade " + std::to_string(r.sector) + " " + item_name(r.item) + " " + std::to_string(r.total) + "\n";
  return out;
}

struct side_fixture {
  scratch_dir dir;
  spawn_result run(const std::string& log_text) {
    write_file(dir.file("fz.log"), log_text);
    return spawn(in_dir({bin_path("talvore"), "fz.log"}, dir.path));
  }
  std::string inf() const { return read_file(dir.file("fz.inf")); }
  std::string side() const { return side_text(dir.file("fz.inf")); }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

const char* const strace = "/usr/bin/strace";

}  // namespace

TEST(SideDatabase, MadeOnlyWhenALogShowsWhatItKeepsAndKeptOnce) {
  side_fixture f;
  ASSERT_EQ(f.run(log_of_sectors(1, 5)).status, 0);
  EXPECT_FALSE(file_exists(f.dir.file("fz.db"))) << "a log without those screens made one";

  ASSERT_EQ(f.run(port_log(7, 2780)).status, 0);
  const std::string once = "sectors=20000\nship_sector=7\nstock 7 fuel 2780\ntrade 7 fuel 2840\n";
  EXPECT_EQ(f.side(), once);
  // The same log again: its trade is not counted twice, its stock stays.
  ASSERT_EQ(f.run(port_log(7, 2780)).status, 0);
  EXPECT_EQ(f.side(), once);
  // A newer report of the port stands.
  ASSERT_EQ(f.run(port_log(7, 1500)).status, 0);
  EXPECT_EQ(f.side(), "sectors=20000\nship_sector=7\nstock 7 fuel 1500\ntrade 7 fuel 2840\n");
  // A log without those screens leaves it as it is.
  ASSERT_EQ(f.run(log_of_sectors(1, 5)).status, 0);
  EXPECT_EQ(f.side(), "sectors=20000\nship_sector=7\nstock 7 fuel 1500\ntrade 7 fuel 2840\n");
}

// Of equal trades a log holds, only those beyond the ones stored are added,
// however the logs are read in turn.
TEST(SideDatabase, EqualTradesCountOnlyBeyondThoseStored) {
  // The same sale made `n` times at one commerce report's time.
  auto times = [](int n) {
    std::string log;
    for (int i = 0; i < n; ++i) log += port_log(7, 2780, 100 + 2840L * i);
    return log;
  };
  const int block = static_cast<int>(trade_blocks::block_trades);
  struct row {
    const char* what;
    std::vector<int> logs;  // each run's log: the port log so many times
    int trades;             // then stored
  };
  const row rows[] = {
      {"twice in one log", {2}, 2},
      {"that log again, and a part of it", {2, 2, 1}, 2},
      {"a longer log after a shorter", {1, 3}, 3},
      {"a shorter log after a longer", {3, 1, 2}, 3},
      {"more than a block of them", {1, block + 1, block + 1, block + 2}, block + 2},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    side_fixture f;
    for (int n : r.logs) ASSERT_EQ(f.run(times(n)).status, 0);
    std::string want = "sectors=20000\nship_sector=7\nstock 7 fuel 2780\n";
    for (int i = 0; i < r.trades; ++i) want += "trade 7 fuel 2840\n";
    EXPECT_EQ(f.side(), want);
  }
}

// The trades of a log go to a temporary file with no name in TMPDIR; where
// none can be made there they stay in memory, which is told, and are saved
// all the same.
TEST(SideDatabase, TradesAreSavedWholeWithOrWithoutATemporaryFile) {
  const int trades = static_cast<int>(trade_spool::buffered) * 2 + 3;
  std::string log;
  for (int i = 0; i < trades; ++i) log += port_log(7, 2780, 100 + 2840L * i);
  for (bool folder : {true, false}) {
    SCOPED_TRACE(folder ? "a folder" : "no such folder");
    side_fixture f;
    std::filesystem::create_directory(f.dir.file("tmp"));
    write_file(f.dir.file("fz.log"), log);
    std::string tmpdir = f.dir.file(folder ? "tmp" : "none");
    spawn_result r = spawn(in_dir({"/usr/bin/env", "TMPDIR=" + tmpdir, bin_path("talvore"), "fz.log"}, f.dir.path));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("they were kept in memory") != std::string::npos, !folder) << r.err;
    std::string want = "sectors=20000\nship_sector=7\nstock 7 fuel 2780\n";
    for (int i = 0; i < trades; ++i) want += "trade 7 fuel 2840\n";
    EXPECT_EQ(f.side(), want);
    EXPECT_TRUE(std::filesystem::is_empty(f.dir.file("tmp")));
  }
}

// A side database of the first schema, a row a trade, as the program of
// before made it: the first save brings it to this schema with its trades,
// which count as stored.
TEST(SideDatabase, FirstSchemaIsBroughtUpToDateOnTheFirstSave) {
  side_fixture f;
  ASSERT_EQ(f.run(log_of_sectors(1, 3)).status, 0);
  const char* const first_schema =
      "CREATE TABLE saves (id INTEGER PRIMARY KEY, inf_before TEXT NOT NULL, inf_after TEXT NOT NULL);"
      "CREATE TABLE game (save INTEGER NOT NULL REFERENCES saves(id), key TEXT NOT NULL, value INTEGER NOT NULL);"
      "CREATE TABLE stock (save INTEGER NOT NULL REFERENCES saves(id), sector INTEGER NOT NULL, product TEXT NOT NULL,"
      " status TEXT NOT NULL, amount INTEGER NOT NULL, percent INTEGER NOT NULL, seen TEXT NOT NULL);"
      "CREATE TABLE trades (save INTEGER NOT NULL REFERENCES saves(id), sector INTEGER NOT NULL,"
      " product TEXT NOT NULL, action TEXT NOT NULL, units INTEGER NOT NULL, total INTEGER NOT NULL,"
      " per_unit INTEGER NOT NULL, seen TEXT);"
      "CREATE TABLE IF NOT EXISTS follow_marks (log TEXT PRIMARY KEY, size INTEGER NOT NULL,"
      " head_length INTEGER NOT NULL, head_hash INTEGER NOT NULL);"
      "CREATE INDEX stock_key ON stock (sector, product);"
      "CREATE INDEX IF NOT EXISTS trades_key ON trades (sector, product, action, units, total, per_unit, seen);"
      "CREATE INDEX game_key ON game (key);"
      "PRAGMA application_id = 1414288978; PRAGMA user_version = 1;"
      "INSERT INTO saves VALUES (1, 'a', 'b'), (2, 'b', 'c');"
      "INSERT INTO game VALUES (1, 'holds', 40);"
      "INSERT INTO stock VALUES (1, 9, 'organics', 'selling', 500, 80, 'then');"
      "INSERT INTO trades VALUES (1, 9, 'organics', 'bought', 10, 200, 20, NULL),"
      " (2, 7, 'fuel', 'sold', 75, 2840, 37, '12:51:11 PM Sun Aug 03, 2053'),"
      " (2, 9, 'equipment', 'sold', 3, 300, 100, 'later');";
  std::string cmd = std::string("sqlite3 '") + f.dir.file("fz.db") + "' \"" + first_schema + "\"";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string stored = "holds=40\nstock 9 organics 500\ntrade 9 organics 200\ntrade 7 fuel 2840\n"
                             "trade 9 equipment 300\n";
  EXPECT_EQ(f.side(), stored) << "the program reads the first schema as it is";
  // The log's trade is the second one stored.
  ASSERT_EQ(f.run(port_log(7, 2780)).status, 0);
  const std::string saved = "holds=40\nsectors=20000\nship_sector=7\nstock 7 fuel 2780\nstock 9 organics 500\n"
                            "trade 9 organics 200\ntrade 7 fuel 2840\ntrade 9 equipment 300\n";
  EXPECT_EQ(f.side(), saved);
  spawn_options ask;
  ask.argv = {"/usr/bin/sqlite3", f.dir.file("fz.db"),
              "PRAGMA user_version; SELECT count(*) FROM sqlite_schema WHERE name LIKE 'trades%'"};
  spawn_result version = spawn(ask);
  EXPECT_EQ(version.out, std::to_string(side_db_version) + "\n1\n");
  ASSERT_EQ(f.run(port_log(7, 2780) + port_log(7, 2780, 2940)).status, 0);
  EXPECT_EQ(f.side(), saved + "trade 7 fuel 2840\n");
}

TEST(SideDatabase, DamagedOneIsKeptAsideAndMadeAfresh) {
  for (const std::string& damage : {std::string("not a database at all, only text"), std::string(4096, '\xff'),
                                    std::string("SQLite format 3\0", 16) + std::string(1000, '\0')}) {
    side_fixture f;
    write_file(f.dir.file("fz.db"), damage);
    spawn_result r = f.run(port_log(7, 2780));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("talvore: fz.db could not be used"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("it was kept as fz.db.bak and made afresh"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(f.dir.file("fz.db.bak")), damage);
    EXPECT_EQ(f.side(), "sectors=20000\nship_sector=7\nstock 7 fuel 2780\ntrade 7 fuel 2840\n");
  }
}

TEST(SideDatabase, RefusedWhereItCannotBeOursAndBothFilesStay) {
  struct row {
    const char* what;
    void (*make)(const side_fixture&);
    std::string told;
  };
  const row rows[] = {
      {"a link", [](const side_fixture& f) { std::filesystem::create_symlink(f.dir.file("elsewhere"), f.dir.file("fz.db")); },
       "fz.db: it is not a regular file"},
      {"a folder", [](const side_fixture& f) { std::filesystem::create_directory(f.dir.file("fz.db")); },
       "fz.db: it is not a regular file"},
      {"a newer schema",
       [](const side_fixture& f) {
         std::string cmd = "sqlite3 '" + f.dir.file("fz.db") +
                           "' 'PRAGMA application_id = 1414288978; PRAGMA user_version = 9; CREATE TABLE t (x)'";
         ASSERT_EQ(std::system(cmd.c_str()), 0);
       },
       "its schema version 9 is newer than this program's " + std::to_string(side_db_version)},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    side_fixture f;
    ASSERT_EQ(f.run(log_of_sectors(1, 3)).status, 0);
    const std::string before = f.inf();
    r.make(f);
    spawn_result run = f.run(port_log(7, 2780));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(r.told), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("fz.inf was left as it was too"), std::string::npos) << run.err;
    EXPECT_EQ(f.inf(), before);
    EXPECT_FALSE(file_exists(f.dir.file("elsewhere")));
  }
}

// The whole program killed at each call that can change a file: the
// database and its side database are both as they were, or both saved, and
// the next run saves both and leaves nothing behind.
TEST(SideDatabase, KilledAtEveryFileCallLeavesBothOldOrBothNew) {
  if (!file_exists(strace) || std::system("/usr/bin/strace -qq -o /dev/null true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs strace, able to trace a child here";
  side_fixture f;
  auto reset = [&] {
    for (const auto& e : std::filesystem::directory_iterator(f.dir.path)) std::filesystem::remove_all(e.path());
    ASSERT_EQ(f.run(port_log(7, 2780)).status, 0);
    write_file(f.dir.file("fz.log"), port_log(8, 1200));
  };
  reset();
  const std::string old_inf = f.inf(), old_side = f.side();
  ASSERT_EQ(f.run(port_log(8, 1200)).status, 0);
  const std::string new_inf = f.inf(), new_side = f.side();
  const std::vector<std::string> after_a_run = f.files();
  ASSERT_NE(old_inf, new_inf);
  ASSERT_NE(old_side, new_side);

  bool old_kept = false, new_kept = false;
  for (const char* call : {"openat", "write", "pwrite64", "ftruncate", "fsync", "fdatasync", "chmod", "fchmod",
                           "close", "rename", "renameat", "renameat2", "unlink", "unlinkat"}) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(call) + " number " + std::to_string(n));
      ASSERT_LT(n, 2000) << "the run never ended";
      reset();
      spawn_options traced = in_dir({bin_path("talvore"), "fz.log"}, f.dir.path);
      traced.argv.insert(traced.argv.begin(),
                         {strace, "-qq", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0", "-e",
                          "inject=" + std::string(call) + ":signal=KILL:when=" + std::to_string(n)});
      spawn_result r = spawn(traced);
      ASSERT_FALSE(r.hung);
      if (r.status == 0) break;  // fewer than n such calls
      ASSERT_EQ(r.status, 128 + SIGKILL) << r.err;
      std::string inf = f.inf(), side = f.side();
      if (inf == old_inf) {
        EXPECT_EQ(side, old_side) << "the database is the old one, its side database not";
        old_kept = true;
      } else {
        ASSERT_EQ(inf, new_inf);
        EXPECT_EQ(side, new_side) << "the database is the new one, its side database not";
        new_kept = true;
      }
      spawn_result next = spawn(in_dir({bin_path("talvore"), "fz.log"}, f.dir.path));
      ASSERT_EQ(next.status, 0) << next.err;
      EXPECT_EQ(f.inf(), new_inf);
      EXPECT_EQ(f.side(), new_side);
      EXPECT_EQ(f.files(), after_a_run);
    }
  }
  EXPECT_TRUE(old_kept);
  EXPECT_TRUE(new_kept);
}
