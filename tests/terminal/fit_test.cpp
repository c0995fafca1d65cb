// The results screen on the terminal users start with: 80 x 24, where only
// the key hints go.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "run.h"
#include "tmux.h"

using namespace testsupport;

namespace {

// The row of the pane where the results screen's last data line stands.
constexpr const char* last_data = "Fuel     -1          1         -1";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Esc leaves the list (its file goes), the second Esc the screen.
bool leave_results(tmux_session& t, const scratch_dir& dir) {
  t.send_keys("Escape");
  if (!wait_until([&] { return !file_exists(dir.file(listing_file)); })) return false;
  t.send_keys("Escape");
  return t.wait_for("exit status");
}

// The results screen of the fixture log, once drawn, in a fresh folder.
struct results_run {
  scratch_dir dir;
  tmux_session t;
  // `prefix` goes before the program on the shell's command line.
  results_run(int cols, int rows, const std::string& prefix = "")
      : t((write_file(dir.file("fix.log"), read_file(source_path("tests/results/fixture.log"))),
           under_shell(prefix + bin_path("talvore") + " fix.log")),
          dir.path, cols, rows) {}
  bool drawn() { return t.wait_for("   7    9   10") && t.wait_for(last_data); }
  // Esc leaves the list (its file goes), the second Esc the screen.
  bool leave() { return leave_results(t, dir); }
};

TEST(TerminalFit, At80x24OnlyTheKeyHintsGo) {
  if (!tmux_available()) GTEST_SKIP() << "tmux cannot be run here";
  results_run full(80, 25);
  ASSERT_TRUE(full.drawn()) << full.t.capture();
  ASSERT_TRUE(full.t.wait_for("Esc quits")) << full.t.capture();
  std::vector<std::string> want = lines_of(full.t.capture());
  ASSERT_EQ(want.size(), 25u);
  EXPECT_NE(want[24].find("Unexplored list: PgUp PgDn"), std::string::npos) << want[24];

  results_run usual(80, 24);
  ASSERT_TRUE(usual.drawn()) << usual.t.capture();
  std::vector<std::string> got = lines_of(usual.t.capture());
  ASSERT_EQ(got.size(), 24u);
  for (int r = 0; r < 24; ++r) EXPECT_EQ(got[r], want[r]) << "row " << r;

  for (results_run* run : {&full, &usual}) {
    ASSERT_TRUE(run->leave()) << run->t.capture();
    EXPECT_EQ(echoed_status(run->t), 0);
    EXPECT_EQ(run->t.capture().find("talvore: the terminal was"), std::string::npos)
        << run->t.capture();
  }
}

}  // namespace
