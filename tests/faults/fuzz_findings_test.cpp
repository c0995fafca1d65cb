// Faults the fuzz targets found, kept as plain tests (their inputs also stay
// in fuzz/corpus/, which .ci/fuzz replays).
#include <gtest/gtest.h>

#include <string>

#include "mox.h"
#include "pc.h"
#include "run.h"
#include "test_double.h"

using namespace testsupport;

// A frame one column or one row across has no inside; blanking that inside
// once blanked the screen beyond the frame.
TEST(FuzzFindings, PagerFrameWithoutInsideTouchesNothingOutside) {
  struct frame {
    int16_t top, left, bottom, right;
  } frames[] = {{9, 0, 24, 0}, {0, 5, 0, 60}, {0, 0, 0, 0}, {24, 79, 24, 79}, {3, 4, 4, 5}};
  scratch_dir dir;
  write_file(dir.file("page.txt"), "A\nBCD\tE\n");
  for (const frame& f : frames) {
    SCOPED_TRACE(std::to_string(f.top) + "," + std::to_string(f.left) + " - " +
                 std::to_string(f.bottom) + "," + std::to_string(f.right));
    pc::test::install();
    pc::test::set_tick_source([] {
      static uint32_t ticks = 0;
      return ++ticks;
    });
    uint8_t* page = pc::video_memory(pc::visible_segment());
    for (int i = 0; i < pc::page_bytes; i += 2) page[i] = 'Z';
    EXPECT_EQ(mox_browse(f.top, f.left, f.bottom, f.right, 7, 0, -2, dir.file("page.txt").c_str()),
              0);
    for (int row = 0; row < pc::screen_rows; ++row)
      for (int col = 0; col < pc::screen_cols; ++col)
        if (row < f.top || row > f.bottom || col < f.left || col > f.right) {
          ASSERT_EQ(pc::test::char_at(row, col), 'Z') << "cell " << row << "," << col;
        }
  }
}
