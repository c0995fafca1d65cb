// Small terminals, resizes while the screen is up, and keys from the
// terminal whatever standard input is: the program neither crashes nor hangs.
// A run that waits for another one's database can be given up with Esc.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "held_lock.h"
#include "run.h"
#include "tmux.h"

using namespace testsupport;

namespace {

bool wait_file(const std::string& path) {
  return wait_until([&] { return file_exists(path); });
}

}  // namespace

TEST(TerminalFaults, SmallTerminalAndResizesWhileTheScreenIsUp) {
  if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  run_folder f;
  tmux_session t(under_shell(bin_path("talvore") + " fz.log"), f.dir.path, 40, 10);
  // The pager is up once its listing exists.
  ASSERT_TRUE(wait_file(f.dir.file(listing_file))) << t.capture();
  ASSERT_TRUE(t.wait_for("   1    2")) << "nothing of the pager window shows at 40x10:\n"
                                       << t.capture();

  for (auto [cols, rows] : {std::pair{80, 25}, std::pair{20, 5}, std::pair{120, 40},
                            std::pair{1, 1}, std::pair{80, 25}}) {
    t.resize(cols, rows);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_EQ(echoed_status(t), -1) << "ended after a resize to " << cols << "x" << rows;
  }
  // Back at full size, the whole screen is drawn again, row 8 included.
  EXPECT_TRUE(
      t.wait_for("   1    2    3    4    5    6    7    8    9   10   11   12   13   14   15"))
      << t.capture();
  t.send_keys("NPage");
  EXPECT_TRUE(t.wait_for("  61   62")) << "the pager stopped answering after the resizes:\n"
                                       << t.capture();

  t.send_keys("Escape");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  t.resize(40, 10);
  t.send_keys("Escape");
  ASSERT_TRUE(t.wait_for("exit status")) << t.capture();
  EXPECT_EQ(echoed_status(t), 0);
  EXPECT_TRUE(modes_kept(t));
  EXPECT_TRUE(wait_format(t, "#{alternate_on}", "0"));
  EXPECT_TRUE(wait_format(t, "#{cursor_flag}", "1"));
  EXPECT_EQ(read_file(f.dir.file("fz.inf")).size(), run_folder::saved_size);
}

// In a terminal the keys come from the terminal itself, whatever standard
// input is: closed, or the pipe the log comes through.
TEST(InputFaults, InATerminalKeysComeFromTheTerminal) {
  if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  for (bool piped : {false, true}) {
    SCOPED_TRACE(piped ? "log on standard input" : "standard input closed");
    scratch_dir dir;
    std::string command;
    if (piped) {
      std::filesystem::create_symlink("/dev/stdin", dir.file("fz.log"));
      write_file(dir.file("part1"), log_of_sectors(1, 3));
      command = "cat part1 | " + bin_path("talvore") + " fz.log";
    } else {
      write_file(dir.file("fz.log"), log_of_sectors(1, 3));
      command = bin_path("talvore") + " fz.log 0<&-";
    }
    tmux_session t(under_shell(command), dir.path);
    ASSERT_TRUE(wait_file(dir.file(listing_file))) << t.capture();
    ASSERT_TRUE(t.wait_for("   4    5    6")) << t.capture();
    t.send_keys("Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    t.send_keys("Escape");
    ASSERT_TRUE(t.wait_for("exit status")) << "the terminal's keys did not arrive:\n"
                                           << t.capture();
    EXPECT_EQ(echoed_status(t), 0);
    EXPECT_TRUE(modes_kept(t));
    EXPECT_EQ(read_file(dir.file("fz.inf")).size(), 16 + 86u * 3);
  }
}

namespace {

// On a terminal the wait shows on the screen, and on standard error once the
// terminal is back; Esc or Ctrl-C gives up. Whether the other run has the
// lock file (its pid is shown) or only the database file itself.
TEST(LockFaults, EscOrCtrlCGivesUpTheWait) {
  if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  struct wait_case {
    const char* key;
    bool lock_file;  // else the database itself is locked
    const char* who;
  } cases[] = {{"Escape", true, "another run of TALVORE (pid 4242)"},
               {"C-c", true, "another run of TALVORE (pid 4242)"},
               {"Escape", false, "another run of TALVORE"}};
  for (const wait_case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + (c.lock_file ? ", lock file" : ", database itself"));
    scratch_dir dir;
    const std::string db = database(20);
    write_file(dir.file("fz.inf"), db);
    write_file(dir.file("fz.log"), log_of_sectors(21, 25));
    std::optional<held_lock> other;
    int other_fd = -1;
    if (c.lock_file) {
      other.emplace(dir.file("fz.inf"), 4242);
    } else {
      other_fd = ::open(dir.file("fz.inf").c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_EQ(::flock(other_fd, LOCK_EX), 0);
    }
    tmux_session t(under_shell(bin_path("talvore") + " fz.log"), dir.path);
    ASSERT_TRUE(t.wait_for(std::string(c.who) + " is using fz.inf; waiting.")) << t.capture();
    ASSERT_TRUE(t.wait_for("Esc or Ctrl-C gives up.")) << t.capture();
    t.send_keys(c.key);
    ASSERT_TRUE(t.wait_for("exit status")) << t.capture();
    EXPECT_EQ(echoed_status(t), 1);
    EXPECT_TRUE(modes_kept(t));
    EXPECT_TRUE(t.wait_for("talvore: " + std::string(c.who) + " was using fz.inf; this run"))
        << t.capture();
    std::string pid = c.lock_file ? " (pid 4242)" : "";
    EXPECT_TRUE(t.wait_for("talvore: gave up waiting for another run" + pid + " using fz.inf"))
        << t.capture();
    EXPECT_EQ(read_file(dir.file("fz.inf")), db);
    EXPECT_FALSE(file_exists(dir.file("fzback.log")));
    if (!c.lock_file) {
      EXPECT_FALSE(file_exists(dir.file("fz.inf.lock"))) << "the waiting run left its lock file";
      ::close(other_fd);
    }
  }
}

}  // namespace
