// Runs that share a database, or a folder: each keeps what the others
// learnt, waits for the one that has the database, and shows its own list.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "faults.h"
#include "held_lock.h"
#include "core/run_options.h"
#include "cli/talvore.h"

using namespace testsupport;
using namespace faults;
namespace fs = std::filesystem;

namespace {

// Starts every command at once: each child waits on a pipe that the parent
// closes when all are forked. The exit statuses, in order. Where `as_nobody`
// says so for a command, it runs as nobody (when we are root).
std::vector<int> run_together(const std::vector<std::vector<std::string>>& commands,
                              const std::string& cwd, const std::vector<bool>& as_nobody = {}) {
  int gate[2];
  if (pipe(gate) != 0) return {};
  std::vector<pid_t> pids;
  for (size_t i = 0; i < commands.size(); ++i) {
    const auto& argv = commands[i];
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
      if (i < as_nobody.size() && as_nobody[i] && !become_nobody()) _exit(124);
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

// The copy of the logs holds each log whole, one after another, in any order.
bool logs_whole(const std::string& copy, std::vector<std::string> logs) {
  std::sort(logs.begin(), logs.end());
  do {
    std::string joined;
    for (const std::string& log : logs) joined += log;
    if (copy == joined) return true;
  } while (std::next_permutation(logs.begin(), logs.end()));
  return false;
}

// A folder that takes no new file from nobody (mode 0555, nobody's), inside
// one nobody can reach; the files put there are nobody's and writable.
struct closed_folder {
  closed_folder() {
    fs::permissions(outer.path, fs::perms::all, fs::perm_options::replace);
    path = outer.file("work");
    fs::create_directory(path);
    give_to_nobody(path);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace);
  }
  std::string file(const std::string& name) const { return path + "/" + name; }
  void put(const std::string& name, const std::string& bytes) const {
    write_file(file(name), bytes);
    give_to_nobody(file(name));
    fs::permissions(file(name),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                        fs::perms::others_read,
                    fs::perm_options::replace);
  }
  scratch_dir outer;
  std::string path;
};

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
    ASSERT_TRUE(logs_whole(read_file(dir.file("jourback.log")), {logs[0], logs[1], logs[2]}))
        << "the copies of the logs are mixed";
    ASSERT_FALSE(file_exists(dir.file("jour.inf.lock")));
  }
}

// In a folder that takes no new file the lock file cannot be made, so the
// runs lock the database itself, which is saved over in place. Many times:
// two runs as a user, and a run as root (which makes the lock file and
// replaces the database by a rename) beside one as a user; each run's
// sectors are saved and each log is copied whole.
TEST(LockFaults, RunsAtOnceWhereNoLockFileCanBeMade) {
  if (!running_as_root()) GTEST_SKIP() << "needs root: the runs are made as nobody, in a folder nobody may not write";
  struct together_case {
    const char* name;
    std::vector<bool> as_nobody;
  } cases[] = {{"two runs as nobody", {true, true}}, {"a run as root and one as nobody", {false, true}}};
  program_copy program;
  closed_folder work;
  const std::string logs[] = {log_of_sectors(1, 300), log_of_sectors(301, 600)};
  work.put("jourA.log", logs[0]);
  work.put("jourB.log", logs[1]);
  std::vector<int> all;
  for (int n = 1; n <= 600; ++n) all.push_back(n);
  // From the folder above, where the listing file can be made.
  const std::vector<std::vector<std::string>> commands = {{program.program, "work/jourA.log"},
                                                          {program.program, "work/jourB.log"}};
  for (const together_case& c : cases) {
    SCOPED_TRACE(c.name);
    constexpr int trials = 10;
    for (int trial = 0; trial < trials; ++trial) {
      SCOPED_TRACE("trial " + std::to_string(trial));
      work.put("jour.inf", database(0));
      work.put("jourback.log", "");
      ASSERT_EQ(run_together(commands, work.outer.path, c.as_nobody), (std::vector<int>{0, 0}));
      ASSERT_EQ(numbers_in(read_file(work.file("jour.inf"))), all);
      ASSERT_TRUE(logs_whole(read_file(work.file("jourback.log")), {logs[0], logs[1]}))
          << "the copies of the logs are mixed";
      ASSERT_FALSE(file_exists(work.file("jour.inf.lock")));
      struct stat st{};
      ASSERT_EQ(stat(work.file("jour.inf").c_str(), &st), 0);
      ASSERT_EQ(st.st_uid, nobody) << "the database changed hands";
    }
  }
}

namespace {

// A run stopped at the start of its save until the test lets it go on.
int stop_ready[2] = {-1, -1}, stop_go[2] = {-1, -1};
void stop_at_save(int step) {
  if (step != 0) return;
  char c = 1;
  if (write(stop_ready[1], &c, 1) != 1 || read(stop_go[0], &c, 1) != 1) _exit(125);
}

}  // namespace

// A database the run made itself is locked from then on: a run as root makes
// it (and the lock file) in a folder nobody may not write, and a run as
// nobody, which can lock only the database, waits for the first one's save.
TEST(LockFaults, ADatabaseMadeByTheRunIsLockedToo) {
  if (!running_as_root()) GTEST_SKIP() << "needs root: the runs are made as nobody, in a folder nobody may not write";
  program_copy program;
  closed_folder work;
  work.put("jourA.log", log_of_sectors(1, 300));
  work.put("jourB.log", log_of_sectors(301, 600));
  work.put("jourback.log", "");
  ASSERT_EQ(pipe(stop_ready), 0);
  ASSERT_EQ(pipe(stop_go), 0);
  run_options options;
  options.after_save_step = stop_at_save;
  spawn_result first;
  // A database that nobody (the user here) may write, as a user's own is;
  // the lock file as a usual umask leaves it, which nobody may not write.
  mode_t mask = umask(0);
  std::thread first_run([&] { first = talvore_in_child({"work/jourA.log"}, work.outer.path, options); });
  char c = 0;
  ASSERT_EQ(read(stop_ready[0], &c, 1), 1) << "the first run never saved";
  umask(mask);
  ASSERT_EQ(chmod(work.file("jour.inf.lock").c_str(), 0644), 0);
  spawn_options o = in_dir({program.program, "work/jourB.log"}, work.outer.path);
  o.as_nobody = true;
  live_process second(o);
  EXPECT_TRUE(second.wait_err("talvore: another run of TALVORE is using work/jour.inf; waiting", 10))
      << second.err;
  c = 1;
  EXPECT_EQ(write(stop_go[1], &c, 1), 1);
  first_run.join();
  EXPECT_EQ(first.status, 0) << first.err;
  second.close_input();
  EXPECT_EQ(second.wait(), 0) << second.err;
  std::vector<int> all;
  for (int n = 1; n <= 600; ++n) all.push_back(n);
  EXPECT_EQ(numbers_in(read_file(work.file("jour.inf"))), all);
  for (int* fds : {stop_ready, stop_go}) {
    close(fds[0]);
    close(fds[1]);
  }
}

// Where no lock file can be made, the lock on the database itself is what a
// run and a query wait for: a run for any other, a query only for a run. The
// waiting message then has no pid.
TEST(LockFaults, WhereNoLockFileCanBeMadeTheDatabaseItselfIsWaitedFor) {
  if (!running_as_root()) GTEST_SKIP() << "needs root: the runs are made as nobody, in a folder nobody may not write";
  struct wait_case {
    const char* name;
    int held;  // how the database is locked meanwhile
    std::vector<std::string> args;
    bool waits;
  } cases[] = {
      {"a run beside a run", LOCK_EX, {"work/fz.log"}, true},
      {"a run beside a query", LOCK_SH, {"work/fz.log"}, true},
      {"a query beside a run", LOCK_EX, {"--frontier", "work/fz.inf"}, true},
      {"a query beside a query", LOCK_SH, {"--frontier", "work/fz.inf"}, false},
  };
  program_copy program;
  for (const wait_case& c : cases) {
    SCOPED_TRACE(c.name);
    closed_folder work;
    const std::string db = database(20);
    work.put("fz.inf", db);
    work.put("fz.log", log_of_sectors(21, 25));
    work.put("fzback.log", "");
    int other = open(work.file("fz.inf").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, c.held), 0);
    std::vector<std::string> argv{program.program};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    spawn_options o = in_dir(argv, work.outer.path);
    o.as_nobody = true;
    live_process p(o);
    if (c.waits) {
      ASSERT_TRUE(p.wait_err("talvore: another run of TALVORE is using work/fz.inf; waiting")) << p.err;
      EXPECT_EQ(read_file(work.file("fz.inf")), db);
      EXPECT_EQ(read_file(work.file("fzback.log")), "") << "the log was read while it waited";
    }
    close(other);
    p.close_input();
    EXPECT_EQ(p.wait(), 0) << p.err;
    if (!c.waits) {
      EXPECT_EQ(p.err, "");
    }
    if (c.args.size() == 1) {
      EXPECT_EQ(read_file(work.file("fz.inf")).size(), 16 + 86u * 25);
    } else {
      EXPECT_NE(p.out, "");
    }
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
// nothing, whether the other run has the lock file or the database alone.
// The whole program runs in a child of the test, where the options shorten
// the wait from its 30 seconds.
TEST(LockFaults, WithoutATerminalTheWaitEndsInAFailure) {
  struct wait_case {
    const char* name;
    bool lock_file;  // the other run has the lock file; else only the database itself
    const char* err;
    std::vector<std::string> names;  // the folder's files afterwards
  } cases[] = {
      {"lock file", true,
       "talvore: another run of TALVORE (pid 4242) is using fz.inf; waiting for it (at most 2 seconds)\n"
       "talvore: another run (pid 4242) is still using fz.inf after 2 seconds; nothing was changed\n",
       {"fz.inf", "fz.inf.lock", "fz.log"}},
      {"database itself", false,
       "talvore: another run of TALVORE is using fz.inf; waiting for it (at most 2 seconds)\n"
       "talvore: another run is still using fz.inf after 2 seconds; nothing was changed\n",
       {"fz.inf", "fz.log"}},
  };
  for (const wait_case& c : cases) {
    SCOPED_TRACE(c.name);
    busy_database b;
    const scratch_dir& dir = b.dir;
    int other = -1;
    if (!c.lock_file) {
      b.other.release();
      other = open(dir.file("fz.inf").c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_EQ(flock(other, LOCK_EX), 0);
    }
    run_options options;
    options.lock_wait_seconds = 2;
    spawn_result r = talvore_in_child({"fz.log"}, dir.path, options);
    if (other >= 0) close(other);
    ASSERT_FALSE(r.hung);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(read_file(dir.file("fz.inf")), b.db);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names) << "a file was made or left, or the other run's lock file was taken";
  }
}

namespace {

// What a test plants under a name the program makes: a leftover regular
// file, a link to `elsewhere`, a second name for it, a FIFO or a folder.
enum class planted { stale_file, link, hard_link, fifo, folder };

void plant(planted what, const std::string& at, const std::string& elsewhere) {
  switch (what) {
    case planted::stale_file: write_file(at, std::string(5000, 'x')); break;
    case planted::link: fs::create_symlink(elsewhere, at); break;
    case planted::hard_link: fs::create_hard_link(elsewhere, at); break;
    case planted::fifo: ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); break;
    case planted::folder: fs::create_directory(at); break;
  }
}

}  // namespace

// Something that is not a regular file under the lock's name is never
// written, followed or removed: the run refuses and changes nothing.
TEST(LockFaults, LinkPipeOrFolderUnderTheLockNameIsLeftAlone) {
  struct lock_case {
    const char* name;
    planted what;
  } cases[] = {{"link to a file elsewhere", planted::link},
               {"second name of a file elsewhere", planted::hard_link},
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
    ASSERT_NO_FATAL_FAILURE(plant(c.what, lock, elsewhere.file("precious.txt")));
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

// A pipe or a device under the database's name would hang the run: it is
// refused, for a normal run and a report alike, and nothing is written.
TEST(LockFaults, PipeUnderTheDatabaseNameIsRefusedWithoutAHang) {
  for (std::vector<std::string> args : {std::vector<std::string>{"fz.log"}, {"fz.log", "/M"}}) {
    SCOPED_TRACE(args.size() > 1 ? "report" : "normal run");
    scratch_dir dir;
    write_file(dir.file("fz.log"), log_of_sectors(21, 25));
    ASSERT_EQ(mkfifo(dir.file("fz.inf").c_str(), 0600), 0);
    args.insert(args.begin(), bin_path("talvore"));
    spawn_options o = in_dir(args, dir.path);
    o.timeout = 20;
    spawn_result r = spawn(o);
    ASSERT_FALSE(r.hung) << "the run hung";
    EXPECT_EQ(r.status, 1);
    const char* verb = args.size() > 2 ? "read" : "save";
    EXPECT_NE(r.err.find(std::string("talvore: cannot ") + verb + " fz.inf: it is a pipe or a device, not a file"),
              std::string::npos) << r.err;
    EXPECT_FALSE(file_exists(dir.file("fz.rep")));
  }
}

// What stands under the listing's name: only a regular file an ended run
// left is removed; a link, a pipe or a folder is refused and left alone,
// and nothing is written through it.
TEST(ListingFaults, OnlyAStaleRegularFileMakesWay) {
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
    ASSERT_NO_FATAL_FAILURE(plant(c.what, listing, elsewhere.file("precious.txt")));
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
