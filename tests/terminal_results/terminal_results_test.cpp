// A normal run in a real 80x25 terminal: the results screen, paging the
// unexplored sectors, the template's colours, and leaving with Esc Esc.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

#include "run.h"
#include "tmux.h"

using namespace testsupport;

namespace {

// Colour of one cell in ANSI numbering: 0 to 15, or 256-colour indexes;
// -1 for the terminal's default.
struct cell_colour {
  int fore = -1;
  int back = -1;
};

// Applies one SGR sequence's parameters to the running colour.
void apply_sgr(const std::string& params, cell_colour& c, bool& bold) {
  std::vector<int> p;
  std::istringstream in(params);
  for (std::string part; std::getline(in, part, ';');) p.push_back(part.empty() ? 0 : std::atoi(part.c_str()));
  if (p.empty()) p.push_back(0);
  for (size_t i = 0; i < p.size(); ++i) {
    int v = p[i];
    if (v == 0) { c = {}; bold = false; }
    else if (v == 1) bold = true;
    else if (v == 22) bold = false;
    else if (v >= 30 && v <= 37) c.fore = v - 30;
    else if (v == 39) c.fore = -1;
    else if (v >= 40 && v <= 47) c.back = v - 40;
    else if (v == 49) c.back = -1;
    else if (v >= 90 && v <= 97) c.fore = v - 90 + 8;
    else if (v >= 100 && v <= 107) c.back = v - 100 + 8;
    else if ((v == 38 || v == 48) && i + 2 < p.size() && p[i + 1] == 5) {
      (v == 38 ? c.fore : c.back) = p[i + 2];
      i += 2;
    }
  }
}

// The colours of the 80 cells of a row of `capture -e`.
std::vector<cell_colour> row_colours(const std::string& escaped, int row) {
  std::istringstream in(escaped);
  std::string line;
  for (int r = 0; r <= row && std::getline(in, line); ++r) {
  }
  std::vector<cell_colour> cells;
  cell_colour now;
  bool bold = false;
  for (size_t i = 0; i < line.size();) {
    if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
      size_t end = line.find_first_of("ABCDEFGHJKSTfmnsu", i + 2);
      if (end == std::string::npos) break;
      if (line[end] == 'm') apply_sgr(line.substr(i + 2, end - i - 2), now, bold);
      i = end + 1;
      continue;
    }
    unsigned char ch = static_cast<unsigned char>(line[i]);
    if ((ch & 0xC0) != 0x80) {
      cell_colour shown = now;
      if (bold && shown.fore >= 0 && shown.fore < 8) shown.fore += 8;
      cells.push_back(shown);
    }
    ++i;
  }
  cells.resize(80, cell_colour{});
  return cells;
}

// PC colour number to ANSI number: the PC puts blue at 1, ANSI red.
int ansi(int pc) {
  static const int map[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return map[pc & 7] + (pc & 8);
}

// Needs the terminal presenter, the log reader, the pager and the database.
TEST(ResultsTerminal, NormalRunPagesColoursAndRestores) {
  if (!tmux_available()) GTEST_SKIP() << "tmux cannot be run here";
  scratch_dir dir;
  write_file(dir.file("fix.log"), read_file(source_path("tests/results/fixture.log")));
  tmux_session t(under_shell(bin_path("talvore") + " fix.log"), dir.path, 80, 25);

  ASSERT_TRUE(t.wait_for("Sectors not yet explored")) << t.capture();
  ASSERT_TRUE(t.wait_for("   7    9   10")) << t.capture();
  EXPECT_EQ(t.row(1).substr(0, 23), " Sectors with ports: 1 ");
  EXPECT_NE(t.row(3).find("   1   4"), std::string::npos) << t.row(3);
  EXPECT_EQ(t.row(8).substr(0, 20).find("   7    9   10"), 4u) << t.row(8);

  // The unexplored list is 7, then 9 to 1000: 67 lines, the last of three.
  t.send_keys("NPage");
  ASSERT_TRUE(t.wait_for("  68   69")) << t.capture();
  EXPECT_NE(t.row(8).find("  68   69   70"), std::string::npos) << t.row(8);
  t.send_keys("End");
  ASSERT_TRUE(t.wait_for(" 998  999 1000")) << t.capture();
  EXPECT_NE(t.row(8).find(" 953  954"), std::string::npos) << t.row(8);
  EXPECT_NE(t.row(11).find(" 998  999 1000"), std::string::npos) << t.row(11);

  // The best pair: neighbour 4 over first port 2.
  EXPECT_NE(t.row(13).find("Sector    4"), std::string::npos) << t.row(13);
  EXPECT_NE(t.row(15).find("Equip    60"), std::string::npos) << t.row(15);
  EXPECT_NE(t.row(19).find("Sector    2"), std::string::npos) << t.row(19);
  EXPECT_NE(t.row(21).find("Equip   -40"), std::string::npos) << t.row(21);

  std::string escaped = t.capture(true);
  struct expect_colour {
    int row, col, fore, back;
  };
  // fore / back as PC colours; back -1: black or the terminal's default.
  for (expect_colour e : {expect_colour{0, 2, 0, 3},     // title bar
                          expect_colour{1, 1, 3, -1},    // label
                          expect_colour{1, 21, 14, -1},  // class-0 list
                          expect_colour{2, 1, 9, -1},    // frame
                          expect_colour{13, 10, 11, -1}, // neighbour's value
                          expect_colour{21, 10, 10, -1}, // first port's value
                          expect_colour{24, 2, 0, 7}}) { // key help
    cell_colour got = row_colours(escaped, e.row)[static_cast<size_t>(e.col)];
    EXPECT_EQ(got.fore, ansi(e.fore)) << e.row << "," << e.col;
    if (e.back >= 0) {
      EXPECT_EQ(got.back, ansi(e.back)) << e.row << "," << e.col;
    } else {
      EXPECT_TRUE(got.back == -1 || got.back == 0) << e.row << "," << e.col << ": " << got.back;
    }
  }

  t.send_keys("Escape");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(t.wait_for("status=", 0.5)) << "the first Esc only leaves the pager";
  t.send_keys("Escape");
  ASSERT_TRUE(t.wait_for("status=", 10)) << t.capture();
  EXPECT_EQ(echoed_status(t), 0);
  EXPECT_EQ(t.format("#{alternate_on}"), "0");
  EXPECT_EQ(t.format("#{cursor_flag}"), "1");
  EXPECT_FALSE(file_exists(dir.file("TMP\xff!")));
  std::string db = read_file(dir.file("fix.inf"));
  ASSERT_GE(db.size(), 2u);
  EXPECT_EQ(db[0], 7) << "sectors 1 to 6 and 8 saved";
  EXPECT_EQ(db.size(), 2u + 14u + 7u * 86u);
}

}  // namespace
