// The processed copy and the database agree: what cannot be the copy keeps
// the log from being read, and a run that ends before its save, however it
// ends, leaves the copy as it found it, or has the next run put it back.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/run_options.h"
#include "faults.h"
#include "host.h"

using namespace testsupport;
using namespace faults;
namespace fs = std::filesystem;

namespace {

const std::string earlier = "an earlier run's lines\r\n";

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// A pipe at the copy's name once took the first 64 KiB and then held the
// run (and its lock) for good, ignoring SIGTERM; a smaller log's lines went
// into it with status 0. Nothing that is not a regular file, nor a file
// with a second name, is the copy: the log is not read, nothing is made.
TEST(CopyFaults, WhatCannotBeTheCopyIsLeftAlone) {
  struct refused_case {
    const char* name;
    bool with_database;
    const char* why;
  } cases[] = {
      {"a pipe with no reader", true, "it is a pipe, a device or a socket, not a file"},
      {"a pipe with no reader, first run", false, "it is a pipe, a device or a socket, not a file"},
      {"a link to a pipe", true, "it is a pipe, a device or a socket, not a file"},
      {"a link to a full device", true, "it is a pipe, a device or a socket, not a file"},
      {"a folder", false, "it is a folder, not a file"},
      {"a second name of another file", true, "it has a second name (a hard link), so it is another file too"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    const std::string db = database(5);
    if (c.with_database) write_file(dir.file("fz.inf"), db);
    // More than a pipe holds.
    write_file(dir.file("fz.log"), log_of_sectors(6, 3000));
    const std::string name = c.name;
    const std::string copy = dir.file("fzback.log");
    if (name.rfind("a pipe", 0) == 0) {
      ASSERT_EQ(mkfifo(copy.c_str(), 0600), 0);
    }
    if (name == "a link to a pipe") {
      ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
      fs::create_symlink("pipe", copy);
    }
    if (name == "a link to a full device") fs::create_symlink("/dev/full", copy);
    if (name == "a folder") fs::create_directory(copy);
    if (name == "a second name of another file") {
      write_file(dir.file("notes.txt"), "the player's notes\n");
      fs::create_hard_link(dir.file("notes.txt"), copy);
    }
    const std::vector<std::string> before = names_in(dir.path);

    spawn_options o = in_dir({bin_path("talvore"), "fz.log"}, dir.path);
    o.timeout = 20;
    spawn_result r = spawn(o);
    ASSERT_FALSE(r.hung) << "the run waited on the copy";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "talvore: cannot open fzback.log: " + std::string(c.why) +
                         "; the log was not read, and nothing was changed\n");
    EXPECT_EQ(names_in(dir.path), before) << "a file was made or removed";
    if (c.with_database) {
      EXPECT_EQ(read_file(dir.file("fz.inf")), db);
    }
    if (name == "a second name of another file") {
      EXPECT_EQ(read_file(copy), "the player's notes\n");
    }
    if (name.find("pipe") != std::string::npos) {
      EXPECT_TRUE(fs::is_fifo(dir.file(name == "a link to a pipe" ? "pipe" : "fzback.log")));
    }
  }
}

// A symbolic link at the copy's or the report's name is the player's
// choice, followed as the database's is: the copy goes on at its target
// (the null device keeps none), the report replaces its target, and each
// link stays. A link to what is not a regular file is no report.
TEST(CopyFaults, LinksAreFollowedToRegularFilesOnly) {
  struct link_case {
    const char* name;
    const char* copy_target;    // nullptr: no link at the copy's name
    const char* report_target;  // nullptr: no link at the report's name
    int report_status;
  } cases[] = {
      {"copy linked to a file", "kept/copy.log", nullptr, 0},
      {"copy linked to the null device", "/dev/null", nullptr, 0},
      {"report linked to a file", nullptr, "kept/report.txt", 0},
      {"report linked to a pipe", nullptr, "kept/pipe", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    fs::create_directory(dir.file("kept"));
    write_file(dir.file("fz.log"), log_of_sectors(1, 20));
    if (c.copy_target) {
      if (c.copy_target[0] != '/') write_file(dir.file(c.copy_target), earlier);
      fs::create_symlink(c.copy_target[0] == '/' ? c.copy_target : dir.file(c.copy_target), dir.file("fzback.log"));
    }
    if (c.report_target) {
      std::string target = dir.file(c.report_target);
      if (std::strstr(c.report_target, "pipe")) {
        ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
      }
      else write_file(target, "an old report\n");
      fs::create_symlink(target, dir.file("fz.rep"));
    }
    spawn_result r = spawn(in_dir({bin_path("talvore"), "fz.log"}, dir.path));
    ASSERT_FALSE(r.hung);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir.file("fz.inf")).size(), 16 + 86u * 20);
    if (c.copy_target) {
      EXPECT_TRUE(fs::is_symlink(dir.file("fzback.log")));
      if (c.copy_target[0] != '/') {
        EXPECT_EQ(read_file(dir.file(c.copy_target)), earlier + log_of_sectors(1, 20));
      }
    }
    if (c.report_target) {
      spawn_options o = in_dir({bin_path("talvore"), "fz.log", "/M"}, dir.path);
      o.timeout = 20;
      r = spawn(o);
      ASSERT_FALSE(r.hung) << "the report waited on a pipe";
      EXPECT_EQ(r.status, c.report_status) << r.err;
      EXPECT_TRUE(fs::is_symlink(dir.file("fz.rep")));
      std::string target = dir.file(c.report_target);
      if (c.report_status == 0) {
        EXPECT_EQ(read_file(target).substr(0, 15), "Sector  : 1 in ");
      } else {
        EXPECT_TRUE(fs::is_fifo(target)) << "the pipe was replaced by a file";
        EXPECT_EQ(r.err, "talvore: cannot write fz.rep: it is not a regular file (a pipe or a device); it was left alone\n");
      }
    }
  }
}

// A save that fails (a pipe at the database's name here; a read-only
// database and a full disk in their own tests) once left the log in the
// copy, so the next run added it again: the copy is cut back with it.
TEST(CopyFaults, FailedSaveCutsTheCopyBack) {
  scratch_dir dir;
  ASSERT_EQ(mkfifo(dir.file("fz.inf").c_str(), 0600), 0);
  write_file(dir.file("fzback.log"), earlier);
  write_file(dir.file("fz.log"), log_of_sectors(1, 20));
  spawn_result r = spawn(in_dir({bin_path("talvore"), "fz.log"}, dir.path));
  ASSERT_FALSE(r.hung);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("talvore: cannot save fz.inf: it is a pipe or a device, not a file; the database and "
                       "fzback.log are as they were\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(read_file(dir.file("fzback.log")), earlier);
  EXPECT_TRUE(fs::is_fifo(dir.file("fz.inf")));
}

// A run killed (SIGKILL) at any step of its save: where its database did
// not land, its part of the copy once stayed while the database had none of
// its sectors. The next run cuts the copy back by the note the killed run
// left beside its lock, says so, and reads the log into both once.
TEST(CopyFaults, RunKilledBeforeItsSaveIsUndoneByTheNext) {
  static int kill_at;
  run_options options;
  options.after_save_step = [](int step) {
    if (step == kill_at) kill(getpid(), SIGKILL);
  };
  const std::string log = log_of_sectors(21, 40);
  bool cut_seen = false, kept_seen = false;
  int status = 128 + SIGKILL;
  for (kill_at = 0; status != 0; ++kill_at) {
    SCOPED_TRACE("killed after save step " + std::to_string(kill_at));
    ASSERT_LT(kill_at, 40);
    scratch_dir dir;
    write_file(dir.file("fz.inf"), database(20));
    write_file(dir.file("fzback.log"), earlier);
    write_file(dir.file("fz.log"), log);
    spawn_result killed = talvore_in_child({"fz.log"}, dir.path, options);
    ASSERT_FALSE(killed.hung);
    status = killed.status;
    if (status == 0) break;
    ASSERT_EQ(status, 128 + SIGKILL);
    bool saved = read_file(dir.file("fz.inf")).size() == 16 + 86u * 40;

    spawn_result next = spawn(in_dir({bin_path("talvore"), "fz.log"}, dir.path));
    EXPECT_EQ(next.status, 0) << next.err;
    bool cut = next.err.find(" ended before its save, so fzback.log was cut back to the " +
                             std::to_string(earlier.size()) + " bytes it had before that run\n") !=
               std::string::npos;
    EXPECT_EQ(cut, !saved) << next.err;
    (cut ? cut_seen : kept_seen) = true;
    EXPECT_EQ(read_file(dir.file("fzback.log")), earlier + log + (saved ? log : ""))
        << "the copy does not agree with the database";
    EXPECT_EQ(read_file(dir.file("fz.inf")).size(), 16 + 86u * 40);
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"fz.inf", "fz.log", "fzback.log"}));
  }
  EXPECT_TRUE(cut_seen);
  EXPECT_TRUE(kept_seen);
}

// Ctrl-C, SIGTERM or a hang-up before the save of a first run: the folder
// is as it was, the copy this run made gone with its database.
TEST(CopyFaults, SignalBeforeAFirstSaveLeavesTheFolderAsItWas) {
  static int signal_to_send;
  run_options options;
  options.after_log_mapped = [] { kill(getpid(), signal_to_send); };
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    signal_to_send = sig;
    scratch_dir dir;
    write_file(dir.file("fz.log"), log_of_sectors(1, 2000));
    spawn_result r = talvore_in_child({"fz.log"}, dir.path, options);
    ASSERT_FALSE(r.hung);
    EXPECT_EQ(r.status, 128 + sig);
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"fz.log"});
  }
}

namespace {

// A host whose writes to the copy put their bytes in and then never return,
// as on a file system that hangs; the first one raises SIGTERM.
bool is_copy(int fd) {
  char link[64], target[PATH_MAX] = {};
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  return n > 0 && std::string(target, static_cast<size_t>(n)).ends_with("/fzback.log");
}

ssize_t hanging_write(int fd, const void* bytes, size_t count) {
  ssize_t n = write(fd, bytes, count);
  if (!is_copy(fd)) return n;
  kill(getpid(), SIGTERM);
  for (;;) pause();
}

const pc::detail::host hanging_host = {pc::detail::real_host().tick_count, pc::detail::real_host().alloc,
                                       hanging_write};

}  // namespace

// A signal once waited without end for a copy's write that did not return.
// Now it waits a few seconds, says so, and ends; the lock's side file keeps
// the note, and the next run cuts the copy back.
TEST(CopyFaults, AWriteThatNeverEndsIsLeftToTheNextRun) {
  scratch_dir dir;
  const std::string db = database(20);
  const std::string log = log_of_sectors(21, 40);
  write_file(dir.file("fz.inf"), db);
  write_file(dir.file("fzback.log"), earlier);
  write_file(dir.file("fz.log"), log);
  pc::detail::set_host(&hanging_host);
  spawn_result r = talvore_in_child({"fz.log"}, dir.path, run_options{}, 30);
  pc::detail::set_host(nullptr);
  ASSERT_FALSE(r.hung) << "the signal waited for the write without end";
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_EQ(r.err, "talvore: a write to fzback.log did not end; the next run cuts it back to where this run began\n");
  EXPECT_EQ(read_file(dir.file("fz.inf")), db);
  EXPECT_GT(read_file(dir.file("fzback.log")).size(), earlier.size()) << "the write never landed";
  EXPECT_TRUE(file_exists(dir.file("fz.inf.lock"))) << "the note went with the side file";

  spawn_result next = spawn(in_dir({bin_path("talvore"), "fz.log"}, dir.path));
  EXPECT_EQ(next.status, 0);
  EXPECT_NE(next.err.find("was cut back to the " + std::to_string(earlier.size()) + " bytes"), std::string::npos)
      << next.err;
  EXPECT_EQ(read_file(dir.file("fzback.log")), earlier + log);
  EXPECT_EQ(read_file(dir.file("fz.inf")).size(), 16 + 86u * 40);
}

// A run killed (SIGKILL) at each call that can change a file, then a query,
// a follow or nothing before the next normal run: a query once removed the
// lock file with the killed run's note in it, so the next run never cut
// the copy back, and the copy held that run's part twice. The note is the
// next run's, whoever comes in between.
TEST(CopyFaults, AKilledRunsNoteOutlastsWhateverComesBetween) {
  const char* const strace = "/usr/bin/strace";
  if (!file_exists(strace) || std::system("/usr/bin/strace -qq -o /dev/null true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs strace, able to trace a child here";
  const std::string log = log_of_sectors(21, 40);
  const size_t whole = 16 + 86u * 40;
  struct between {
    const char* what;
    void (*run)(const std::string& dir);
  };
  const between rows[] = {
      {"nothing", [](const std::string&) {}},
      {"a query",
       [](const std::string& dir) {
         EXPECT_EQ(spawn(in_dir({bin_path("talvore"), "--sector", "1", "fz.log"}, dir)).status, 0);
       }},
      {"a follow",
       [](const std::string& dir) {
         write_file(dir + "/fz.txt", "");
         spawn_options o = in_dir({bin_path("talvore"), "--follow", "fz.txt"}, dir);
         o.close_stdin = true;
         live_process p(o);
         EXPECT_TRUE(wait_until([&] { return file_exists(dir + "/fz.inf.follow"); }));
         ::kill(p.pid, SIGINT);
         EXPECT_EQ(p.wait(60), 0) << p.err;
         fs::remove(dir + "/fz.txt");
       }},
  };
  bool cut_seen = false, kept_seen = false;
  for (const between& b : rows) {
    for (const char* call : {"openat", "write", "writev", "pwrite64", "ftruncate", "fsync", "fdatasync", "fchmod",
                             "close", "rename", "unlink"}) {
      for (int n = 1;; ++n) {
        SCOPED_TRACE(std::string(b.what) + " after a run killed at " + call + " number " + std::to_string(n));
        ASSERT_LT(n, 500) << "the run never ended";
        scratch_dir dir;
        write_file(dir.file("fz.inf"), database(20));
        write_file(dir.file("fzback.log"), earlier);
        write_file(dir.file("fz.log"), log);
        spawn_options traced = in_dir({strace, "-f", "-qq", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0", "-e",
                                       "inject=" + std::string(call) + ":signal=KILL:when=" + std::to_string(n),
                                       bin_path("talvore"), "fz.log"},
                                      dir.path);
        spawn_result killed = spawn(traced);
        ASSERT_FALSE(killed.hung);
        if (killed.status == 0) break;  // fewer than n such calls
        ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err;
        bool saved = read_file(dir.file("fz.inf")).size() == whole;
        bool appended = read_file(dir.file("fzback.log")).size() > earlier.size();
        b.run(dir.path);

        spawn_result next = spawn(in_dir({bin_path("talvore"), "fz.log"}, dir.path));
        EXPECT_EQ(next.status, 0) << next.err;
        EXPECT_EQ(read_file(dir.file("fzback.log")), earlier + log + (saved ? log : ""))
            << "the copy does not agree with the database";
        EXPECT_EQ(read_file(dir.file("fz.inf")).size(), whole);
        EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"fz.inf", "fz.log", "fzback.log"}));
        (appended && !saved ? cut_seen : kept_seen) = true;
      }
    }
  }
  EXPECT_TRUE(cut_seen) << "no run was killed between its copy and its save";
  EXPECT_TRUE(kept_seen);
}
