// A save cut short at any point, by SIGKILL or by a full file, leaves the old
// database or the new one, byte for byte, and never a mix.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "faults.h"

using namespace testsupport;
using namespace faults;

namespace {

constexpr int big_table = 30000;

struct save_fixture {
  explicit save_fixture(int table = big_table)
      : old_db(database(table)), log(log_of_sectors(table + 1, table + 3)) {}
  scratch_dir dir;
  std::string old_db;
  std::string log;

  // Only the old database and the log, as before any run.
  void reset() {
    for (const auto& e : std::filesystem::directory_iterator(dir.path))
      std::filesystem::remove(e.path());
    write_file(dir.file("fz.inf"), old_db);
    write_file(dir.file("fz.log"), log);
  }
  spawn_options options() const { return in_dir({bin_path("talvore"), "fz.log"}, dir.path); }
  std::string db() const { return read_file(dir.file("fz.inf")); }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

const char* const strace = "/usr/bin/strace";

bool strace_can_trace() {
  return std::system("/usr/bin/strace -qq -o /dev/null true >/dev/null 2>&1") == 0;
}

}  // namespace

// The whole program, not only its save, killed at each call of each system
// call that can change a file, from its start to its exit: the database is
// always the old or the new one, and the next run saves the new one and
// leaves no temporary file behind.
TEST(SaveFaults, ProgramKilledAtEveryFileCallLeavesOldOrNew) {
  if (!file_exists(strace) || !strace_can_trace())
    GTEST_SKIP() << "needs strace, able to trace a child here";
  save_fixture f(2000);  // a save of several write chunks
  f.reset();
  ASSERT_EQ(spawn(f.options()).status, 0);
  const std::string new_db = f.db();
  ASSERT_EQ(new_db.size(), 16 + 86u * 2003) << "the log's sectors were not saved";
  const std::vector<std::string> after_a_run = f.files();

  bool old_kept = false, new_kept = false;
  for (const char* call : {"openat", "write", "pwrite64", "ftruncate", "fsync", "fdatasync", "chmod",
                           "fchmod", "close", "rename", "renameat", "renameat2", "unlink", "unlinkat"}) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(call) + " number " + std::to_string(n));
      ASSERT_LT(n, 2000) << "the run never ended";
      f.reset();
      spawn_options traced = f.options();
      // The leak checker cannot run under a tracer.
      traced.argv.insert(traced.argv.begin(),
                         {strace, "-qq", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0",
                          "-e", "inject=" + std::string(call) + ":signal=KILL:when=" + std::to_string(n)});
      spawn_result r = spawn(traced);
      ASSERT_FALSE(r.hung);
      if (r.status == 0) break;  // fewer than n such calls
      ASSERT_EQ(r.status, 128 + SIGKILL) << r.err;
      std::string db = f.db();
      ASSERT_TRUE(db == f.old_db || db == new_db) << db.size() << " bytes, neither old nor new";
      (db == f.old_db ? old_kept : new_kept) = true;

      spawn_result next = spawn(f.options());
      ASSERT_EQ(next.status, 0) << next.err;
      ASSERT_EQ(f.db(), new_db);
      ASSERT_EQ(f.files(), after_a_run);
    }
  }
  // Kills landed before the new database took the old one's place, and after.
  EXPECT_TRUE(old_kept);
  EXPECT_TRUE(new_kept);
}

// RLIMIT_FSIZE stops every file at `limit` bytes. Whether SIGXFSZ would kill
// the program or not, the write that crosses it fails and is told.
TEST(SaveFaults, StoppedAtAnyByteOfTheSaveKeepsTheOldDatabase) {
  save_fixture f;
  const long long size = 16 + 86LL * (big_table + 3);
  for (bool kills : {true, false}) {
    for (long long limit :
         {0LL, 1LL, 200LL, 4096LL, 16LL + 86 * 1000, size / 2, size - 86, size - 1}) {
      SCOPED_TRACE((kills ? "SIGXFSZ at " : "write fails at ") + std::to_string(limit));
      f.reset();
      spawn_options o = f.options();
      o.file_limit = limit;
      o.limit_kills = kills;
      spawn_result r = spawn(o);
      EXPECT_EQ(f.db(), f.old_db);
      EXPECT_EQ(r.status, 1);
      // Below the copy's size the copy is what stops; the save is never made.
      EXPECT_NE(r.err.find(limit < static_cast<long long>(f.log.size()) ? "talvore: cannot write fzback.log" : "talvore: cannot save fz.inf"),
                std::string::npos)
          << r.err;
      EXPECT_NE(r.err.find("; the database and fzback.log are as they were\n"), std::string::npos) << r.err;
      // A failed save takes its temporary file with it, and the copy it made.
      EXPECT_EQ(f.files(), (std::vector<std::string>{"fz.inf", "fz.log"}));
    }
  }
}
