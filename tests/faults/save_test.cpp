// A save cut short at any point, by SIGKILL or by a full file, leaves the old
// database or the new one, byte for byte, and never a mix.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "faults.h"

using namespace testsupport;
using namespace faults;

namespace {

constexpr int big_table = 30000;

struct save_fixture {
  scratch_dir dir;
  std::string old_db = database(big_table);
  std::string log = log_of_sectors(big_table + 1, big_table + 3);

  // Only the old database and the log, as before any run.
  void reset() {
    for (const auto& e : std::filesystem::directory_iterator(dir.path))
      std::filesystem::remove(e.path());
    write_file(dir.file("fz.inf"), old_db);
    write_file(dir.file("fz.log"), log);
  }
  spawn_options options() const { return in_dir({bin_path("talvore"), "fz.log"}, dir.path); }
  std::string db() const { return read_file(dir.file("fz.inf")); }
};

// Leaves every key wait with Esc; returns how long the end of the run (from
// the last Esc to the exit) took, or kills it after `kill_after`.
double run_to_end(live_process& p, int waits, std::chrono::duration<double> kill_after) {
  for (int k = 1; k < waits; ++k) {
    if (!p.wait_dumps(k)) return -1;
    p.send("\x1b");
  }
  if (waits > 0 && !p.wait_dumps(waits)) return -1;
  auto start = std::chrono::steady_clock::now();
  p.send("\x1b");
  p.close_input();
  if (kill_after.count() >= 0) {
    std::this_thread::sleep_for(kill_after);
    kill(p.pid, SIGKILL);
  }
  p.wait();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TEST(SaveFaults, KilledAnywhereInTheSaveLeavesOldOrNew) {
  save_fixture f;
  f.reset();
  spawn_result reference = spawn(f.options());
  ASSERT_EQ(reference.status, 0) << reference.err;
  const std::string new_db = f.db();
  ASSERT_EQ(new_db.size(), 16 + 86u * (big_table + 3)) << "the log's sectors were not saved";
  const int waits = dump_count(reference.out);

  // How long the last steps take, the save among them.
  double span = 1e9;
  for (int i = 0; i < 3; ++i) {
    f.reset();
    live_process p(f.options());
    span = std::min(span, run_to_end(p, waits, std::chrono::duration<double>(-1)));
    ASSERT_EQ(p.wait(), 0);
  }
  ASSERT_GT(span, 0);

  int killed = 0, old_kept = 0, new_kept = 0;
  constexpr int runs = 40;
  for (int i = 0; i < runs; ++i) {
    f.reset();
    live_process p(f.options());
    run_to_end(p, waits, std::chrono::duration<double>(span * i / runs));
    if (p.wait() == 128 + SIGKILL) ++killed;
    std::string db = f.db();
    ASSERT_TRUE(db == f.old_db || db == new_db)
        << "run " << i << ": " << db.size() << " bytes, neither old nor new";
    (db == f.old_db ? old_kept : new_kept)++;
  }
  EXPECT_GE(killed, runs / 2) << "too few runs were killed before their end";
  std::cout << "killed " << killed << " of " << runs << ": old kept " << old_kept << ", new "
            << new_kept << "\n";

  // Whatever a kill left behind, the next run saves normally.
  spawn_result after = spawn(f.options());
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(f.db(), new_db);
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
      EXPECT_NE(r.err.find("talvore: cannot save fz.inf"), std::string::npos) << r.err;
      // A failed save takes its temporary file with it.
      for (const auto& e : std::filesystem::directory_iterator(f.dir.path)) {
        std::string name = e.path().filename().string();
        EXPECT_TRUE(name == "fz.inf" || name == "fz.log" || name == "fzback.log")
            << name << " left behind";
      }
    }
  }
}
