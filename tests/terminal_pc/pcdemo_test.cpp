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
#include "tmux.h"

using namespace testsupport;

namespace {

// One cell of a pane captured with its colours: the glyph and the SGR state.
struct shown_cell {
  std::string glyph;
  int fg = -1, bg = -1;  // -1: the terminal's default; 0-15 the 16 colours
  bool bold = false, blink = false;
};

// Updates `st` in place, so attributes add up across sequences until a reset: "1;33;44" on a fresh
// state gives bold, fg 3, bg 4. Codes not handled here leave the state alone.
void apply_sgr(const std::string& params, shown_cell& st) {
  std::vector<int> p;
  std::stringstream in(params);
  std::string item;
  while (std::getline(in, item, ';')) p.push_back(item.empty() ? 0 : std::stoi(item));
  // The short form ESC[m has no parameters and means reset, so it is treated as a single 0.
  if (p.empty()) p.push_back(0);
  for (size_t i = 0; i < p.size(); ++i) {
    int v = p[i];
    if (v == 0) st = shown_cell{};
    else if (v == 1) st.bold = true;
    else if (v == 5) st.blink = true;
    else if (v == 22) st.bold = false;
    else if (v == 25) st.blink = false;
    else if (v >= 30 && v <= 37) st.fg = v - 30;
    else if (v >= 90 && v <= 97) st.fg = v - 90 + 8;
    else if (v == 39) st.fg = -1;
    else if (v >= 40 && v <= 47) st.bg = v - 40;
    else if (v >= 100 && v <= 107) st.bg = v - 100 + 8;
    else if (v == 49) st.bg = -1;
    else if ((v == 38 || v == 48) && i + 2 < p.size() && p[i + 1] == 5) {
      (v == 38 ? st.fg : st.bg) = p[i + 2];
      // Steps over the 5 and the colour index. Read as attributes of their own, the rest of
      // "38;5;1" would switch on blink and bold.
      i += 2;
    }
  }
}

// The pane's cells from `capture-pane -e` output: rows of cells in order.
std::vector<std::vector<shown_cell>> parse_capture(const std::string& text) {
  // Starts with one open row, so a row index matches the pane row. Text ending in a line feed
  // leaves an empty last row.
  std::vector<std::vector<shown_cell>> rows(1);
  // Lives outside the row handling on purpose: colours carry over a line feed until another
  // sequence changes them.
  shown_cell state;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = text[i];
    if (c == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      // The first letter ends the sequence. Only those ending in "m" change the state; the others
      // are skipped without making a cell, which would shift the columns.
      size_t end = text.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", i + 2);
      if (end == std::string::npos) break;
      if (text[end] == 'm') apply_sgr(text.substr(i + 2, end - i - 2), state);
      i = end + 1;
    } else if (c == '\n') {
      rows.emplace_back();
      ++i;
    } else {
      // The lead byte gives the length of the UTF-8 sequence: 0xE2, which starts U+250C, gives 3.
      // One code point becomes one cell, so cell index equals column only for glyphs one column
      // wide.
      size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      shown_cell cell = state;
      cell.glyph = text.substr(i, len);
      rows.back().push_back(cell);
      i += len;
    }
  }
  return rows;
}

std::string glyphs(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) pc::append_utf8(s, pc::cp437_to_unicode(static_cast<uint8_t>(b)));
  return s;
}

// The colour a PC colour number shows in: the terminal's 16 colours, whose
// order puts red before blue.
int terminal_colour(int pc_colour) {
  // PC numbers hold blue in bit 0 and red in bit 2, the terminal the other way round; bit 3,
  // bright, keeps its place. So 1 gives 4, and 14 gives order[6] + 8 = 11.
  constexpr int order[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return order[pc_colour & 7] + (pc_colour & 8);
}

const char* title = "PCDEMO  Esc ends, h hides the cursor, s sleeps";

// The pid of the one child of `parent`, once it has one; -1 after 10 s.
int child_of(int parent) {
  for (int waited = 0; waited < 10000; waited += 20) {
    // Opened anew on each try, since the list is empty until the shell has started its child. The
    // read then fails and the loop waits again.
    std::ifstream in("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                     "/children");
    int pid = -1;
    if (in >> pid) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

// Waits until a tmux format gives `want`; false after 10 s.
bool wait_format(const tmux_session& s, const std::string& fmt, const std::string& want) {
  for (int waited = 0; waited < 10000; waited += 20) {
    if (s.format(fmt) == want) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

struct TerminalPc : ::testing::Test {
  void SetUp() override {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  }
  scratch_dir dir;
  // Quoted for a shell, so a path with blanks stays one word. Inside another quoted command it has
  // to go through quoted_for_shell first.
  std::string demo = "'" + bin_path("pcdemo") + "'";
};

// pcdemo under a shell that outlives it, so the terminal it leaves behind,
// its exit status and whether the terminal modes came back can be read from
// the live pane.
std::string shell_keeping_modes(const std::string& command) {
  // The trap keeps the shell alive through a Ctrl-C, which reaches the whole foreground group. It
  // runs ":" instead of ignoring the signal because an ignored signal would stay ignored in the
  // child. `s=$?` comes first, as the stty comparison overwrites `$?`.
  return "sh -c 'trap : INT; before=$(stty -g); " + command +
         "; s=$?; [ \"$(stty -g)\" = \"$before\" ] && m=kept || m=changed; "
         "echo \"exit status $s, modes $m\"; exec sleep 60'";
}

// For text placed between single quotes: each quote inside closes the string, adds an escaped
// quote and opens it again.
std::string quoted_for_shell(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out;
}

}  // namespace

TEST_F(TerminalPc, GlyphsShowAsUnicodeInTheirColours) {
  tmux_session s(demo, dir.path);
  ASSERT_TRUE(s.wait_for("Cursor here:")) << s.capture();
  auto rows = parse_capture(s.capture(true));
  ASSERT_GE(rows.size(), 25u);

  EXPECT_EQ(s.row(0), title);
  // substr counts bytes, not columns: 11 box glyphs of 3 bytes each make 33.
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
  // Literal glyphs check the character table itself; the rows above compare against text built
  // from that same table.
  EXPECT_EQ(rows[2][0].glyph, "\u250c");
  // 0x1F is foreground 15 on background 1, and PC blue 1 is terminal colour 4.
  EXPECT_EQ(rows[2][0].fg, 15);
  EXPECT_EQ(rows[2][0].bg, 4);
  ASSERT_GE(rows[7].size(), 4u);
  EXPECT_EQ(rows[7][2].glyph, "\u2593");
  // 0x4E is foreground 14, shown as 11, on background 4, shown as 1.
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
  ASSERT_GE(rows[20].size(), 5u);
  EXPECT_TRUE(rows[20][0].blink);
  EXPECT_FALSE(rows[19][0].blink);
}

TEST_F(TerminalPc, CursorStandsWhereSetAndFollowsTheHideBit) {
  tmux_session s(demo, dir.path);
  ASSERT_TRUE(s.wait_for("Cursor here:"));
  EXPECT_EQ(s.format("#{cursor_x},#{cursor_y}"), "13,22");
  EXPECT_TRUE(wait_format(s, "#{cursor_flag}", "1"));
  s.send_keys("h");
  EXPECT_TRUE(wait_format(s, "#{cursor_flag}", "0"));
  s.send_keys("h");
  EXPECT_TRUE(wait_format(s, "#{cursor_flag}", "1"));
  EXPECT_EQ(s.format("#{cursor_x},#{cursor_y}"), "13,22");
}

TEST_F(TerminalPc, KeysDecodeToPcCodes) {
  tmux_session s(demo, dir.path);
  ASSERT_TRUE(s.wait_for("Cursor here:"));
  struct {
    const char* key;  // a tmux key name, or literal text
    bool literal;
    // Keys without a character give 256 plus the scan code, as Up does with 256 + 72 = 328. The
    // others give their code page 437 byte, so é is 130.
    int code;
  } cases[] = {
      {"Up", false, 328},    {"Down", false, 336},  {"Left", false, 331},  {"Right", false, 333},
      {"PPage", false, 329}, {"NPage", false, 337}, {"Home", false, 327},  {"End", false, 335},
      {"IC", false, 338},    {"DC", false, 339},    {"F1", false, 315},    {"F4", false, 318},
      {"F5", false, 319},    {"F10", false, 324},   {"KP-", false, 330},   {"KP5", false, 332},
      {"KP+", false, 334},   {"C-Left", false, 371}, {"S-F1", false, 340},
      {"Enter", false, 13},  {"BSpace", false, 8},  {"a", true, 97},
      {"\u00e9", true, 130}, {"\u2591", true, 176},
  };
  int n = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.key);
    if (c.literal) s.send_literal(c.key);
    else s.send_keys(c.key);
    // Waiting for the running number keeps the echo of the previous key from being taken for this
    // one.
    std::string want = "key " + std::to_string(++n) + ": ";
    ASSERT_TRUE(s.wait_for(want)) << s.row(24);
    // The added blank lets a code at the end of the row match, while " code 13 " still cannot
    // match 130.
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
    // Death by a signal shows as 128 plus its number: 130 for SIGINT, 143 for SIGTERM, 129 for
    // SIGHUP.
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
    // Written again for every case, because the signal cases expect it to be deleted.
    write_file(marker, "x");
    tmux_session s(shell_keeping_modes(quoted_for_shell(demo + " --cleanup-file '" + marker + "'")),
                   dir.path);
    ASSERT_TRUE(s.wait_for("Cursor here:")) << s.capture();
    // Makes sure the alternate screen was in use; otherwise the later check for "0" would prove
    // nothing.
    ASSERT_EQ(s.format("#{alternate_on}"), "1");
    s.send_keys("h");  // the restore must show a hidden cursor again
    ASSERT_TRUE(wait_format(s, "#{cursor_flag}", "0"));
    if (*c.keys) {
      s.send_keys(c.keys);
    } else {
      // The pane's own process is the shell, which must survive to report the status, so the
      // signal goes to its child.
      int pid = child_of(s.pane_pid());
      ASSERT_GT(pid, 0);
      kill(pid, c.sig);
    }

    EXPECT_TRUE(wait_format(s, "#{alternate_on}", "0"));
    ASSERT_TRUE(s.wait_for("exit status")) << s.capture();
    EXPECT_NE(s.capture().find("exit status " + std::to_string(c.status) + ", modes kept"),
              std::string::npos)
        << s.capture();
    EXPECT_EQ(s.format("#{cursor_flag}"), "1");
    // The uncaught exception ends with 128 + SIGABRT, also above 128, but is expected to leave the
    // marker in place.
    bool signalled = c.status > 128 && c.status != 128 + SIGABRT;
    EXPECT_EQ(file_exists(marker), !signalled);  // only an ending signal runs the cleanup
  }
}

TEST_F(TerminalPc, ASmallTerminalShowsWhatFitsAndAResizeRedraws) {
  tmux_session s(demo, dir.path, 40, 10);
  ASSERT_TRUE(s.wait_for("PCDEMO")) << s.capture();
  // Column 40 of the title is the blank after "s", so the expected text has 39 characters.
  EXPECT_EQ(s.row(0), "PCDEMO  Esc ends, h hides the cursor, s");
  s.send_keys("Up");  // its echo lands on row 24, out of sight

  // The key was echoed while row 24 did not fit, so finding it now shows that the whole page is
  // redrawn, not just the part seen before.
  s.resize(80, 25);
  EXPECT_TRUE(s.wait_for("key 1: ascii 0 scan 72 code 328")) << s.capture();
  EXPECT_EQ(s.row(0), title);
  EXPECT_TRUE(s.wait_for("Cursor here:"));

  s.resize(20, 3);
  s.send_keys("Down");
  // One cell is the extreme case. The answer to key 2 after growing back shows that the program
  // still runs and reads keys.
  s.resize(1, 1);
  s.resize(80, 25);
  EXPECT_TRUE(s.wait_for("key 2: ascii 0 scan 80 code 336")) << s.capture();
  EXPECT_EQ(s.row(0), title);
  EXPECT_EQ(s.format("#{pane_dead}"), "0");
  s.send_keys("Escape");
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(s.exit_status(), 0);
}

TEST_F(TerminalPc, ATerminalCursesCannotDriveGetsThePageDump) {
  for (const char* term : {"no-such-terminal", "dumb"}) {
    SCOPED_TRACE(term);
    // TERM is set for the demo's command alone; the shell around it keeps its own.
    tmux_session s(shell_keeping_modes("TERM=" + std::string(term) + " " + quoted_for_shell(demo)),
                   dir.path);
    ASSERT_TRUE(s.wait_for("Cursor here:")) << s.capture();
    EXPECT_EQ(s.format("#{alternate_on}"), "0");
    s.send_keys("Up");  // read at once, with no Enter and no echo
    EXPECT_TRUE(s.wait_for("key 1: ascii 0 scan 72 code 328")) << s.capture();
    // A terminal with echo on would show the arrow key's escape byte as "^[".
    EXPECT_EQ(s.capture().find("^["), std::string::npos);
    s.send_keys("Escape");
    EXPECT_TRUE(s.wait_for("exit status 0, modes kept")) << s.capture();
  }
}
