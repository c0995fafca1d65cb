// Terminal control in a log: what the reader removes, as the processed copy
// shows it, and that the lines behind it are read as plain text.
#include <gtest/gtest.h>

#include <string>

#include "../log/log_fixture.h"
#include "plain_text.h"

namespace {

using namespace std::string_literals;
using escape_test = log_test;

// A fresh table and no processed copy, so each case stands alone.
void start_afresh(sector_table& table, const std::string& copy) {
  table.release();
  table.setup(0);
  std::remove(copy.c_str());
}

// The processed copy the test's own filter expects: its text, LF as CR LF.
std::string filtered_copy(const std::string& log) {
  std::string want = rawtest::plain_text(log), out;
  for (size_t i = 0; i < want.size(); ++i) {
    if (want[i] == '\n' && (i == 0 || want[i - 1] != '\r')) out += '\r';
    out += want[i];
  }
  return out;
}

TEST_F(escape_test, SequencesAndBrokenOffSequences) {
  struct row {
    const char* what;
    std::string log;
    std::string copy;
  };
  const row rows[] = {
      {"CSI colour", "\x1b[1;32mSector\x1b[0m A\n", "Sector A\r\n"},
      {"CSI, no parameters", "a\x1b[Kb\x1b[2J\x1b[3Ac\n", "abc\r\n"},
      {"CSI, private and intermediate bytes", "a\x1b[?25hb\x1b[1 qc\x1b[=!pd\n", "abcd\r\n"},
      {"CSI final bytes at both ends", "a\x1b[@b\x1b[~c\n", "abc\r\n"},
      {"OSC ended by BEL", "a\x1b]0;Star Trader\x07" "b\n", "ab\r\n"},
      {"OSC ended by ESC \\", "a\x1b]2;title [x]\x1b\\b\n", "ab\r\n"},
      {"two-byte sequences", "a\x1b" "7b\x1bMc\x1b" "c" "d\x1b~e\n", "abcde\r\n"},
      {"intermediate bytes", "a\x1b(Bb\x1b#8c\x1b ( 0d\n", "abcd\r\n"},
      {"BEL alone", "\x07" "a\x07\x07" "b\n", "ab\r\n"},
      {"CR ESC[0m LF is one line end", "Sector  : 7 in A.\r\x1b[0m\nx\r\x1b[0m\n", "Sector  : 7 in A.\r\nx\r\n"},
      // Broken off: what was taken goes, the breaking byte is read normally.
      {"CSI broken by LF", "a\x1b[12\nb\n", "a\r\nb\r\n"},
      {"CSI broken by CR", "a\x1b[1;3\rb\n", "a\rb\r\n"},
      {"CSI broken by a control byte", "a\x1b[1\x01m\n", "a\x01m\r\n"},
      {"CSI broken by a parameter after an intermediate", "a\x1b[1 2m\n", "a2m\r\n"},
      {"CSI broken by a high byte", "a\x1b[1\xb3\n", "a\xb3\r\n"},
      {"CSI broken by a new ESC", "a\x1b[1\x1b[32mb\n", "ab\r\n"},
      {"CSI broken by BEL, which is dropped", "a\x1b[1\x07m\n", "am\r\n"},
      {"ESC ESC", "a\x1b\x1b[0mb\n", "ab\r\n"},
      {"ESC broken by a control byte", "a\x1b\x08" "b\n", "b\r\n"},  // the backspace then erases the a
      {"ESC broken by DEL", "a\x1b\x7f" "b\n", "a\x7f" "b\r\n"},
      {"ESC broken by LF", "a\x1b\nb\n", "a\r\nb\r\n"},
      {"intermediate broken by a control byte", "a\x1b(\x01" "b\n", "a\x01" "b\r\n"},
      {"OSC broken by LF", "a\x1b]0;title\nb\n", "a\r\nb\r\n"},
      {"OSC broken by CR", "a\x1b]0;t\rb\n", "a\rb\r\n"},
      {"OSC broken by ESC that begins a sequence", "a\x1b]0;t\x1b[1mb\n", "ab\r\n"},
      {"OSC broken by ESC ESC", "a\x1b]0;t\x1b\x1b\\b\n", "ab\r\n"},  // the second ESC begins a sequence of its own
      {"ESC at the end of the log", "a\x1b", "a"},
      {"CSI at the end of the log", "a\x1b[1;3", "a"},
      {"OSC at the end of the log", "a\x1b]0;Star", "a"},
      {"NUL inside a sequence is dropped first", "a\x1b[1\0;32mb\n"s, "ab\r\n"},
      {"Ctrl-Z inside a sequence ends the log", "a\x1b[1\x1am\n", "a"},
      {"backspaces stay for the line's editing", "Sx\x1b[0m\bector  : 8 in B.\n", "Sector  : 8 in B.\r\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    start_afresh(table, back_fl_name);
    read_log(r.log);
    EXPECT_EQ(copy(), r.copy);
    // The test's own filter agrees (before backspace editing and CR LF).
    if (r.log.find('\b') == std::string::npos) {
      EXPECT_EQ(filtered_copy(r.log), r.copy);
    }
  }
  EXPECT_NE(rec(8), nullptr);
}

// Lines are read as they stand once the codes are gone: a raw header, port,
// warp and trade dialogue fill the record, and the pieces of 255 characters
// are counted without the codes.
TEST_F(escape_test, RawLinesAreReadAsPlainText) {
  std::string codes_between;
  for (int i = 0; i < 255; ++i) codes_between += "\x1b[1;3" + std::to_string(i % 8) + "mx";
  read_log(
      "\x1b[1;32mSector  \x1b[33m: \x1b[36m286 \x1b[0;32min \x1b[34muncharted space.\r\x1b[0m\n"
      "\x1b[1;32mPorts   \x1b[33m: \x1b[36mGrav\x1b[1;33m, \x1b[0;32mClass \x1b[1;36m7 \x1b[0;32m(SSS)\r\x1b[0m\n"
      "\x1b[1;32mWarps to Sector(s) \x1b[33m:  \x1b[0;35m(\x1b[1;31m39\x1b[0;35m)\x1b[32m - \x1b[1;36m844\r\x1b[0m\n" +
      codes_between + "\x1b[1;32mSector  : 9 in Split.\r\x1b[0m\n");
  ASSERT_NE(rec(286), nullptr);
  EXPECT_STREQ(rec(286)->region, "uncharted space");
  EXPECT_STREQ(rec(286)->port_name, "Grav");
  EXPECT_EQ(rec(286)->class_, 7);
  EXPECT_EQ(rec(286)->warps[0], 39);
  EXPECT_EQ(rec(286)->warps[1], 844);
  ASSERT_NE(rec(9), nullptr);
  EXPECT_STREQ(rec(9)->region, "Split");
}

// The reader takes the log in pieces; a sequence cut by a piece's end at
// any of its bytes is removed as if read whole, by every filter kernel.
TEST_F(escape_test, SequencesAcrossReadBlocks) {
  const std::string sequences[] = {"\x1b[1;32m", "\x1b]0;Star Trader\x1b\\", "\x1b]0;t\x07", "\x1b(B", "\x1b" "7",
                                   "\r\x1b[0m\n", "\x1b[1\n"};
  testsupport::each_kernel("filter", control_filter::kernels(), [&](const control_filter::kernel& f) {
    filtering = f.way;
    for (const reading& way : readings) {
      const size_t block = way.block;
      for (const std::string& seq : sequences) {
        for (size_t cut = 1; cut < seq.size(); ++cut) {
          SCOPED_TRACE(std::string(way.what) + ": " + testing::PrintToString(seq) + " cut after " + std::to_string(cut));
          start_afresh(table, back_fl_name);
          std::string log;
          while (log.size() + 40 < block - cut) log += "noise line number x\n";
          log += std::string(block - cut - log.size() - 1, 'y') + "\n";
          log += seq + "Sector  : 8 in After.\n";
          (this->*way.read)(log);
          EXPECT_TRUE(same_bytes(copy(), filtered_copy(log)));
          EXPECT_NE(rec(8), nullptr);
        }
      }
    }
  });
}

// Parameter runs of every length up to twelve, each ended by a byte just
// inside or outside the ranges, with text behind them and at the very end of
// the log, removed as the test's own filter removes them.
TEST_F(escape_test, ParameterRunsOfEveryLength) {
  const std::string enders[] = {"m", "@", "~", " q", "/", "\x01", "\x7f", "\xb3", "\xcf", "\x1b[0m", "\r", "\n"};
  for (size_t length = 0; length <= 12; ++length) {
    std::string params;
    for (size_t i = 0; i < length; ++i) params += static_cast<char>(0x30 + (i * 7) % 16);
    for (const std::string& ender : enders) {
      for (const char* behind : {"Sector  : 8 in After.\n", ""}) {
        SCOPED_TRACE(testing::PrintToString(params + ender) + (*behind ? " with text behind" : " at the end"));
        start_afresh(table, back_fl_name);
        std::string log = "a\x1b[" + params + ender + behind;
        read_log(log);
        EXPECT_EQ(copy(), filtered_copy(log));
      }
    }
  }
}

// A log without ESC, BEL or NUL is read exactly as before: the copy is the
// log with CR LF, whatever else it holds.
TEST_F(escape_test, PlainLogIsUntouched) {
  std::string log = "Sector  : 3 in A.\n";
  for (int b = 1; b < 256; ++b)
    if (b != 0x1b && b != 0x07 && b != '\n' && b != 0x1a && b != '\b') log += static_cast<char>(b);
  log += "\n[0m ]0; (B\r\n";
  read_log(log);
  std::string want;
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i] == '\n' && log[i - 1] != '\r') want += '\r';
    want += log[i];
  }
  EXPECT_EQ(copy(), want);
}

}  // namespace
