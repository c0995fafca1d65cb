// Code page 437 without UTF-8: every byte shows as printable ASCII or a line
// of the alternate set, and line drawing keeps its shape.
#include <gtest/gtest.h>

#include <string_view>

#include "narrow_glyphs.h"
#include "pc.h"

using pc::detail::narrow_glyph_of;

namespace {

// Unicode's box-drawing range. With is_block it sorts what cp437_to_unicode gives into lines,
// blocks and the rest, and each group has its own rule below.
bool is_line(char32_t u) { return u >= 0x2500 && u <= 0x257F; }
bool is_block(char32_t u) { return u >= 0x2580 && u <= 0x259F; }

TEST(NarrowGlyphs, EveryByteShowsAsAsciiOrTheAlternateSet) {
  // The VT100 alternate set names: q horizontal, x vertical, l k m j the corners, t u v w the
  // tees, n the cross. A zero acs is not among them, so a line byte without an alternate glyph
  // fails the lookup.
  constexpr std::string_view line_letters = "qxlkmjtuvwn";
  // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE("byte " + std::to_string(b));
    auto g = narrow_glyph_of(static_cast<uint8_t>(b));
    char32_t u = pc::cp437_to_unicode(static_cast<uint8_t>(b));
    EXPECT_GE(g.ascii, ' ');
    EXPECT_LE(g.ascii, '~');
    // 127 is left out: it is not printable, and the table in the next test wants a question mark
    // for it.
    if (b >= 32 && b < 127) {
      EXPECT_EQ(g.ascii, b) << "ASCII stays itself";
    }
    if (is_line(u)) {
      ASSERT_NE(line_letters.find(g.acs), std::string_view::npos) << g.acs;
      // Without the alternate set a line still reads as one.
      if (g.acs == 'q') {
        EXPECT_TRUE(g.ascii == '-' || g.ascii == '=') << g.ascii;
      } else {
        EXPECT_EQ(g.ascii, g.acs == 'x' ? '|' : '+');
      }
    } else if (is_block(u)) {
      EXPECT_TRUE(g.acs == '0' || g.acs == 'a') << g.acs;
      EXPECT_EQ(g.ascii, '#');
    } else {
      EXPECT_EQ(g.acs, 0) << "only lines and blocks use the alternate set";
    }
  }
}

// Double lines as the single line of the same shape; letters and arrows as
// the ASCII nearest them.
TEST(NarrowGlyphs, ShapesAndNearestLetters) {
  struct glyph_case {
    uint8_t byte;
    // An acs of 0 means no alternate glyph. Byte 0xC9, a double corner, shares l and + with the
    // single 0xDA, while the double horizontal 0xCD keeps q but falls back to = instead of -.
    char acs, ascii;
  } cases[] = {
      {0xC4, 'q', '-'}, {0xCD, 'q', '='}, {0xB3, 'x', '|'}, {0xBA, 'x', '|'},
      {0xDA, 'l', '+'}, {0xC9, 'l', '+'}, {0xD5, 'l', '+'}, {0xD6, 'l', '+'},
      {0xBF, 'k', '+'}, {0xBB, 'k', '+'}, {0xB8, 'k', '+'}, {0xB7, 'k', '+'},
      {0xC0, 'm', '+'}, {0xC8, 'm', '+'}, {0xD4, 'm', '+'}, {0xD3, 'm', '+'},
      {0xD9, 'j', '+'}, {0xBC, 'j', '+'}, {0xBE, 'j', '+'}, {0xBD, 'j', '+'},
      {0xC3, 't', '+'}, {0xCC, 't', '+'}, {0xC6, 't', '+'}, {0xC7, 't', '+'},
      {0xB4, 'u', '+'}, {0xB9, 'u', '+'}, {0xB5, 'u', '+'}, {0xB6, 'u', '+'},
      {0xC1, 'v', '+'}, {0xCA, 'v', '+'}, {0xCF, 'v', '+'}, {0xD0, 'v', '+'},
      {0xC2, 'w', '+'}, {0xCB, 'w', '+'}, {0xD1, 'w', '+'}, {0xD2, 'w', '+'},
      {0xC5, 'n', '+'}, {0xCE, 'n', '+'}, {0xD7, 'n', '+'}, {0xD8, 'n', '+'},
      {0xDB, '0', '#'}, {0xB0, 'a', '#'}, {0xB2, 'a', '#'},
      {0x00, 0, ' '},   {0xFF, 0, ' '},   {0x7F, 0, '?'},   {0x01, 0, '?'},
      {0x82, 0, 'e'},   {0x80, 0, 'C'},   {0x9A, 0, 'U'},   {0xA4, 0, 'n'},
      {0x18, 0, '^'},   {0x19, 0, 'v'},   {0x1A, 0, '>'},   {0x1B, 0, '<'},
      {0x1E, 0, '^'},   {0x1F, 0, 'v'},   {0x10, 0, '>'},   {0x11, 0, '<'},
      {0xFA, 0, '.'},   {0xF9, 0, '.'},   {0xF8, 0, 'o'},   {0xF2, 0, '>'},
  };
  for (const glyph_case& c : cases) {
    auto g = narrow_glyph_of(c.byte);
    EXPECT_EQ(g.acs, c.acs) << "byte " << int(c.byte);
    EXPECT_EQ(g.ascii, c.ascii) << "byte " << int(c.byte);
  }
}

}  // namespace
