// The pager tool in a real terminal: paging keys and the double frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "run.h"
#include "tmux.h"

using namespace testsupport;

namespace {

// "║line NNN", padded to the frame's right side.
std::string framed_line(int n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "line %03d", n);
  return "║" + std::string(buf) + std::string(78 - 8, ' ') + "║";
}

// Waits until rows 1 to 23 of the pane hold lines `first` to `first` + 22,
// so a screen caught half drawn is not judged; then checks them.
void expect_page(const tmux_session& t, int first) {
  auto matches = [&] {
    for (int r = 1; r <= 23; ++r)
      if (t.row(r) != framed_line(first + r - 1)) return false;
    return true;
  };
  for (int i = 0; i < 200 && !matches(); ++i) usleep(50 * 1000);
  for (int r = 1; r <= 23; ++r) EXPECT_EQ(t.row(r), framed_line(first + r - 1)) << "row " << r;
}

std::string repeat(const std::string& text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

TEST(TerminalPager, PagesA200LineFileInADoubleFrame) {
  if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  scratch_dir dir;
  std::string content;
  char buf[32];
  for (int i = 0; i < 200; ++i) {
    std::snprintf(buf, sizeof buf, "line %03d\n", i);
    content += buf;
  }
  write_file(dir.file("lines.txt"), content);

  tmux_session t("env LC_ALL=C.UTF-8 " + bin_path("pager") + " lines.txt", dir.path);
  ASSERT_TRUE(t.wait_for("line 022")) << t.capture();
  expect_page(t, 0);
  EXPECT_EQ(t.row(0), "╔" + repeat("═", 14) +
                          " Press PgUp PgDn, ↓, ↑, ←, →, Home, End or Esc " +
                          repeat("═", 17) + "╗");
  EXPECT_EQ(t.row(24), "╚" + repeat("═", 78) + "╝");
  EXPECT_EQ(t.format("#{cursor_flag}"), "0");

  t.send_keys("NPage");
  expect_page(t, 23);

  t.send_keys("End");
  expect_page(t, 177);

  t.send_keys("Home");
  expect_page(t, 0);

  t.send_keys("Escape");
  ASSERT_TRUE(t.wait_exit()) << t.capture();
  EXPECT_EQ(t.exit_status(), 0);
}

}  // namespace
