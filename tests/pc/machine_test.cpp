// The machine on the test double: teletype, scrolling, cursor, keys and the
// page dump.
#include <gtest/gtest.h>

#include <string>

#include "pc.h"
#include "presenter.h"
#include "test_double.h"

namespace t = pc::test;

namespace {

// Each test starts on a newly installed double. page() asks for the visible segment at every call,
// so the helpers follow a change of video mode.
struct Machine : ::testing::Test {
  void SetUp() override { t::install(); }

  static uint8_t* page() { return pc::video_memory(pc::visible_segment()); }

  // Every cell a sentinel that tells its place: character 'A' + row, attribute
  // 0x40 + column.
  static void fill_canaries() {
    for (int r = 0; r < pc::screen_rows; ++r)
      for (int c = 0; c < pc::screen_cols; ++c) {
        // A cell is two bytes, character then attribute, in rows of 80 cells: row 1, column 2 lies
        // at (80 + 2) * 2 = 164, its attribute at 165. The largest values, 'Y' and 0x8F, still fit
        // a byte.
        page()[(r * 80 + c) * 2] = static_cast<uint8_t>('A' + r);
        page()[(r * 80 + c) * 2 + 1] = static_cast<uint8_t>(0x40 + c);
      }
  }
  // True if the cell at (r, c) holds what fill_canaries put in row from_row of the same column.
  // After a scroll by one line, from_row is r + 1; for an untouched cell it is r. The attribute
  // catches a shift sideways.
  static bool is_canary(int r, int c, int from_row) {
    return t::char_at(r, c) == 'A' + from_row && t::attr_at(r, c) == 0x40 + c;
  }
  static void write(const std::string& s) { pc::teletype(s.data(), s.size()); }
  static std::pair<int, int> cursor() {
    auto c = pc::get_cursor();
    return {c.row, c.col};
  }
};

}  // namespace

TEST_F(Machine, TeletypeControls) {
  // Carriage return only moves the cursor, so x replaces A and BC stays.
  write("ABC\rx");
  EXPECT_EQ(t::row_text(0), "xBC");
  EXPECT_EQ(cursor(), std::make_pair(0, 1));

  write("\n");  // line feed keeps the column
  EXPECT_EQ(cursor(), std::make_pair(1, 1));

  // Two backspaces go from column 3 to column 1 without erasing, so Y replaces b and c remains.
  write("\r\nabc\b\bY");
  EXPECT_EQ(t::row_text(2), "aYc");
  write("\r\b\b");  // backspace stops at column 0
  EXPECT_EQ(cursor(), std::make_pair(2, 0));

  std::string before = t::row_bytes(2);
  write("\a");
  EXPECT_EQ(t::row_bytes(2), before);
  EXPECT_EQ(cursor(), std::make_pair(2, 0));
}

TEST_F(Machine, TeletypeKeepsAttributesAndShowsControlBytesItDoesNotInterpret) {
  // Two different colours are laid down first, so a teletype that wrote an attribute of its own,
  // or carried one cell's colour to the next, would be caught.
  page()[(5 * 80 + 10) * 2 + 1] = 0x1F;
  page()[(5 * 80 + 11) * 2 + 1] = 0x4E;
  pc::set_cursor_pos(5, 10);
  write("\x01" "\xDB");
  EXPECT_EQ(t::char_at(5, 10), 0x01);
  EXPECT_EQ(t::char_at(5, 11), 0xDB);
  EXPECT_EQ(t::attr_at(5, 10), 0x1F);
  EXPECT_EQ(t::attr_at(5, 11), 0x4E);
}

TEST_F(Machine, TeletypeWrapsAtColumn80) {
  pc::set_cursor_pos(3, 78);
  write("abc");
  EXPECT_EQ(t::char_at(3, 78), 'a');
  EXPECT_EQ(t::char_at(3, 79), 'b');
  EXPECT_EQ(t::char_at(4, 0), 'c');
  EXPECT_EQ(cursor(), std::make_pair(4, 1));
}

TEST_F(Machine, TeletypeScrollsAtTheLastRow) {
  struct {
    const char* name;
    int col;
    std::string text;
  } cases[] = {{"line feed", 0, "\n"}, {"wrap", 79, "z"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    t::install();
    fill_canaries();
    page()[(24 * 80 + c.col) * 2 + 1] = 0x1E;  // the scroll blanks in the cursor cell's colour
    pc::set_cursor_pos(24, static_cast<uint8_t>(c.col));
    write(c.text);
    EXPECT_EQ(cursor(), std::make_pair(24, 0));
    // Column 5 is clear of column 79, where the wrap case writes its character.
    for (int r = 0; r < 24; ++r) EXPECT_EQ(t::char_at(r, 5), 'A' + r + 1) << r;
    EXPECT_EQ(t::row_bytes(24), std::string(80, ' '));
    EXPECT_EQ(t::attr_at(24, 0), 0x1E);
    EXPECT_EQ(t::attr_at(24, 79), 0x1E);
  }
  // What wrapped at the bottom right sits one row up.
  EXPECT_EQ(t::char_at(23, 79), 'z');
}

TEST_F(Machine, ScrollMovesTheWindowAndLeavesTheRestAlone) {
  fill_canaries();
  // The arguments are top, left, bottom, right, line count and the attribute for blanked cells.
  // Rows 8 to 10 take the content of rows 9 to 11, and row 11 is blanked.
  pc::scroll_up(8, 2, 11, 78, 1, 0x07);
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) {
      bool inside = r >= 8 && r <= 11 && c >= 2 && c <= 78;
      if (!inside) {
        ASSERT_TRUE(is_canary(r, c, r)) << r << "," << c;
      } else if (r < 11) {
        ASSERT_TRUE(is_canary(r, c, r + 1)) << r << "," << c;
      } else {
        ASSERT_EQ(t::char_at(r, c), ' ');
        ASSERT_EQ(t::attr_at(r, c), 0x07);
      }
    }
}

TEST_F(Machine, ScrollBlanksTheWindowForZeroOrTooManyLines) {
  // The window is 4 rows high, so 4 is the smallest count that leaves none of its rows, and 255 is
  // the largest a byte can hold. Zero means the whole window, not no movement.
  for (int lines : {0, 4, 9, 255}) {
    SCOPED_TRACE(lines);
    t::install();
    fill_canaries();
    pc::scroll_up(8, 2, 11, 78, static_cast<uint8_t>(lines), 0x1F);
    // One row above and one below the window are checked too, to catch a blank that runs over its
    // edge.
    for (int r = 7; r <= 12; ++r)
      for (int c = 0; c < 80; ++c) {
        bool inside = r >= 8 && r <= 11 && c >= 2 && c <= 78;
        if (inside) ASSERT_EQ(t::attr_at(r, c), 0x1F) << r << "," << c;
        else ASSERT_TRUE(is_canary(r, c, r)) << r << "," << c;
      }
  }
}

TEST_F(Machine, ScrollClipsToTheScreen) {
  fill_canaries();
  pc::scroll_up(20, 70, 200, 200, 1, 0x07);  // clipped to rows 20-24, columns 70-79
  // Row 20 now holds row 21's cells, and row 23 those of row 24; the cells just left of and above
  // the window keep their own.
  EXPECT_TRUE(is_canary(20, 70, 21));
  EXPECT_TRUE(is_canary(23, 79, 24));
  EXPECT_EQ(t::char_at(24, 79), ' ');
  EXPECT_TRUE(is_canary(24, 69, 24));
  EXPECT_TRUE(is_canary(19, 75, 19));

  fill_canaries();
  // A count of 0 would blank the whole window, so if one of these empty windows were accepted in
  // any form, the loop below would find it.
  pc::scroll_up(12, 5, 10, 9, 0, 0x07);   // bottom above top
  pc::scroll_up(3, 50, 4, 40, 0, 0x07);   // right left of left
  pc::scroll_up(30, 0, 40, 79, 0, 0x07);  // below the screen
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) ASSERT_TRUE(is_canary(r, c, r)) << r << "," << c;
}

TEST_F(Machine, CursorShapeAndItsHideBit) {
  EXPECT_EQ(pc::get_cursor().shape, pc::default_cursor_shape);
  EXPECT_TRUE(pc::detail::cursor_shown());
  struct {
    uint16_t shape;
    bool shown;
  } cases[] = {{0x0607, true}, {0x2607, false}, {0x2000, false}, {0x0007, true}, {0x1F1F, true}};
  // Bit 0x2000 hides the cursor whatever the other bits are: 0x0607 and 0x2607 differ in nothing
  // else. The shape reads back unchanged, hide bit included.
  for (auto c : cases) {
    pc::set_cursor_shape(c.shape);
    EXPECT_EQ(pc::get_cursor().shape, c.shape);
    EXPECT_EQ(pc::detail::cursor_shown(), c.shown) << std::hex << c.shape;
  }
  pc::set_cursor_shape(pc::default_cursor_shape);
  // Rows run from 0 to 24, so row 25 hides the cursor even with a visible shape.
  pc::set_cursor_pos(25, 0);
  EXPECT_FALSE(pc::detail::cursor_shown());  // off the page
}

TEST_F(Machine, DosConsoleInputSplitsExtendedKeys) {
  // Five keys take seven reads, because each extended key gives 0 and then its scan code: 256 + 72
  // reads as 0, 72. The byte 0xE9 must come back as 233, not as a negative number.
  t::push_keys({'a', 256 + 72, 0xE9, 256 + 59, 27});
  std::string got;
  for (int i = 0; i < 7; ++i) got += std::to_string(pc::dos_console_input()) + " ";
  EXPECT_EQ(got, "97 0 72 233 0 59 27 ");
  EXPECT_EQ(t::key_waits(), 5);  // the scan code comes without a new wait
  EXPECT_EQ(pc::dos_console_input(), 27);  // an empty queue reads Esc
}

TEST_F(Machine, WaitKeyPresentsFirst) {
  t::push_key(256 + 81);
  int before = t::presents();
  pc::key_event k = pc::wait_key();
  EXPECT_EQ(k.ascii, 0);
  EXPECT_EQ(k.scan, 81);
  // The count is compared with the one from before the wait, so only a present made by wait_key
  // itself satisfies this.
  EXPECT_GT(t::presents(), before);
}

TEST_F(Machine, PrintingGoesThroughTheTeletypeAndPresents) {
  pc::set_cursor_pos(10, 33);
  int before = t::presents();
  pc::con_printf("%s %d", "TALVORE", 7);
  // The dollar sign ends a DOS string, so "cd" is never printed. The text goes on at the cursor,
  // where con_printf left it.
  pc::dos_print_string("ab$cd");
  EXPECT_EQ(t::row_text(10), std::string(33, ' ') + "TALVORE 7ab");
  EXPECT_GT(t::presents(), before);
}

TEST_F(Machine, PageTextTrimsEachRowAndShowsGlyphs) {
  pc::set_cursor_pos(0, 0);
  write("  a b  ");
  page()[(1 * 80 + 0) * 2] = 0xC9;
  page()[(1 * 80 + 1) * 2] = 0x01;
  page()[(1 * 80 + 2) * 2] = 0x00;  // a NUL shows as a blank, inside or at the end
  page()[(1 * 80 + 3) * 2] = 0xB0;
  page()[(1 * 80 + 4) * 2] = 0x00;
  page()[(2 * 80 + 79) * 2] = 'z';
  // Leading blanks stay and trailing ones go. Every row ends in a newline, even an empty one:
  // three rows with text and 22 without make 25.
  std::string text = pc::page_text();
  std::string want = "  a b\n\u2554\u263a \u2591\n" + std::string(79, ' ') + "z\n" +
                     std::string(22, '\n');
  EXPECT_EQ(text, want);
}

TEST_F(Machine, PageTextFollowsTheVideoMode) {
  // Each page gets its own letter, so the text shows which one was read. The M is still there
  // after the mode change, so setting the mode must not clear that page.
  pc::video_memory(pc::mono_segment)[0] = 'M';
  pc::video_memory(pc::colour_segment)[0] = 'C';
  EXPECT_EQ(pc::page_text().substr(0, 2), "C\n");
  pc::set_video_mode(pc::mode_mono_80x25);
  EXPECT_EQ(pc::visible_segment(), pc::mono_segment);
  EXPECT_EQ(pc::bda_crt_port(), 0x3B4);
  EXPECT_EQ(pc::page_text().substr(0, 2), "M\n");
  // A segment that is neither of the two text pages has no memory behind it here and gives null.
  EXPECT_EQ(pc::video_memory(0xA000), nullptr);
}

TEST(Cp437, SampleGlyphs) {
  // Bytes below 0x20 map to their glyphs, even those the teletype obeys as controls, such as 0x07
  // and 0x0d. Only 0x00 becomes a blank.
  struct {
    uint8_t byte;
    char32_t cp;
  } cases[] = {{0x00, U' '},     {0x01, U'\u263a'}, {0x07, U'\u2022'}, {0x0d, U'\u266a'},
               {0x18, U'\u2191'}, {0x1a, U'\u2192'}, {0x1f, U'\u25bc'}, {'A', U'A'},
               {0x7f, U'\u2302'}, {0x80, U'\u00c7'}, {0xb0, U'\u2591'}, {0xb3, U'\u2502'},
               {0xc4, U'\u2500'}, {0xc9, U'\u2554'}, {0xdb, U'\u2588'}, {0xe1, U'\u00df'},
               {0xe6, U'\u00b5'}, {0xfe, U'\u25a0'}, {0xff, U'\u00a0'}};
  for (auto c : cases) EXPECT_EQ(pc::cp437_to_unicode(c.byte), c.cp) << int(c.byte);
}

TEST(Cp437, Utf8Encoding) {
  std::string s;
  // One code point for each UTF-8 length, from one byte to four.
  for (char32_t cp : {U'A', U'\u00e9', U'\u2554', U'\U0001F600'}) pc::append_utf8(s, cp);
  EXPECT_EQ(s, "A\xc3\xa9\xe2\x95\x94\xf0\x9f\x98\x80");
}
