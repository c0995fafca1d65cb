#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "store/database.h"
#include "db_image.h"
#include "pc.h"
#include "process.h"
#include "run.h"
#include "core/run_state.h"
#include "core/table.h"
#include "test_double.h"

using namespace testsupport;

namespace {

const ship_info ship{40, 1, 2, 3, -27, 31, 12};

// A few sectors in ascending order with tails behind their terminators.
std::vector<sector> sample_records() {
  return {with_tails(make_sector(1, "The Federation", "Sol", 0, "Terra")),
          with_tails(make_sector(2, "The Federation", "Pin", 2, "")),
          with_tails(make_sector(7, "", "", 0, "")),
          with_tails(make_sector(1200, "uncharted", "Zeta Prime", 9, "Two planets"))};
}

// `count` records numbered downwards, so that a save (after the sort) differs.
std::vector<sector> many_records(int count) {
  std::vector<sector> out;
  for (int i = 0; i < count; ++i) out.push_back(with_tails(make_sector(static_cast<int16_t>(count - i), "Far", "Hub")));
  return out;
}

// Compares file contents without printing megabytes on a mismatch.
::testing::AssertionResult same_bytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return ::testing::AssertionFailure() << got.size() << " bytes, expected " << want.size()
                                       << "; first difference at byte " << at;
}

struct Database : ::testing::Test {
  scratch_dir dir;
  std::string db;
  run_files files;  // the database alone is named
  told_lines run_told;
  sector_table table;
  ::database data;

  void SetUp() override {
    db = dir.file("JOUR.inf");
    files.data_fl_name = db;
    pc::test::fail_writes_after(-1);
    run_told.clear();
  }
  void TearDown() override {
    pc::test::fail_writes_after(-1);
    if (data.handle() >= 0) data.close_data(table, files, run_told);
    run_told.clear();
  }
  // Files in the folder besides the database.
  std::vector<std::string> others() const {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(dir.path))
      if (e.path().string() != db) out.push_back(e.path().filename().string());
    return out;
  }
  std::string told() const {
    std::string out;
    for (auto& l : run_told.lines()) out += l + "\n";
    return out;
  }
};

TEST_F(Database, MissingFileIsCreatedWithTwoBytesAndLoadsEmpty) {
  data.init_data(table, files, run_told);
  EXPECT_GE(data.handle(), 0);
  EXPECT_EQ(table.sectors, 0);
  EXPECT_GE(table.capacity(), 1000);
  EXPECT_TRUE(same_bytes(read_file(db), std::string(2, '\0')));
  data.close_data(table, files, run_told);
  EXPECT_TRUE(same_bytes(read_file(db), std::string(2, '\0')));
  EXPECT_TRUE(run_told.lines().empty());
  EXPECT_FALSE(run_told.has_failed());
}

// Each database keeps what its own load found: one that cannot be read is
// not saved over, while another loaded after it saves as usual.
TEST_F(Database, TwoDatabasesKeepTheirOwnLoadState) {
  ASSERT_EQ(mkfifo(db.c_str(), 0644), 0);
  run_files other = files;
  other.data_fl_name = dir.file("GAME.inf");
  const std::string bytes = db_bytes(ship, sample_records());
  write_file(other.data_fl_name, bytes);
  sector_table other_table;
  ::database other_data;
  data.init_data(table, files, run_told);
  other_data.init_data(other_table, other, run_told);
  EXPECT_FALSE(data.readable());
  EXPECT_TRUE(other_data.readable());
  EXPECT_EQ(other_table.sectors, 4);
  EXPECT_FALSE(other_data.save_data(other_table, other, run_told));
  EXPECT_FALSE(run_told.has_failed()) << told();
  failure f = data.save_data(table, files, run_told);
  EXPECT_EQ(f.message(), "cannot save " + db + ": it is a pipe or a device, not a file");
  EXPECT_EQ(data.save_data(table, files, run_told).message(), f.message()) << "a second save gives the first one's";
  EXPECT_TRUE(run_told.lines().empty()) << "the save's caller tells its failure: " << told();
  other_data.close_data(other_table, other, run_told);
  data.close_data(table, files, run_told);
  EXPECT_TRUE(same_bytes(read_file(other.data_fl_name), bytes));
}

TEST_F(Database, EmptyFormsLoadEmptyAndSaveAsSixteenBytes) {
  for (const std::string& start : {std::string(), std::string(2, '\0')}) {
    write_file(db, start);
    data.init_data(table, files, run_told);
    EXPECT_EQ(table.sectors, 0);
    EXPECT_EQ(table.ship_stat.holds, 0);
    data.prep_exit(table, files, run_told);
    EXPECT_EQ(read_file(db), std::string(16, '\0')) << "from " << start.size() << " bytes";
    EXPECT_TRUE(run_told.lines().empty()) << told();
  }
}

TEST_F(Database, RoundTripKeepsEveryByteAndTheShipStatus) {
  std::string bytes = db_bytes(ship, sample_records());
  write_file(db, bytes);
  data.init_data(table, files, run_told);
  ASSERT_EQ(table.sectors, 4);
  EXPECT_EQ(table.ship_stat.organics_price, 12);
  EXPECT_EQ(table.ship_stat.equipment_price, -27);
  EXPECT_STREQ(table.sector_info[3]->port_name, "Zeta Prime");
  EXPECT_EQ(table.find(1200), &table.sector_info[3]);
  data.prep_exit(table, files, run_told);
  EXPECT_TRUE(same_bytes(read_file(db), bytes));
  EXPECT_EQ(data.handle(), -1);
  EXPECT_FALSE(run_told.has_failed());
  EXPECT_TRUE(others().empty());
}

// A save killed outright leaves its temporary file; a later save clears the
// ones whose process is gone, also one that happens to carry its own pid.
TEST_F(Database, SaveClearsTemporaryFilesOfEndedSaves) {
  pid_t ended = fork();
  if (ended == 0) _exit(0);
  ASSERT_GT(ended, 0);
  waitpid(ended, nullptr, 0);
  auto temp_of = [&](long pid) { return db + "." + std::to_string(pid) + ".tmp"; };
  const std::string mine = temp_of(getpid()), gone = temp_of(ended), alive = temp_of(1);
  const std::string unrelated = db + ".backup.tmp";
  for (const std::string& f : {mine, gone, alive, unrelated}) write_file(f, "half a save");

  std::string bytes = db_bytes(ship, sample_records());
  write_file(db, bytes);
  data.init_data(table, files, run_told);
  data.prep_exit(table, files, run_told);

  EXPECT_FALSE(run_told.has_failed());
  EXPECT_TRUE(same_bytes(read_file(db), bytes));
  EXPECT_FALSE(file_exists(mine));
  EXPECT_FALSE(file_exists(gone));
  EXPECT_TRUE(file_exists(alive)) << "process 1 still runs";
  EXPECT_TRUE(file_exists(unrelated));
}

TEST_F(Database, SaveWritesTableOrderAndNewRecords) {
  write_file(db, db_bytes(ship, many_records(3)));  // 3, 2, 1
  data.init_data(table, files, run_told);
  table.add(9);
  table.sort(table.sort_type);
  data.prep_exit(table, files, run_told);
  std::vector<sector> expected = {with_tails(make_sector(1, "Far", "Hub")),
                                  with_tails(make_sector(2, "Far", "Hub")),
                                  with_tails(make_sector(3, "Far", "Hub")), make_sector(9)};
  EXPECT_TRUE(same_bytes(read_file(db), db_bytes(ship, expected)));
}

TEST_F(Database, LargeTablesLoadAndSaveWhole) {
  std::vector<sector> records = many_records(max_sectors);
  write_file(db, db_bytes(ship, records));
  data.init_data(table, files, run_told);
  ASSERT_EQ(table.sectors, max_sectors);
  EXPECT_EQ(table.add(-1), nullptr);
  data.prep_exit(table, files, run_told);
  EXPECT_TRUE(same_bytes(read_file(db), db_bytes(ship, records)));
}

TEST_F(Database, NegativeCountIsRefusedAndNeverWrittenBack) {
  std::string bytes = db_bytes(-3, ship, sample_records());
  for (bool report_mode : {false, true}) {
    write_file(db, bytes);
    run_told.clear();
    data.init_data(table, files, run_told);
    EXPECT_EQ(table.sectors, 0);
    EXPECT_EQ(table.ship_stat.holds, 0);
    table.add(5);
    if (report_mode) data.close_data(table, files, run_told); else data.prep_exit(table, files, run_told);
    EXPECT_TRUE(same_bytes(read_file(db), bytes));
    EXPECT_TRUE(run_told.has_failed());
    ASSERT_EQ(run_told.lines().size(), 1u);
    std::string verb = report_mode ? "read " : "save ";
    EXPECT_EQ(run_told.lines()[0], "talvore: cannot " + verb + db +
                                   ": its stored record count -3 is below 0; it was not loaded "
                                   "and is left as it was");
  }
}

TEST_F(Database, ShortFileLoadsItsWholeRecordsAndCountsThem) {
  std::vector<sector> records = sample_records();
  std::string whole = db_bytes(ship, records);
  struct short_case {
    size_t cut;      // bytes of `whole` present
    int16_t loaded;  // records that must load
  } cases[] = {
      {whole.size() - 1, 3}, {16 + 2 * 86 + 40, 2}, {16 + 86, 1}, {16, 0},
      {9, 0},  // the ship status itself is cut
      {2, 0}, {1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("cut at " + std::to_string(c.cut));
    write_file(db, whole.substr(0, c.cut));
    run_told.clear();
    data.init_data(table, files, run_told);
    EXPECT_EQ(table.sectors, c.loaded);
    for (int i = 0; i < table.sectors; ++i)
      EXPECT_EQ(std::memcmp(table.sector_info[i], &records[i], sizeof(sector)), 0);
    EXPECT_EQ(run_told.lines().size(), 1u) << told();
    data.prep_exit(table, files, run_told);
    EXPECT_FALSE(run_told.has_failed());
    std::string saved = read_file(db);
    ASSERT_EQ(saved.size(), 16u + 86u * c.loaded);
    int16_t count;
    std::memcpy(&count, saved.data(), 2);
    EXPECT_EQ(count, c.loaded);
  }
  write_file(db, whole.substr(0, 16 + 86 * 2 + 40));
  run_told.clear();
  data.init_data(table, files, run_told);
  data.close_data(table, files, run_told);
  EXPECT_EQ(told(), "talvore: " + db + " is shorter than its count of 4 records; loaded the 2 whole ones\n");
  write_file(db, whole.substr(0, 9));
  run_told.clear();
  data.init_data(table, files, run_told);
  data.close_data(table, files, run_told);
  EXPECT_EQ(told(), "talvore: " + db + " ends inside its header; loaded no records\n");
}

// A file whose size is not the one its count gives is kept whole beside the
// database before the save replaces it; the count still decides what loads.
TEST_F(Database, MisshapenFileIsKeptWholeBeforeTheSave) {
  const std::string good = db_bytes(ship, many_records(1000));
  std::string zeroed = good;
  zeroed[0] = zeroed[1] = '\0';
  std::string five = good;
  five[0] = 5;
  five[1] = 0;
  const std::string text = "[Version]\r\nSignature=\"$Windows NT$\"\r\n";
  struct shape_case {
    const char* name;
    std::string bytes;
    int16_t loaded;
    bool kept;  // a backup is made
  } cases[] = {
      {"saved shape", good, 1000, false},
      {"new database", std::string(2, '\0'), 0, false},
      {"empty file", "", 0, false},
      {"count zeroed", zeroed, 0, true},
      {"count of 5 over 1000 records", five, 5, true},
      {"a text file", text, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) std::filesystem::remove(e.path());
    write_file(db, c.bytes);
    run_told.clear();
    data.init_data(table, files, run_told);
    EXPECT_EQ(table.sectors, c.loaded);
    data.prep_exit(table, files, run_told);
    EXPECT_FALSE(run_told.has_failed()) << told();
    EXPECT_EQ(read_file(db).size(), 16u + 86u * c.loaded);
    if (!c.kept) {
      EXPECT_TRUE(others().empty());
      continue;
    }
    EXPECT_TRUE(same_bytes(read_file(db + ".bak"), c.bytes));
    ASSERT_FALSE(run_told.lines().empty());
    EXPECT_NE(run_told.lines().back().find("it was kept whole as " + db + ".bak"), std::string::npos)
        << told();
  }

  // An older backup is never written over: the next one takes the next name.
  write_file(db, text);
  write_file(db + ".bak", "older");
  run_told.clear();
  data.init_data(table, files, run_told);
  data.prep_exit(table, files, run_told);
  EXPECT_EQ(read_file(db + ".bak"), "older");
  EXPECT_TRUE(same_bytes(read_file(db + ".bak2"), text));

  // A private database gives a private backup, its owner's also after a run
  // as root.
  namespace fs = std::filesystem;
  write_file(db, text);
  fs::permissions(db, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(db.c_str(), nobody, nobody), 0);
  }
  run_told.clear();
  data.init_data(table, files, run_told);
  data.prep_exit(table, files, run_told);
  EXPECT_EQ(fs::status(db + ".bak3").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  struct stat st{};
  ASSERT_EQ(stat((db + ".bak3").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, geteuid() == 0 ? nobody : geteuid());

  // With every backup name taken the database is not saved over at all.
  write_file(db, text);
  write_file(db + ".bak", "older");
  for (int i = 2; i <= 100; ++i) write_file(db + ".bak" + std::to_string(i), "older");
  int16_t text_count = 0;
  std::memcpy(&text_count, text.data(), sizeof text_count);
  run_told.clear();
  data.init_data(table, files, run_told);
  data.prep_exit(table, files, run_told);
  EXPECT_TRUE(run_told.has_failed());
  EXPECT_EQ(run_told.lines().back(), "talvore: cannot save " + db + ": it is " + std::to_string(text.size()) +
                        " bytes, where its count of " + std::to_string(text_count) +
                        " records gives " + std::to_string(16 + 86 * text_count) + ", and no backup name is free");
  EXPECT_EQ(read_file(db), text);
}

TEST_F(Database, UnterminatedTextsEndInsideTheirWidth) {
  sector s = make_sector(4);
  std::memset(s.region, 'R', sizeof s.region);
  std::memset(s.port_name, 'P', sizeof s.port_name);
  s.class_ = 3;
  std::memset(s.planet, 'Q', sizeof s.planet);
  s.warps[0] = 5;
  write_file(db, db_bytes(ship, {s}));
  data.init_data(table, files, run_told);
  ASSERT_EQ(table.sectors, 1);
  const sector& got = *table.sector_info[0];
  EXPECT_EQ(std::string(got.region), std::string(26, 'R'));
  EXPECT_EQ(std::string(got.port_name), std::string(16, 'P'));
  EXPECT_EQ(std::string(got.planet), std::string(20, 'Q'));
  EXPECT_EQ(got.class_, 3);
  EXPECT_EQ(got.warps[0], 5);
  data.close_data(table, files, run_told);
}

TEST_F(Database, SaveKeepsTheModeAndOwner) {
  write_file(db, db_bytes(ship, sample_records()));
  ASSERT_EQ(chmod(db.c_str(), 0640), 0);
  data.init_data(table, files, run_told);
  table.add(2000);
  data.prep_exit(table, files, run_told);
  struct stat st{};
  ASSERT_EQ(stat(db.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // Saved by root, a user's database stays the user's, who can save it next.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(db.c_str(), nobody, nobody), 0);
    data.init_data(table, files, run_told);
    table.add(2001);
    data.prep_exit(table, files, run_told);
    ASSERT_EQ(stat(db.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, nobody);
    EXPECT_EQ(st.st_gid, nobody);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }
}

// Saving over a symbolic link replaces what it points to, in the target's
// folder, and leaves the link; a misshapen target is kept whole first,
// beside the link.
TEST_F(Database, SaveThroughALinkReplacesItsTarget) {
  const std::string saved = db_bytes(ship, sample_records());
  const std::string text = "the only word of a note\n";
  struct link_case {
    const char* name;
    std::string bytes;  // what the link leads to
    size_t saved_size;
    bool kept;  // a backup is made
  } cases[] = {
      {"a saved database", saved, saved.size() + 86, false},
      {"a note", text, 16 + 86, true},
  };
  for (const link_case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) std::filesystem::remove_all(e.path());
    std::filesystem::create_directory(dir.file("real"));
    const std::string target = dir.file("real/data.inf");
    write_file(target, c.bytes);
    std::filesystem::create_symlink(target, db);
    run_told.clear();
    data.init_data(table, files, run_told);
    table.add(3000);
    data.prep_exit(table, files, run_told);
    EXPECT_FALSE(run_told.has_failed()) << told();
    EXPECT_TRUE(std::filesystem::is_symlink(db));
    EXPECT_EQ(read_file(target).size(), c.saved_size);
    auto in_real = std::filesystem::directory_iterator(dir.file("real"));
    EXPECT_EQ(std::distance(begin(in_real), end(in_real)), 1) << "a temporary file was left";
    EXPECT_EQ(file_exists(db + ".bak"), c.kept);
    if (c.kept) {
      EXPECT_EQ(read_file(db + ".bak"), c.bytes);
    }
  }
}

// Writes that fail from any byte of a save on (a full disk) leave the old
// file whole and no temporary file, and are told; a small save is cut at
// every byte, a large one around the edges of its write chunks.
TEST_F(Database, FailedWriteAtAnyByteLeavesTheOldFileWhole) {
  struct write_case {
    const char* name;
    int records;
    std::vector<long long> budgets;  // bytes written before writes fail; empty: every one
  } cases[] = {
      {"small save", 5, {}},
      {"large save", 3000, {65535, 65536, 65537, 200000, 16 + 86 * 3001 - 1}},
  };
  for (write_case& c : cases) {
    const std::string old = db_bytes(ship, many_records(c.records));
    const long long new_size = static_cast<long long>(old.size()) + 86;
    if (c.budgets.empty())
      for (long long b = 0; b < new_size; ++b) c.budgets.push_back(b);
    for (long long budget : c.budgets) {
      SCOPED_TRACE(std::string(c.name) + ": writes fail after " + std::to_string(budget) + " bytes");
      write_file(db, old);
      run_told.clear();
      data.init_data(table, files, run_told);
      table.add(9999);
      table.sort(table.sort_type);
      pc::test::fail_writes_after(budget);
      data.prep_exit(table, files, run_told);
      pc::test::fail_writes_after(-1);
      ASSERT_TRUE(same_bytes(read_file(db), old));
      ASSERT_TRUE(others().empty());
      ASSERT_TRUE(run_told.has_failed());
      ASSERT_EQ(told(), "talvore: cannot save " + db + ": No space left on device\n");
    }
    // Room for exactly the new file is enough.
    write_file(db, old);
    run_told.clear();
    data.init_data(table, files, run_told);
    table.add(9999);
    pc::test::fail_writes_after(new_size);
    data.prep_exit(table, files, run_told);
    pc::test::fail_writes_after(-1);
    EXPECT_FALSE(run_told.has_failed()) << c.name << ": " << told();
    EXPECT_EQ(read_file(db).size(), static_cast<size_t>(new_size)) << c.name;
  }
}

// A child process loads, sorts and saves the table, and raises `sig` at
// save step `at`; with the screen up, the screen layer's handler ends it.
// Returns the child's wait status (exit status 3: the save failed).
int save_signalled_at(const std::string& db, int at, int sig, bool screen_up = false) {
  pid_t pid = fork();
  if (pid == 0) {
    static int target, signal_number;
    target = at;
    signal_number = sig;
    if (screen_up) {
      if (!freopen("/dev/null", "w", stdout)) _exit(99);
      pc::screen_up();
    }
    run_files files;
    files.data_fl_name = db;
    told_lines run_told;
    sector_table table;
    ::database data;
    data.init_data(table, files, run_told);
    table.sort(table.sort_type);
    data.prep_exit(table, files, run_told, [](int step) {
      if (step == target) raise(signal_number);
    });
    _exit(run_told.has_failed() ? 3 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST_F(Database, KilledSaveLeavesOldOrNewFileNeverAMix) {
  std::vector<sector> records = many_records(2000);  // several write chunks
  std::string old = db_bytes(ship, records);
  std::reverse(records.begin(), records.end());
  std::string fresh = db_bytes(ship, records);
  bool saw_old = false, saw_new = false;
  int step = 0;
  for (;; ++step) {
    ASSERT_LT(step, 100);
    for (auto& f : others()) std::filesystem::remove(dir.file(f));
    write_file(db, old);
    int status = save_signalled_at(db, step, SIGKILL);
    std::string now = read_file(db);
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(now, fresh);
      EXPECT_TRUE(others().empty());
      break;
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ASSERT_TRUE(now == old || now == fresh) << "step " << step << ": " << now.size() << " bytes";
    if (now == old) {
      ASSERT_FALSE(saw_new) << "old file back after the new one at step " << step;
      saw_old = true;
      EXPECT_LE(others().size(), 1u);
    } else {
      saw_new = true;
    }
  }
  EXPECT_TRUE(saw_old);
  EXPECT_TRUE(saw_new);
  EXPECT_GE(step, 6);  // open, three chunks, flush, mode, close, rename
}

TEST_F(Database, TerminatedSaveRemovesItsTemporaryFile) {
  // The screen layer ends the run on SIGTERM after its cleanup: no
  // temporary file may remain, and the old database stays whole.
  std::string old = db_bytes(ship, many_records(2000));
  for (int step : {0, 1, 3}) {
    SCOPED_TRACE(step);
    write_file(db, old);
    int status = save_signalled_at(db, step, SIGTERM, true);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
    EXPECT_TRUE(same_bytes(read_file(db), old));
    EXPECT_TRUE(others().empty());
  }
}

// A read-only database is loaded in both modes and kept byte for byte, and
// the save tells the user; the report mode only reads it. One that may be
// written in a folder that takes no new file (or that keeps it from being
// replaced, being another user's in a sticky folder) is saved over in place,
// as saves always went, and a save there cut short puts the old bytes back.
// As root permission bits are ignored, so the run is made as nobody.
TEST_F(Database, ReadOnlyFileIsKeptAndOneInAReadOnlyFolderSaved) {
  struct kept_case {
    const char* name;
    mode_t file_mode, folder_mode;
    rlim_t file_limit;  // RLIM_INFINITY, or where writes stop
    const char* reason;  // of the failed save, or nullptr when it is saved
  } cases[] = {
      {"read-only file", 0444, 0777, RLIM_INFINITY, "Permission denied"},
      {"read-only folder", 0666, 0555, RLIM_INFINITY, nullptr},
      {"read-only folder, save cut short", 0666, 0555, 400, "File too large"},
      {"another's database in a sticky folder", 0666, 01777, RLIM_INFINITY, nullptr},
  };
  for (const kept_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = db_bytes(ship, sample_records());
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    write_file(db, bytes);
    ASSERT_EQ(chmod(db.c_str(), c.file_mode), 0);
    ASSERT_EQ(chmod(dir.path.c_str(), c.folder_mode), 0);
    int code = testsupport::child_as_nobody(dir.path, [&] {
      data.init_data(table, files, run_told);
      if (data.handle() < 0 || table.sectors != 4) return 1;
      data.close_data(table, files, run_told);
      if (run_told.has_failed()) return 4;
      data.init_data(table, files, run_told);
      table.add(3);
      table.sort_type = 0;
      table.sort(table.sort_type);
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{c.file_limit, c.file_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 6;
      data.prep_exit(table, files, run_told);
      if (!c.reason) return run_told.has_failed() ? 5 : 0;
      if (!run_told.has_failed()) return 2;
      if (told() != "talvore: cannot save " + db + ": " + c.reason + "\n") return 3;
      return 0;
    });
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    EXPECT_EQ(code, 0);
    std::vector<sector> records = sample_records();
    if (!c.reason) {
      records.push_back(make_sector(3, ""));
      std::sort(records.begin(), records.end(),
                [](const sector& a, const sector& b) { return a.sector < b.sector; });
    }
    EXPECT_TRUE(same_bytes(read_file(db), db_bytes(ship, records)));
    EXPECT_TRUE(others().empty());
    ASSERT_EQ(chmod(db.c_str(), 0644), 0);
  }
}

TEST_F(Database, UnopenableNameIsReportedInBothModes) {
  files.data_fl_name = dir.file("no such folder/JOUR.inf");
  data.init_data(table, files, run_told);
  EXPECT_EQ(data.handle(), -1);
  data.prep_exit(table, files, run_told);
  EXPECT_TRUE(run_told.has_failed());
  EXPECT_EQ(told(), "talvore: cannot save " + files.data_fl_name + ": No such file or directory\n");
  run_told.clear();
  data.init_data(table, files, run_told);
  data.close_data(table, files, run_told);
  EXPECT_EQ(told(), "talvore: cannot read " + files.data_fl_name + ": No such file or directory\n");
}

}  // namespace
