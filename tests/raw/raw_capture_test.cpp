// Real raw captures of the game, and generated ones, read as their plain
// text would be.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../log/log_fixture.h"
#include "log/line_clean.h"
#include "plain_text.h"
#include "log/warp_dump.h"

namespace {

using namespace testsupport;
using capture_test = log_test;

const char* const captures[] = {"raw-computer-warp-dump.log", "raw-moves.log", "raw-port-buy.log",
                                "raw-probe.log", "raw-quick-stats.log", "raw-redisplay.log",
                                "raw-sector-move.log", "raw-stardock-info.log", "raw-trade.log"};

// A capture's bytes, or "" with the test skipped when the folder is absent.
std::string capture(const std::string& name) {
  std::string path = shared_path("real-logs/" + name);
  if (path.empty() || !file_exists(path)) return "";
  return read_file(path);
}

#define CAPTURE_OR_SKIP(var, name)                                                    \
  std::string var = capture(name);                                                    \
  if (var.empty()) GTEST_SKIP() << no_real_captures()

// The table's records in table order, byte for byte.
std::vector<std::string> records(const sector_table& table) {
  std::vector<std::string> out;
  for (int i = 0; i < table.sectors; ++i) out.emplace_back(reinterpret_cast<const char*>(table.sector_info[i]), sizeof(sector));
  return out;
}

// A fresh start: an empty table and no processed copy.
void reset_table(sector_table& table, const std::string& copy) {
  table.release();
  table.setup(0);
  std::remove(copy.c_str());
}

TEST_F(capture_test, TradeStoresTheHaggledSellAndTheBuyAcceptedWithEnter) {
  CAPTURE_OR_SKIP(log, "raw-trade.log");
  read_log(log);
  const sector* s = rec(2142);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->region, "uncharted space");
  EXPECT_STREQ(s->port_name, "Ranger Annex");
  EXPECT_EQ(s->fuel_price, 37);         // 2840 / 75
  EXPECT_EQ(s->equipment_price, -64);   // -4852 / 75
  EXPECT_EQ(s->organics_price, 1);      // class 1's sign, untouched
  const int16_t warps[6] = {8247, 18964, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(s->warps, warps, sizeof warps));
}

TEST_F(capture_test, PortBuysWithABackspaceEdit) {
  CAPTURE_OR_SKIP(log, "raw-port-buy.log");
  read_log(log);
  const sector* s = rec(286);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->fuel_price, -12);       // 2 units for 25
  EXPECT_EQ(s->organics_price, -19);   // 3 units for 58, typed as 6, erased, 58
  EXPECT_EQ(s->equipment_price, -1);   // answered 0: class 7's sign stays
  EXPECT_NE(copy().find("Your offer [60] ? 58\r\n"), std::string::npos);
}

TEST_F(capture_test, ProbedHeadersAddRecordsWithTheirRegions) {
  CAPTURE_OR_SKIP(log, "raw-probe.log");
  read_log(log);
  struct row {
    int16_t number;
    const char* region;
    const char* port;
  };
  const row rows[] = {
      {274, "uncharted space", "Nerialt Annex"}, {174, "uncharted space", "Prinx"}, {66, "Orion System", ""},
      {177, "Beal-deig", "Xhosa Annex"},         {946, "Beal-deig", ""},           {403, "Beal-deig", ""},
      {328, "uncharted space", ""},              {510, "uncharted space", "Aachen"}, {493, "uncharted space", ""},
      {190, "", ""},  // named only by the prompt the probe was launched from
  };
  EXPECT_EQ(table.sectors, static_cast<int>(std::size(rows)));
  for (const row& r : rows) {
    SCOPED_TRACE(r.number);
    ASSERT_NE(rec(r.number), nullptr);
    EXPECT_STREQ(rec(r.number)->region, r.region);
    EXPECT_STREQ(rec(r.number)->port_name, r.port);
  }
}

TEST_F(capture_test, WarpsIncludeTheUnexploredOnes) {
  struct row {
    const char* capture;
    int16_t number;
    int16_t warps[6];
  };
  const row rows[] = {
      {"raw-moves.log", 8247, {2142, 13975, 16563, 16589, 0, 0}},
      {"raw-moves.log", 13975, {8247, 0, 0, 0, 0, 0}},
      {"raw-sector-move.log", 705, {279, 903, 927, 0, 0, 0}},
      {"raw-sector-move.log", 279, {578, 705, 810, 844, 877, 0}},
      {"raw-redisplay.log", 18964, {2142, 10424, 0, 0, 0, 0}},
      {"raw-stardock-info.log", 190, {39, 79, 199, 274, 776, 815}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.capture) + " " + std::to_string(r.number));
    CAPTURE_OR_SKIP(log, r.capture);
    reset_table(table, back_fl_name);
    read_log(log);
    ASSERT_NE(rec(r.number), nullptr);
    EXPECT_EQ(0, std::memcmp(rec(r.number)->warps, r.warps, sizeof r.warps));
  }
}

// Each capture, and its text with the codes taken out by the test's own
// filter, give the same records and the same processed copy; the copy is
// clean plain text.
TEST_F(capture_test, EveryCaptureReadsAsItsPlainText) {
  for (const char* name : captures) {
    SCOPED_TRACE(name);
    CAPTURE_OR_SKIP(log, name);
    reset_table(table, back_fl_name);
    read_log(log);
    std::vector<std::string> from_raw = records(table);
    std::string raw_copy = copy();

    reset_table(table, back_fl_name);
    read_log(rawtest::plain_text(log));
    EXPECT_EQ(records(table), from_raw);
    EXPECT_EQ(copy(), raw_copy);
    EXPECT_EQ(raw_copy.find_first_of(std::string("\x1b\x07\0", 3)), std::string::npos);
    EXPECT_GT(table.sectors, 0);
  }
}

// A generated raw capture holds the same play as the plain log of the same
// seed: the reader knows the same, and its own text reads the same again.
TEST_F(capture_test, GeneratedRawLogsReadAsThePlainOnes) {
  const std::vector<std::vector<std::string>> cases = {
      {"--sectors", "300", "--seed", "31"},
      {"--sectors", "300", "--seed", "32", "--lf"},
      {"--sectors", "300", "--seed", "33", "--nasty"},
      {"--sectors", "300", "--seed", "34", "--steps", "300", "--dumps", "3"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[3]);
    auto generate = [&](bool raw, const std::string& out) {
      std::vector<std::string> argv = {bin_path("loggen")};
      argv.insert(argv.end(), args.begin(), args.end());
      if (raw) argv.push_back("--raw");
      argv.insert(argv.end(), {"-o", out});
      ASSERT_EQ(run(argv, dir.path).status, 0);
    };
    generate(false, dir.file("plain.log"));
    generate(true, dir.file("raw.log"));
    std::string raw = read_file(dir.file("raw.log"));
    ASSERT_NE(raw.find('\x1b'), std::string::npos);
    ASSERT_NE(raw.find("\b \b"), std::string::npos);

    std::vector<std::vector<std::string>> tables;
    std::vector<std::string> copies;
    for (const std::string& text : {read_file(dir.file("plain.log")), raw, rawtest::plain_text(raw)}) {
      reset_table(table, back_fl_name);
      read_log(text);
      table.sort(table.sort_type);
      tables.push_back(records(table));
      copies.push_back(copy());
    }
    EXPECT_GT(tables[0].size(), 100u);
    EXPECT_TRUE(tables[1] == tables[0]) << "raw log";
    EXPECT_TRUE(tables[2] == tables[0]) << "raw log, filtered by the test";
    EXPECT_TRUE(copies[1] == copies[2]) << "the raw log's copy is its plain text";
  }
}

// The processed copy as a model makes it, line by line: the plain text cut
// at line feeds and into pieces of 255 characters, each piece cleaned of
// backspace editing, each line end written as CR LF.
std::string model_copy(const std::string& log) {
  std::string text = rawtest::plain_text(log), out;
  auto piece = [&](size_t from, size_t len, bool ended) {
    std::string line = text.substr(from, len) + (ended ? "\n" : "");
    remove_backspace(line.data());
    line.resize(std::strlen(line.c_str()));
    if (!line.empty() && line.back() == '\n') line.replace(line.size() - 1, 1, "\r\n");
    out += line;
  };
  for (size_t p = 0; p < text.size();) {
    size_t lf = text.find('\n', p);
    if (lf == std::string::npos) {
      for (; text.size() - p > 255; p += 255) piece(p, 255, false);
      piece(p, text.size() - p, false);
      break;
    }
    size_t body_end = lf > p && text[lf - 1] == '\r' ? lf - 1 : lf;
    for (; body_end - p >= 255; p += 255) piece(p, 255, false);
    piece(p, body_end - p, true);
    p = lf + 1;
  }
  return out;
}

// Logs several views long: the copy goes out through direct writes from
// the views and gathered buffers in turn, and every byte comes out where
// the model puts it, by every filter and cutter kernel. The same for a
// pipe, read in blocks.
TEST_F(capture_test, LongLogsCopyAsTheModelSays) {
  const std::vector<std::vector<std::string>> cases = {
      {"--sectors", "1000", "--seed", "41", "--bytes", "5000000"},
      {"--sectors", "1000", "--seed", "42", "--bytes", "4000000", "--lf"},
      {"--sectors", "1000", "--seed", "43", "--bytes", "4000000", "--nasty", "--raw"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.back());
    std::vector<std::string> argv = {bin_path("loggen")};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(), {"-o", dir.file("long.log")});
    ASSERT_EQ(run(argv, dir.path).status, 0);
    std::string log = read_file(dir.file("long.log"));
    ASSERT_GT(log.size(), 3u << 20);
    ASSERT_NE(log.find('\b'), std::string::npos);
    const std::string want = model_copy(log);
    // A pipe takes at most 1 MiB here: four of the copy's buffers.
    const std::string head = log.substr(0, log.rfind('\n', 1'000'000) + 1), want_head = model_copy(head);
    std::string bare;
    for (char c : log)
      if (c != '\b') bare += c;
    each_kernel("filter", control_filter::kernels(), [&](const control_filter::kernel& f) {
      each_kernel("cutter", cut_kernels(), [&](const cut_kernel& c) {
        filtering = f.way;
        cutting = c.way;
        reset_table(table, back_fl_name);
        read_log(log);
        EXPECT_TRUE(same_bytes(copy(), want)) << "mapped";
        if (args.size() == 6) {
          // With no editing to take apart, the copy goes out straight from the views.
          reset_table(table, back_fl_name);
          read_log(bare);
          EXPECT_TRUE(same_bytes(copy(), bare)) << "mapped, no backspaces";
        }
        reset_table(table, back_fl_name);
        read_log_piped(head);
        EXPECT_TRUE(same_bytes(copy(), want_head)) << "piped";
      });
    });
  }
}

// The computer's warp dump: every sector it lists is in the table, with the
// warps it shows and nothing else.
TEST_F(capture_test, WarpDumpFillsTheTable) {
  CAPTURE_OR_SKIP(log, "raw-computer-warp-dump.log");
  read_log(log);
  struct row {
    int16_t number;
    int16_t warps[6];
  };
  const row rows[] = {
      {1, {2, 3, 4, 5, 6, 7}},         {3, {1, 2, 4, 8008, 12952, 0}},      {8, {2, 7, 13429, 0, 0, 0}},
      {520, {5487, 5864, 7147, 7832, 11252, 13064}}, {2142, {8247, 18964, 0, 0, 0, 0}},
      {2954, {2173, 0, 0, 0, 0, 0}},    {19987, {2173, 2278, 10866, 0, 0, 0}},
  };
  EXPECT_EQ(table.sectors, 91);
  for (const row& r : rows) {
    SCOPED_TRACE(r.number);
    const sector* s = rec(r.number);
    ASSERT_NE(s, nullptr);
    sector want{};
    want.sector = r.number;
    std::memcpy(want.warps, r.warps, sizeof want.warps);
    EXPECT_EQ(0, std::memcmp(s, &want, sizeof want));
  }
}

// The lines of a processed copy, without their line ends.
std::vector<std::string> copy_lines(const std::string& copy) {
  std::vector<std::string> out;
  std::istringstream in(copy);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

bool dump_shaped(const std::string& line) {
  int16_t numbers[7];
  return read_dump_line(line.data(), static_cast<int>(line.size()), numbers) > 0;
}

// No line of any other kind has the dump line's shape, wherever it stands:
// in the real captures and screens only the dump's own lines do, right
// behind its prompt and up to the blank line that ends it.
TEST_F(capture_test, OnlyDumpLinesHaveTheDumpShape) {
  std::string folder = shared_path("real-logs");
  if (folder.empty() || !std::filesystem::is_directory(folder)) GTEST_SKIP() << no_real_captures();
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().extension() != ".md") names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_GE(names.size(), std::size(captures));
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::string log = capture(name);
    reset_table(table, back_fl_name);
    read_log(log);
    std::vector<std::string> lines = copy_lines(copy());
    std::vector<size_t> shaped;
    for (size_t i = 0; i < lines.size(); ++i)
      if (dump_shaped(lines[i])) shaped.push_back(i);
    if (name != "raw-computer-warp-dump.log") {
      EXPECT_TRUE(shaped.empty()) << lines[shaped[0]];
      continue;
    }
    ASSERT_EQ(shaped.size(), 91u);
    EXPECT_EQ(shaped.back() - shaped.front() + 1, shaped.size());
    ASSERT_GT(shaped.front(), 0u);
    EXPECT_EQ(lines[shaped.front() - 1], ": ");
    EXPECT_EQ(lines[shaped.back() + 1], "");
  }
}

// Nor has any line of a generated log without dumps.
TEST_F(capture_test, GeneratedLogsHaveNoDumpShapedLine) {
  const std::vector<std::vector<std::string>> cases = {
      {"--seed", "51"},
      {"--seed", "52", "--lf", "--nasty"},
      {"--seed", "53", "--raw"},
      {"--seed", "54", "--raw", "--nasty", "--ctrl-z"},
      {"--seed", "55", "--sectors", "20000", "--steps", "20000"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[1]);
    std::vector<std::string> argv = {bin_path("loggen")};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(), {"-o", in_fl_name});
    ASSERT_EQ(run(argv, dir.path).status, 0);
    reset_table(table, back_fl_name);
    process_log({in_fl_name, back_fl_name, &table, &run_told, {}});
    size_t count = 0;
    for (const std::string& line : copy_lines(copy())) count += dump_shaped(line);
    EXPECT_EQ(count, 0u);
  }
}

}  // namespace
