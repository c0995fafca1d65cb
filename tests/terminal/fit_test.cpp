// The results screen on the terminals users start with: 80 x 24, where only
// the key hints go, and locales without UTF-8, where the frames are drawn in
// the terminal's alternate set and nothing but ASCII is written.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run.h"
#include "sgr.h"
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

std::string right_trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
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

// The pane as its user sees it: alternate-set letters as the lines they
// draw, one string per row, trailing blanks removed.
std::vector<std::string> seen_rows(const std::string& capture_with_escapes) {
  static const std::map<std::string, std::string> drawn = {
      {"l", "┌"}, {"k", "┐"}, {"m", "└"}, {"j", "┘"}, {"t", "├"}, {"u", "┤"}, {"v", "┴"},
      {"w", "┬"}, {"n", "┼"}, {"q", "─"}, {"x", "│"}, {"0", "█"}, {"a", "▒"}};
  std::vector<std::string> out;
  for (const auto& row : parse_capture(capture_with_escapes)) {
    std::string line;
    for (const shown_cell& c : row) {
      auto it = drawn.find(c.glyph);
      if (!c.alternate) line += c.glyph;
      else line += it == drawn.end() ? "<alternate " + c.glyph + ">" : it->second;
    }
    out.push_back(right_trimmed(line));
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

std::string replaced(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
    s.replace(at, from.size(), to);
  return s;
}

// Without UTF-8 every written byte is ASCII, and the screen is the UTF-8
// one with its lines from the alternate set and its other glyphs as ASCII.
// A UTF-8 locale that is named but not installed still gets UTF-8.
TEST(TerminalFit, WithoutUtf8TheScreenIsAsciiAndTheAlternateSet) {
  if (!tmux_available()) GTEST_SKIP() << "tmux cannot be run here";
  results_run utf8(80, 25);
  ASSERT_TRUE(utf8.drawn()) << utf8.t.capture();
  std::vector<std::string> want_utf8 = seen_rows(utf8.t.capture(true));
  std::vector<std::string> want_narrow;
  for (std::string row : want_utf8)
    want_narrow.push_back(replaced(replaced(replaced(row, "·", "."), "↑", "^"), "↓", "v"));
  ASSERT_NE(want_narrow, want_utf8) << "the screen has glyphs beyond lines";

  struct locale_case {
    const char* env;
    bool narrow;
  } cases[] = {{"LC_ALL=C", true},
               {"-u LC_ALL LANG=en_US.ISO-8859-1", true},
               {"LC_ALL=xx_YY.UTF-8", false}};
  for (const locale_case& c : cases) {
    SCOPED_TRACE(c.env);
    scratch_dir dir;
    write_file(dir.file("fix.log"), read_file(source_path("tests/results/fixture.log")));
    // The program waits for the recording to start.
    tmux_session t(under_shell("while [ ! -e go ]; do sleep 0.02; done; env " +
                               std::string(c.env) + " " + bin_path("talvore") + " fix.log"),
                   dir.path);
    t.record_output(dir.file("written"));
    write_file(dir.file("go"), "");
    ASSERT_TRUE(t.wait_for("   7    9   10") && t.wait_for(last_data)) << t.capture();
    std::vector<std::string> got = seen_rows(t.capture(true));
    EXPECT_EQ(got, c.narrow ? want_narrow : want_utf8);

    ASSERT_TRUE(leave_results(t, dir)) << t.capture();
    EXPECT_EQ(echoed_status(t), 0);
    ASSERT_TRUE(wait_until([&] { return read_file(dir.file("written")).find("exit status") !=
                                        std::string::npos; }));
    std::string written = read_file(dir.file("written"));
    size_t high = 0;
    for (unsigned char b : written) high += b >= 0x80;
    if (c.narrow) {
      EXPECT_EQ(high, 0u) << "bytes beyond ASCII were written";
    } else {
      EXPECT_GT(high, 0u);
    }
  }
  ASSERT_TRUE(utf8.leave()) << utf8.t.capture();
}

// The pager's double frame as single lines.
TEST(TerminalFit, WithoutUtf8DoubleLinesAreSingle) {
  if (!tmux_available()) GTEST_SKIP() << "tmux cannot be run here";
  scratch_dir dir;
  write_file(dir.file("lines.txt"), "one\ntwo\n");
  tmux_session t("env LC_ALL=C " + bin_path("pager") + " lines.txt", dir.path);
  ASSERT_TRUE(t.wait_for("two")) << t.capture();
  std::vector<std::string> rows = seen_rows(t.capture(true));
  ASSERT_EQ(rows.size(), 25u);
  std::string across;
  for (int i = 0; i < 78; ++i) across += "─";
  EXPECT_EQ(rows[0].substr(0, 3 * 15), "┌" + across.substr(0, 3 * 14));
  EXPECT_NE(rows[0].find(" Press PgUp PgDn, v, ^, <, >, Home, End or Esc "), std::string::npos)
      << rows[0];
  EXPECT_EQ(rows[1], "│one" + std::string(75, ' ') + "│");
  EXPECT_EQ(rows[24], "└" + across + "┘");
  t.send_keys("Escape");
  ASSERT_TRUE(t.wait_exit()) << t.capture();
  EXPECT_EQ(t.exit_status(), 0);
}

}  // namespace
