#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "log_fixture.h"
#include "pc.h"
#include "process.h"

namespace {

using testsupport::file_exists;
using testsupport::read_file;
using testsupport::write_file;
using reader_test = log_test;

// The processed copy of a log whose lines need no cleaning: LF becomes CR LF.
std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST_F(reader_test, ExampleLines) {
  struct row {
    const char* log;  // ends with a planet line, which marks the current sector
    int16_t sector;
    const char* region;
    const char* port;
    int cls;
    const char* planet;
    int16_t absent = 0;  // a sector the lines must not create
  };
  const std::string home = "Sector  : 5 in Home.\n";
  const row rows[] = {
      {"Sector  : 7 in Alpha Reach.\nPorts   : Alpha Depot, Class 3\nPlanets : M\n", 7, "Alpha Reach", "Alpha Depot", 3, "M"},
      {"Sector  : 7 in A.\nPorts   : Grand Central Exchange, Class 2\nPlanets : M\n", 7, "A", "Grand Central Ex", 2, "M"},
      {"Sector  : 7 in A.\nPorts   : Alpha Depot Class 3\nPlanets : M\n", 7, "A", "", 0, "M"},
      {"Sector  : 7 in A.\nPorts   : Alpha Depot, 3\nPlanets : M\n", 7, "A", "", 0, "M"},
      {"Sector  : 7 in Alpha Reach (Safe Zone).\nPlanets : M\n", 7, "Alpha Reach", "", 0, "M"},
      {"Sector  : 7 in Alpha(Safe).\nPlanets : M\n", 7, "Alph", "", 0, "M"},
      {"Sector  : 7 in Alpha Reach\nPlanets : M\n", 7, "Alpha Reach", "", 0, "M"},
      {"Sector  : 7 in (Safe) Alpha.\nPlanets : M\n", 7, "", "", 0, "M"},
      {"Sector  : 7 in One Two Three Four Five.\nPlanets : M\n", 7, "One Two Three Four", "", 0, "M"},
      {"Sector  : 7 in Abcdefghijklm Nopqrstuvwxyz0123.\nPlanets : M\n", 7, "Abcdefghijklm Nopqrstuvwxy", "", 0, "M"},
      {"Sector 7 in Alpha Reach.\nPlanets : M\n", 5, "Home", "", 0, "M", 7},
      {"Sector  : x7 in Alpha Reach.\nPlanets : M\n", 5, "Home", "", 0, "M", 7},
      {" Sector  : 7 in Alpha Reach.\nPlanets : M\n", 5, "Home", "", 0, "M", 7},
      {"Sectors : 7 in Alpha Reach.\nPlanets : M\n", 7, "Alpha Reach", "", 0, "M"},
      {"Sector(s) : 3 - 5\nPlanets : M\n", 3, "5", "", 0, "M"},
      {"Sector  : 7 in A.\nPlanets : Alpha Prime\n", 7, "A", "", 0, "Alpha Prime"},
      {"Sector  : 7 in A.\nPlanets : (M) Terrabellissima Gloriosa Magna\n", 7, "A", "", 0, "(M) Terrabellissima "},
      // A port whose name runs past the five words read: the class is still found.
      {"Sector  : 7 in A.\nPorts   : One Two Three Four Five, Class 4\nPlanets : M\n", 7, "A", "One Two Three Fo", 4, "M"},
      {"Sector  : 7 in A.\nPorts   : One Two Three Four, Class\nPlanets : M\n", 7, "A", "", 0, "M"},
      // A word of more than 27 characters is split; the class word is "Class".
      {"Sector  : 7 in A.\nPorts   : Abcdefghijklmnopqrstuvwxyz0123,4 x Class 6\nPlanets : M\n", 7, "A", "Abcdefghijklmnop", 0, "M"},
      {"Sector  : 7 in A.\nPorts   : Abcdefghijklmnopqrstuvwxyz0123,4 Class 6\nPlanets : M\n", 7, "A", "Abcdefghijklmnop", 6, "M"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.log);
    table.release();
    table.setup(0);
    read_log(home + r.log);
    const sector* s = rec(r.sector);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->region, r.region);
    EXPECT_STREQ(s->port_name, r.port);
    EXPECT_EQ(s->class_, r.cls);
    EXPECT_STREQ(s->planet, r.planet);
    if (r.absent != 0) {
      EXPECT_EQ(rec(r.absent), nullptr);
    }
  }
}

TEST_F(reader_test, ShorterTextsLeaveTheTailInPlace) {
  read_log("Sector  : 7 in Alpha Reach.\nPorts   : Grand Depot, Class 3\nPlanets : Long Name\n"
           "Sector  : 7 in Ab.\nPorts   : Xy, Class 3\nPlanets : Q\n");
  const sector* s = rec(7);
  EXPECT_EQ(std::string(s->region, 12), std::string("Ab\0ha Reach\0", 12));
  EXPECT_EQ(std::string(s->port_name, 12), std::string("Xy\0nd Depot\0", 12));
  EXPECT_EQ(std::string(s->planet, 10), std::string("Q\0ng Name\0", 10));
}

TEST_F(reader_test, WarpLines) {
  read_log("Sector  : 12 in R.\nWarps to Sector(s) :  1 - 2 - 4 - 5 - 6 - 7 - 9\n"
           "Sector  : 13 in R.\nWarps to Sector(s) :  20 - (21) - 22\n"
           "Sector  : 3 in R.\nSector 12 has warps to sector(s) :  3 - 8\nPlanets : P\n"
           "Sector  : 13 in R.\nWarps to Sector(s) :  30 - 31 - 32\n");
  const int16_t want12[6] = {3, 8, 4, 5, 6, 7};
  const int16_t want13[6] = {30, 31, 32, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(rec(12)->warps, want12, sizeof want12));
  EXPECT_EQ(0, std::memcmp(rec(13)->warps, want13, sizeof want13));
  EXPECT_STREQ(rec(12)->planet, "P");  // the has-warps line made 12 current
  EXPECT_STREQ(rec(3)->planet, "");
  EXPECT_STREQ(rec(12)->region, "R");
}

// Unexplored warps in parentheses are read as numbers; other parentheses are
// left as they stand, and the copy keeps the line unchanged.
TEST_F(reader_test, WarpsInParentheses) {
  struct row {
    const char* line;
    int16_t want[6];
  };
  const row rows[] = {
      {"Warps to Sector(s) :  (8247) - 18964", {8247, 18964, 9, 9, 9, 9}},
      {"Warps to Sector(s) :  1 - (2) - (3) - 4 - (5) - (6) - (7)", {1, 2, 3, 4, 5, 6}},
      {"Warps to Sector(s) :  1 - () - 3", {1, 9, 9, 9, 9, 9}},      // no digits: the scan stops there
      {"Warps to Sector(s) :  1 - (2a) - 3", {1, 9, 9, 9, 9, 9}},
      {"Warps to Sector(s) :  1 - ((2)) - 3", {1, 9, 9, 9, 9, 9}},   // one pair goes: "(2)" stays
      {"Warps to Sector(s) :  (123456) - 7", {12345, 9, 9, 9, 9, 9}},  // five digits; "6" is the separator
      {"Warps to Sector(s) :  (-2) - 7", {9, 9, 9, 9, 9, 9}},
      {"Sector 4 has warps to sector(s) :  (10) - 11 - (12)", {10, 11, 12, 9, 9, 9}},
      {"Sector (4) has warps to sector(s) :  (10) - 11", {10, 11, 9, 9, 9, 9}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.line);
    table.release();
    table.setup(0);
    std::remove(back_fl_name.c_str());
    std::string log = "Sector  : 4 in R.\nWarps to Sector(s) :  9 - 9 - 9 - 9 - 9 - 9\n" + std::string(r.line) + "\n";
    read_log(log);
    EXPECT_EQ(0, std::memcmp(rec(4)->warps, r.want, sizeof r.want))
        << rec(4)->warps[0] << " " << rec(4)->warps[1] << " " << rec(4)->warps[2];
    EXPECT_EQ(copy(), crlf(log));
  }
}

TEST_F(reader_test, HasWarpsForAnUnknownSectorWarnsAndDropsTheCurrentSector) {
  read_log("Sector  : 3 in R.\nSector 12 has warps to sector(s) :  3 - 8\n"
           "Ports   : Depot, Class 3\nPlanets : P\nWarps to Sector(s) :  4\n"
           "How many holds of Fuel Ore do you want to sell [5]?\nAgreed, 5 units.\nYour offer [50] ? 50\n"
           "We are buying up to 5.\nYou have 100 credits and 0 empty cargo holds.\n"
           "Sector  : 4 in S.\nPlanets : Q\n");
  EXPECT_EQ(table.sectors, 2);
  EXPECT_EQ(rec(12), nullptr);
  const sector* s3 = rec(3);
  EXPECT_STREQ(s3->port_name, "");
  EXPECT_STREQ(s3->planet, "");
  EXPECT_EQ(s3->warps[0], 0);
  EXPECT_EQ(s3->fuel_price, 0);
  EXPECT_STREQ(rec(4)->planet, "Q");
  // "\r\n" first: the warning starts on a line of its own, below the cursor.
  EXPECT_EQ(pc::test::row_text(1), " Warning: sector 12 not found, while updating Warps. Continuing.");
  EXPECT_EQ(pc::get_cursor().row, 2);
  EXPECT_EQ(pc::get_cursor().col, 0);
  // The screen warning is lost when the screen goes; the note is kept for after.
  EXPECT_EQ(told(), "talvore: 1 has-warps line(s) named sectors not seen yet, whose warps were skipped: 12\n");
}

TEST_F(reader_test, ProcessedCopyAppendsAcrossRunsAndDropsATrailingCtrlZ) {
  const std::string log = "Sector  : 1 in A.\r\nplain LF\nlone\rCR\r\n\r\nlast without end";
  const std::string once = "Sector  : 1 in A.\r\nplain LF\r\nlone\rCR\r\n\r\nlast without end";
  read_log(log);
  EXPECT_EQ(copy(), once);
  process_log({in_fl_name, back_fl_name, &table, &run_told, {}});
  EXPECT_EQ(copy(), once + once);

  struct row {
    const char* before;
    const char* log;
    const char* after;
  };
  const row rows[] = {
      {"old\r\n\x1a", "new\n", "old\r\nnew\r\n"},
      {"old\r\n\x1a", "", "old\r\n"},              // removed even when the log holds no line
      {"\x1a", "", ""},
      {"a\x1a" "b\r\n", "new\n", "a\x1a" "b\r\nnew\r\n"},  // only a last Ctrl-Z goes
      {"old\x1a\x1a", "x", "old\x1ax"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.before);
    write_file(back_fl_name, r.before);
    read_log(r.log);
    EXPECT_EQ(copy(), r.after);
  }
}

TEST_F(reader_test, MissingCopyIsCreatedEvenForAnEmptyLog) {
  read_log("");
  EXPECT_TRUE(file_exists(back_fl_name));
  EXPECT_EQ(copy(), "");
  EXPECT_EQ(table.sectors, 0);
  struct stat st{};
  ASSERT_EQ(stat(back_fl_name.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(reader_test, CrLfAndLfReadAlike) {
  const std::string lf = "Sector  : 7 in Alpha Reach.\nPorts   : Alpha Depot, Class 3\nPlanets : P\n"
                         "Warps to Sector(s) :  1 - 2\n";
  read_log(lf);
  sector first = *rec(7);
  std::string lf_copy = copy();
  table.release();
  table.setup(0);
  testsupport::write_file(back_fl_name, "");
  read_log(crlf(lf));
  EXPECT_EQ(0, std::memcmp(&first, rec(7), sizeof first));
  EXPECT_EQ(copy(), lf_copy);
  EXPECT_EQ(lf_copy, crlf(lf));
}

TEST_F(reader_test, LineEndsAcrossReadBlocks) {
  // The reader takes the log in pieces: a CR LF, a lone CR and a line cut in
  // two by a piece's end must come out as if read whole.
  struct row {
    const char* what;
    std::string tail;
    size_t cut;  // bytes of the tail in the first block
    bool sector_8;
  };
  const row rows[] = {
      {"CR LF split", "z\r\nSector  : 8 in After.\n", 2, true},
      {"lone CR at a block's end", "z\rSector  : 8 in After.\n", 2, false},
      {"CR, then CR LF split", "z\r\r\nSector  : 8 in After.\n", 2, true},
      {"header split", "Sector  : 8 in After.\n", 3, true},
      {"CR at the end of the log", "z\r", 2, false},
      // 255 bytes wait at the block's end, the last a CR: it is the CR of CR LF.
      {"254 characters, then CR LF split", std::string(254, 'z') + "\r\nSector  : 8 in After.\n", 255, true},
      {"255 characters, then CR LF split", std::string(255, 'z') + "\r\nSector  : 8 in After.\n", 256, true},
  };
  for (const reading& way : readings)
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(way.what) + ": " + r.what);
    const size_t block = way.block;
    table.release();
    table.setup(0);
    write_file(back_fl_name, "");
    std::string log;
    while (log.size() + 40 < block - r.cut) log += "noise line number x\n";
    log += std::string(block - r.cut - log.size() - 1, 'y') + "\n";
    log += r.tail;
    (this->*way.read)(log);
    std::string want = log;
    for (size_t at = 0; (at = want.find("\r\n", at)) != std::string::npos;) want.erase(at, 1);
    EXPECT_TRUE(same_bytes(copy(), crlf(want)));
    EXPECT_EQ(rec(8) != nullptr, r.sector_8);
  }
}

TEST_F(reader_test, LongLinesArePiecesOf255) {
  // The second piece of a 300-character line is a line of its own.
  std::string line(255, 'x');
  line += "Sector  : 9 in Split.\n";
  line += std::string(255, 'y') + "\r\n";  // the CR of CR LF is no character
  read_log(line);
  ASSERT_NE(rec(9), nullptr);
  EXPECT_STREQ(rec(9)->region, "Split");
  EXPECT_EQ(copy(), std::string(255, 'x') + "Sector  : 9 in Split.\r\n" + std::string(255, 'y') + "\r\n");
}

TEST_F(reader_test, BackspaceEditingCanMakeASectorLine) {
  read_log("Sx\bec\b \bctor  : 4 in Fixed.\nPlanets\b : X\n");
  ASSERT_NE(rec(4), nullptr);
  EXPECT_STREQ(rec(4)->region, "Fixed");
  EXPECT_STREQ(rec(4)->planet, "");  // "Planets" lost its s: no planet line
  EXPECT_EQ(copy(), "Sector  : 4 in Fixed.\r\nPlanet : X\r\n");
}

TEST_F(reader_test, NulBytesAreDroppedAndCtrlZEndsTheInput) {
  read_log(std::string("\0Sec\0tor  : 3 in N\0ul.\n", 24) + "Sector  : 4 in B.\nabc\x1a" + "Sector  : 5 in C.\n");
  EXPECT_STREQ(rec(3)->region, "Nul");
  EXPECT_NE(rec(4), nullptr);
  EXPECT_EQ(rec(5), nullptr);
  EXPECT_EQ(copy(), "Sector  : 3 in Nul.\r\nSector  : 4 in B.\r\nabc");
}

TEST_F(reader_test, OddSectorNumbers) {
  struct row {
    const char* line;
    int16_t number;
    const char* region;
  };
  const row rows[] = {
      {"Sector  : 0 in Zero.\n", 0, "Zero"},
      {"Sector  : -5 in Minus.\n", -5, "Minus"},
      {"Sector  : 20000 in Far.\n", 20000, "Far"},
      {"Sector  : 40000 in Wrap.\n", -25536, "Wrap"},
      {"Sector  : 123456 in Six Digits.\n", 12345, "in Six Digits"},
      {"Sector  : +77 in Plus.\n", 77, "Plus"},
  };
  std::string log;
  for (const row& r : rows) log += r.line;
  read_log(log);
  EXPECT_EQ(table.sectors, static_cast<int16_t>(std::size(rows)));
  for (const row& r : rows) {
    ASSERT_NE(rec(r.number), nullptr) << r.line;
    EXPECT_STREQ(rec(r.number)->region, r.region) << r.line;
  }
}

TEST_F(reader_test, BadInputEndsNormally) {
  std::string binary;
  uint32_t x = 12345;
  for (int i = 0; i < 300000; ++i) {
    x = x * 1103515245u + 12345u;
    binary += static_cast<char>(x >> 24);
  }
  std::string high;
  for (int b = 0x80; b <= 0xFF; ++b) high += static_cast<char>(b);
  struct row {
    const char* what;
    std::string log;
    bool check_copy;
    std::string copy;
  };
  const std::vector<row> rows = {
      {"high bytes", "Sector  : 2 in " + high + ".\n" + high + "\n", true, "Sector  : 2 in " + high + ".\r\n" + high + "\r\n"},
      {"255", std::string(255, 'a') + "\n", true, std::string(255, 'a') + "\r\n"},
      {"256", std::string(256, 'a') + "\n", true, std::string(256, 'a') + "\r\n"},
      {"510", std::string(510, 'a') + "\n", true, std::string(510, 'a') + "\r\n"},
      {"100000", std::string(100000, 'a') + "\n", true, std::string(100000, 'a') + "\r\n"},
      {"100000 backspaces", std::string(100000, '\b') + "\n", true, "\r\n"},
      {"no final LF", "Sector  : 2 in A.\nPorts   : P, Class 1", true, "Sector  : 2 in A.\r\nPorts   : P, Class 1"},
      {"lone CR at the end", "a\r", true, "a\r"},
      {"only Ctrl-Z", "\x1a", true, ""},
      {"binary", binary, false, ""},
      {"many commas", "Sector  : 2 in A.\nPorts   : " + std::string(240, ',') + "\nYou have " + std::string(200, ',') +
                          "9 credits\n", false, ""},
      {"long words", "Sector  : 2 " + std::string(240, 'w') + "\nPorts   : " + std::string(200, 'p') + ", Class 3\n",
       false, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    table.release();
    table.setup(0);
    write_file(back_fl_name, "");
    read_log(r.log);
    if (r.check_copy) {
      EXPECT_EQ(copy(), r.copy);
    }
  }
  // The last row: a 200-character word is read in pieces of 27, and the
  // class is still the word two behind the one with the comma.
  ASSERT_NE(rec(2), nullptr);
  EXPECT_STREQ(rec(2)->region, "");
  EXPECT_STREQ(rec(2)->port_name, "pppppppppppppppp");
  EXPECT_EQ(rec(2)->class_, 3);
}

// A log that cannot be opened or read adds nothing, leaves the processed copy
// as it was (or uncreated) and tells why. As root permission bits do not
// stop a read, so the reader runs as nobody, and may write the copy.
TEST_F(reader_test, LogThatCannotBeReadLeavesEverythingAlone) {
  ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
  const std::string missing = dir.file("missing.log"), locked = dir.file("locked.log");
  write_file(locked, "Sector  : 1 in A.\n");
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  const struct {
    const char* name;
    std::string log;
    std::string told;
  } cases[] = {
      {"missing", missing, "talvore: cannot open " + missing + ": No such file or directory\n"},
      {"a directory", dir.path, "talvore: cannot read " + dir.path + ": Is a directory\n"},
      {"without read permission", locked, "talvore: cannot open " + locked + ": Permission denied\n"},
  };
  for (const auto& c : cases) {
    for (bool with_copy : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (with_copy ? ", with a copy" : ", without a copy"));
      std::remove(back_fl_name.c_str());
      if (with_copy) {
        write_file(back_fl_name, "old\r\n\x1a");
        ASSERT_EQ(chmod(back_fl_name.c_str(), 0666), 0);
      }
      in_fl_name = c.log;
      int code = testsupport::child_as_nobody(".", [&] {
        process_log({in_fl_name, back_fl_name, &table, &run_told, {}});
        return table.sectors != 0 ? 1 : told() != c.told ? 2 : 0;
      });
      EXPECT_EQ(code, 0) << "1: sectors were added; 2: not told as " << c.told;
      if (with_copy) {
        EXPECT_EQ(copy(), "old\r\n\x1a");
      } else {
        EXPECT_FALSE(file_exists(back_fl_name));
      }
    }
  }
}

TEST_F(reader_test, TheProcessedCopyAsItsOwnLogIsReadOnce) {
  // Larger than the copy's buffer, so appended lines reach the file while it
  // is read; reading on would never end, and SIGALRM ends the test if so.
  std::string log = "Sector  : 1 in A.\n";
  while (log.size() < 1'000'000) log += "Planets : P\n";
  for (const char* end : {"", "\x1a"}) {
    SCOPED_TRACE(*end ? "with a Ctrl-Z" : "without");
    write_file(back_fl_name, log + end);
    in_fl_name = back_fl_name;
    alarm(20);
    process_log({in_fl_name, back_fl_name, &table, &run_told, {}});
    alarm(0);
    EXPECT_EQ(copy(), log + crlf(log));
    EXPECT_STREQ(rec(1)->planet, "P");
  }
}

TEST_F(reader_test, FullTableSkipsNewSectorsAndCountsThem) {
  std::string log;
  for (int n = 1; n <= max_sectors + 40; ++n) log += "Sector  : " + std::to_string(n) + " in R.\n";
  // 32768 and above wrap to negative numbers, which no longer fit. A skipped
  // sector leaves no current sector, and one seen twice counts once.
  log += "Sector  : 32767 in Again.\nSector  : 32800 in S.\nPorts   : Ghost, Class 1\nSector  : 5 in Five.\n";
  read_log(log);
  EXPECT_EQ(table.sectors, max_sectors);
  EXPECT_EQ(told(), skipped_note(40));
  EXPECT_EQ(rec(-32768), nullptr);
  EXPECT_STREQ(rec(max_sectors)->region, "Again");
  EXPECT_STREQ(rec(max_sectors)->port_name, "");
  EXPECT_STREQ(rec(5)->region, "Five");

  // The count starts again with each read.
  run_told.clear();
  read_log("Sector  : 1 in R.\n");
  EXPECT_EQ(told(), "");
}

}  // namespace

namespace {

// Backspace editing done the slow way: the first erase and the character
// in front of it go, again and again.
std::string edited(std::string s) {
  for (size_t bs; (bs = s.find('\b')) != std::string::npos;) {
    size_t len = s.compare(bs, 3, "\b \b") == 0 ? 3 : 1;
    size_t from = bs > 0 ? bs - 1 : bs;
    s.erase(from, bs + len - from);
  }
  return s;
}

// The processed copy of a log without NUL, ESC, BEL or Ctrl-Z, worked out
// character by character: pieces of 255, CR LF or LF ends, each piece edited.
std::string model_copy(const std::string& log) {
  std::string out, piece;
  auto emit = [&] {
    std::string e = edited(piece);
    for (char c : e) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    piece.clear();
  };
  for (size_t i = 0; i < log.size(); ++i) {
    char c = log[i];
    if (c == '\r' && i + 1 < log.size() && log[i + 1] == '\n') continue;
    piece += c;
    if (c == '\n' || piece.size() == 255) emit();
  }
  if (!piece.empty()) emit();
  return out;
}

}  // namespace

// Long runs around multiples of 255, CRs, bare and CR LF line ends and
// backspaces, over several read blocks: the copy the reader writes is the
// one the character-by-character model gives, and the sector lines among
// them are found.
TEST_F(reader_test, PiecesAndCopyAgainstAPlainModel) {
  const std::string tokens[] = {"\r\n", "\r", "\n", "\b", "\b \b", "Sector  : 5 in A.", "\nSector  : 6 in B.\n"};
  for (uint64_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    table.release();
    table.setup(0);
    std::remove(back_fl_name.c_str());
    uint64_t state = seed;
    auto below = [&](uint64_t n) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      return (state >> 33) % n;
    };
    const size_t runs[] = {253, 254, 255, 256, 257, 509, 510, 511};
    std::string log;
    while (log.size() < 300'000) {
      if (below(10) < 3) log += std::string(below(2) ? runs[below(8)] : below(600), 'x');
      else log += tokens[below(std::size(tokens))];
    }
    testsupport::write_file(in_fl_name, log);
    testsupport::each_kernel("cutter", cut_kernels(), [&](const cut_kernel& k) {
      std::remove(back_fl_name.c_str());
      cutting = k.way;
      process_log(reading_options());
      EXPECT_TRUE(copy() == model_copy(log));
      EXPECT_NE(rec(6), nullptr);
    });
  }
}

// The copy lists long runs of a view where they lie and copies short ones
// and edited lines aside: logs that fill more than a batch of ranges and
// cross the side buffers, mapped and piped, give the model's copy.
TEST_F(reader_test, CopyOfManyRangesAgainstTheModel) {
  auto repeat = [](const std::string& unit, size_t size) {
    std::string out;
    while (out.size() < size) out += unit;
    return out;
  };
  const std::string run600(600, 'r'), run511(511, 's');
  struct row {
    const char* what;
    std::string log;
  };
  const row rows[] = {
      // Two ranges a unit: thousands of them within one view.
      {"long runs between edited lines", repeat(run600 + "\r\nab\bc\r\n", 900'000)},
      {"lone line feeds at the edge of listing", repeat(run511 + "\nx\n" + run600 + "\n", 1'000'000)},
      {"short lone line feed lines", repeat("Sector  : 6 in B.\n", 1'000'000)},
  };
  for (const reading& way : readings)
    for (const row& r : rows) {
      SCOPED_TRACE(std::string(way.what) + ": " + r.what);
      std::remove(back_fl_name.c_str());
      (this->*way.read)(r.log);
      EXPECT_TRUE(same_bytes(copy(), model_copy(r.log)));
    }
}
