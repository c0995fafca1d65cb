// The terminal presenter in a real terminal: pcdemo in tmux.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pc.h"
#include "run.h"
#include "scan_codes.h"
#include "sgr.h"
#include "tmux.h"

using namespace testsupport;

namespace {

std::string glyphs(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) pc::append_utf8(s, pc::cp437_to_unicode(static_cast<uint8_t>(b)));
  return s;
}

const char* title = "PCDEMO  Esc ends, h hides the cursor, s sleeps";

// A new fixture is built for each test, so each gets its own scratch folder. A skip in SetUp keeps
// the test body from running.
struct TerminalPc : ::testing::Test {
  void SetUp() override {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  }
  scratch_dir dir;
  // The quotes keep a path with blanks as one word when a shell reads the command.
  std::string demo = "'" + bin_path("pcdemo") + "'";
};

}  // namespace

TEST_F(TerminalPc, GlyphsShowAsUnicodeInTheirColours) {
  tmux_session s(demo, dir.path);
  ASSERT_TRUE(s.wait_for("Cursor here:")) << s.capture();
  auto rows = parse_capture(s.capture(true));
  ASSERT_GE(rows.size(), 25u);

  EXPECT_EQ(s.row(0), title);
  // substr counts bytes, and each of these glyphs takes three in UTF-8: 11 glyphs make 33 here,
  // and 8 make the 24 below.
  EXPECT_EQ(s.row(2).substr(0, 33), glyphs({0xDA, 0xC4, 0xC4, 0xC4, 0xC4, 0xC2, 0xC4, 0xC4,
                                            0xC4, 0xC4, 0xBF}));
  EXPECT_EQ(s.row(6).substr(0, 24), glyphs({0x18, 0x19, 0x1A, 0x1B, 0x10, 0x11, 0x1E, 0x1F}));
  std::string low;
  for (int b = 1; b < 32; ++b) low += glyphs({b});
  EXPECT_EQ(s.row(8), low);
  std::string high;
  for (int b = 128; b < 192; ++b) high += glyphs({b});
  EXPECT_EQ(s.row(9), high);

  // Given the box in 0x1F and the shades in 0x4E.
  ASSERT_GE(rows[2].size(), 11u);
  EXPECT_EQ(rows[2][0].glyph, "\u250c");
  // The PC and the terminal number colours with red and blue swapped. 0x1F is fore 15 on back 1,
  // shown as 15 on 4; 0x4E is fore 14 on back 4, shown as 11 on 1.
  EXPECT_EQ(rows[2][0].fg, 15);
  EXPECT_EQ(rows[2][0].bg, 4);
  ASSERT_GE(rows[7].size(), 4u);
  EXPECT_EQ(rows[7][2].glyph, "\u2593");
  EXPECT_EQ(rows[7][2].fg, 11);
  EXPECT_EQ(rows[7][2].bg, 1);

  // Every foreground on every background: row 12 + back, column fore.
  for (int back = 0; back < 8; ++back) {
    ASSERT_GE(rows[12 + back].size(), 16u) << back;
    for (int fore = 0; fore < 16; ++fore) {
      const shown_cell& c = rows[12 + back][fore];
      EXPECT_EQ(c.glyph, "#");
      EXPECT_EQ(c.fg, terminal_colour(fore)) << "fore " << fore << " back " << back;
      EXPECT_EQ(c.bg, terminal_colour(back)) << "fore " << fore << " back " << back;
    }
  }
  // Row 20 follows the last row of the colour table, and its blinking must not spill into row 19.
  ASSERT_GE(rows[20].size(), 5u);
  EXPECT_TRUE(rows[20][0].blink);
  EXPECT_FALSE(rows[19][0].blink);
}

TEST_F(TerminalPc, CursorStandsWhereSetAndFollowsTheHideBit) {
  tmux_session s(demo, dir.path);
  ASSERT_TRUE(s.wait_for("Cursor here:"));
  // tmux counts from 0, so this is the 14th column of the 23rd row. The same place is checked
  // again after hiding and showing, since the toggle must not move the cursor.
  EXPECT_EQ(s.format("#{cursor_x},#{cursor_y}"), "13,22");
  EXPECT_TRUE(wait_format(s, "#{cursor_flag}", "1"));
  s.send_keys("h");
  EXPECT_TRUE(wait_format(s, "#{cursor_flag}", "0"));
  s.send_keys("h");
  EXPECT_TRUE(wait_format(s, "#{cursor_flag}", "1"));
  EXPECT_EQ(s.format("#{cursor_x},#{cursor_y}"), "13,22");
}

TEST_F(TerminalPc, KeysDecodeToPcCodes) {
  using namespace pc::scan;
  tmux_session s(demo, dir.path);
  ASSERT_TRUE(s.wait_for("Cursor here:"));
  struct {
    const char* key;  // a tmux key name, or literal text
    bool literal;
    // A key without a character gives 256 plus its scan code: Up is 256 + 72 = 328.
    int code;
  } cases[] = {
      {"Up", false, key_code(up)},           {"Down", false, key_code(down)},
      {"Left", false, key_code(left)},       {"Right", false, key_code(right)},
      {"PPage", false, key_code(page_up)},   {"NPage", false, key_code(page_down)},
      {"Home", false, key_code(home)},       {"End", false, key_code(end)},
      {"IC", false, key_code(insert)},       {"DC", false, key_code(del)},
      {"F1", false, key_code(f1)},           {"F4", false, key_code(f1 + 3)},
      {"F5", false, key_code(f1 + 4)},       {"F10", false, key_code(f1 + 9)},
      {"KP-", false, key_code(keypad_minus)}, {"KP5", false, key_code(keypad_5)},
      {"KP+", false, key_code(keypad_plus)}, {"C-Left", false, key_code(ctrl_left)},
      {"S-F1", false, key_code(shift_f1)},
      // Keys with a character give it: code page 437's for the last two.
      {"Enter", false, 13}, {"BSpace", false, 8}, {"a", true, 'a'},
      {"\u00e9", true, 130}, {"\u2591", true, 176},
  };
  int n = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.key);
    if (c.literal) s.send_literal(c.key);
    else s.send_keys(c.key);
    // Each echo overwrites row 24, so the running number tells this key's echo from the one
    // before. The colon keeps "key 1" from matching "key 10".
    std::string want = "key " + std::to_string(++n) + ": ";
    ASSERT_TRUE(s.wait_for(want)) << s.row(24);
    // The added blank lets a code at the end of the row match too. With blanks on both sides, 13
    // is not found inside 130, and both are in the table.
    std::string row = s.row(24) + " ";
    EXPECT_NE(row.find(" code " + std::to_string(c.code) + " "), std::string::npos) << row;
  }
  s.send_keys("Escape");
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(s.exit_status(), 0);
}

TEST_F(TerminalPc, TheScreenShowsWhileTextIsWrittenAndTheClockWaited) {
  tmux_session s(demo, dir.path);
  ASSERT_TRUE(s.wait_for("Cursor here:"));
  s.send_keys("s");
  // "Sleeping" stands only during the clock wait; no key wait shows it.
  EXPECT_TRUE(s.wait_for("Sleeping", 5)) << s.capture();
  EXPECT_TRUE(s.wait_for("Awake", 10));
}

TEST_F(TerminalPc, EveryWayOutRestoresTheTerminal) {
  struct {
    const char* name;
    const char* keys;  // tmux keys that end the run, or "" to send `sig`
    int sig;
    // Ending by a signal gives 128 plus its number, as SIGTERM is 15 and gives 143; typed Ctrl-C
    // gives the same 130 as SIGINT.
    int status;
  } cases[] = {
      {"Esc", "Escape", 0, 0},         {"exit()", "x", 0, 3},
      {"uncaught exception", "t", 0, 128 + SIGABRT},
      {"Ctrl-C", "C-c", 0, 130},       {"SIGTERM", "", SIGTERM, 143},
      {"SIGINT", "", SIGINT, 130},     {"SIGHUP", "", SIGHUP, 129},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string marker = dir.file("half-written");
    // Written anew for each case, because the signal cases delete it.
    write_file(marker, "x");
    tmux_session s(under_shell(demo + " --cleanup-file '" + marker + "'"),
                   dir.path);
    ASSERT_TRUE(s.wait_for("Cursor here:")) << s.capture();
    ASSERT_EQ(s.format("#{alternate_on}"), "1");
    s.send_keys("h");  // the restore must show a hidden cursor again
    ASSERT_TRUE(wait_format(s, "#{cursor_flag}", "0"));
    if (*c.keys) {
      s.send_keys(c.keys);
    } else {
      int pid = program_pid(s);
      // kill() with pid 0 would signal the test's own process group, and -1 every process it may
      // reach, so a failed lookup must stop here.
      ASSERT_GT(pid, 0);
      kill(pid, c.sig);
    }

    EXPECT_TRUE(wait_format(s, "#{alternate_on}", "0"));
    ASSERT_TRUE(s.wait_for("exit status")) << s.capture();
    EXPECT_NE(s.capture().find("exit status " + std::to_string(c.status) + ", modes kept"),
              std::string::npos)
        << s.capture();
    EXPECT_EQ(s.format("#{cursor_flag}"), "1");
    // True for 129, 130 and 143. The abort's 134 is left out, so after an uncaught exception the
    // marker must still exist, as after Esc and exit().
    bool signalled = c.status > 128 && c.status != 128 + SIGABRT;
    EXPECT_EQ(file_exists(marker), !signalled);  // only an ending signal runs the cleanup
  }
}

TEST_F(TerminalPc, ASmallTerminalShowsWhatFitsAndAResizeRedraws) {
  tmux_session s(demo, dir.path, 40, 10);
  ASSERT_TRUE(s.wait_for("PCDEMO")) << s.capture();
  // Forty columns end at the blank after "s"; the row is compared without that trailing blank.
  EXPECT_EQ(s.row(0), "PCDEMO  Esc ends, h hides the cursor, s");
  s.send_keys("Up");  // its echo lands on row 24, out of sight

  s.resize(80, 25);
  // The echo was written while row 24 did not fit, so seeing it now shows that the redraw covers
  // rows that were hidden.
  EXPECT_TRUE(s.wait_for("key 1: ascii 0 scan 72 code 328")) << s.capture();
  EXPECT_EQ(s.row(0), title);
  EXPECT_TRUE(s.wait_for("Cursor here:"));

  // No waits between these steps: the key may arrive in the middle of the resizes and must still
  // be counted as key 2.
  s.resize(20, 3);
  s.send_keys("Down");
  s.resize(1, 1);
  s.resize(80, 25);
  EXPECT_TRUE(s.wait_for("key 2: ascii 0 scan 80 code 336")) << s.capture();
  EXPECT_EQ(s.row(0), title);
  // The demo is the pane's own process here, with no shell around it, so a live pane means that it
  // is still running.
  EXPECT_EQ(s.format("#{pane_dead}"), "0");
  s.send_keys("Escape");
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(s.exit_status(), 0);
}

TEST_F(TerminalPc, ATerminalCursesCannotDriveGetsThePageDump) {
  for (const char* term : {"no-such-terminal", "dumb"}) {
    SCOPED_TRACE(term);
    tmux_session s(under_shell("TERM=" + std::string(term) + " " + demo),
                   dir.path);
    ASSERT_TRUE(s.wait_for("Cursor here:")) << s.capture();
    // The page dump stays on the normal screen.
    EXPECT_EQ(s.format("#{alternate_on}"), "0");
    s.send_keys("Up");  // read at once, with no Enter and no echo
    EXPECT_TRUE(s.wait_for("key 1: ascii 0 scan 72 code 328")) << s.capture();
    // A terminal with echo on shows the Escape byte that starts the Up key's sequence as "^[".
    EXPECT_EQ(s.capture().find("^["), std::string::npos);
    s.send_keys("Escape");
    EXPECT_TRUE(s.wait_for("exit status 0, modes kept")) << s.capture();
  }
}
