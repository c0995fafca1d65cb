// The special-port lists, the planet rows and the unexplored-sector file.
#include <functional>
#include <sstream>
#include <vector>

#include <sys/stat.h>

#include "run/listings.h"
#include "results_fixture.h"

using namespace results_test;
using testsupport::file_exists;
using testsupport::read_file;
using testsupport::write_file;

namespace {

struct range {
  int first, last;
};

// The file as a pager user should see it: 15 entries of "%4d " per line.
// Entries of `width` columns and a blank; a line ends once it passes 74.
std::string listing_of(const std::vector<range>& ranges, int width) {
  std::string out, line;
  for (const range& r : ranges)
    for (int n = r.first; n <= r.last; ++n) {
      line += format("%*d ", width, n);
      if (line.size() > 74) {
        out += line + "\r\n";
        line.clear();
      }
    }
  if (!line.empty()) out += line + "\r\n";
  return out;
}

struct listing_case {
  const char* name;
  std::function<void(sector_table&)> build;
  std::vector<range> unexplored;
  std::string ports0;
  std::string stardock;
  std::vector<std::vector<int>> planet_rows;  // sector numbers on rows 3, 4, ...
  int cursor_row, cursor_col;
  int width = 4;  // of each listed number: wider past 1000 sectors
};

std::vector<int> numbers(int first, int last) {
  std::vector<int> out;
  for (int n = first; n <= last; ++n) out.push_back(n);
  return out;
}

const listing_case listing_cases[] = {
    {"EmptyTable", [](sector_table&) {}, {{1, 1000}}, "", "", {}, 3, 2},
    {"All1000Recorded", [](sector_table& table) { add_range(table, 1, 1000); }, {}, "", "", {}, 3, 2},
    {"OneTo999", [](sector_table& table) { add_range(table, 1, 999); }, {{1000, 1000}}, "", "", {}, 3, 2},
    {"Sectors998And1200", [](sector_table& table) { add(table, {1200}); add(table, {998}); }, {{1, 997}, {999, 1199}}, "", "", {}, 3, 2, 5},
    {"NineteenPlanetsFillOneRow",
     [](sector_table& table) { for (int n = 1; n <= 19; ++n) add(table, {n, "", 0, "Rock"}); },
     {{20, 1000}}, "", "", {numbers(1, 19)}, 4, 2},
    {"EightyPlanetsShowTheFirst76",
     [](sector_table& table) { for (int n = 1; n <= 80; ++n) add(table, {n, "", 0, "Rock"}); },
     {{81, 1000}}, "", "",
     {numbers(1, 19), numbers(20, 38), numbers(39, 57), numbers(58, 76)}, 7, 2},
    {"PlanetInSector1000",
     [](sector_table& table) { add(table, {1000, "", 0, "Rock"}); add(table, {999, "", 0, "Moon"}); },
     {{1, 998}}, "", "", {{999, 1000}}, 3, 10},
    {"ClassZeroPortWithPlanet",
     [](sector_table& table) { add(table, {5, "Sol", 0, "Terra"}); add(table, {9, "Dock", 9}); },
     {{1, 4}, {6, 8}, {10, 1000}}, " 5 ", " 9 ", {{5}}, 3, 6},
    {"EmptyPortNameIsNoPort",
     [](sector_table& table) { add(table, {4, "", 0}); add(table, {6, "", 9}); },
     {{1, 3}, {5, 5}, {7, 1000}}, "", "", {}, 3, 2},
    // With five-digit sectors every entry takes six columns; a row ends once
    // it passes 74, or before an entry would reach the frame in column 79.
    {"FiveDigitPlanetNeverWraps",
     [](sector_table& table) {
       for (int n = 1001; n <= 1016; ++n) add(table, {n, "", 0, "Rock"});
       for (int n = 10001; n <= 10003; ++n) add(table, {n, "", 0, "Rock"});
     },
     {{1, 1000}, {1017, 10000}}, "", "",
     {{1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010, 1011, 1012},
      {1013, 1014, 1015, 1016, 10001, 10002, 10003}},
     4, 44, 6},
    // Numbers below 1 are no sectors: the walk starts at 1 all the same.
    {"RecordBelowOneListsNothingBelowOne",
     [](sector_table& table) { add(table, {3}); add(table, {-5}); add(table, {0}); },
     {{1, 2}, {4, 1000}}, "", "", {}, 3, 2},
};

void PrintTo(const listing_case& c, std::ostream* os) { *os << c.name; }

class Listings : public screen_fixture, public ::testing::WithParamInterface<listing_case> {};

TEST_P(Listings, PortsPlanetsAndUnexploredFile) {
  const listing_case& c = GetParam();
  c.build(table);
  sorted();

  list_ports_planets(table, screen.lists);
  EXPECT_EQ(screen.lists.ports0, c.ports0);
  EXPECT_EQ(screen.lists.stardock, c.stardock);
  for (int row = 3; row <= 6; ++row) {
    std::string want(76, ' ');
    size_t index = static_cast<size_t>(row - 3);
    if (index < c.planet_rows.size()) {
      std::string text;
      for (int n : c.planet_rows[index]) text += format("%*d", c.width, n);
      want.replace(0, text.size(), text);
    }
    EXPECT_EQ(cells(row, 2, 76), want) << "planet row " << row;
  }
  pc::cursor_state cur = pc::get_cursor();
  EXPECT_EQ(cur.row, c.cursor_row);
  EXPECT_EQ(cur.col, c.cursor_col);

  ASSERT_TRUE(list_unexplored(table, screen.lists, told));
  EXPECT_EQ(read_file(listing_file), listing_of(c.unexplored, c.width));
}

INSTANTIATE_TEST_SUITE_P(Cases, Listings, ::testing::ValuesIn(listing_cases),
                         [](const auto& info) { return std::string(info.param.name); });

using ListingFormat = screen_fixture;

TEST_F(ListingFormat, EmptyTableGives66LinesOf15AndOneOf10) {
  ASSERT_TRUE(list_unexplored(table, screen.lists, told));
  std::string file = read_file(listing_file);
  std::vector<std::string> lines;
  for (size_t at = 0; at < file.size();) {
    size_t end = file.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "every line ends in CR LF";
    lines.push_back(file.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(lines.size(), 67u);
  EXPECT_EQ(lines[0], "   1    2    3    4    5    6    7    8    9   10   11   12   13   14   15 ");
  for (size_t i = 0; i < 66; ++i) EXPECT_EQ(lines[i].size(), 75u) << "line " << i;
  EXPECT_EQ(lines[66], " 991  992  993  994  995  996  997  998  999 1000 ");
}

TEST_F(ListingFormat, OnlySector1000MissingGivesOneShortLine) {
  add_range(table, 1, 999);
  sorted();
  ASSERT_TRUE(list_unexplored(table, screen.lists, told));
  EXPECT_EQ(read_file(listing_file), "1000 \r\n");
}

TEST_F(ListingFormat, StaleFileIsEmptiedFirst) {
  write_file(listing_file, std::string(5000, 'x') + "\r\n");
  add_range(table, 1, 999);
  sorted();
  ASSERT_TRUE(list_unexplored(table, screen.lists, told));
  EXPECT_EQ(read_file(listing_file), "1000 \r\n");

  add(table, {1000});
  sorted();
  ASSERT_TRUE(list_unexplored(table, screen.lists, told));
  EXPECT_EQ(read_file(listing_file), "");
}

// Five-digit numbers make wider entries; each line still breaks only once
// it is longer than 74 characters and lists every number in order. The first
// line reaches exactly 74 after its fourteenth entry and goes on to 80.
TEST_F(ListingFormat, FiveDigitSectorsStayWhole) {
  add_range(table, 1, 9989);
  add(table, {10020});
  sorted();
  ASSERT_TRUE(list_unexplored(table, screen.lists, told));
  std::string file = read_file(listing_file);
  std::istringstream lines(file);
  std::vector<std::string> all;
  std::vector<int> listed;
  for (std::string line; std::getline(lines, line);) {
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), '\r');
    line.pop_back();
    all.push_back(line);
    std::istringstream entries(line);
    for (int n; entries >> n;) listed.push_back(n);
  }
  ASSERT_FALSE(all.empty());
  for (size_t i = 0; i + 1 < all.size(); ++i) {
    EXPECT_GT(all[i].size(), 74u) << all[i];
    EXPECT_LE(all[i].size(), 80u) << all[i];
  }
  EXPECT_EQ(listed, numbers(9990, 10019));
  // Past 1000 sectors every entry is one wider than the highest number.
  EXPECT_EQ(all[0], "  9990   9991   9992   9993   9994   9995   9996   9997   9998   9999  10000 ");
}

TEST_F(ListingFormat, PortListsKeepWholeEntriesWithinTheirRoom) {
  // Nine entries of three characters and three of four make 39; " 13 "
  // would make 43, and " 14 " is dropped as well.
  for (int n = 1; n <= 14; ++n) add(table, {n, "Port", 0});
  // Six-character entries: three fit in 20 columns.
  for (int n = 1001; n <= 1004; ++n) add(table, {n, "Dock", 9});
  sorted();
  list_ports_planets(table, screen.lists);
  EXPECT_EQ(screen.lists.ports0, " 1  2  3  4  5  6  7  8  9  10  11  12 ");
  EXPECT_LE(screen.lists.ports0.size(), ports0_width);
  EXPECT_EQ(screen.lists.stardock, " 1001  1002  1003 ");
}

TEST_F(ListingFormat, UnopenableFileGivesTheMessageAtTheCursor) {
  // A folder of that name: opening it for writing fails, even as root.
  ASSERT_EQ(mkdir(listing_file.c_str(), 0755), 0);
  add(table, {7, "", 0, "Rock"});
  sorted();
  list_ports_planets(table, screen.lists);
  EXPECT_FALSE(list_unexplored(table, screen.lists, told));
  EXPECT_EQ(pc::test::row_text(3), "     7");
  EXPECT_EQ(pc::test::row_text(4), "Unable to open temporary file.");
  EXPECT_EQ(pc::get_cursor().row, 5);
}

}  // namespace

// Where the game's size is known the list runs to it, numbers as wide as it
// needs; a recorded sector past it still counts, and the usual 1000 stay.
TEST_F(ListingFormat, GameSizeRunsTheListToIt) {
  struct row {
    int game_sectors;
    std::vector<int> known;
    int last, count;  // the last number listed, and how many
    size_t width;     // of each entry
  };
  const row rows[] = {
      {20000, {}, 20000, 20000 - 990, 6},
      {20000, {19999, 20000}, 19998, 20000 - 992, 6},
      {1500, {1600}, 1599, 1599 - 990, 5},
      {500, {}, 1000, 10, 4},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.game_sectors);
    table.release();
    table.setup(0);
    add_range(table, 1, 990);
    for (int n : r.known) add(table, {n});
    sorted();
    screen.lists.game_sectors = r.game_sectors;
    ASSERT_TRUE(list_unexplored(table, screen.lists, told));
    std::string file = read_file(listing_file);
    std::istringstream words(file);
    std::vector<int> listed;
    for (int n; words >> n;) listed.push_back(n);
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed.front(), 991);
    EXPECT_EQ(listed.back(), r.last);
    EXPECT_EQ(static_cast<int>(listed.size()), r.count);
    EXPECT_EQ(file.substr(0, r.width + 1), std::string(r.width - 3, ' ') + "991 ") << "the entries' width";
  }
  screen.lists.game_sectors = 0;
}
