#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "db_image.h"
#include "run.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

const std::string usage =
    "\r\nUsage : TALVORE logfile [[/M] [/R]]\r\n"
    "/M - generates report file (log file is not processed.\r\n"
    "/R - sectors are sorted by region in the report.\r\n"
    "\r\nKeep in mind if using multiple databases, that only\r\n"
    "the first four characters of logname are used for\r\n"
    "files created by the programm.\r\n"
    "Files created:  XXXXback.log   (processed copy of log file.)\r\n"
    "                XXXX.inf   data retained by program.\r\n"
    "                XXXX.rep   ASCII report of sectors and prices.\r\n";

const std::string empty_saved(16, '\0');
const std::string empty_created(2, '\0');
const ship_info ship{25, 0, 5, 0, 0, 0, 0};

run_result talvore(const std::string& cwd, std::vector<std::string> args) {
  args.insert(args.begin(), bin_path("talvore"));
  return run(args, cwd);
}

// Every file below `dir`, as paths relative to it.
std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(dir))
    if (!e.is_directory()) out.push_back(fs::relative(e.path(), dir).string());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> inf_files(const std::string& dir) {
  std::vector<std::string> out;
  for (auto& f : files_in(dir))
    if (f.size() >= 4 && f.compare(f.size() - 4, 4, ".inf") == 0) out.push_back(f);
  return out;
}

std::vector<sector> unsorted_records() {
  return {with_tails(make_sector(30, "beta", "Gamma", 2, "Rock")),
          with_tails(make_sector(4, "Alpha", "", 0, "")),
          with_tails(make_sector(17, "", "Sol", 0, "Terra"))};
}

std::vector<sector> sorted_records() {
  std::vector<sector> r = unsorted_records();
  std::sort(r.begin(), r.end(), [](const sector& a, const sector& b) { return a.sector < b.sector; });
  return r;
}

TEST(Usage, PrintedByteForByteAndNothingElseDone) {
  // The help options add the map queries' options behind the usage text.
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"-h"}, {"--help"}, {"--help", "/M"}}) {
    scratch_dir dir;
    run_result r = talvore(dir.path, args);
    if (args.empty())
      EXPECT_EQ(r.out, usage);
    else
      EXPECT_EQ(r.out.substr(0, usage.size() + 1), usage + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(files_in(dir.path).empty());
  }
}

TEST(Usage, VersionIsOneLine) {
  scratch_dir dir;
  run_result r = talvore(dir.path, {"--version"});
  EXPECT_EQ(r.out, "TALVORE Version 0.0\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(files_in(dir.path).empty());
}

// A report run leaves the new database at 2 bytes; a normal run saves 16.
TEST(Switches, ModeAndSortSwitchesInAnyLetterCase) {
  struct switch_case {
    std::vector<std::string> args;
    bool report;
  } cases[] = {
      {{}, false},
      {{"/M"}, true},
      {{"/m"}, true},
      {{"/M", "/R"}, true},
      {{"/m", "/r"}, true},
      {{"/M", "/x", "more"}, true},
      {{"/r"}, false},  // the sort switch alone is ignored
      {{"/R", "/M"}, false},
      {{"/mr"}, false},
      {{"m"}, false},
      {{"-m"}, false},
      {{"/m "}, false},
      {{""}, false},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (auto& a : c.args) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    scratch_dir dir;
    write_file(dir.file("JOURNEY.TXT"), "");
    std::vector<std::string> args = {"JOURNEY.TXT"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    run_result r = talvore(dir.path, args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(outside_dumps(r.out), "");  // the screen never leaks to stdout
    EXPECT_EQ(read_file(dir.file("JOUR.inf")), c.report ? empty_created : empty_saved);
  }
}

TEST(Database, NormalRunOverAnEmptyLogKeepsEveryByte) {
  scratch_dir dir;
  write_file(dir.file("JOURNEY.TXT"), "");
  std::string sorted = db_bytes(ship, sorted_records());
  write_file(dir.file("JOUR.inf"), sorted);
  run_result r = talvore(dir.path, {"JOURNEY.TXT"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir.file("JOUR.inf")), sorted);

  write_file(dir.file("JOUR.inf"), db_bytes(ship, unsorted_records()));
  r = talvore(dir.path, {"JOURNEY.TXT"});
  EXPECT_EQ(read_file(dir.file("JOUR.inf")), sorted);  // saved after the sort
}

TEST(Database, ReportRunLeavesTheDatabaseUnchanged) {
  for (std::vector<std::string> args : {std::vector<std::string>{"/M"}, {"/m", "/R"}}) {
    scratch_dir dir;
    std::string unsorted = db_bytes(ship, unsorted_records());
    write_file(dir.file("JOUR.inf"), unsorted);
    args.insert(args.begin(), "JOURNEY.TXT");
    run_result r = talvore(dir.path, args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir.file("JOUR.inf")), unsorted);
  }
}

TEST(FileNames, DatabaseLandsWhereTheLogNameSays) {
  std::string long_dir(120, 'd');
  struct name_case {
    std::string log;
    std::string dir_to_make;
    std::string database;
  } cases[] = {
      {"C:\\LOGS\\JOURNEY.TXT", "", "C:\\LOGS\\JOUR.inf"},  // one file name on this host
      {"LOG.TXT", "", "LOG.inf"},
      {"ABCDEFGH", "", "ABCD.inf"},
      {"X.Y.Z", "", "X.inf"},
      {"C:\\GAME.DIR\\LOG", "", "C:\\GAME.DIR\\LOG.inf"},
      {"C:LOGFILE.TXT", "", "C:LO.inf"},
      {".TXT", "", ".inf"},
      {"logs/journey.txt", "logs", "logs/jour.inf"},
      {"run.d/x.y/ABCDEFG", "run.d/x.y", "run.d/x.y/ABCD.inf"},
      {long_dir + "/" + long_dir + "/journey.txt", long_dir + "/" + long_dir,
       long_dir + "/" + long_dir + "/jour.inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    scratch_dir dir;
    if (!c.dir_to_make.empty()) fs::create_directories(dir.file(c.dir_to_make));
    run_result r = talvore(dir.path, {c.log});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(inf_files(dir.path), std::vector<std::string>{c.database});
    EXPECT_EQ(read_file(dir.file(c.database)), empty_saved);
  }
}

TEST(FileNames, LogsAgreeingInFourLettersShareOneDatabase) {
  scratch_dir dir;
  write_file(dir.file("JOURNEY1.TXT"), "");
  write_file(dir.file("JOURNEY2.TXT"), "");
  EXPECT_EQ(talvore(dir.path, {"JOURNEY1.TXT"}).status, 0);
  EXPECT_EQ(read_file(dir.file("JOUR.inf")), empty_saved);
  std::string stored = db_bytes(ship, sorted_records());
  write_file(dir.file("JOUR.inf"), stored);
  EXPECT_EQ(talvore(dir.path, {"JOURNEY2.TXT", "/M"}).status, 0);
  EXPECT_EQ(talvore(dir.path, {"JOURNEY2.TXT"}).status, 0);
  EXPECT_EQ(read_file(dir.file("JOUR.inf")), stored);  // loaded by the second log's run
  EXPECT_EQ(inf_files(dir.path), std::vector<std::string>{"JOUR.inf"});
}

TEST(Failures, MissingFolderIsReported) {
  scratch_dir dir;
  run_result r = talvore(dir.path, {"nowhere/journey.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "talvore: cannot save nowhere/jour.inf: No such file or directory\n");
  EXPECT_TRUE(files_in(dir.path).empty());
}

TEST(Failures, DamagedDatabases) {
  scratch_dir dir;
  write_file(dir.file("JOURNEY.TXT"), "");
  std::string negative = db_bytes(-2, ship, sorted_records());
  write_file(dir.file("JOUR.inf"), negative);
  run_result r = talvore(dir.path, {"JOURNEY.TXT"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "talvore: cannot save JOUR.inf: its stored record count -2 is below 0; "
                   "it was not loaded and is left as it was\n");
  EXPECT_EQ(read_file(dir.file("JOUR.inf")), negative);

  std::string full = db_bytes(ship, sorted_records());
  write_file(dir.file("JOUR.inf"), full.substr(0, full.size() - 10));
  r = talvore(dir.path, {"JOURNEY.TXT"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "talvore: JOUR.inf is shorter than its count of 3 records; loaded the 2 whole ones\n");
  std::vector<sector> two = sorted_records();
  two.pop_back();
  EXPECT_EQ(read_file(dir.file("JOUR.inf")), db_bytes(ship, two));
}

}  // namespace
