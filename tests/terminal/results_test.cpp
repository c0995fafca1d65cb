// A normal run in a real 80x25 terminal: the results screen, paging the
// unexplored sectors, the template's colours, and leaving with Esc Esc.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

#include "run.h"
#include "sgr.h"
#include "tmux.h"

using namespace testsupport;

namespace {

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

  auto rows = parse_capture(t.capture(true));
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
    ASSERT_GT(rows.size(), static_cast<size_t>(e.row));
    ASSERT_GT(rows[e.row].size(), static_cast<size_t>(e.col)) << "row " << e.row;
    const shown_cell& got = rows[e.row][e.col];
    EXPECT_EQ(shown_fore(got), terminal_colour(e.fore)) << e.row << "," << e.col;
    if (e.back >= 0) {
      EXPECT_EQ(got.bg, terminal_colour(e.back)) << e.row << "," << e.col;
    } else {
      EXPECT_TRUE(got.bg == -1 || got.bg == 0) << e.row << "," << e.col << ": " << got.bg;
    }
  }

  t.send_keys("Escape");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(t.wait_for("exit status", 0.5)) << "the first Esc only leaves the pager";
  t.send_keys("Escape");
  ASSERT_TRUE(t.wait_for("exit status", 10)) << t.capture();
  EXPECT_EQ(echoed_status(t), 0);
  EXPECT_EQ(t.format("#{alternate_on}"), "0");
  EXPECT_EQ(t.format("#{cursor_flag}"), "1");
  EXPECT_FALSE(file_exists(dir.file(listing_file)));
  std::string db = read_file(dir.file("fix.inf"));
  ASSERT_GE(db.size(), 2u);
  EXPECT_EQ(db[0], 7) << "sectors 1 to 6 and 8 saved";
  EXPECT_EQ(db.size(), 2u + 14u + 7u * 86u);
}

}  // namespace
