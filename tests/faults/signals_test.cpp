// A signal or Ctrl-C while the pager or the results screen waits for a key:
// the terminal comes back as it was, the database already holds what the
// run learnt, and the exit status is 128 + the signal.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <thread>

#include "faults.h"
#include "tmux.h"

using namespace testsupport;
using namespace faults;

namespace {

const std::string temp_name = "TMP\xff!";

bool wait_until(const std::function<bool()>& done, double seconds = 10) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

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
  scratch_dir dir;
  // Sectors 101 to 150 known: the unexplored list starts "   1    2".
  const std::string db = database(50, 101);
  write_file(dir.file("fz.inf"), db);
  write_file(dir.file("fz.log"), log_of_sectors(200, 210));

  tmux_session t(under_reporting_shell(bin_path("talvore") + " fz.log"), dir.path);
  ASSERT_TRUE(t.wait_for("   1    2    3")) << "no results screen:\n" << t.capture();
  ASSERT_TRUE(file_exists(dir.file(temp_name))) << "the pager is not showing its list";
  if (c.at == screen::results) {
    t.send_keys("Escape");
    // The listing goes once the pager has returned; then the screen waits.
    ASSERT_TRUE(wait_until([&] { return !file_exists(dir.file(temp_name)); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_EQ(reported_status(t), -1) << "the program ended before the signal";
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
  EXPECT_EQ(reported_status(t), c.expected_exit);
  EXPECT_TRUE(modes_kept(t)) << "terminal modes not restored";
  EXPECT_TRUE(wait_format(t, "#{alternate_on}", "0"));
  EXPECT_TRUE(wait_format(t, "#{cursor_flag}", "1"));
  EXPECT_EQ(read_file(dir.file("fz.inf")).size(), 16 + 86u * 61) << "the run's sectors were lost";
  EXPECT_FALSE(file_exists(dir.file(temp_name))) << "the listing was left behind";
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
    scratch_dir dir;
    write_file(dir.file("fz.inf"), database(50, 101));
    write_file(dir.file("fz.log"), log_of_sectors(200, 210));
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
      EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(status, c.expected_exit);
    EXPECT_EQ(read_file(dir.file("fz.inf")).size(), 16 + 86u * 61) << "the run's sectors were lost";
    EXPECT_FALSE(file_exists(dir.file(temp_name))) << "the listing was left behind";
  }
}

}  // namespace
