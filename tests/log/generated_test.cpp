// Generated logs, checked against what the generator says a reader of each
// one should know: in-process, and through the whole program.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "db_image.h"
#include "log_fixture.h"

namespace {

using namespace testsupport;

// One sector as the generator says a reader should know it. read_expectation fills it from one
// line of nine tab-separated fields, and expect_records compares it with a table record. Warps the
// line does not give stay 0.
struct expected_sector {
  int number = 0;
  std::string region, port, planet;
  int cls = 0, equipment = 0, fuel = 0, organics = 0;
  int warps[6] = {};
};

// Starts with one empty field, so n tabs give n + 1 fields and an empty field keeps its place:
// "7\t\tX" gives "7", "" and "X". An unnamed region, port or planet therefore does not shift the
// fields behind it.
std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == '\t') out.emplace_back();
    else out.back() += c;
  }
  return out;
}

// The generator's expectation file: "count N", then one line per sector.
std::vector<expected_sector> read_expectation(const std::string& path) {
  std::istringstream in(read_file(path));
  std::string line;
  std::getline(in, line);
  // Skips the six characters of "count ", so "count 300" gives 300. A first line without a number
  // there throws and ends the test.
  size_t count = std::stoul(line.substr(6));
  std::vector<expected_sector> out;
  while (std::getline(in, line)) {
    std::vector<std::string> f = split_tabs(line);
    EXPECT_EQ(f.size(), 9u) << line;
    // The failure is already recorded. Skipping the line keeps f[8] in bounds, and the count check
    // at the end fails as well.
    if (f.size() != 9) continue;
    expected_sector e;
    e.number = std::stoi(f[0]);
    e.region = f[1];
    e.port = f[2];
    e.cls = std::stoi(f[3]);
    e.planet = f[4];
    e.equipment = std::stoi(f[5]);
    e.fuel = std::stoi(f[6]);
    e.organics = std::stoi(f[7]);
    std::istringstream w(f[8]);
    for (int& v : e.warps) w >> v;
    out.push_back(e);
  }
  EXPECT_EQ(out.size(), count);
  return out;
}

// Records in ascending sector order against the expectation, field by field.
void expect_records(const std::vector<sector>& got, const std::vector<expected_sector>& want) {
  // ASSERT leaves only this helper, not the test that called it. Equal sizes are what make want[i]
  // valid below.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    const sector& g = got[i];
    const expected_sector& e = want[i];
    SCOPED_TRACE("sector " + std::to_string(e.number));
    // Once the numbers are out of step, each later comparison would be between different sectors,
    // so the check stops here.
    ASSERT_EQ(g.sector, e.number);
    // Texts are compared up to their NUL only: a shorter name read later leaves the tail of the
    // longer one in the record, and that tail is no difference here.
    EXPECT_EQ(std::string(g.region), e.region);
    EXPECT_EQ(std::string(g.port_name), e.port);
    EXPECT_EQ(g.class_, e.cls);
    EXPECT_EQ(std::string(g.planet), e.planet);
    EXPECT_EQ(g.equipment_price, e.equipment);
    EXPECT_EQ(g.fuel_price, e.fuel);
    EXPECT_EQ(g.organics_price, e.organics);
    for (int w = 0; w < 6; ++w) EXPECT_EQ(g.warps[w], e.warps[w]) << "warp " << w + 1;
  }
}

// Copies the records out by value, so the result outlives table.release() and can be held against
// a later reading. expect_records needs ascending sector numbers, so the table's own sort_type has
// to give that order.
std::vector<sector> sorted_table(sector_table& table) {
  table.sort(table.sort_type);
  std::vector<sector> out;
  for (int i = 0; i < table.sectors; ++i) out.push_back(*table.sector_info[i]);
  return out;
}

// Runs loggen as a process of its own and has it write both the log and the expectation. It
// returns void because ASSERT_EQ requires that; after a failure the caller still goes on.
void generate(const std::vector<std::string>& args, const std::string& log, const std::string& expect,
              const std::string& cwd) {
  std::vector<std::string> argv = {bin_path("loggen")};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.insert(argv.end(), {"-o", log, "--expect", expect});
  run_result r = run(argv, cwd);
  ASSERT_EQ(r.status, 0) << r.err;
}

using generated_test = log_test;

TEST_F(generated_test, ReaderKnowsWhatTheLogShowed) {
  const std::vector<std::vector<std::string>> cases = {
      {"--sectors", "300", "--seed", "1"},
      {"--sectors", "300", "--seed", "2", "--lf"},
      {"--sectors", "300", "--seed", "3", "--nasty"},
      {"--sectors", "300", "--seed", "4", "--nasty", "--ctrl-z"},
      {"--sectors", "20000", "--seed", "5", "--steps", "24000"},
      {"--sectors", "300", "--seed", "6", "--steps", "400", "--dumps", "3"},
      {"--sectors", "300", "--seed", "8", "--nasty", "--raw", "--dumps", "2"},
      {"--sectors", "20000", "--seed", "9", "--steps", "3000", "--dumps", "1"},
      // Probe flights and plotted courses into a game mostly not seen.
      {"--sectors", "5000", "--seed", "6", "--steps", "600", "--screens", "probe,course,settings,info"},
      {"--sectors", "5000", "--seed", "7", "--steps", "600", "--raw", "--nasty", "--dumps", "2", "--screens",
       "probe,course"},
      {"--sectors", "300", "--seed", "10", "--lf", "--screens", "probe,course"},
      // Holo scans just before moves, whose prompt lists the ship's own warps.
      {"--sectors", "3000", "--seed", "13", "--steps", "1500", "--screens", "holo,probe,course"},
      {"--sectors", "300", "--seed", "14", "--raw", "--nasty", "--dumps", "2", "--screens", "holo,settings"},
  };
  for (const auto& args : cases) {
    std::string what;
    for (const auto& a : args) what += a + " ";
    SCOPED_TRACE(what);
    table.release();
    table.setup(0);
    std::remove(back_fl_name.c_str());
    std::string expect = dir.file("expect.txt");
    generate(args, in_fl_name, expect, dir.path);
    process_log({in_fl_name, back_fl_name, &table, &run_told, {}});
    std::vector<expected_sector> want = read_expectation(expect);
    expect_records(sorted_table(table), want);
    if (args[1] == "20000") {
      EXPECT_GT(table.sectors, 1000);
    }
    if (args.size() > 4 && args[4] == "--lf") {
      // Nothing to clean in a plain log: the copy is the log with CR LF.
      std::string log = read_file(in_fl_name), want_copy;
      for (char c : log) want_copy += c == '\n' ? std::string("\r\n") : std::string(1, c);
      if (log.find('\b') == std::string::npos) {
        EXPECT_EQ(copy(), want_copy);
      }
    }
  }
}

// The screens that teach no warps leave the records as they were, and give
// what they show; those that do teach more than the log without them.
TEST_F(generated_test, OtherScreensAddOnlyWhatTheyShow) {
  // Each call starts from an empty table and no copy, so the three readings differ only in their
  // arguments and in the facts they collect.
  auto read = [&](const std::vector<std::string>& args, screen_facts& facts) {
    table.release();
    table.setup(0);
    std::remove(back_fl_name.c_str());
    generate(args, in_fl_name, dir.file("expect.txt"), dir.path);
    process_log({in_fl_name, back_fl_name, &table, &run_told, {}, &facts});
    return sorted_table(table);
  };
  const std::vector<std::string> game = {"--sectors", "3000", "--seed", "12", "--steps", "500"};
  screen_facts plain, shown, flown;
  std::vector<sector> without = read(game, plain);
  std::vector<std::string> with_settings = game;
  with_settings.insert(with_settings.end(), {"--screens", "settings,info"});
  std::vector<sector> with = read(with_settings, shown);
  ASSERT_EQ(with.size(), without.size());
  // Stricter than expect_records: whole records are compared, including bytes behind each text's
  // NUL. The size check above keeps memcmp within both vectors.
  EXPECT_EQ(0, std::memcmp(with.data(), without.data(), with.size() * sizeof(sector)));
  EXPECT_EQ(plain.game_sectors, 0);
  // The 3000 given to "--sectors", which the reader can learn here only from the added screens:
  // the plain log leaves it 0.
  EXPECT_EQ(shown.game_sectors, 3000);
  EXPECT_EQ(shown.holds, 75);
  EXPECT_EQ(shown.turns_per_warp, 2);
  EXPECT_EQ(shown.stock.size(), plain.stock.size());
  EXPECT_EQ(shown.trades.size(), plain.trades.size());
  EXPECT_FALSE(plain.trades.empty());

  std::vector<std::string> with_probes = game;
  with_probes.insert(with_probes.end(), {"--screens", "probe,course"});
  std::vector<sector> probed = read(with_probes, flown);
  EXPECT_GT(probed.size(), without.size());
  EXPECT_EQ(flown.trades.size(), plain.trades.size());
}

// 64-bit FNV-1a: a fingerprint of the generator's output.
uint64_t fingerprint(const std::string& bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  // The byte must be unsigned: a negative char would be sign-extended and change the upper bits of
  // h, giving another result where char is signed. The product wraps modulo 2^64.
  for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

// The generator makes the same log and expectation from a seed whatever the
// compiler or build type, so logs, benchmarks and fuzz seeds can be made again.
TEST_F(generated_test, SameSeedSameLogOnEveryBuild) {
  struct pinned {
    std::vector<std::string> args;
    size_t log_size;
    uint64_t log_print;
    size_t expect_size;
    uint64_t expect_print;
  };
  const pinned cases[] = {
      {{"--sectors", "30", "--seed", "7", "--steps", "40"}, 17558, 0x133453bab7b5b6d7ull, 1371,
       0x57ee1bdf27d70013ull},
      {{"--sectors", "40", "--seed", "11", "--steps", "60", "--nasty"}, 135496, 0x0fc89eff4c4ad1f1ull,
       2079, 0x09bc74d06d0e2436ull},
  };
  for (const pinned& c : cases) {
    SCOPED_TRACE(c.args.back());
    generate(c.args, dir.file("again.log"), dir.file("again.expect"), dir.path);
    std::string log = read_file(dir.file("again.log")), expect = read_file(dir.file("again.expect"));
    EXPECT_EQ(log.size(), c.log_size);
    EXPECT_EQ(fingerprint(log), c.log_print);
    EXPECT_EQ(expect.size(), c.expect_size);
    EXPECT_EQ(fingerprint(expect), c.expect_print);

    table.release();
    table.setup(0);
    in_fl_name = dir.file("again.log");
    process_log({in_fl_name, back_fl_name, &table, &run_told, {}});
    expect_records(sorted_table(table), read_expectation(dir.file("again.expect")));
  }
}

// On one processor the reader interprets each line itself; on more, lines
// are interpreted on a thread of their own: the same table, copy and notes
// either way.
TEST_F(generated_test, OneProcessorOrMoreReadAlike) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  // With a single permitted processor both passes below would run alike and compare nothing.
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "this test runs on one processor only";
  cpu_set_t one;
  CPU_ZERO(&one);
  // Takes the first permitted processor instead of assuming number 0, which may be outside the
  // allowed set: from {2, 3} it picks 2.
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  const std::vector<std::vector<std::string>> cases = {
      {"--sectors", "300", "--seed", "31", "--nasty", "--dumps", "3"},
      {"--sectors", "300", "--seed", "32", "--nasty", "--raw", "--dumps", "2", "--ctrl-z"},
      {"--sectors", "20000", "--seed", "33", "--steps", "6000", "--dumps", "1"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[3]);
    // Generated once, ahead of both passes, so they read the very same file.
    generate(args, in_fl_name, dir.file("expect.txt"), dir.path);
    std::string copies[2], notes[2];
    std::vector<sector> tables[2];
    for (int single = 0; single < 2; ++single) {
      // Pass 0 has all permitted processors, pass 1 only one. The mask is set before process_log
      // because threads started later inherit it.
      ASSERT_EQ(sched_setaffinity(0, sizeof(cpu_set_t), single ? &one : &all), 0);
      table.release();
      table.setup(0);
      run_told.clear();
      std::remove(back_fl_name.c_str());
      process_log({in_fl_name, back_fl_name, &table, &run_told, {}});
      tables[single] = sorted_table(table);
      copies[single] = copy();
      notes[single] = told();
    }
    // Restored before the comparisons, since a failed ASSERT there returns at once and would leave
    // the tests that follow on one processor.
    ASSERT_EQ(sched_setaffinity(0, sizeof(cpu_set_t), &all), 0);
    EXPECT_TRUE(same_bytes(copies[1], copies[0]));
    EXPECT_EQ(notes[1], notes[0]);
    ASSERT_EQ(tables[1].size(), tables[0].size());
    for (size_t i = 0; i < tables[0].size(); ++i)
      EXPECT_EQ(std::memcmp(&tables[1][i], &tables[0][i], sizeof(sector)), 0) << "sector " << tables[0][i].sector;
  }
}

// A generated log as a reader that knows only the displays sees it: the
// warps of the last display (a header, then its warps line before the next
// header or prompt) of each sector, and the holo scans begun. The log's
// escape codes, carriage returns and NULs are taken out and its backspace
// editing applied.
struct displays {
  std::map<int, std::vector<int>> last;
  int holo_scans = 0;
};

displays displays_of(const std::string& log) {
  displays out;
  int pending = 0;  // the sector whose header came last, until its warps line
  auto take = [&](const std::string& line) {
    if (line.rfind("Sector  : ", 0) == 0) {
      pending = std::atoi(line.c_str() + 10);
    } else if (line.rfind("Command [", 0) == 0) {
      pending = 0;
    } else if (line.rfind("<Long Range Scan>", 0) == 0) {
      ++out.holo_scans;
    } else if (line.rfind("Warps to Sector(s) :", 0) == 0 && pending > 0) {
      std::vector<int>& warps = out.last[pending];
      warps.clear();
      for (size_t i = 20; i < line.size(); ++i)
        if (std::isdigit(static_cast<unsigned char>(line[i])) && !std::isdigit(static_cast<unsigned char>(line[i - 1])))
          warps.push_back(std::atoi(line.c_str() + i));
      pending = 0;
    }
  };
  std::string line;
  for (size_t i = 0; i < log.size(); ++i) {
    char c = log[i];
    if (c == '\n') {
      take(line);
      line.clear();
    } else if (c == '\x1b' && i + 1 < log.size() && log[i + 1] == '[') {
      for (i += 2; i < log.size() && !(log[i] >= 0x40 && log[i] <= 0x7e); ++i) {
      }
    } else if (c == '\x1b' && i + 1 < log.size() && log[i + 1] == ']') {
      while (i < log.size() && log[i] != '\a') ++i;
    } else if (c == '\b') {
      if (!line.empty()) line.pop_back();
    } else if (c != '\r' && c != '\0') {
      line += c;
    }
  }
  take(line);
  return out;
}

// Whatever screen came before the move (a look-up of another sector, a
// probe's flight, a holo scan of the neighbours), the warps the move's prompt
// lists are the ship's own: each sector the log displays holds in the saved
// database exactly the warps of its last display. Held to the log itself,
// not to the generator's model.
TEST(WholeProgram, EachDisplayedSectorHoldsTheWarpsItsLastDisplayShowed) {
  const std::vector<std::vector<std::string>> cases = {
      {"--seed", "3", "--sectors", "5000", "--bytes", "3000000"},
      {"--seed", "15", "--sectors", "3000", "--steps", "3000", "--raw"},
      {"--seed", "16", "--sectors", "5000", "--steps", "2000", "--screens", "probe,course,settings,info,holo"},
      {"--seed", "17", "--sectors", "3000", "--steps", "2000", "--raw", "--lf", "--dumps", "2", "--screens",
       "holo,probe,course"},
  };
  for (const auto& args : cases) {
    std::string what;
    for (const auto& a : args) what += a + " ";
    SCOPED_TRACE(what);
    scratch_dir dir;
    generate(args, dir.file("game.log"), dir.file("expect.txt"), dir.path);
    run_result r = run({bin_path("talvore"), "game.log"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;

    displays shown = displays_of(read_file(dir.file("game.log")));
    EXPECT_GT(shown.last.size(), 1000u);
    if (what.find("holo") != std::string::npos) {
      EXPECT_GT(shown.holo_scans, 20);
    }
    std::map<int, sector> saved;
    for (const sector& s : records_of(read_file(dir.file("game.inf")))) saved[s.sector] = s;
    int differ = 0, extra = 0, lacking = 0;
    std::string first;
    for (const auto& entry : shown.last) {
      // Named copies, not a structured binding: a lambda below uses them.
      const int number = entry.first;
      const std::vector<int>& warps = entry.second;
      std::vector<int> want = warps, got;
      want.resize(6, 0);
      auto it = saved.find(number);
      if (it != saved.end()) got.assign(it->second.warps, it->second.warps + 6);
      if (got == want) continue;
      ++differ;
      extra += std::any_of(got.begin(), got.end(), [&](int w) {
        return w != 0 && std::find(warps.begin(), warps.end(), w) == warps.end();
      });
      lacking += std::any_of(warps.begin(), warps.end(),
                             [&](int w) { return std::find(got.begin(), got.end(), w) == got.end(); });
      if (differ <= 5) {
        first += " " + std::to_string(number) + ": shown";
        for (int w : warps) first += " " + std::to_string(w);
        first += ", saved";
        for (int w : got) first += " " + std::to_string(w);
        first += ";";
      }
    }
    EXPECT_EQ(differ, 0) << "of " << shown.last.size() << " displayed sectors, " << extra
                         << " hold a warp their last display did not show and " << lacking
                         << " lack one it showed; the first:" << first;
  }
}

// --help says what the generator takes, the screens among it, and writes
// nothing else; a wrong option or value is a usage error.
TEST(Loggen, HelpOrUsageError) {
  scratch_dir dir;
  run_result help = run({bin_path("loggen"), "-o", dir.file("none.log"), "--help"}, dir.path);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("usage: loggen", 0), 0u) << help.out;
  for (const char* kind : {"probe", "course", "settings", "info", "holo"})
    EXPECT_NE(help.out.find(std::string("  ") + kind + " "), std::string::npos) << kind;
  EXPECT_FALSE(file_exists(dir.file("none.log")));

  const std::vector<std::vector<std::string>> wrong = {
      {"--screens", "holo,scan"}, {"--screens", "holo,"}, {"--screens"}, {"--sectors", "0"}, {"--dumps", "-1"},
      {"--hel"},
  };
  for (const auto& args : wrong) {
    SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
    std::vector<std::string> argv = {bin_path("loggen")};
    argv.insert(argv.end(), args.begin(), args.end());
    run_result r = run(argv, dir.path);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("usage: loggen", 0), 0u) << r.err;
  }
}

// Uses no fixture: both programs run as processes in the scratch directory, and the relative name
// "game.log" puts the copy and the database beside the log.
TEST(WholeProgram, GeneratedLogEndsInTheSavedDatabase) {
  scratch_dir dir;
  generate({"--sectors", "200", "--seed", "21", "--nasty"}, dir.file("game.log"), dir.file("expect.txt"), dir.path);
  run_result r = run({bin_path("talvore"), "game.log"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  // Only a rough bound, as editing out backspaces can make the copy shorter than the log.
  EXPECT_GT(read_file(dir.file("gameback.log")).size(), read_file(dir.file("game.log")).size() / 2);

  std::string db = read_file(dir.file("game.inf"));
  std::vector<sector> saved = records_of(db);
  // 16 bytes besides the records and 86 for each, with nothing left over: 100 records make 8616
  // bytes.
  EXPECT_EQ(db.size(), 16u + 86u * saved.size());
  // The records are not sorted here, so the database itself must hold them in ascending sector
  // order.
  expect_records(saved, read_expectation(dir.file("expect.txt")));
}

}  // namespace
