#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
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

// A count of 0 and a ship of zeros: what a normal run saves when it starts without a database and
// the log adds no sector.
const std::string empty_saved(16, '\0');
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
  // Without the length check, f.size() - 4 would wrap for a short name and compare would throw. A
  // bare .inf still counts, JOUR.inf.bak does not.
  for (auto& f : files_in(dir))
    if (f.size() >= 4 && f.compare(f.size() - 4, 4, ".inf") == 0) out.push_back(f);
  return out;
}

// The order 30, 4, 17 is neither ascending nor descending, so a sort shows in the saved bytes.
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
    // --help: today's command lines first, the first versions' usage text last.
    if (args.empty()) {
      EXPECT_EQ(r.out, usage);
    } else {
      EXPECT_EQ(r.out.substr(0, 8), "TALVORE ");
      ASSERT_GT(r.out.size(), usage.size());
      EXPECT_EQ(r.out.substr(r.out.size() - usage.size()), usage);
    }
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(files_in(dir.path).empty());
  }
}

TEST(Usage, VersionIsOneLine) {
  scratch_dir dir;
  run_result r = talvore(dir.path, {"--version"});
  EXPECT_EQ(r.out, "TALVORE Version 0.4.0\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(files_in(dir.path).empty());
}

// A normal run saves a new database's 16 bytes; a report run without a
// database makes none and says so; an argument after the log that is no
// switch names another log, and one of another database, or an option, is
// refused before anything is touched.
TEST(Switches, ModeAndSortSwitchesInAnyLetterCase) {
  enum class outcome { normal, report, refused };
  struct switch_case {
    std::vector<std::string> args;
    outcome is;
    const char* refusal = "";
  } cases[] = {
      {{}, outcome::normal},
      {{"/M"}, outcome::report},
      {{"/m"}, outcome::report},
      {{"/M", "/R"}, outcome::report},
      {{"/m", "/r"}, outcome::report},
      {{"/M", "/x", "more"}, outcome::report},
      {{"/r"}, outcome::normal},  // the sort switch alone is ignored
      {{"/R", "/M"}, outcome::normal},
      {{"/mr"}, outcome::refused, "talvore: JOURNEY.TXT and /mr are logs of two databases"},
      {{"m"}, outcome::refused, "talvore: JOURNEY.TXT and m are logs of two databases"},
      {{"-m"}, outcome::refused, "talvore: unknown option -m after the log; see talvore --help\n"},
      {{"-v"}, outcome::refused, "talvore: unknown option -v after the log; see talvore --help\n"},
      {{"/m "}, outcome::refused, "talvore: JOURNEY.TXT and /m  are logs of two databases"},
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
    switch (c.is) {
      case outcome::normal:
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "read JOURNEY.TXT: nothing new; JOUR.inf: 0 sectors\n");
        EXPECT_EQ(read_file(dir.file("JOUR.inf")), empty_saved);
        break;
      case outcome::report:
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "talvore: no database JOUR.inf for JOURNEY.TXT; nothing to report\n");
        EXPECT_FALSE(file_exists(dir.file("JOUR.inf")));
        break;
      case outcome::refused:
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.substr(0, std::strlen(c.refusal)), c.refusal);
        EXPECT_EQ(files_in(dir.path), std::vector<std::string>{"JOURNEY.TXT"});
        break;
    }
    EXPECT_EQ(outside_dumps(r.out), "");  // the screen never leaks to stdout
  }
}

// Several logs of one database: each read and saved in turn, as that many
// runs one after another, the results screen once after the last.
TEST(Switches, SeveralLogsAreRunsInTurn) {
  scratch_dir dir;
  write_file(dir.file("JOURNEY.TXT"), "Sector  : 5 in Vega.\nWarps to Sector(s) :  6\n");
  write_file(dir.file("JOURNAL.TXT"), "Sector  : 6 in Lyra.\nSector 5 has warps to sector(s) :  6 - 7\n");
  run_result r = talvore(dir.path, {"JOURNEY.TXT", "JOURNAL.TXT"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "read JOURNEY.TXT: 1 new sector, 1 new warp, 0 new ports, 0 prices, 0 trades; JOUR.inf: 1 sector\n"
                   "read JOURNAL.TXT: 1 new sector, 1 new warp, 0 new ports, 0 prices, 0 trades; JOUR.inf: 2 sectors\n");
  // One results screen, as one run shows it: a page while the list has the
  // keys, one while the screen has them.
  EXPECT_EQ(page_dumps(r.out).size(), 2u);
  // The second log's has-warps line found the sector the first one saved.
  EXPECT_NE(read_file(dir.file("JOUR.inf")).find(std::string("\x05\0Vega", 6)), std::string::npos);
  EXPECT_EQ(read_file(dir.file("JOURback.log")),
            "Sector  : 5 in Vega.\r\nWarps to Sector(s) :  6\r\n"
            "Sector  : 6 in Lyra.\r\nSector 5 has warps to sector(s) :  6 - 7\r\n");

  // A log that cannot be read ends the sequence; the ones before it stay saved.
  scratch_dir d2;
  write_file(d2.file("JOURNEY.TXT"), "Sector  : 5 in Vega.\n");
  r = talvore(d2.path, {"JOURNEY.TXT", "JOURMISSING.TXT", "JOURNAL.TXT"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("talvore: cannot open JOURMISSING.TXT; the logs before it were read and saved"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(read_file(d2.file("JOURback.log")), "Sector  : 5 in Vega.\r\n");
  EXPECT_EQ(read_file(d2.file("JOUR.inf")).size(), 16 + 86u);

  // --quiet leaves the summary out.
  scratch_dir d3;
  write_file(d3.file("JOURNEY.TXT"), "Sector  : 5 in Vega.\n");
  r = talvore(d3.path, {"--quiet", "JOURNEY.TXT"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

TEST(Database, NormalRunOverAnEmptyLogKeepsEveryByte) {
  scratch_dir dir;
  write_file(dir.file("JOURNEY.TXT"), "");
  std::string sorted = db_bytes(ship, sorted_records());
  write_file(dir.file("JOUR.inf"), sorted);
  run_result r = talvore(dir.path, {"JOURNEY.TXT"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "read JOURNEY.TXT: nothing new; JOUR.inf: 3 sectors\n");
  EXPECT_EQ(read_file(dir.file("JOUR.inf")), sorted);

  write_file(dir.file("JOUR.inf"), db_bytes(ship, unsorted_records()));
  r = talvore(dir.path, {"JOURNEY.TXT"});
  EXPECT_EQ(read_file(dir.file("JOUR.inf")), sorted);  // saved after the sort
}

TEST(Database, ReportRunLeavesTheDatabaseUnchanged) {
  for (std::vector<std::string> args : {std::vector<std::string>{"/M"}, {"/m", "/R"}}) {
    scratch_dir dir;
    // Stored out of order: a run that saved would write the records back as 4, 17, 30, as the test
    // above shows, so equal bytes mean that no save took place.
    std::string unsorted = db_bytes(ship, unsorted_records());
    write_file(dir.file("JOUR.inf"), unsorted);
    args.insert(args.begin(), "JOURNEY.TXT");
    run_result r = talvore(dir.path, args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir.file("JOUR.inf")), unsorted);
  }
}

TEST(FileNames, DatabaseLandsWhereTheLogNameSays) {
  // Two levels of 120 give a log path of 253 characters, while each single name stays below the
  // usual limit of 255.
  std::string long_dir(120, 'd');
  struct name_case {
    std::string log;
    std::string dir_to_make;
    // The folder part is kept, then up to four characters of the name, cut at its first dot: X.Y.Z
    // gives X.inf and .TXT gives .inf. A backslash ends a folder part even where the host sees one
    // name, so the dot in GAME.DIR starts no extension; a colon does not, so C:LOGFILE.TXT gives
    // C:LO.inf.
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
    write_file(dir.file(c.log), "");
    run_result r = talvore(dir.path, {c.log});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(inf_files(dir.path), std::vector<std::string>{c.database});
    EXPECT_EQ(read_file(dir.file(c.database)), empty_saved);
    EXPECT_EQ(files_in(dir.path).size(), 3u) << "the log, its database and its processed copy";
  }
}

TEST(FileNames, LogsAgreeingInFourLettersShareOneDatabase) {
  scratch_dir dir;
  write_file(dir.file("JOURNEY1.TXT"), "");
  write_file(dir.file("JOURNEY2.TXT"), "");
  EXPECT_EQ(talvore(dir.path, {"JOURNEY1.TXT"}).status, 0);
  EXPECT_EQ(read_file(dir.file("JOUR.inf")), empty_saved);
  std::string stored = db_bytes(ship, sorted_records());
  // The first run's empty database is replaced by one with records, so a second run that started
  // afresh instead of loading would show: it would leave the 16 bytes of an empty one.
  write_file(dir.file("JOUR.inf"), stored);
  EXPECT_EQ(talvore(dir.path, {"JOURNEY2.TXT", "/M"}).status, 0);
  EXPECT_EQ(talvore(dir.path, {"JOURNEY2.TXT"}).status, 0);
  EXPECT_EQ(read_file(dir.file("JOUR.inf")), stored);  // loaded by the second log's run
  EXPECT_EQ(inf_files(dir.path), std::vector<std::string>{"JOUR.inf"});
}

// A log that cannot be read is said, with status 1, and makes no file;
// where its database exists, the results screen still shows it.
TEST(Failures, UnreadableLogIsToldAndMakesNoFile) {
  struct log_case {
    const char* name;
    std::string log;
    bool database;  // JOUR.inf exists
    std::string err;
  } cases[] = {
      {"missing", "JOURNEY.TXT", false, "talvore: cannot open JOURNEY.TXT: No such file or directory\n"},
      {"folder", "JOURNEY", false, "talvore: cannot open JOURNEY: Is a directory\n"},
      {"missing folder", "nowhere/journey.txt", false,
       "talvore: cannot open nowhere/journey.txt: No such file or directory\n"},
      {"missing, database exists", "JOURNEY.TXT", true,
       "talvore: cannot open JOURNEY.TXT: No such file or directory\n"},
      {"folder, database exists", "JOURNEY", true, "talvore: cannot open JOURNEY: Is a directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    if (std::string(c.log) == "JOURNEY") fs::create_directory(dir.file("JOURNEY"));
    std::string stored = db_bytes(ship, unsorted_records());
    if (c.database) write_file(dir.file("JOUR.inf"), stored);
    std::vector<std::string> before = files_in(dir.path);
    run_result r = talvore(dir.path, {c.log});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(files_in(dir.path), before);
    EXPECT_EQ(page_dumps(r.out).empty(), !c.database) << "the results screen";
    // The file keeps 30, 4, 17 while the screen row reads 17 then 30, so the sort was done in
    // memory and not saved. Sector 4 has no planet and is not looked for.
    if (c.database) {
      EXPECT_EQ(read_file(dir.file("JOUR.inf")), stored);
      // Its planets, sorted: the table was loaded and shown.
      EXPECT_NE(dump_row(page_dumps(r.out).back(), 3).find("  17  30"), std::string::npos)
          << page_dumps(r.out).back();
    }
  }
  // An empty argument counts as a log name that cannot be opened, with status 1. It differs from
  // no argument at all, which prints the usage text with status 0.
  scratch_dir dir;
  run_result r = talvore(dir.path, {""});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "talvore: cannot open : No such file or directory\n");
  EXPECT_TRUE(files_in(dir.path).empty());
}

// A switch where the log name belongs gets the usage text on standard
// error, and nothing is written.
TEST(Usage, SwitchInPlaceOfTheLogNameIsRefused) {
  for (std::vector<std::string> args : {std::vector<std::string>{"/M", "game.log"}, {"/m"}, {"/R"},
                                        {"/r", "/m"}}) {
    SCOPED_TRACE(args[0]);
    scratch_dir dir;
    // A readable log, so finding just this file afterwards shows that a log named behind the
    // switch was not processed either. The usage text comes with status 2 here, but with 0 when no
    // argument was given.
    write_file(dir.file("game.log"), "Sector  : 4 in Alpha.\n");
    run_result r = talvore(dir.path, args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, usage);
    EXPECT_EQ(files_in(dir.path), std::vector<std::string>{"game.log"});
  }
}

// Mistakes that would once have done a whole run, or made files for a
// name that leads nowhere: refused with nothing written.
TEST(Usage, MistakesAreRefusedAndNothingIsWritten) {
  struct mistake_case {
    std::vector<std::string> args;
    // 1 is for a report that has no database, 2 for a command line that is wrong. The last case
    // has both, since game.inf is missing too, and the misplaced long option is what gets
    // reported.
    int status;
    std::string err;
  } cases[] = {
      {{"typo.log", "/M"}, 1, "talvore: no database typo.inf for typo.log; nothing to report\n"},
      {{"game.log", "--route", "1", "9"}, 2,
       "talvore: --route after the log: long options go first (talvore --route ... GAME); see talvore --help\n"},
      {{"game.log", "/M", "--json"}, 2,
       "talvore: --json after the log: long options go first (talvore --json ... GAME); see talvore --help\n"},
  };
  for (const mistake_case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    scratch_dir dir;
    write_file(dir.file("game.log"), "Sector  : 4 in Alpha.\n");
    run_result r = talvore(dir.path, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(files_in(dir.path), std::vector<std::string>{"game.log"});
  }
}

// After the report, one line says what it holds.
TEST(Database, ReportRunSaysWhatItWrote) {
  scratch_dir dir;
  // Only the database is written: a report run does not need the log itself to exist.
  write_file(dir.file("JOUR.inf"), db_bytes(ship, unsorted_records()));
  run_result r = talvore(dir.path, {"JOURNEY.TXT", "/M"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "wrote JOUR.rep: " + std::to_string(unsorted_records().size()) + " sectors\n");
}

TEST(Failures, DamagedDatabases) {
  scratch_dir dir;
  write_file(dir.file("JOURNEY.TXT"), "Sector  : 5 in Vega.\n");
  std::string negative = db_bytes(-2, ship, sorted_records());
  write_file(dir.file("JOUR.inf"), negative);
  // A copy that ends in a Ctrl-Z gets it back with the run's part taken out.
  write_file(dir.file("JOURback.log"), "earlier\r\n\x1a");
  write_file(dir.file("JOUR.rep"), "an earlier report\r\n");
  run_result r = talvore(dir.path, {"JOURNEY.TXT"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "talvore: cannot save JOUR.inf: its stored record count -2 is below 0; "
                   "it was not loaded and is left as it was; the database and JOURback.log are as they were\n");
  EXPECT_EQ(read_file(dir.file("JOUR.inf")), negative);
  EXPECT_EQ(read_file(dir.file("JOURback.log")), "earlier\r\n\x1a");
  // No report of such a database: the earlier one stays.
  r = talvore(dir.path, {"JOURNEY.TXT", "/M"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(dir.file("JOUR.rep")), "an earlier report\r\n");
  write_file(dir.file("JOURNEY.TXT"), "");

  std::string full = db_bytes(ship, sorted_records());
  std::string cut = full.substr(0, full.size() - 10);
  write_file(dir.file("JOUR.inf"), cut);
  r = talvore(dir.path, {"JOURNEY.TXT"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "talvore: JOUR.inf is shorter than its count of 3 records; loaded the 2 whole ones\n"
                   "talvore: JOUR.inf is 264 bytes, where its count of 3 records gives 274; "
                   "it was kept whole as JOUR.inf.bak\n"
                   "read JOURNEY.TXT: nothing new; JOUR.inf: 2 sectors\n");
  std::vector<sector> two = sorted_records();
  two.pop_back();
  EXPECT_EQ(read_file(dir.file("JOUR.inf")), db_bytes(ship, two));
  EXPECT_EQ(read_file(dir.file("JOUR.inf.bak")), cut);
}

// A damaged count or a file that is no database: the run adds its sectors,
// and what the file held is kept whole, byte for byte, in a backup that
// never replaces an older one.
TEST(Failures, FileThatIsNotASavedDatabaseIsKeptWhole) {
  std::vector<sector> thousand;
  for (int n = 1; n <= 1000; ++n) thousand.push_back(with_tails(make_sector(static_cast<int16_t>(n), "Deep")));
  std::string zeroed = db_bytes(ship, thousand);
  // 1000 is stored low byte first as E8 03, so both bytes have to change; with just the first set
  // to 5, the count in the next image would be 0x0305, 773.
  zeroed[0] = zeroed[1] = '\0';
  std::string five = db_bytes(ship, thousand);
  five[0] = 5;
  five[1] = 0;
  const std::string setup_inf = "[Version]\r\nSignature=\"$Windows NT$\"\r\n";
  struct foreign_case {
    const char* name;
    std::string bytes;
    bool link;  // JOUR.inf is a link to the file
    size_t records;  // loaded plus the log's one new sector
  } cases[] = {
      {"count zeroed", zeroed, false, 1},
      {"count of 5", five, false, 6},
      {"text file", setup_inf, false, 1},
      {"link to a text file", setup_inf, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    // Sector 2000 lies outside 1 to 1000, so it becomes a new record and is not merged into a
    // loaded one: a count of 5 gives 6 records and 16 + 86 * 6 = 532 bytes. The text file's 37
    // bytes have no room for a whole record, so the new sector is all that is saved.
    write_file(dir.file("JOURNEY.TXT"), "Sector  : 2000 in Far.\r\n");
    std::string file = c.link ? dir.file("setup.inf") : dir.file("JOUR.inf");
    write_file(file, c.bytes);
    if (c.link) fs::create_symlink("setup.inf", dir.file("JOUR.inf"));
    write_file(dir.file("JOUR.inf.bak"), "an older backup");
    run_result r = talvore(dir.path, {"JOURNEY.TXT"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("it was kept whole as JOUR.inf.bak2\n"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir.file("JOUR.inf.bak2")), c.bytes);
    EXPECT_EQ(read_file(dir.file("JOUR.inf.bak")), "an older backup");
    // In the link case this reads setup.inf, the target: the save has to go through the link and
    // leave the link itself in place.
    EXPECT_EQ(read_file(file).size(), 16 + 86 * c.records);
    EXPECT_EQ(fs::is_symlink(dir.file("JOUR.inf")), c.link);
  }
}

// Bytes behind a Ctrl-Z are not read, and the user is told where it stood;
// has-warps lines for sectors never seen are counted after the run.
TEST(Failures, NotesOnWhatTheLogHeldBackAfterTheRun) {
  struct note_case {
    const char* name;
    std::string log;
    std::string err;
  } cases[] = {
      {"Ctrl-Z with bytes after it", "Sector  : 4 in Alpha.\r\n\x1aSector  : 5 in Beta.\r\n",
       "talvore: JOURNEY.TXT has a Ctrl-Z (end of text) at byte offset 23; reading stopped "
       "there, and the 22 byte(s) after it were not read\n"},
      {"Ctrl-Z at the end", "Sector  : 4 in Alpha.\r\n\x1a", ""},
      {"unknown sectors",
       "Sector 12 has warps to sector(s) :  3 - 8\r\nSector 40 has warps to sector(s) :  3\r\n"
       "Sector 12 has warps to sector(s) :  3\r\n",
       "talvore: 3 has-warps line(s) named sectors not seen yet, whose warps were skipped: 12, 40, 12\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    write_file(dir.file("JOURNEY.TXT"), c.log);
    run_result r = talvore(dir.path, {"JOURNEY.TXT"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(without_summary(r.err), c.err);
  }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
constexpr bool sanitized = __has_feature(address_sanitizer);
#else
constexpr bool sanitized = false;
#endif

// A log past 2 GiB is read to its end: its last sector is found.
TEST(Failures, LogOver2GiBIsReadToItsEnd) {
  if (sanitized) GTEST_SKIP() << "2 GiB through the sanitizers takes minutes; the plain build reads it";
  scratch_dir dir;
  std::string log = dir.file("huge.log");
  // The shift is done in off_t because 2 << 30 does not fit a 32-bit int. The total is 2147487744,
  // 4096 past 2 GiB, so an offset kept in a signed 32-bit number could not reach the last line.
  const off_t hole = (off_t{2} << 30) + 4096;
  {
    FILE* f = std::fopen(log.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Growing the file this way leaves a hole that reads as zero bytes and takes next to no disk
    // space where the file system supports sparse files.
    ASSERT_EQ(ftruncate(fileno(f), hole), 0);
    ASSERT_EQ(fseeko(f, hole, SEEK_SET), 0);
    // The leading newline ends the line of zero bytes, so the sector line stands by itself.
    std::fputs("\nSector  : 77 in Far Away.\r\n", f);
    // Has to come before the run: it writes out the buffered last line that the program must find.
    std::fclose(f);
  }
  // The processed copy would be as large; a link to /dev/null takes it.
  fs::create_symlink("/dev/null", dir.file("hugeback.log"));
  run_result r = talvore(dir.path, {"huge.log"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string db = read_file(dir.file("huge.inf"));
  ASSERT_EQ(db.size(), 16u + 86u);
  int16_t number;
  std::memcpy(&number, db.data() + 16, 2);
  EXPECT_EQ(number, 77);
}

}  // namespace
