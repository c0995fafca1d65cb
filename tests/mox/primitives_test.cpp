// Windows, direct text, cursor shape, keys and the clock.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "mox.h"
#include "pc.h"
#include "screen_fixture.h"
#include "test_double.h"

using namespace moxtest;
namespace t = pc::test;

namespace {

// Checks the low-level screen, cursor, keyboard and clock calls one at a time on the in-memory PC.
// The drawing tests list the cells a call may change, check those, and require the canary
// everywhere else, so a stray write fails as surely as a missing one. Keys and clock ticks are
// scripted, and the number of waits or reads is checked as well as the result. Screen, cursor and
// snow flag are shared state, so each test starts from a fresh machine.
struct Primitives : ::testing::Test {
  void SetUp() override {
    t::install();
    mox_snow_control = 0;
    fill_canary();
  }
  // The flag is a global outside the fake machine, so a value set here would otherwise reach the
  // tests that run next.
  void TearDown() override { mox_snow_control = 0; }
};

struct fill_case {
  const char* name;
  uint16_t row, col, count;
  // Every cell the call may change. An empty set means the whole screen must stay as it was.
  cell_set written;
};

TEST_F(Primitives, FillCharRunsAcrossRowEndsAndStopsAtTheScreenEdge) {
  // Four cells from column 78 are columns 78 and 79 of row 3, then 0 and 1 of row 4.
  cell_set wrap = row_run(3, 78, 2);
  wrap.merge(row_run(4, 0, 2));
  // From row 24, column 77 only three cells are left, so a count of 9 is cut to 3. A start outside
  // the screen writes nothing, even where row * 80 + column would give a cell on the page, as row
  // 2, column 80 does.
  const std::vector<fill_case> cases = {
      {"across the row end", 3, 78, 4, wrap},
      {"count 0", 3, 10, 0, {}},
      {"past the last cell", 24, 77, 9, row_run(24, 77, 3)},
      {"row below the screen", 25, 0, 4, {}},
      {"column right of the screen", 2, 80, 4, {}},
      {"far off", 0xFFFF, 0xFFFF, 100, {}},
  };
  for (const fill_case& c : cases) {
    SCOPED_TRACE(c.name);
    fill_canary();
    mox_fill_char(c.row, c.col, 15, 1, c.count, 'x');
    for (auto [r, col] : c.written) {
      EXPECT_EQ(t::char_at(r, col), 'x');
      EXPECT_EQ(t::attr_at(r, col), 0x1F);
    }
    expect_canaries_except(c.written);
  }
}

TEST_F(Primitives, AttributeTakesLowBytesAndWrapsModulo256) {
  // The attribute is back * 16 + fore, kept to eight bits. For 0x12 and 0x1F that is 0x120 + 0x1F
  // = 0x13F, stored as 0x3F.
  struct { uint16_t fore, back; uint8_t attr; } cases[] = {
      {7, 0, 0x07}, {15, 1, 0x1F}, {0x1F, 0x12, 0x3F}, {0x107, 0x204, 0x47}};
  for (auto c : cases) {
    mox_fill_char(0, 0, c.fore, c.back, 1, 'a');
    mox_text(1, 0, c.fore, c.back, "b");
    EXPECT_EQ(t::attr_at(0, 0), c.attr) << c.fore << "/" << c.back;
    EXPECT_EQ(t::attr_at(1, 0), c.attr) << c.fore << "/" << c.back;
  }
}

TEST_F(Primitives, TextShowsControlBytesAsGlyphsAndLeavesTheCursor) {
  pc::set_cursor_pos(7, 7);
  // Nothing in the string acts as a control code, and the dollar sign, which ends a string for DOS
  // output, is a plain character here. Two cells fit on row 2 and the other four go on at the
  // start of row 3.
  mox_text(2, 78, 2, 0, "A\x01\n\r\t$");
  EXPECT_EQ(t::char_at(2, 78), 'A');
  EXPECT_EQ(t::char_at(2, 79), 0x01);
  EXPECT_EQ(t::char_at(3, 0), '\n');
  EXPECT_EQ(t::char_at(3, 1), '\r');
  EXPECT_EQ(t::char_at(3, 2), '\t');
  EXPECT_EQ(t::char_at(3, 3), '$');
  cell_set written = row_run(2, 78, 2);
  written.merge(row_run(3, 0, 4));
  for (auto [r, c] : written) EXPECT_EQ(t::attr_at(r, c), 0x02);
  expect_canaries_except(written);
  // The text went straight to video memory, so the cursor stays where it was set.
  EXPECT_EQ(pc::get_cursor().row, 7);
  EXPECT_EQ(pc::get_cursor().col, 7);
}

TEST_F(Primitives, TextEmptyOrOffScreenWritesNothing) {
  mox_text(5, 5, 7, 0, "");
  mox_text(25, 0, 7, 0, "abc");
  mox_text(0, 80, 7, 0, "abc");
  mox_text(0, 0, 7, 0, nullptr);
  mox_text(24, 78, 7, 0, "abcdef");  // only "ab" fits on the page
  EXPECT_EQ(t::char_at(24, 78), 'a');
  EXPECT_EQ(t::char_at(24, 79), 'b');
  expect_canaries_except(row_run(24, 78, 2));
}

TEST_F(Primitives, WritersUseThePageOfTheVideoMode) {
  // In mode 7 the monochrome page, whatever the snow flag holds; otherwise the
  // colour page, with or without the synchronised store.
  struct { uint8_t mode; uint16_t snow; uint16_t segment; } cases[] = {
      {7, 1, pc::mono_segment}, {7, 0, pc::mono_segment}, {3, 1, pc::colour_segment},
      {3, 2, pc::colour_segment}, {2, 0, pc::colour_segment}};
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " snow " << c.snow);
    fill_canary();
    pc::set_video_mode(c.mode);
    mox_snow_control = c.snow;
    mox_fill_char(1, 1, 7, 0, 2, 'f');
    mox_text(2, 1, 7, 0, "tx");
    uint16_t other = c.segment == pc::mono_segment ? pc::colour_segment : pc::mono_segment;
    const uint8_t* page = pc::video_memory(c.segment);
    const uint8_t* unused = pc::video_memory(other);
    // A cell takes two bytes, the character first and the attribute after it, so the character of
    // row r, column c is at (r * 80 + c) * 2.
    EXPECT_EQ(page[(1 * 80 + 1) * 2], 'f');
    EXPECT_EQ(page[(1 * 80 + 2) * 2], 'f');
    EXPECT_EQ(page[(2 * 80 + 1) * 2], 't');
    EXPECT_EQ(page[(2 * 80 + 2) * 2], 'x');
    // Steps over the attribute bytes and looks at every character of the page that should not be
    // in use.
    for (int i = 0; i < pc::page_bytes; i += 2) ASSERT_EQ(unused[i], canary_char) << i;
  }
}

// Rows 8 to 11, columns 2 to 5 hold "aaaa", "bbbb", "cccc", "dddd".
void fill_window() {
  for (int r = 0; r < 4; ++r) mox_fill_char(8 + r, 2, 7, 0, 4, 'a' + r);
}

TEST_F(Primitives, ScrollUpByHeightOrMoreBlanksLikeZero) {
  // A count of the height or more must blank the window just as 0 does. The BIOS takes the count
  // in one byte, where 257 would turn into 1 and scroll a single line.
  struct { const char* name; uint16_t lines; std::vector<std::string> rows; } cases[] = {
      {"0", 0, {"    ", "    ", "    ", "    "}},
      {"the height", 4, {"    ", "    ", "    ", "    "}},
      {"more than the height", 9, {"    ", "    ", "    ", "    "}},
      {"257, whose low byte is 1", 257, {"    ", "    ", "    ", "    "}},
      {"1", 1, {"bbbb", "cccc", "dddd", "    "}},
      {"3", 3, {"dddd", "    ", "    ", "    "}},
  };
  cell_set window;
  for (int r = 8; r <= 11; ++r) window.merge(row_run(r, 2, 4));
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    fill_canary();
    // Refilled for each case, because the scroll before it has moved or blanked the letters.
    fill_window();
    mox_scroll_up(8, 2, 11, 5, c.lines, 4, 1);
    for (int r = 0; r < 4; ++r) {
      EXPECT_EQ(t::row_bytes(8 + r).substr(2, 4), c.rows[r]) << "row " << 8 + r;
      // The filled rows hold letters only, so a blank marks a cell the scroll exposed. Those take
      // the new attribute, 1 * 16 + 4 = 0x14.
      for (int col = 2; col <= 5; ++col)
        if (c.rows[r][col - 2] == ' ') {
          EXPECT_EQ(t::attr_at(8 + r, col), 0x14);
        }
    }
    expect_canaries_except(window);
  }
}

TEST_F(Primitives, ScrollUpClipsWindowsLeavingTheScreen) {
  mox_scroll_up(22, 78, 40, 200, 0, 7, 0);  // clipped to rows 22-24, columns 78-79
  cell_set blanked;
  for (int r = 22; r <= 24; ++r) blanked.merge(row_run(r, 78, 2));
  for (auto [r, c] : blanked) EXPECT_EQ(t::char_at(r, c), ' ');
  mox_scroll_up(25, 0, 30, 79, 0, 7, 0);   // wholly below
  mox_scroll_up(0, 80, 24, 300, 0, 7, 0);  // wholly to the right
  mox_scroll_up(5, 5, 4, 9, 0, 7, 0);      // bottom above top
  mox_scroll_up(5, 9, 6, 5, 0, 7, 0);      // right left of left
  // Rows 256 and up must not come back as rows 0 and up.
  mox_scroll_up(256, 0, 260, 79, 0, 7, 0);
  // The five calls after the first have no cell on the screen, so only the six cells it blanked
  // may differ.
  expect_canaries_except(blanked);
}

TEST_F(Primitives, CursorHideShowAndSavedShape) {
  for (uint16_t shape : {uint16_t{0x0607}, uint16_t{0x0B0C}, uint16_t{0x000D}}) {
    SCOPED_TRACE(shape);
    pc::set_cursor_pos(4, 9);
    mox_set_cursor_size(shape);
    EXPECT_EQ(mox_get_cursor_size(), shape);
    // A caller can also bring the cursor back by storing the saved shape, without a call that
    // shows it. The second half of the loop takes that way.
    uint16_t saved = mox_get_cursor_size();
    mox_cursor_visible(1);
    EXPECT_EQ(mox_get_cursor_size(), shape | 0x2000);
    mox_cursor_visible(0);
    EXPECT_EQ(mox_get_cursor_size(), shape);
    mox_cursor_visible(7);  // any non-zero flag hides
    mox_set_cursor_size(saved);
    EXPECT_EQ(mox_get_cursor_size(), shape);
    EXPECT_EQ(pc::get_cursor().row, 4);
    EXPECT_EQ(pc::get_cursor().col, 9);
  }
  // Showing clears all four upper bits of the start line, not only the hide bit.
  mox_set_cursor_size(0xF607);
  mox_cursor_visible(0);
  EXPECT_EQ(mox_get_cursor_size(), 0x0607);
}

TEST_F(Primitives, KbinGivesCharacterCodesOrScanCodesPlus256) {
  // 331 and 333 are 256 + 75 and 256 + 77, the left and right arrows. 0xE1 is a character with its
  // top bit set and must come back as 225, not as a negative number.
  t::push_keys({65, 27, 331, 333, 0xE1, 256 + 59});
  std::vector<int> got;
  for (int i = 0; i < 6; ++i) got.push_back(mox_kbin());
  EXPECT_EQ(got, (std::vector<int>{65, 27, 331, 333, 0xE1, 315}));
  // One wait for each call shows that a key with a scan code is delivered whole and not in two
  // parts.
  EXPECT_EQ(t::key_waits(), 6);
}

// A clock that gives the scripted tick counts in turn and fails the test
// rather than hang once they run out.
struct scripted_clock {
  std::vector<uint32_t> ticks;
  size_t reads = 0;
  void install() {
    // The source keeps a pointer to this object, so the clock has to outlive every read made
    // through it.
    t::set_tick_source([this] {
      if (reads >= ticks.size()) throw std::runtime_error("clock read past the script");
      return ticks[reads++];
    });
  }
};

TEST_F(Primitives, SleepWaitsForTicksAndEndsAtMidnight) {
  const uint32_t last_tick = pc::ticks_per_day - 1;  // 0x1800AF
  // The first read is the start, and each later one is compared with it. A wait of 3 from 100 ends
  // on reading 103, the fourth read, and leaves 104 unused. A count below the start ends the wait,
  // as at midnight. In the last case the low words differ by only 1, so comparing them alone would
  // go on waiting.
  struct { const char* name; uint16_t wait; std::vector<uint32_t> ticks; size_t reads; } cases[] = {
      {"0 returns at once", 0, {100, 100}, 2},
      {"1 waits for the next tick", 1, {100, 100, 100, 101}, 4},
      {"3 counts from the start", 3, {100, 101, 102, 103, 104}, 4},
      {"low word wraps", 4, {0x0000FFFE, 0x0000FFFF, 0x00010001, 0x00010002}, 4},
      {"midnight ends the wait", 100, {last_tick - 1, last_tick, 0}, 3},
      {"high word lower though low word is near", 5, {0x0010FFF0, 0x0000FFF1}, 2},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    scripted_clock clock{c.ticks};
    clock.install();
    EXPECT_NO_THROW(mox_sleep(c.wait));
    // The exact number of reads catches a wait that ends a tick early as well as one that ends
    // late.
    EXPECT_EQ(clock.reads, c.reads);
  }
}

TEST_F(Primitives, SleepShowsTheScreenBeforeWaiting) {
  // -1 stands for no read yet, so only the first read records the count.
  int presents_at_first_read = -1;
  t::set_tick_source([&] {
    if (presents_at_first_read < 0) presents_at_first_read = t::presents();
    // The clock can stand still here, since a wait of 0 ends without a new tick.
    return uint32_t{7};
  });
  int before = t::presents();
  mox_sleep(0);
  EXPECT_GT(presents_at_first_read, before);
}

}  // namespace
