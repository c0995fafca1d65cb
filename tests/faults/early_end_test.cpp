// A run ended early without a terminal keeps what it learnt: the database
// is saved once the log is read, before the results screen waits.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "faults.h"
#include "core/run_options.h"

using namespace testsupport;
using namespace faults;

namespace {

// Without a terminal: a hang-up while the page dumps wait for keys, or a
// reader that goes away, loses nothing the run learnt. A closed standard
// output ends the dumps, not the run.
TEST(SignalFaults, PageDumpModeKeepsWhatTheRunLearnt) {
  struct dump_case {
    const char* name;
    bool hang_up;  // else: standard output read by `head -3`
    int expected_exit;
  } cases[] = {{"SIGHUP on the pager", true, 129}, {"standard output closed", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run_folder f;
    const scratch_dir& dir = f.dir;
    int status = -1;
    if (c.hang_up) {
      spawn_options o = in_dir({bin_path("talvore"), "fz.log"}, dir.path);
      live_process p(o);
      ASSERT_TRUE(p.wait_dumps(1));
      kill(p.pid, SIGHUP);
      status = p.wait();
    } else {
      spawn_result r = spawn(in_dir({"/bin/bash", "-c",
                                     bin_path("talvore") +
                                         " fz.log </dev/null | head -3; exit ${PIPESTATUS[0]}"},
                                    dir.path));
      ASSERT_FALSE(r.hung);
      status = r.status;
      EXPECT_EQ(without_summary(r.err), "");
    }
    EXPECT_EQ(status, c.expected_exit);
    EXPECT_EQ(read_file(dir.file("fz.inf")).size(), run_folder::saved_size) << "the run's sectors were lost";
    EXPECT_FALSE(file_exists(dir.file(listing_file))) << "the listing was left behind";
  }
}

}  // namespace

// A signal while the log is read leaves the processed copy as it was, as it
// leaves the database: the next run adds the log once, not twice.
TEST(EarlyEnd, SignalWhileTheLogIsReadLeavesTheCopyAsItWas) {
  scratch_dir dir;
  const std::string db = database(20);
  const std::string earlier = "an earlier run's lines\r\n";
  write_file(dir.file("fz.inf"), db);
  write_file(dir.file("fzback.log"), earlier);
  ASSERT_EQ(mkfifo(dir.file("fz.log").c_str(), 0600), 0);
  live_process p(in_dir({bin_path("talvore"), "fz.log"}, dir.path));
  // Opening the pipe's writing end succeeds once the program has its reading end.
  int writer = -1;
  ASSERT_TRUE(wait_until([&] {
    writer = open(dir.file("fz.log").c_str(), O_WRONLY | O_NONBLOCK);
    return writer >= 0;
  }, 30)) << "the log was never opened";
  fcntl(writer, F_SETFL, 0);
  // More than the copy gathers before it writes, so part of it is on disk.
  const std::string log = log_of_sectors(21, 12000);
  ASSERT_EQ(write(writer, log.data(), log.size()), static_cast<ssize_t>(log.size()));
  ASSERT_TRUE(wait_until([&] { return read_file(dir.file("fzback.log")).size() > earlier.size(); }, 30))
      << "nothing of the log reached the copy";
  kill(p.pid, SIGTERM);
  EXPECT_EQ(p.wait(), 128 + SIGTERM);
  close(writer);
  EXPECT_EQ(read_file(dir.file("fzback.log")), earlier);
  EXPECT_EQ(read_file(dir.file("fz.inf")), db);
}

// A signal while the database is saved ends the run once the save is done:
// the database and the processed copy both keep the run, whichever step of
// the save the signal came at. (Cut in between, the database held the run
// and the copy had been cut back to before it.)
TEST(EarlyEnd, SignalDuringTheSaveKeepsTheRunInDatabaseAndCopy) {
  static int signal_at;
  run_options options;
  options.after_save_step = [](int step) {
    if (step == signal_at) kill(getpid(), SIGTERM);
  };
  auto run = [&](std::string& db, std::string& copy) {
    scratch_dir dir;
    write_file(dir.file("fz.inf"), database(20));
    write_file(dir.file("fzback.log"), "an earlier run's lines\r\n");
    write_file(dir.file("fz.log"), log_of_sectors(21, 40));
    spawn_result r = talvore_in_child({"fz.log"}, dir.path, options);
    EXPECT_FALSE(r.hung);
    db = read_file(dir.file("fz.inf"));
    copy = read_file(dir.file("fzback.log"));
    return r.status;
  };
  std::string want_db, want_copy;
  signal_at = -1;
  ASSERT_EQ(run(want_db, want_copy), 0);
  ASSERT_EQ(want_db.size(), 16 + 86u * 40);
  int status = 128 + SIGTERM;
  for (signal_at = 0; status != 0; ++signal_at) {
    SCOPED_TRACE("signal at save step " + std::to_string(signal_at));
    ASSERT_LT(signal_at, 40);
    std::string db, copy;
    status = run(db, copy);
    if (status != 0) {
      EXPECT_EQ(status, 128 + SIGTERM);
    }
    EXPECT_EQ(db, want_db) << "the run's sectors were not saved";
    EXPECT_EQ(copy, want_copy) << "the copy does not hold the run's lines";
  }
  EXPECT_GT(signal_at, 3) << "the save had fewer steps than it takes";
}

// A log cut short while its mapping is read (another program truncating
// it) faults the reader; the run ends as on a signal, with a line that says
// what happened, and changes nothing.
TEST(EarlyEnd, LogCutShortWhileReadChangesNothing) {
  static std::string log_path;
  scratch_dir dir;
  log_path = dir.file("fz.log");
  run_options options;
  options.after_log_mapped = [] {
    if (truncate(log_path.c_str(), 0) != 0) std::perror("truncate");
  };
  const std::string db = database(20);
  const std::string earlier = "an earlier run's lines\r\n";
  write_file(dir.file("fz.inf"), db);
  write_file(dir.file("fzback.log"), earlier);
  write_file(log_path, log_of_sectors(21, 2000));
  spawn_result r = talvore_in_child({"fz.log"}, dir.path, options);
  ASSERT_FALSE(r.hung);
  EXPECT_EQ(r.status, 128 + SIGBUS);
  EXPECT_EQ(r.err, "talvore: fz.log was cut short while it was read; the database and fzback.log are as they were\n");
  EXPECT_EQ(read_file(dir.file("fz.inf")), db);
  EXPECT_EQ(read_file(dir.file("fzback.log")), earlier);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"fz.inf", "fz.log", "fzback.log"})) << "a file was left behind";
}
