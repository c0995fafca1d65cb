// The computer's warp dump: which lines are dump lines, and what they store.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "log_fixture.h"
#include "log/warp_dump.h"

namespace {

using namespace testsupport;
using dump_test = log_test;

std::vector<int> dump_numbers(const std::string& line) {
  int16_t numbers[7];
  int n = read_dump_line(line.data(), static_cast<int>(line.size()), numbers);
  return std::vector<int>(numbers, numbers + n);
}

std::vector<int> warps_of(const sector* s) { return std::vector<int>(s->warps, s->warps + 6); }

TEST(DumpShape, LinesAndPrompts) {
  struct row {
    const char* line;
    std::vector<int> numbers;  // empty: not a dump line
  };
  const row rows[] = {
      {"    3     1     2     4  8008 12952", {3, 1, 2, 4, 8008, 12952}},
      {" 2142  8247 18964", {2142, 8247, 18964}},
      {"    1     2     3     4     5     6     7", {1, 2, 3, 4, 5, 6, 7}},
      {"32767 32767", {32767, 32767}},
      {"    1     2   ", {1, 2}},  // blanks behind the last field
      {"32768     1", {}},  // above 32767
      {"    1 32768", {}},
      {"    1 99999", {}},
      {"    0     1", {}},  // below 1
      {"    1     0", {}},
      {"    1  0012", {}},  // a leading zero is no field the game writes
      {"    1     x", {}},  // a letter
      {"    a     2", {}},
      {"    1     2 x", {}},
      {"    1     2     3     4     5     6     7     8", {}},  // eight numbers
      {"    5", {}},  // one number
      {"    5      ", {}},
      {"   12    3", {}},  // out of the columns
      {"1     2", {}},
      {"   1     2", {}},
      {"    1     2     3 ", {1, 2, 3}},
      {"    1    12345", {}},  // a warp of five digits needs a blank in front
      {"    1 123456", {}},
      {"123456     1", {}},
      {"\t   1     2", {}},
      {"    1\t    2", {}},
      {"   -1     2", {}},
      {"   +1     2", {}},
      {"", {}},
      {"             1                       1           1", {}},  // from the game's title screen
  };
  for (const row& r : rows) EXPECT_EQ(dump_numbers(r.line), r.numbers) << '"' << r.line << '"';

  struct prompt {
    const char* line;
    bool opens;
  };
  const prompt prompts[] = {
      {": ", true},   {":", false},   {":  ", false},     {":    ", false}, {" : ", false},
      {": x", false}, {": 5", false}, {"::", false},      {"", false},      {":\t", false},
      {"Computer command [TL=00:00:00]:[1] (?=Help)? : ", false},
  };
  for (const prompt& p : prompts)
    EXPECT_EQ(is_dump_prompt(p.line, static_cast<int>(std::strlen(p.line))), p.opens) << '"' << p.line << '"';
}

// Dump lines count only inside a dump: after the prompt, up to a blank
// line, a prompt or a line that begins with a letter. The copy gets every
// line as it stands.
TEST_F(dump_test, OnlyInsideADump) {
  struct row {
    const char* what;
    std::string log;
    std::vector<int> added;   // sectors the lines add, in this order
    std::vector<int> absent;  // sectors they must not add
  };
  const std::vector<row> rows = {
      {"after the prompt", ": \n    7     1     2\n   12     4\n", {7, 12}, {}},
      {"after a bare colon", ":\n    7     1     2\n", {}, {7}},
      {"after a colon and two blanks", ":  \n    7     1     2\n", {}, {7}},
      {"outside a dump", "    7     1     2\n", {}, {7}},
      {"after another line", ": \nSector  : 3 in R.\n    7     1     2\n", {3}, {7}},
      {"after a blank line", ": \n\n    7     1     2\n", {}, {7}},
      {"after a prompt with more on it", ": 5\n    7     1     2\n", {}, {7}},
      {"the next prompt opens a dump again", ": \n    7     1\n: \n    8     2\n", {7, 8}, {}},
      {"raw capture", "\x1b[1;32m: \x1b[0m\r\n\x1b[K\x1b[33m    7\x1b[36m     1\r\x1b[0m\n", {7}, {}},
      {"CR LF", ": \r\n    7     1\r\n    8     2\r\n", {7, 8}, {}},
      {"as backspace editing leaves them", ":x\b \n    7    1\b12\n", {7}, {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    table.release();
    table.setup(0);
    std::remove(back_fl_name.c_str());
    read_log(r.log);
    std::vector<int> added;
    for (int i = 0; i < table.sectors; ++i) added.push_back(table.sector_info[i]->sector);
    EXPECT_EQ(added, r.added);
    for (int n : r.absent) EXPECT_EQ(rec(static_cast<int16_t>(n)), nullptr) << n;
    if (r.log.find_first_of("\x1b\b") == std::string::npos) {
      std::string want;
      for (size_t i = 0; i < r.log.size(); ++i) {
        if (r.log[i] == '\n' && (i == 0 || r.log[i - 1] != '\r')) want += '\r';
        want += r.log[i];
      }
      EXPECT_EQ(copy(), want);
    }
  }
}

// Lines cut short, odd lines and unusual line ends: what a dump makes of
// them, and the one line the run tells after a dump that was not clean.
TEST_F(dump_test, CutOddAndUnusualLines) {
  const std::string known4 = "Sector  : 4 in R.\nWarps to Sector(s) :  1 - 2 - 3\n";  // 49 bytes
  // LOG stands for the log's name; TEXT where an offset counts the text
  // without terminal control: a raw capture's, or any piped log's, which
  // has no size to compare the text with.
  const std::string neither = " on a line that is neither blank nor a prompt\n";
  struct row {
    const char* what;
    std::string log;
    std::vector<int> added;            // sectors in the table afterwards, in order
    std::vector<int> warps4;           // sector 4's warps, where it matters
    std::string notes;                 // what the run told
  };
  const std::vector<row> rows = {
      {"a dump line cut at a field boundary needs its line end", known4 + ": \n    4     1", {4}, {1, 2, 3, 0, 0, 0},
       "talvore: LOG: 0 warp dump line(s) read, 1 odd line(s) inside a dump skipped\n"},
      {"cut inside a field", known4 + ": \n    4     1    ", {4}, {1, 2, 3, 0, 0, 0},
       "talvore: LOG: 0 warp dump line(s) read, 1 odd line(s) inside a dump skipped\n"},
      {"the same line with its line end", known4 + ": \n    4     1\n", {4}, {1, 0, 0, 0, 0, 0}, ""},
      {"a tab is an odd line, and the dump goes on", ": \n    5     1\n\t   6     2\n    7     3\n\n", {5, 7}, {},
       "talvore: LOG: 2 warp dump line(s) read, 1 odd line(s) inside a dump skipped\n"},
      {"seven warps", ": \n    1     2     3     4     5     6     7     8\n    9     1\n", {9}, {},
       "talvore: LOG: 1 warp dump line(s) read, 1 odd line(s) inside a dump skipped\n"},
      {"a number out of range", ": \n    7 99999\n    8     1\n", {8}, {},
       "talvore: LOG: 1 warp dump line(s) read, 1 odd line(s) inside a dump skipped\n"},
      {"one number, then a line of a number and blanks", ": \n    5\n    6     \n    7     1     2\n", {7}, {},
       "talvore: LOG: 1 warp dump line(s) read, 2 odd line(s) inside a dump skipped\n"},
      {"CR CR LF line ends", ": \r\r\n    7     1\r\r\n    8     2\r\r\n\r\r\nSector  : 3 in R.\r\r\n", {7, 8, 3}, {}, ""},
      {"a blank line of blanks and CRs ends a dump", ": \n    7     1\n   \r\r\n    8     2\n", {7}, {}, ""},
      {"the computer's prompt ends a dump",
       ": \n    7     1\nComputer command [TL=00:00:00]:[1] (?=Help)? Q\n    8     2\n", {7}, {}, ""},
      // The prompt also names the ship's sector, which is added.
      {"the main prompt too", ": \n    7     1\nCommand [TL=00:00:00]:[1] (?=Help)? \n    8     2\n", {7, 1}, {}, ""},
      {"a colon line too, and a dump prompt opens another", ": \n    7     1\n:\n    8     2\n: \n    9     3\n", {7, 9},
       {}, ""},
      {"a line with a letter ends a dump, told with its offset", ": \n    7     1\nSector  : 3 in R.\n    8     2\n",
       {7, 3}, {}, "talvore: LOG: 1 warp dump line(s) read, 0 odd line(s) inside a dump skipped; a dump ended at byte offset 15TEXT" + neither},
      {"the first of two such ends",
       ": \n    7     1\nDone\n: \n    8     2\n?\nxyz\n", {7, 8}, {},
       "talvore: LOG: 2 warp dump line(s) read, 1 odd line(s) inside a dump skipped; 2 dumps ended on a line that is "
       "neither blank nor a prompt, the first at byte offset 15TEXT\n"},
      {"in a raw capture the offset counts the text",
       "\x1b[1m: \x1b[0m\n    7     1\nDone\n", {7}, {},
       "talvore: LOG: 1 warp dump line(s) read, 0 odd line(s) inside a dump skipped; a dump ended at byte offset 15TEXT" + neither},
      {"CR line ends alone read no line",
       "Telnet connection detected.\r: \r    7     1\rSector  : 3 in R.\rWarps to Sector(s) :  1 - 2\r", {}, {},
       "talvore: LOG has CR line ends and no LF, so no line of any kind was read from it; lines end in LF or CR LF "
       "(tr '\\r' '\\n' turns CR into LF)\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    for (const reading& how : readings) {
      SCOPED_TRACE(how.what);
      table.release();
      table.setup(0);
      run_told.clear();
      std::remove(back_fl_name.c_str());
      (this->*how.read)(r.log);
      std::vector<int> added;
      for (int i = 0; i < table.sectors; ++i) added.push_back(table.sector_info[i]->sector);
      EXPECT_EQ(added, r.added);
      if (!r.warps4.empty()) {
        ASSERT_NE(rec(4), nullptr);
        EXPECT_EQ(warps_of(rec(4)), r.warps4);
      }
      std::string notes = r.notes;
      bool text = how.read == &log_test::read_log_piped || r.log.find('\x1b') != std::string::npos;
      for (size_t at; (at = notes.find("TEXT")) != std::string::npos;)
        notes.replace(at, 4, text ? " of the log's text (terminal control not counted)" : "");
      std::string got = told();
      for (size_t at; (at = got.find(in_fl_name)) != std::string::npos;) got.replace(at, in_fl_name.size(), "LOG");
      got = std::regex_replace(got, std::regex("/proc/self/fd/[0-9]+"), "LOG");
      EXPECT_EQ(got, notes);
    }
  }
}

// A dump line sets all six warps and nothing else: a known sector keeps its
// region, port, planet and prices, and the current sector stays as it was.
TEST_F(dump_test, KnownSectorsKeepAllButTheirWarps) {
  const std::string displays =
      "Sector  : 7 in Alpha Reach.\nPorts   : Alpha Depot, Class 3\nPlanets : Alpha Prime\n"
      "Warps to Sector(s) :  1 - 2 - 3 - 4 - 5 - 6\n"
      "Sector  : 9 in Beta.\nPorts   : Beta Depot, Class 2\nWarps to Sector(s) :  7\n"
      "You have 1,000 credits and 20 empty cargo holds.\n"
      "We are selling up to 500.  You have 0 in your holds.\n"
      "How many holds of Equipment do you want to buy [20]? 20\nAgreed, 20 units.\n"
      "Your offer [600] ? 600\nYou have 400 credits and 0 empty cargo holds.\n";
  read_log(displays);
  const sector before7 = *rec(7), before9 = *rec(9);
  ASSERT_EQ(before9.equipment_price, -30);

  table.release();
  table.setup(0);
  read_log(displays + ": \n    7    11    12\n    9     8     7     6     5     4     3\n   40     7\n\n"
                      "Planets : Beta Minor\n");
  EXPECT_EQ(table.sectors, 3);
  EXPECT_EQ(0, std::memcmp(rec(7), &before7, offsetof(sector, warps)));
  EXPECT_EQ(warps_of(rec(7)), (std::vector<int>{11, 12, 0, 0, 0, 0}));
  EXPECT_EQ(0, std::memcmp(rec(9), &before9, offsetof(sector, planet)));
  EXPECT_STREQ(rec(9)->planet, "Beta Minor");  // 9 was current before the dump and still is
  EXPECT_EQ(0, std::memcmp(&rec(9)->equipment_price, &before9.equipment_price, offsetof(sector, warps) - offsetof(sector, equipment_price)));
  EXPECT_EQ(warps_of(rec(9)), (std::vector<int>{8, 7, 6, 5, 4, 3}));

  sector fresh{};
  fresh.sector = 40;
  fresh.warps[0] = 7;
  EXPECT_EQ(0, std::memcmp(rec(40), &fresh, sizeof fresh));
}

// A full table takes no new sector from a dump; they count, each once, in
// the run's message, and known sectors are still updated.
TEST_F(dump_test, FullTableSkipsNewSectorsAndCountsThem) {
  table.add(5);
  for (int n = 1; table.sectors < max_sectors; ++n) table.add(static_cast<int16_t>(-n));
  read_log(": \n    5     1     2\n30000     1\n30001     3\n30000     2\n    5     7\n");
  EXPECT_EQ(table.sectors, max_sectors);
  EXPECT_EQ(rec(30000), nullptr);
  EXPECT_EQ(rec(30001), nullptr);
  EXPECT_EQ(warps_of(rec(5)), (std::vector<int>{7, 0, 0, 0, 0, 0}));
  EXPECT_EQ(told(), skipped_note(2));
}

// The log lines split at CR LF or LF.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out(1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      if (!out.back().empty() && out.back().back() == '\r') out.back().pop_back();
      out.emplace_back();
    } else {
      out.back() += text[i];
    }
  }
  return out;
}

std::vector<std::string> table_records(sector_table& table) {
  table.sort(table.sort_type);
  std::vector<std::string> out;
  for (int i = 0; i < table.sectors; ++i) out.emplace_back(reinterpret_cast<const char*>(table.sector_info[i]), sizeof(sector));
  return out;
}

// A generated log with dumps is the same log without them with the dumps
// put in; read, it gives the same records, and besides them only the new
// sectors that the dumps list, with nothing known of them but their warps.
TEST_F(dump_test, GeneratedDumpsAddOnlyWhatTheyList) {
  const std::vector<std::vector<std::string>> cases = {
      {"--sectors", "300", "--seed", "41", "--steps", "250"},
      {"--sectors", "300", "--seed", "42", "--lf", "--steps", "300"},
      {"--sectors", "300", "--seed", "43", "--nasty", "--steps", "250"},
      {"--sectors", "2000", "--seed", "44", "--bytes", "400000"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[3]);
    std::vector<std::vector<std::string>> tables;
    std::vector<std::string> logs;
    for (bool dumps : {false, true}) {
      std::vector<std::string> argv = {bin_path("loggen")};
      argv.insert(argv.end(), args.begin(), args.end());
      if (dumps) argv.insert(argv.end(), {"--dumps", "3"});
      argv.insert(argv.end(), {"-o", in_fl_name});
      ASSERT_EQ(run(argv, dir.path).status, 0);
      table.release();
      table.setup(0);
      std::remove(back_fl_name.c_str());
      process_log({in_fl_name, back_fl_name, &table, &run_told, {}});
      tables.push_back(table_records(table));
      logs.push_back(read_file(in_fl_name));
    }

    // The lines of the plain log, in order, among those of the other; what
    // is left over are the dumps, and the sectors they list.
    std::vector<std::string> plain = lines_of(logs[0]), dumped = lines_of(logs[1]);
    size_t matched = 0;
    std::set<int> listed;
    for (const std::string& line : dumped) {
      if (matched < plain.size() && line == plain[matched]) ++matched;
      else if (!dump_numbers(line).empty()) listed.insert(dump_numbers(line)[0]);
    }
    EXPECT_EQ(matched, plain.size());
    EXPECT_GT(listed.size(), 20u);

    const std::vector<std::string>& without = tables[0];
    const std::vector<std::string>& with = tables[1];
    std::set<int> known;
    for (const std::string& r : without) known.insert(reinterpret_cast<const sector*>(r.data())->sector);
    size_t both = 0, only_dumped = 0;
    for (const std::string& r : with) {
      const sector* s = reinterpret_cast<const sector*>(r.data());
      SCOPED_TRACE(s->sector);
      if (known.count(s->sector)) {
        // Only the warps may differ, and only of a sector a dump listed.
        const std::string& before = *std::find_if(without.begin(), without.end(), [&](const std::string& b) {
          return reinterpret_cast<const sector*>(b.data())->sector == s->sector;
        });
        size_t compared = listed.count(s->sector) ? offsetof(sector, warps) : sizeof(sector);
        EXPECT_EQ(0, std::memcmp(s, before.data(), compared));
        both += listed.count(s->sector);
        continue;
      }
      ++only_dumped;
      EXPECT_EQ(listed.count(s->sector), 1u);
      sector fresh{};
      fresh.sector = s->sector;
      EXPECT_EQ(0, std::memcmp(s, &fresh, offsetof(sector, warps)));
      EXPECT_NE(s->warps[0], 0);
    }
    // Every sector of the plain log is there; the dumps listed sectors of
    // both kinds.
    EXPECT_EQ(with.size(), without.size() + only_dumped);
    EXPECT_GT(both, 0u);
    EXPECT_GT(only_dumped, 0u);
  }
}

}  // namespace
