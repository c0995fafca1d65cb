// A signal or Ctrl-C while the pager or the results screen waits for a key:
// the terminal comes back as it was, the database already holds what the
// run learnt, and the exit status is 128 + the signal.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "run.h"
#include "tmux.h"

using namespace testsupport;

namespace {

enum class screen { pager, results };

struct signal_case {
  const char* name;
  screen at;
  int signal;  // sent with kill(); 0: Ctrl-C typed
  int expected_exit;
};

void PrintTo(const signal_case& c, std::ostream* os) { *os << c.name; }

class SignalFaults : public ::testing::TestWithParam<signal_case> {};

TEST_P(SignalFaults, TerminalRestoredAndLearningKept) {
  if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  const signal_case& c = GetParam();
  // Sectors 101 to 150 known: the unexplored list starts "   1    2".
  run_folder f;
  const scratch_dir& dir = f.dir;

  tmux_session t(under_shell(bin_path("talvore") + " fz.log"), dir.path);
  ASSERT_TRUE(t.wait_for("   1    2    3")) << "no results screen:\n" << t.capture();
  ASSERT_TRUE(file_exists(dir.file(listing_file))) << "the pager is not showing its list";
  if (c.at == screen::results) {
    t.send_keys("Escape");
    // The listing goes once the pager has returned; then the screen waits.
    ASSERT_TRUE(wait_until([&] { return !file_exists(dir.file(listing_file)); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_EQ(echoed_status(t), -1) << "the program ended before the signal";
  ASSERT_EQ(t.format("#{alternate_on}"), "1") << "the screen is not up";
  if (c.at == screen::pager) {
    ASSERT_EQ(t.format("#{cursor_flag}"), "0") << "the pager hides the cursor";
  }

  if (c.signal) {
    int pid = program_pid(t);
    ASSERT_GT(pid, 0);
    kill(pid, c.signal);
  } else {
    t.send_keys("C-c");
  }

  ASSERT_TRUE(t.wait_for("exit status")) << "no exit after the signal:\n" << t.capture();
  EXPECT_EQ(echoed_status(t), c.expected_exit);
  EXPECT_TRUE(modes_kept(t)) << "terminal modes not restored";
  EXPECT_TRUE(wait_format(t, "#{alternate_on}", "0"));
  EXPECT_TRUE(wait_format(t, "#{cursor_flag}", "1"));
  EXPECT_EQ(read_file(dir.file("fz.inf")).size(), run_folder::saved_size) << "the run's sectors were lost";
  EXPECT_FALSE(file_exists(dir.file(listing_file))) << "the listing was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Screens, SignalFaults,
    ::testing::Values(signal_case{"PagerSigint", screen::pager, SIGINT, 130},
                      signal_case{"PagerSigterm", screen::pager, SIGTERM, 143},
                      signal_case{"PagerSighup", screen::pager, SIGHUP, 129},
                      signal_case{"PagerCtrlC", screen::pager, 0, 130},
                      signal_case{"ResultsSigint", screen::results, SIGINT, 130},
                      signal_case{"ResultsSigterm", screen::results, SIGTERM, 143},
                      signal_case{"ResultsSighup", screen::results, SIGHUP, 129},
                      signal_case{"ResultsCtrlC", screen::results, 0, 130}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
