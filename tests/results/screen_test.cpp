// The results screen on the test double: template, values, pager, keys.
#include <vector>

#include <sys/stat.h>

#include "run/listings.h"
#include "run/pairs.h"
#include "results_fixture.h"
#include "scan_codes.h"

using namespace results_test;
using testsupport::bin_path;
using testsupport::file_exists;
using testsupport::read_file;
using testsupport::write_file;

namespace {

constexpr uint16_t esc = pc::scan::esc_key, left = pc::scan::left_key, right = pc::scan::right_key;

int pair_col(int i) { return 11 * i + 7; }

// The built template, as the program finds it beside itself.
std::string built_template() { return read_file(bin_path("talvore.dta")); }

// A template of one character and attribute everywhere.
std::string plain_template(char ch, uint8_t attr) {
  std::string page;
  for (int i = 0; i < pc::screen_rows * pc::screen_cols; ++i) {
    page.push_back(ch);
    page.push_back(static_cast<char>(attr));
  }
  return page;
}

std::vector<std::string> page_rows() {
  std::vector<std::string> rows;
  for (int r = 0; r < pc::screen_rows; ++r) rows.push_back(pc::test::row_text(r));
  return rows;
}

using ResultsScreen = screen_fixture;

TEST_F(ResultsScreen, BuiltTemplateIsAFullPageThatFitsTheLayout) {
  std::string page = built_template();
  ASSERT_EQ(page.size(), 4000u);
  auto ch = [&](int row, int col) { return static_cast<uint8_t>(page[static_cast<size_t>((row * 80 + col) * 2)]); };
  // Every cell a value or the pager can reach starts blank, so nothing of a
  // label shows between or behind the values.
  struct area {
    int row0, row1, col0, col1;
  };
  for (area a : {area{1, 1, 20, 79}, area{3, 6, 2, 78}, area{8, 11, 2, 78}, area{13, 17, 7, 79},
                 area{19, 23, 7, 79}})
    for (int r = a.row0; r <= a.row1; ++r)
      for (int c = a.col0; c <= a.col1; ++c) EXPECT_EQ(ch(r, c), ' ') << r << "," << c;
  // The pager's window is framed on rows 7 and 12, columns 1 and 79.
  for (int r = 8; r <= 11; ++r) {
    EXPECT_EQ(ch(r, 1), 0xB3) << r;
    EXPECT_EQ(ch(r, 79), 0xB3) << r;
  }
  EXPECT_EQ(ch(7, 1), 0xC3);
  EXPECT_EQ(ch(7, 79), 0xB4);
  EXPECT_EQ(ch(12, 1), 0xC0);
  EXPECT_EQ(ch(12, 79), 0xD9);
  // The pair rows are labelled in columns 0 to 6.
  for (int r : {13, 14, 15, 16, 17, 19, 20, 21, 22, 23}) EXPECT_NE(ch(r, 0), ' ') << r;
}

// A column without a pair shows no number, planet flag or price: a 0 or N
// there would read as a port.
TEST_F(ResultsScreen, WithoutPairsEveryColumnIsBlank) {
  add(table, {5, "Sol", 0});
  sorted();
  pc::test::push_keys({esc, esc});
  display_data(table, screen, told);
  for (int i = 0; i < ranked_pairs; ++i) {
    int c = pair_col(i);
    for (int row : {13, 14, 15, 16, 17, 19, 20, 21, 22, 23}) EXPECT_EQ(cells(row, c, 4), "    ") << row << "," << c;
  }
}

// Without ranked pairs, and apart from the pager's window, the whole screen:
// template, port lists, planet rows.
TEST_F(ResultsScreen, WholeScreenOutsideThePager) {
  add(table, {1, "Sol", 0, "Terra"});
  add(table, {5, "Dock", 9});
  add(table, {12, "Rim", 0});
  add(table, {40, "", 0, "Rock"});
  sorted();
  pc::test::push_keys({esc, esc});
  display_data(table, screen, told);
  std::vector<std::string> want = {
      " TALVORE results    Class 0 ports                           Class 9 ports",
      " Sectors with ports: 1  12                                   5",
      " ┌─ Sectors with planets (at most 76 shown) ───────────────────────────────────┐",
      " │   1  40                                                                     │",
      " │                                                                             │",
      " │                                                                             │",
      " │                                                                             │",
      " ├─ Sectors not yet explored ──────────────────────────────────────────────────┤",
      "", "", "", "",
      " └─ Best trade pairs, best first · Neighbour: buys equipment, sells organics ──┘",
      "Sector", "Planet", "Equip", "Organ", "Fuel",
      "── First port: sells equipment, buys organics, warps to the neighbour ──────────",
      "Sector", "Planet", "Equip", "Organ", "Fuel",
      " Unexplored list: PgUp PgDn Home End ↑ ↓    Esc leaves the list, then Esc quits",
  };
  std::vector<std::string> got = page_rows();
  for (int r = 8; r <= 11; ++r) got[static_cast<size_t>(r)] = "";
  EXPECT_EQ(got, want);
}

// Teletype output keeps the cells' attributes, so the whole screen keeps
// the template's colours, values included.
TEST_F(ResultsScreen, ValuesTakeTheTemplatesColours) {
  add(table, {1, "Sol", 0, "Terra"});
  add(table, {5, "Dock", 9});
  sorted();
  pc::test::push_keys({esc, esc});
  display_data(table, screen, told);
  std::string page = built_template();
  ASSERT_EQ(page.size(), 4000u);
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c)
      ASSERT_EQ(pc::test::attr_at(r, c), static_cast<uint8_t>(page[static_cast<size_t>((r * 80 + c) * 2 + 1)]))
          << r << "," << c;
}

TEST_F(ResultsScreen, PairColumnsShowBothBlocksAtTheirPlaces) {
  // Distinct values in every field of every column, a planet in some.
  for (int i = 0; i < ranked_pairs; ++i) {
    sector& first = screen.pairs.good_secs[0][i];
    sector& next = screen.pairs.good_secs[1][i];
    first = sector{};
    next = sector{};
    first.sector = static_cast<int16_t>(200 + i);
    first.equipment_price = static_cast<int16_t>(-(40 + i));
    first.organics_price = static_cast<int16_t>(50 + i);
    first.fuel_price = -5;
    if (i % 2 == 1) std::snprintf(first.planet, sizeof first.planet, "Terra");
    next.sector = static_cast<int16_t>(100 + i);
    next.equipment_price = static_cast<int16_t>(60 + i);
    next.organics_price = static_cast<int16_t>(-(10 + i));
    next.fuel_price = static_cast<int16_t>(1000 + i);
    if (i % 3 == 0) std::snprintf(next.planet, sizeof next.planet, "Rock");
  }
  show_trade_pairs(screen);
  for (int i = 0; i < ranked_pairs; ++i) {
    int c = pair_col(i);
    EXPECT_EQ(cells(13, c, 4), format("%4d", 100 + i));
    EXPECT_EQ(cells(14, c, 4), i % 3 == 0 ? "Y   " : "N   ");
    EXPECT_EQ(cells(15, c, 4), format("%4d", 60 + i));
    EXPECT_EQ(cells(16, c, 4), format("%4d", -(10 + i)));  // organics above fuel
    EXPECT_EQ(cells(17, c, 4), format("%4d", 1000 + i));
    EXPECT_EQ(cells(19, c, 4), format("%4d", 200 + i));
    EXPECT_EQ(cells(20, c, 4), i % 2 == 1 ? "Y   " : "N   ");
    EXPECT_EQ(cells(21, c, 4), format("%4d", -(40 + i)));
    EXPECT_EQ(cells(22, c, 4), format("%4d", 50 + i));
    EXPECT_EQ(cells(23, c, 4), "  -5");
  }
  EXPECT_EQ(cells(19, 7, 15), " 200        201");
  EXPECT_EQ(cells(20, 7, 15), "N          Y   ");
  // Nothing lands on the label columns or between the blocks.
  for (int r = 0; r < 25; ++r) {
    if ((r >= 13 && r <= 17) || (r >= 19 && r <= 23)) {
      EXPECT_EQ(cells(r, 0, 7), std::string(7, ' ')) << r;
    } else {
      EXPECT_EQ(pc::test::row_text(r), "") << r;
    }
  }
}

TEST_F(ResultsScreen, WideValueRunsIntoTheCellsOnItsRight) {
  screen.pairs.good_secs[0][0] = sector{};
  screen.pairs.good_secs[1][0] = sector{};
  screen.pairs.good_secs[0][0].equipment_price = -12345;
  show_trade_pairs(screen);
  EXPECT_EQ(cells(21, 7, 6), "-12345");
  screen.pairs.good_secs[0][0].equipment_price = 0;
}

TEST_F(ResultsScreen, NoTemporaryFileIsLeft) {
  add(table, {3});
  sorted();
  pc::test::push_keys({esc, esc});
  display_data(table, screen, told);
  EXPECT_FALSE(file_exists(listing_file));
}

TEST_F(ResultsScreen, MissingTemplateGivesOnlyTheMessage) {
  add(table, {1, "Sol", 0, "Terra"});
  sorted();
  pc::test::push_keys({esc, esc});
  display_data(table, screen, told, {dir.path + "/nowhere"});
  std::vector<std::string> want(25, "");
  want[1] = "Unable to open screen file.";
  EXPECT_EQ(page_rows(), want);
  EXPECT_FALSE(file_exists(listing_file));
  EXPECT_EQ(pc::test::keys_left(), 2u) << "no key is read";
  ASSERT_EQ(told.lines().size(), 1u);
  EXPECT_EQ(told.lines()[0].rfind("talvore: cannot open screen file ", 0), 0u) << told.lines()[0];
  EXPECT_TRUE(told.has_failed());
}

// A folder named like the temporary file makes its open fail, even as root.
TEST_F(ResultsScreen, UnwritableTemporaryFileEndsTheScreenAfterThePlanets) {
  ASSERT_EQ(mkdir(listing_file.c_str(), 0755), 0);
  add(table, {1, "Sol", 0, "Terra"});
  sorted();
  pc::test::push_keys({esc, esc});
  display_data(table, screen, told);
  EXPECT_EQ(pc::test::row_text(1), " Sectors with ports:") << "no port lists";
  EXPECT_EQ(cells(3, 1, 6), "\xb3   1 ");
  EXPECT_EQ(cells(4, 0, 30), "Unable to open temporary file.");
  EXPECT_EQ(cells(13, 7, 4), "    ") << "no pairs";
  EXPECT_EQ(pc::test::keys_left(), 2u) << "no pager, no key loop";
}

// Current directory first, then the listed folders in order.
TEST_F(ResultsScreen, TemplateSearchOrder) {
  std::string a = dir.path + "/a", b = dir.path + "/b";
  ASSERT_EQ(mkdir(a.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(b.c_str(), 0755), 0);
  write_file(b + "/talvore.dta", plain_template('B', 0x1F));
  struct step {
    const char* write_to;
    char expect;
  };
  for (step s : {step{nullptr, 'B'}, step{"a", 'A'}, step{".", 'C'}}) {
    if (s.write_to) write_file(dir.path + "/" + s.write_to + "/talvore.dta", plain_template(*s.write_to == 'a' ? 'A' : 'C', 0x1F));
    pc::test::install();
    pc::test::push_keys({esc, esc});
    display_data(table, screen, told, {a, b});
    EXPECT_EQ(pc::test::char_at(24, 79), s.expect);
    EXPECT_EQ(pc::test::attr_at(24, 79), 0x1F);
  }
}

// A short template covers only its own cells; the rest keep what they showed.
TEST_F(ResultsScreen, ShortTemplateReplacesOnlyTheCellsItCovers) {
  write_file("talvore.dta", std::string("A\x1e" "B\x1e", 4));
  uint8_t* page = pc::video_memory(pc::visible_segment());
  for (int i = 0; i < pc::page_bytes; i += 2) {
    page[i] = '#';
    page[i + 1] = 0x4E;
  }
  pc::test::push_keys({esc, esc});
  display_data(table, screen, told);
  EXPECT_EQ(cells(0, 0, 5), "AB###");
  EXPECT_EQ(pc::test::attr_at(0, 1), 0x1E);
  EXPECT_EQ(pc::test::attr_at(0, 2), 0x4E);
  EXPECT_EQ(cells(24, 70, 10), "##########");
}

// The template goes to the page that is shown in the current mode.
TEST_F(ResultsScreen, TemplateGoesToTheVisiblePage) {
  for (uint8_t mode : {pc::mode_colour_80x25, pc::mode_mono_80x25}) {
    pc::test::install();
    pc::set_video_mode(mode);
    pc::test::push_keys({esc, esc});
    display_data(table, screen, told);
    EXPECT_EQ(pc::test::row_text(0), " TALVORE results    Class 0 ports                           Class 9 ports")
        << int(mode);
    uint16_t other = mode == pc::mode_mono_80x25 ? pc::colour_segment : pc::mono_segment;
    EXPECT_EQ(pc::video_memory(other)[0], ' ') << "the other page stays blank";
  }
}

// The tests below need the real pager, key reader and pair finder.

TEST_F(ResultsScreen, FirstEscEndsThePagerSecondEndsTheScreen) {
  add(table, {1, "Sol", 0, "Terra"});
  sorted();
  pc::test::push_keys({esc, esc});
  display_data(table, screen, told);
  std::vector<std::string> plain = page_rows();
  EXPECT_EQ(pc::test::key_waits(), 2);

  pc::test::install();
  pc::test::push_keys({esc, left, right, 'x', left, esc, 'z'});
  display_data(table, screen, told);
  EXPECT_EQ(pc::test::keys_left(), 1u) << "the key after the second Esc stays unread";
  EXPECT_EQ(pc::test::key_waits(), 6);
  EXPECT_EQ(page_rows(), plain) << "Left and Right change nothing that shows";
  EXPECT_FALSE(file_exists(listing_file));
}

TEST_F(ResultsScreen, PagerShowsTheUnexploredSectorsInLightGrey) {
  add_range(table, 1, 10);
  sorted();
  pc::test::push_keys({esc, esc});
  display_data(table, screen, told);
  EXPECT_EQ(cells(8, 2, 77), "  11   12   13   14   15   16   17   18   19   20   21   22   23   24   25   ");
  EXPECT_EQ(cells(11, 2, 16), "  56   57   58  ");
  for (int r = 8; r <= 11; ++r)
    for (int c = 2; c <= 78; ++c) ASSERT_EQ(pc::test::attr_at(r, c), 0x07) << r << "," << c;
  EXPECT_EQ(pc::test::char_at(8, 1), 0xB3) << "the frame stays";
}

TEST_F(ResultsScreen, RankedPairsFromTheTableFillTheColumns) {
  // 2 sells equipment and buys organics; 3 does the opposite and is a warp away.
  add(table, {2, "Alpha", 5, "", -40, -1, 25, {3}});
  add(table, {3, "Beta", 2, "Moon", 55, 1, -13, {2}});
  sorted();
  pc::test::push_keys({esc, esc});
  display_data(table, screen, told);
  EXPECT_EQ(cells(13, 7, 4), "   3");
  EXPECT_EQ(cells(14, 7, 4), "Y   ");
  EXPECT_EQ(cells(15, 7, 4), "  55");
  EXPECT_EQ(cells(16, 7, 4), " -13");
  EXPECT_EQ(cells(17, 7, 4), "   1");
  EXPECT_EQ(cells(19, 7, 4), "   2");
  EXPECT_EQ(cells(20, 7, 4), "N   ");
  EXPECT_EQ(cells(21, 7, 4), " -40");
  EXPECT_EQ(cells(22, 7, 4), "  25");
  EXPECT_EQ(cells(23, 7, 4), "  -1");
  // The second column has no pair: blank in every row.
  for (int row : {13, 14, 15, 16, 17, 19, 20, 21, 22, 23}) EXPECT_EQ(cells(row, 18, 4), "    ") << row;
}

}  // namespace
