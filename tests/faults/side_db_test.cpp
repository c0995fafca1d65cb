// The side database beside the database: made when a log shows what it
// keeps, never through a link, kept aside when damaged, and always saved
// together with the database or not at all, however a run ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "faults.h"
#include "store/side_db.h"
#include "store/trade_blocks.h"

using namespace testsupport;
using namespace faults;

namespace {

// What the side database holds as its readers see it, as text; or why it cannot be read.
std::string side_text(const std::string& database) {
  side_contents side;
  // As the next run finds it: a transaction a killed run left is taken back.
  if (std::string why = read_side_db(database, side); !why.empty()) return "unreadable: " + why;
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

// The sqlite3 shell on `file` with `sql`.
spawn_result sqlite(const std::string& file, const std::string& sql) {
  spawn_options o;
  o.argv = {"/usr/bin/sqlite3", file, sql};
  return spawn(o);
}

}  // namespace

TEST(SideDatabase, MadeOnlyWhenALogShowsWhatItKeepsAndKeptOnce) {
  side_fixture f;
  ASSERT_EQ(f.run(log_of_sectors(1, 5)).status, 0);
  EXPECT_FALSE(file_exists(f.dir.file("fz.db"))) << "a log without those screens made one";

  ASSERT_EQ(f.run(port_log(7, 2780)).status, 0);
  const std::string once = "sectors=20000\nstock 7 fuel 2780\ntrade 7 fuel 2840\n";
  EXPECT_EQ(f.side(), once);
  // The same log again: its trade is not counted twice, its stock stays.
  ASSERT_EQ(f.run(port_log(7, 2780)).status, 0);
  EXPECT_EQ(f.side(), once);
  // A newer report of the port stands.
  ASSERT_EQ(f.run(port_log(7, 1500)).status, 0);
  EXPECT_EQ(f.side(), "sectors=20000\nstock 7 fuel 1500\ntrade 7 fuel 2840\n");
  // A log without those screens leaves it as it is.
  ASSERT_EQ(f.run(log_of_sectors(1, 5)).status, 0);
  EXPECT_EQ(f.side(), "sectors=20000\nstock 7 fuel 1500\ntrade 7 fuel 2840\n");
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
    std::string want = "sectors=20000\nstock 7 fuel 2780\n";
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
    std::string want = "sectors=20000\nstock 7 fuel 2780\n";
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
  // As the program of before wrote it, comments and all: a file of its own
  // schema's text is the only one used.
  const char* const first_schema =
      "CREATE TABLE saves (\n"
      "  id INTEGER PRIMARY KEY,\n"
      "  inf_before TEXT NOT NULL,  -- the .inf's stamp before the save\n"
      "  inf_after TEXT NOT NULL    -- and after it\n"
      ");\n"
      "CREATE TABLE game (\n"
      "  save INTEGER NOT NULL REFERENCES saves(id),\n"
      "  key TEXT NOT NULL,         -- sectors, holds, turns_per_warp\n"
      "  value INTEGER NOT NULL\n"
      ");\n"
      "CREATE TABLE stock (\n"
      "  save INTEGER NOT NULL REFERENCES saves(id),\n"
      "  sector INTEGER NOT NULL,\n"
      "  product TEXT NOT NULL,     -- fuel, organics, equipment\n"
      "  status TEXT NOT NULL,      -- buying, selling\n"
      "  amount INTEGER NOT NULL,\n"
      "  percent INTEGER NOT NULL,\n"
      "  seen TEXT NOT NULL         -- the report's game time\n"
      ");\n"
      "CREATE TABLE trades (\n"
      "  save INTEGER NOT NULL REFERENCES saves(id),\n"
      "  sector INTEGER NOT NULL,\n"
      "  product TEXT NOT NULL,\n"
      "  action TEXT NOT NULL,      -- bought, sold: what the player did\n"
      "  units INTEGER NOT NULL,\n"
      "  total INTEGER NOT NULL,\n"
      "  per_unit INTEGER NOT NULL,\n"
      "  seen TEXT                  -- NULL when not known\n"
      ");\n"
      "CREATE TABLE IF NOT EXISTS follow_marks (\n"
      "  log TEXT PRIMARY KEY,      -- a followed log, as its follow names it\n"
      "  size INTEGER NOT NULL,     -- the bytes read of it\n"
      "  head_length INTEGER NOT NULL,\n"
      "  head_hash INTEGER NOT NULL -- of its first bytes, so that a new capture is known\n"
      ");\n"
      "CREATE INDEX stock_key ON stock (sector, product);\n"
      "CREATE INDEX IF NOT EXISTS trades_key ON trades (sector, product, action, units, total, per_unit, seen);\n"
      "CREATE INDEX game_key ON game (key);\n"
      "PRAGMA application_id = 1414288978; PRAGMA user_version = 1;"
      "INSERT INTO saves VALUES (1, 'a', 'b'), (2, 'b', 'c');"
      "INSERT INTO game VALUES (1, 'holds', 40);"
      "INSERT INTO stock VALUES (1, 9, 'organics', 'selling', 500, 80, 'then');"
      "INSERT INTO trades VALUES (1, 9, 'organics', 'bought', 10, 200, 20, NULL),"
      " (2, 7, 'fuel', 'sold', 75, 2840, 37, '12:51:11 PM Sun Aug 03, 2053'),"
      " (2, 9, 'equipment', 'sold', 3, 300, 100, 'later');";
  ASSERT_EQ(sqlite(f.dir.file("fz.db"), first_schema).status, 0);
  const std::string stored = "holds=40\nstock 9 organics 500\ntrade 9 organics 200\ntrade 7 fuel 2840\n"
                             "trade 9 equipment 300\n";
  EXPECT_EQ(f.side(), stored) << "the program reads the first schema as it is";
  // The log's trade is the second one stored.
  ASSERT_EQ(f.run(port_log(7, 2780)).status, 0);
  const std::string saved = "holds=40\nsectors=20000\nstock 7 fuel 2780\nstock 9 organics 500\n"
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
    EXPECT_EQ(f.side(), "sectors=20000\nstock 7 fuel 2780\ntrade 7 fuel 2840\n");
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
// database and its side database are both as they were, or both saved, a
// query in between reads it whole, and the next run saves both and leaves
// nothing behind.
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
      // A query before the next run answers with what was saved: it once
      // went without the stock and trades a killed transaction left behind.
      spawn_result q = spawn(in_dir({bin_path("talvore"), "--sector", "7", "fz.log"}, f.dir.path));
      EXPECT_EQ(q.status, 0) << q.err;
      EXPECT_EQ(q.err.find("answered without"), std::string::npos) << q.err;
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

namespace {

// The bytes of a file; "" for none.
std::string bytes_of(const std::string& path) { return file_exists(path) ? read_file(path) : ""; }

// Header bytes 18 and 19: 1 1 for a rollback journal, 2 2 for WAL.
std::string journal_bytes(const std::string& path) {
  std::string b = bytes_of(path);
  return b.size() < 20 ? "" : std::to_string(b[18]) + " " + std::to_string(b[19]);
}

// Its rows' NOT NULL taken away, `sql` run, and the program's text put back:
// rows no constraint would let in, under the schema as the program made it.
std::vector<std::string> behind_the_schema(const std::string& table, const std::string& sql) {
  return {"PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = replace(sql, 'NOT NULL', 'NULL') "
          "WHERE name = '" + table + "'",
          sql,
          "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = replace(sql, ' NULL', ' NOT NULL') "
          "WHERE name = '" + table + "'"};
}

}  // namespace

// A side database with the right application id and version, but more or
// other than the program wrote, once crashed runs and queries (a saves row
// of NULL stamps), ran its triggers on every save (deleting the trades, or
// failing every later save, the .inf's too), or read in WAL mode. Now it is
// used as data, or kept aside with a line and made afresh: a run and a
// later one save, no trigger runs, queries answer.
TEST(SideDatabase, PlantedOneIsUsedAsDataOrKeptAsideAndNeverRun) {
  struct row {
    const char* what;
    std::vector<std::string> plant;  // each run by the sqlite3 shell in turn
    bool kept_aside;
  };
  const row rows[] = {
      {"NULL stamps under its own schema", behind_the_schema("saves", "INSERT INTO saves VALUES (9, NULL, NULL)"), true},
      {"a text where a number goes", {"UPDATE stock SET amount = 'many'"}, true},
      {"a block's keys cut short", {"UPDATE trades SET keys = substr(keys, 1, 5)"}, true},
      {"a block's records cut short", {"UPDATE trades SET records = substr(records, 1, 9)"}, true},
      {"a trigger deleting the trades", {"CREATE TRIGGER t1 AFTER INSERT ON saves BEGIN DELETE FROM trades; END"}, true},
      {"a trigger failing every save", {"CREATE TRIGGER t2 BEFORE INSERT ON saves BEGIN SELECT RAISE(ABORT, 'no'); END"},
       true},
      {"a view", {"CREATE VIEW v AS SELECT * FROM trades"}, true},
      {"a table", {"CREATE TABLE extra (x)"}, true},
      {"a column", {"ALTER TABLE stock ADD COLUMN extra INTEGER"}, true},
      {"a generated column", {"ALTER TABLE game ADD COLUMN twice INTEGER GENERATED ALWAYS AS (value * 2) VIRTUAL"},
       true},
      {"an index", {"CREATE INDEX extra_key ON trades (save)"}, true},
      {"a CHECK",
       {"PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = replace(sql, 'value INTEGER NOT NULL', "
        "'value INTEGER NOT NULL CHECK (value < 0)') WHERE name = 'game'"},
       true},
      {"a UNIQUE",
       {"PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = replace(sql, 'key TEXT NOT NULL,', "
        "'key TEXT NOT NULL UNIQUE,') WHERE name = 'game'"},
       true},
      {"a NOT NULL taken away", {"PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = replace(sql, "
                                 "'inf_after TEXT NOT NULL', 'inf_after TEXT') WHERE name = 'saves'"},
       true},
      {"the follow's table missing", {"DROP TABLE follow_marks"}, true},
      {"WAL mode", {"PRAGMA journal_mode = WAL"}, false},
  };
  const std::string first = "sectors=20000\nstock 7 fuel 2780\ntrade 7 fuel 2840\n";
  const std::string fresh = "sectors=20000\nstock 8 fuel 1200\ntrade 8 fuel 2840\n";
  const std::string both = "sectors=20000\nstock 7 fuel 2780\nstock 8 fuel 1200\ntrade 7 fuel 2840\ntrade 8 fuel 2840\n";
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    side_fixture f;
    ASSERT_EQ(f.run(port_log(7, 2780)).status, 0);
    for (const std::string& sql : r.plant) ASSERT_EQ(sqlite(f.dir.file("fz.db"), sql).status, 0) << sql;
    const std::string planted = bytes_of(f.dir.file("fz.db"));

    for (std::vector<std::string> query : {std::vector<std::string>{"--sector", "7", "fz.log"},
                                           std::vector<std::string>{"--export", "out.sqlite", "fz.log"}}) {
      query.insert(query.begin(), bin_path("talvore"));
      spawn_result q = spawn(in_dir(query, f.dir.path));
      ASSERT_FALSE(q.hung);
      EXPECT_EQ(q.status, 0) << query[1] << ": " << q.err;
    }
    spawn_result run = f.run(port_log(8, 1200));
    ASSERT_FALSE(run.hung);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("fz.db could not be used") != std::string::npos, r.kept_aside) << run.err;
    if (r.kept_aside) {
      EXPECT_NE(run.err.find("it was kept as fz.db.bak and made afresh"), std::string::npos) << run.err;
      EXPECT_TRUE(bytes_of(f.dir.file("fz.db.bak")) == planted) << "what was kept aside changed";
      EXPECT_EQ(f.side(), fresh);
    } else {
      EXPECT_FALSE(file_exists(f.dir.file("fz.db.bak")));
      EXPECT_EQ(f.side(), both);
      EXPECT_EQ(journal_bytes(f.dir.file("fz.db")), "1 1");
    }
    // A later save goes as any does.
    EXPECT_EQ(f.run(port_log(9, 600)).status, 0);
    EXPECT_NE(f.side().find("stock 9 fuel 600\n"), std::string::npos) << f.side();
    EXPECT_NE(f.side().find("trade 8 fuel 2840\n"), std::string::npos) << f.side();
  }
}

// A pipe at the journal's name once held a run past SIGTERM, and --export;
// a folder or a link there, or at the WAL file's name, or a pipe at the
// shared memory's of a file in WAL mode, made SQLite fail, so a sound file
// was kept aside and the run left an empty one. Now any of them is left
// alone and refused in words: the run changes nothing, a query answers
// without the side database, and once it is gone the next run saves.
TEST(SideDatabase, WhatIsNotOurFileAtAJournalsNameIsRefused) {
  struct row {
    const char* what;
    const char* suffix;
    bool wal;  // the file in WAL mode first
    void (*make)(const std::string& path);
    const char* kind;
  };
  const row rows[] = {
      {"a pipe at the journal", "-journal", false, [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
       "it is a named pipe"},
      {"a folder at the journal", "-journal", false, [](const std::string& p) { std::filesystem::create_directory(p); },
       "it is a folder"},
      {"a link at the journal", "-journal", false,
       [](const std::string& p) { std::filesystem::create_symlink(p + ".elsewhere", p); }, "it is a link"},
      {"a second name at the journal", "-journal", false,
       [](const std::string& p) {
         write_file(p + ".elsewhere", "");
         std::filesystem::create_hard_link(p + ".elsewhere", p);
       },
       "it has a second name"},
      {"a folder at the WAL file", "-wal", false, [](const std::string& p) { std::filesystem::create_directory(p); },
       "it is a folder"},
      {"a link at the WAL file", "-wal", true,
       [](const std::string& p) { std::filesystem::create_symlink(p + ".elsewhere", p); }, "it is a link"},
      {"a pipe at the shared memory in WAL mode", "-shm", true,
       [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "it is a named pipe"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    side_fixture f;
    ASSERT_EQ(f.run(port_log(7, 2780)).status, 0);
    if (r.wal) {
      ASSERT_EQ(sqlite(f.dir.file("fz.db"), "PRAGMA journal_mode = WAL").status, 0);
    }
    const std::string at = f.dir.file(std::string("fz.db") + r.suffix);
    std::filesystem::remove(at);
    r.make(at);
    const std::string inf = f.inf(), side = bytes_of(f.dir.file("fz.db")), copy = bytes_of(f.dir.file("fzback.log"));
    const std::vector<std::string> names = f.files();

    spawn_result run = f.run(port_log(8, 1200));
    ASSERT_FALSE(run.hung);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(std::string("cannot save fz.db: fz.db") + r.suffix +
                           " beside it is not a file this program can use (" + r.kind),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("fz.inf was left as it was too"), std::string::npos) << run.err;
    EXPECT_EQ(f.inf(), inf);
    EXPECT_TRUE(bytes_of(f.dir.file("fz.db")) == side);
    EXPECT_TRUE(bytes_of(f.dir.file("fzback.log")) == copy);
    EXPECT_EQ(f.files(), names);
    for (const char* query : {"--sector", "--export"}) {
      spawn_result q = spawn(in_dir({bin_path("talvore"), query, std::string(query) == "--sector" ? "7" : "out.sqlite",
                                     "fz.log"},
                                    f.dir.path));
      ASSERT_FALSE(q.hung) << query;
      EXPECT_EQ(q.status, 0) << query << ": " << q.err;
      EXPECT_NE(q.err.find("cannot read fz.db: fz.db" + std::string(r.suffix) + " beside it"), std::string::npos)
          << query << ": " << q.err;
    }
    std::filesystem::remove(at);
    EXPECT_EQ(f.run(port_log(8, 1200)).status, 0);
    EXPECT_EQ(f.side(), "sectors=20000\nstock 7 fuel 2780\nstock 8 fuel 1200\ntrade 7 fuel 2840\ntrade 8 fuel 2840\n");
  }
}

// A run killed at each call while it makes the side database once left an
// empty file under its name, which the next run kept aside as damaged. Now
// the name holds a whole side database or nothing, and the next run saves
// without a word about it.
TEST(SideDatabase, KilledWhileMakingItLeavesNoEmptyFile) {
  if (!file_exists(strace) || std::system("/usr/bin/strace -qq -o /dev/null true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs strace, able to trace a child here";
  side_fixture f;
  for (const char* call : {"openat", "pwrite64", "fsync", "fdatasync", "link", "rename", "unlink"}) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(call) + " number " + std::to_string(n));
      ASSERT_LT(n, 500) << "the run never ended";
      for (const auto& e : std::filesystem::directory_iterator(f.dir.path)) std::filesystem::remove_all(e.path());
      write_file(f.dir.file("fz.log"), port_log(7, 2780));
      spawn_options traced = in_dir({strace, "-qq", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0", "-e",
                                     "inject=" + std::string(call) + ":signal=KILL:when=" + std::to_string(n),
                                     bin_path("talvore"), "fz.log"},
                                    f.dir.path);
      spawn_result r = spawn(traced);
      ASSERT_FALSE(r.hung);
      if (r.status == 0) break;
      ASSERT_EQ(r.status, 128 + SIGKILL) << r.err;
      if (file_exists(f.dir.file("fz.db"))) {
        EXPECT_GT(std::filesystem::file_size(f.dir.file("fz.db")), 0u) << "an empty file under its name";
      }
      spawn_result next = f.run(port_log(7, 2780));
      EXPECT_EQ(next.status, 0) << next.err;
      EXPECT_EQ(next.err.find("could not be used"), std::string::npos) << next.err;
      EXPECT_EQ(f.side(), "sectors=20000\nstock 7 fuel 2780\ntrade 7 fuel 2840\n");
      EXPECT_EQ(f.files(), (std::vector<std::string>{"fz.db", "fz.inf", "fz.log", "fzback.log"}));
    }
  }
}
