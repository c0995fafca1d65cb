// Whole-program runs that end on the results screen, and the template builder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "run/results.h"
#include "run.h"
#include "core/table.h"

using namespace testsupport;

namespace {

// The records of a saved database, by sector number.
std::map<int, sector> load_database(const std::string& path) {
  std::string bytes = read_file(path);
  std::map<int, sector> records;
  if (bytes.size() < 2 + sizeof(ship_info)) return records;
  int16_t count;
  std::memcpy(&count, bytes.data(), 2);
  size_t at = 2 + sizeof(ship_info);
  for (int i = 0; i < count && at + sizeof(sector) <= bytes.size(); ++i, at += sizeof(sector)) {
    sector rec;
    std::memcpy(&rec, bytes.data() + at, sizeof rec);
    records[rec.sector] = rec;
  }
  return records;
}

// A dump row as 80 cells; values are ASCII, so other glyphs become '?'.
std::string cells_of(const std::string& dump, int row) {
  std::string line = dump_row(dump, row), out;
  for (size_t i = 0; i < line.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if ((c & 0xC0) == 0x80) continue;
    out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  }
  out.resize(80, ' ');
  return out;
}

std::string fmt4(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%4d", value);
  return text;
}

// Needs the log reader, the database, the pager and the key reader.
TEST(ResultsProgram, NormalRunShowsWhatTheSavedDatabaseHolds) {
  scratch_dir dir;
  write_file(dir.file("fix.log"), read_file(source_path("tests/results/fixture.log")));
  run_result r = run({bin_path("talvore"), "fix.log"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(file_exists(dir.file(listing_file)));

  std::map<int, sector> db = load_database(dir.file("fix.inf"));
  ASSERT_EQ(db.size(), 7u) << "sectors 1 to 6 and 8";
  std::vector<std::string> dumps = page_dumps(r.out);
  ASSERT_GE(dumps.size(), 2u) << "a dump at the pager's key and at the screen's";
  const std::string& screen = dumps.back();

  // Row 1: the class-0 and class-9 lists; rows 3 to 6: the planet rows.
  std::string ports0, stardock, planets;
  for (const auto& [number, rec] : db) {
    if (rec.port_name[0] && rec.class_ == 0) ports0 += " " + std::to_string(number) + " ";
    if (rec.port_name[0] && rec.class_ == 9) stardock += " " + std::to_string(number) + " ";
    if (rec.planet[0]) planets += fmt4(number);
  }
  EXPECT_EQ(cells_of(screen, 1).substr(20, ports0.size()), ports0);
  EXPECT_EQ(cells_of(screen, 1).substr(20 + ports0.size(), 40 - ports0.size()), std::string(40 - ports0.size(), ' '));
  EXPECT_EQ(cells_of(screen, 1).substr(60), (stardock + std::string(20, ' ')).substr(0, 20));
  EXPECT_EQ(cells_of(screen, 3).substr(2, 76), (planets + std::string(76, ' ')).substr(0, 76));

  // Rows 8 to 11: the first four lines of the unexplored list.
  std::vector<int> unexplored;
  for (int n = 1; n <= 1000; ++n)
    if (!db.count(n)) unexplored.push_back(n);
  for (int line = 0; line < 4; ++line) {
    std::string want;
    for (size_t k = static_cast<size_t>(line) * 15; k < unexplored.size() && k < static_cast<size_t>(line + 1) * 15; ++k)
      want += fmt4(unexplored[k]) + " ";
    want.resize(77, ' ');
    EXPECT_EQ(cells_of(screen, 8 + line).substr(2, 77), want) << "pager row " << 8 + line;
  }

  // Rows 13 to 23: the pairs the log makes, best first: 2 sells equipment
  // at 40 and buys organics at 25; 4 buys equipment at 60, 3 at 55.
  struct pair {
    int first, neighbour;
  };
  const pair ranked[] = {{2, 4}, {6, 4}, {2, 3}};
  for (int i = 0; i < 7; ++i) {
    sector first{}, neighbour{};
    if (i < 3) {
      first = db.at(ranked[i].first);
      neighbour = db.at(ranked[i].neighbour);
    }
    int c = 11 * i + 7;
    auto at = [&](int row) { return cells_of(screen, row).substr(static_cast<size_t>(c), 4); };
    for (auto [top, rec] : {std::pair{13, neighbour}, std::pair{19, first}}) {
      if (i >= 3) {  // no pair: the column stays blank
        for (int row = top; row < top + 5; ++row) EXPECT_EQ(at(row), "    ") << "column " << i << " row " << row;
        continue;
      }
      EXPECT_EQ(at(top), fmt4(rec.sector)) << "column " << i << " row " << top;
      EXPECT_EQ(at(top + 1), rec.planet[0] ? "Y   " : "N   ") << "column " << i;
      EXPECT_EQ(at(top + 2), fmt4(rec.equipment_price)) << "column " << i;
      EXPECT_EQ(at(top + 3), fmt4(rec.organics_price)) << "column " << i;
      EXPECT_EQ(at(top + 4), fmt4(rec.fuel_price)) << "column " << i;
    }
  }
  EXPECT_EQ(cells_of(screen, 21).substr(7, 4), " -40");
  EXPECT_EQ(cells_of(screen, 15).substr(7, 4), "  60");
}

struct template_case {
  const char* name;
  int row;              // 0-based row to change
  std::string screen;   // replacement screen row, or "" to keep
  std::string colours;  // replacement colour row, or "" to keep
  bool drop_row;        // the screen file loses its last row
};

// Runs the builder on the data files with one row changed.
run_result build_template(const template_case& c, const scratch_dir& dir) {
  std::vector<std::string> screen, colours;
  for (auto [name, lines] : {std::pair{"data/talvore-screen.txt", &screen}, std::pair{"data/talvore-colours.txt", &colours}}) {
    std::string text = read_file(source_path(name));
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      lines->push_back(text.substr(at, end - at));
      at = end == std::string::npos ? text.size() : end + 1;
    }
  }
  if (!c.screen.empty()) screen[static_cast<size_t>(c.row)] = c.screen;
  if (!c.colours.empty()) colours[static_cast<size_t>(c.row)] = c.colours;
  if (c.drop_row) screen.pop_back();
  std::string s, k;
  for (auto& l : screen) s += l + "\n";
  for (auto& l : colours) k += l + "\n";
  write_file(dir.file("screen.txt"), s);
  write_file(dir.file("colours.txt"), k);
  return run({bin_path("mktemplate"), dir.file("screen.txt"), dir.file("colours.txt"),
              source_path("data/talvore-palette.txt"), dir.file("out.dta")},
             dir.path);
}

TEST(TemplateBuilder, BadSourcesFailAndWriteNothing) {
  const template_case cases[] = {
      {"row of 79 columns", 3, " │" + std::string(76, ' ') + "│", "", false},
      {"row of 81 columns", 3, " │" + std::string(78, ' ') + "│", "", false},
      {"character outside code page 437", 0, "€" + std::string(79, ' '), "", false},
      {"24 rows", 0, "", "", true},
      {"unknown colour letter", 5, "", std::string(79, 'b') + "?", false},
      {"colour row too short", 5, "", std::string(79, 'b'), false},
  };
  for (const template_case& c : cases) {
    scratch_dir dir;
    run_result r = build_template(c, dir);
    EXPECT_NE(r.status, 0) << c.name;
    EXPECT_NE(r.err.find("mktemplate:"), std::string::npos) << c.name << ": " << r.err;
    EXPECT_FALSE(file_exists(dir.file("out.dta"))) << c.name;
  }
}

TEST(TemplateBuilder, MapsBoxDrawingAndColoursToCells) {
  scratch_dir dir;
  run_result r = build_template({"as shipped", 0, "", "", false}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string page = read_file(dir.file("out.dta"));
  ASSERT_EQ(page, read_file(bin_path("talvore.dta")));
  // Character and attribute of a cell, as one number.
  auto cell = [&](int row, int col) {
    size_t at = static_cast<size_t>((row * 80 + col) * 2);
    return static_cast<uint8_t>(page[at]) << 8 | static_cast<uint8_t>(page[at + 1]);
  };
  EXPECT_EQ(cell(2, 1), 0xDA09);   // ┌ in the frame colour
  EXPECT_EQ(cell(0, 1), 'T' << 8 | 0x30);  // the title bar
  EXPECT_EQ(cell(13, 0), 'S' << 8 | 0x03);  // a label
  EXPECT_EQ(cell(24, 37), 0x1870);  // ↑ on the help line
}

}  // namespace

namespace {

// A game past 1000 sectors, in page dumps: every planet and unexplored
// number stands apart from its neighbours and from the frame; a game with
// fewer than seven pairs leaves the other columns blank.
TEST(ResultsProgram, BigGameNumbersStandApartAndEmptyPairColumnsAreBlank) {
  scratch_dir dir;
  std::string log;
  for (int n : {9621, 10390, 10901, 11264, 13181, 19998}) {
    log += "Sector  : " + std::to_string(n) + " in Far Reach.\n";
    log += "Planets : Rock " + std::to_string(n) + "\n";
    log += "Warps to Sector(s) :  1\n";
  }
  write_file(dir.file("big.log"), log);
  run_result r = run({bin_path("talvore"), "big.log"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> dumps = page_dumps(r.out);
  ASSERT_FALSE(dumps.empty());
  const std::string& screen = dumps.front();
  EXPECT_EQ(cells_of(screen, 3).substr(2, 36), "  9621 10390 10901 11264 13181 19998");
  // The unexplored list: six columns and a blank an entry, inside the frame.
  EXPECT_EQ(cells_of(screen, 8).substr(1, 22), "?     1      2      3 ");
  for (int row = 8; row <= 11; ++row) EXPECT_EQ(cells_of(screen, row)[79], '?') << "frame, row " << row;
  for (int row : {13, 14, 15, 16, 17, 19, 20, 21, 22, 23})
    EXPECT_EQ(cells_of(screen, row).substr(7, 74), std::string(73, ' ')) << "row " << row;
}

}  // namespace
