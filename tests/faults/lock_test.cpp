// Runs that share a database, or a folder: each keeps what the others
// learnt, waits for the one that has the database, and shows its own list.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "faults.h"
#include "held_lock.h"
#include "program_seam.h"
#include "talvore.h"

using namespace testsupport;
using namespace faults;
namespace fs = std::filesystem;

namespace {

// Starts every command at once: each child waits on a pipe that the parent
// closes when all are forked. The exit statuses, in order.
std::vector<int> run_together(const std::vector<std::vector<std::string>>& commands,
                              const std::string& cwd) {
  int gate[2];
  if (pipe(gate) != 0) return {};
  std::vector<pid_t> pids;
  for (const auto& argv : commands) {
    pid_t pid = fork();
    if (pid == 0) {
      close(gate[1]);
      char c;
      while (read(gate[0], &c, 1) > 0) {
      }
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      if (chdir(cwd.c_str()) != 0) _exit(126);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    pids.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);
  std::vector<int> statuses;
  for (pid_t pid : pids) {
    int raw = 0;
    waitpid(pid, &raw, 0);
    statuses.push_back(WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw));
  }
  return statuses;
}

// The sector numbers a database holds, in file order.
std::vector<int> numbers_in(const std::string& db) {
  std::vector<int> out;
  for (size_t at = 16; at + 86 <= db.size(); at += 86) {
    int16_t n;
    std::memcpy(&n, db.data() + at, 2);
    out.push_back(n);
  }
  return out;
}

// The program's own main in a forked child of the test, in `cwd`, with
// `seam` in place: the whole program, with a setting a separate process
// cannot be given. Standard input is empty, the page dumps are dropped, and
// standard error comes back.
spawn_result talvore_in_child(const std::vector<std::string>& args, const std::string& cwd,
                              const program_seam& seam, int timeout_s = 20) {
  spawn_result r;
  int err_pipe[2];
  if (pipe(err_pipe) != 0) return r;
  pid_t pid = fork();
  if (pid == 0) {
    close(err_pipe[0]);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err_pipe[1], 2);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    set_program_seam(&seam);
    std::vector<std::string> words = {"talvore"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int status = talvore_main(static_cast<int>(words.size()), argv.data());
    std::fflush(nullptr);
    _exit(status);
  }
  close(err_pipe[1]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  char buffer[4096];
  for (;;) {
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now())
                                    .count());
    pollfd p{err_pipe[0], POLLIN, 0};
    if (left <= 0 || poll(&p, 1, left) <= 0) {
      r.hung = true;
      kill(pid, SIGKILL);
      break;
    }
    ssize_t n = read(err_pipe[0], buffer, sizeof buffer);
    if (n <= 0) break;
    r.err.append(buffer, static_cast<size_t>(n));
  }
  close(err_pipe[0]);
  int raw = 0;
  waitpid(pid, &raw, 0);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return r;
}

// A database that another run (pid 4242) has, and a log to read into it.
struct busy_database {
  busy_database() {
    write_file(dir.file("fz.inf"), db);
    write_file(dir.file("fz.log"), log_of_sectors(21, 25));
  }
  scratch_dir dir;
  const std::string db = database(20);
  held_lock other{dir.file("fz.inf"), 4242};
};

}  // namespace

// Three runs at once on one database, many times: every run's sectors are
// saved, and the processed copy holds each log whole, one after another.
TEST(LockFaults, RunsAtOnceOnOneDatabaseLoseNothing) {
  scratch_dir dir;
  const std::string logs[] = {log_of_sectors(1, 300), log_of_sectors(301, 600),
                              log_of_sectors(601, 900)};
  write_file(dir.file("jourA.log"), logs[0]);
  write_file(dir.file("jourB.log"), logs[1]);
  write_file(dir.file("jourC.log"), logs[2]);
  std::vector<int> all;
  for (int n = 1; n <= 900; ++n) all.push_back(n);
  std::vector<std::vector<std::string>> commands;
  for (const char* log : {"jourA.log", "jourB.log", "jourC.log"})
    commands.push_back({bin_path("talvore"), log});
  constexpr int trials = 25;
  for (int trial = 0; trial < trials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    fs::remove(dir.file("jour.inf"));
    fs::remove(dir.file("jourback.log"));
    std::vector<int> statuses = run_together(commands, dir.path);
    ASSERT_EQ(statuses, (std::vector<int>{0, 0, 0}));
    ASSERT_EQ(numbers_in(read_file(dir.file("jour.inf"))), all);
    std::string copy = read_file(dir.file("jourback.log"));
    int order[] = {0, 1, 2};
    bool whole = false;
    do {
      whole = whole || copy == logs[order[0]] + logs[order[1]] + logs[order[2]];
    } while (std::next_permutation(order, order + 3));
    ASSERT_TRUE(whole) << "the copies of the logs are mixed";
    ASSERT_FALSE(file_exists(dir.file("jour.inf.lock")));
  }
}

// A run that finds the database in use says so, with the other run's pid,
// and goes on once it is free; nothing is read or written meanwhile.
TEST(LockFaults, WaitingRunSaysSoAndGoesOnWhenFreed) {
  busy_database b;
  const scratch_dir& dir = b.dir;
  live_process p(in_dir({bin_path("talvore"), "fz.log"}, dir.path));
  ASSERT_TRUE(p.wait_err("another run of TALVORE (pid 4242) is using fz.inf; waiting"))
      << p.err;
  EXPECT_EQ(read_file(dir.file("fz.inf")), b.db);
  EXPECT_FALSE(file_exists(dir.file("fzback.log"))) << "the log was read while it waited";
  b.other.release();
  p.close_input();
  EXPECT_EQ(p.wait(), 0) << p.err;
  EXPECT_EQ(read_file(dir.file("fz.inf")).size(), 16 + 86u * 25);
  EXPECT_FALSE(file_exists(dir.file("fz.inf.lock")));
}

// Without a terminal the wait has an end: the run then fails, changing
// nothing. The whole program runs in a child of the test, where the seam
// shortens the wait from its 30 seconds.
TEST(LockFaults, WithoutATerminalTheWaitEndsInAFailure) {
  busy_database b;
  const scratch_dir& dir = b.dir;
  program_seam seam{};
  seam.lock_wait_seconds = 2;
  spawn_result r = talvore_in_child({"fz.log"}, dir.path, seam);
  ASSERT_FALSE(r.hung);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "talvore: another run of TALVORE (pid 4242) is using fz.inf; waiting for it (at most "
            "2 seconds)\n"
            "talvore: another run (pid 4242) is still using fz.inf after 2 seconds; nothing was "
            "changed\n");
  EXPECT_EQ(read_file(dir.file("fz.inf")), b.db);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"fz.inf", "fz.inf.lock", "fz.log"}))
      << "a file was made, or the other run's lock file was taken";
}

// Something that is not a regular file under the lock's name is never
// written, followed or removed: the run refuses and changes nothing.
TEST(LockFaults, LinkPipeOrFolderUnderTheLockNameIsLeftAlone) {
  enum class planted { link, fifo, folder };
  struct lock_case {
    const char* name;
    planted what;
  } cases[] = {{"link to a file elsewhere", planted::link},
               {"FIFO", planted::fifo},
               {"folder", planted::folder}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir, elsewhere;
    const std::string db = database(20);
    write_file(dir.file("fz.inf"), db);
    write_file(dir.file("fz.log"), log_of_sectors(21, 25));
    const std::string precious = "a file the lock must not replace\n";
    write_file(elsewhere.file("precious.txt"), precious);
    std::string lock = dir.file("fz.inf.lock");
    switch (c.what) {
      case planted::link: fs::create_symlink(elsewhere.file("precious.txt"), lock); break;
      case planted::fifo: ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0); break;
      case planted::folder: fs::create_directory(lock); break;
    }
    spawn_options o = in_dir({bin_path("talvore"), "fz.log"}, dir.path);
    o.timeout = 20;
    spawn_result r = spawn(o);
    ASSERT_FALSE(r.hung) << "the run hung";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "talvore: cannot lock fz.inf: something that is not a regular file (a link, "
                     "a pipe or a folder) has the name fz.inf.lock; it was left alone\n");
    EXPECT_EQ(read_file(elsewhere.file("precious.txt")), precious);
    EXPECT_EQ(read_file(dir.file("fz.inf")), db);
    EXPECT_FALSE(file_exists(dir.file("fzback.log")));
    EXPECT_TRUE(fs::exists(fs::symlink_status(lock))) << "it was not left alone";
  }
}

// What stands under the listing's name: only a regular file an ended run
// left is removed; a link, a pipe or a folder is refused and left alone,
// and nothing is written through it.
TEST(ListingFaults, OnlyAStaleRegularFileMakesWay) {
  enum class planted { stale_file, link, fifo, folder };
  struct listing_case {
    const char* name;
    planted what;
  } cases[] = {{"stale file", planted::stale_file},
               {"link to a file elsewhere", planted::link},
               {"FIFO", planted::fifo},
               {"folder", planted::folder}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir, elsewhere;
    write_file(dir.file("fz.inf"), database(20));
    write_file(dir.file("fz.log"), log_of_sectors(21, 25));
    const std::string precious = "a file the listing must not replace\n";
    write_file(elsewhere.file("precious.txt"), precious);
    std::string listing = dir.file(listing_file);
    switch (c.what) {
      case planted::stale_file: write_file(listing, std::string(5000, 'x')); break;
      case planted::link: fs::create_symlink(elsewhere.file("precious.txt"), listing); break;
      case planted::fifo: ASSERT_EQ(mkfifo(listing.c_str(), 0600), 0); break;
      case planted::folder: fs::create_directory(listing); break;
    }
    spawn_options o = in_dir({bin_path("talvore"), "fz.log"}, dir.path);
    o.timeout = 20;
    spawn_result r = spawn(o);
    ASSERT_FALSE(r.hung) << "the run hung";
    EXPECT_EQ(read_file(elsewhere.file("precious.txt")), precious);
    EXPECT_EQ(read_file(dir.file("fz.inf")).size(), 16 + 86u * 25) << "the save did not happen";
    if (c.what == planted::stale_file) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_FALSE(fs::exists(fs::symlink_status(listing)));
      EXPECT_NE(last_dump(r.out).find("  26   27   28"), std::string::npos) << last_dump(r.out);
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("talvore: cannot create the temporary listing file in the current "
                         "directory: something that is not a regular file"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::exists(fs::symlink_status(listing))) << "it was not left alone";
  }
}

// Two runs in one folder, with different databases: the second shows its
// own list while the first still shows its one, and neither leaves a file.
TEST(ListingFaults, TwoRunsInOneFolderEachShowTheirOwnList) {
  scratch_dir dir;
  write_file(dir.file("aaaa.inf"), database(500, 1));    // unexplored from 501
  write_file(dir.file("bbbb.inf"), database(50, 101));   // unexplored from 1
  write_file(dir.file("aaaa.log"), "");
  write_file(dir.file("bbbb.log"), "");
  live_process first(in_dir({bin_path("talvore"), "aaaa.log"}, dir.path));
  ASSERT_TRUE(first.wait_dumps(1)) << first.err;
  ASSERT_TRUE(file_exists(dir.file(listing_file)));

  spawn_result second = spawn(in_dir({bin_path("talvore"), "bbbb.log"}, dir.path));
  EXPECT_EQ(second.status, 0) << second.err;
  std::vector<std::string> dumps = page_dumps(second.out);
  ASSERT_FALSE(dumps.empty());
  EXPECT_NE(dump_row(dumps[0], 8).find("   1    2    3"), std::string::npos) << dumps[0];

  EXPECT_NE(dump_row(page_dumps(first.out)[0], 8).find(" 501  502  503"), std::string::npos)
      << page_dumps(first.out)[0];
  first.close_input();
  EXPECT_EQ(first.wait(), 0) << first.err;
  for (const auto& e : fs::directory_iterator(dir.path)) {
    std::string name = e.path().filename().string();
    EXPECT_EQ(name.find("TMP"), std::string::npos) << name << " left behind";
  }
}
