// The file pager: scripted keys, the screen read back at every key wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "mox.h"
#include "pc.h"
#include "presenter.h"
#include "run.h"
#include "screen_fixture.h"
#include "test_double.h"

using namespace moxtest;
namespace t = pc::test;

namespace {

// Runs the pager against an in-memory PC and checks what it leaves on the screen. A test writes a
// scratch file, queues keys and calls the pager, which records a snapshot at each key wait; the
// test then compares those snapshots with literal rows or with a small model of the top line.
// Snapshot 0 is the screen before the first key, and snapshot i the screen after i keys. The
// canary pattern laid down beforehand shows whether a cell outside the window was written, so it
// must be filled before the pager runs.
struct window {
  int16_t rowl, coll, rowr, colr;
};

// Owns the scratch directory and the one file path that the tests rewrite. Cases that share a test
// body reinstall the machine themselves, because SetUp runs once per test and not once per case.
struct Browse : ::testing::Test {
  testsupport::scratch_dir dir;
  std::string path = dir.file("page.txt");

  void SetUp() override {
    t::install();
    mox_snow_control = 0;
    uint32_t now = 0;
    // The clock moves on by one tick at every read, so a wait inside the pager ends after a few
    // reads. With a clock that stood still, such a wait would never finish.
    t::set_tick_source([now]() mutable { return now++; });  // frames sleep
    fill_canary();
  }

  // Pages `content` in `w` with `keys` (then Esc); the screens at the key
  // waits are in snapshots(), the last one showing the window at Esc.
  int16_t page(const std::string& content, window w, const std::vector<uint16_t>& keys,
               int16_t box_type = 0, int16_t fore = 7, int16_t back = 0) {
    // The file must be on disk and the keys queued before the call, since the pager returns only
    // once it has met Esc or failed.
    testsupport::write_file(path, content);
    script_keys(keys);
    return mox_browse(w.rowl, w.coll, w.rowr, w.colr, fore, back, box_type, path.c_str());
  }
};

// "line NN" lines, zero-based, each ending in `end`.
std::string numbered(int count, const std::string& end = "\n") {
  std::string out;
  char buf[32];
  for (int i = 0; i < count; ++i) {
    std::snprintf(buf, sizeof buf, "line %02d", i);
    out += buf + end;
  }
  return out;
}

// `n` copies of a UTF-8 text.
std::string repeat(const std::string& text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

std::vector<std::string> lines_from(int first, int count) {
  std::vector<std::string> out;
  char buf[32];
  for (int i = first; i < first + count; ++i) {
    std::snprintf(buf, sizeof buf, "line %02d", i);
    out.push_back(buf);
  }
  return out;
}

const window small{0, 0, 3, 79};  // 4 rows, full width

TEST_F(Browse, EmptyFileStaysBlankWhateverTheKeys) {
  EXPECT_EQ(page("", small, {key_pgdn, key_end, key_down, key_right, key_up, key_home}), 0);
  // Six keys and the final Esc make seven key waits.
  ASSERT_EQ(snapshots().size(), 7u);
  for (const snapshot& s : snapshots())
    EXPECT_EQ(shown(s, 0, 3), (std::vector<std::string>{"", "", "", ""}));
  // The window covers rows 0 to 3 in full. Any other cell that lost its canary fails the test.
  cell_set win;
  for (int r = 0; r <= 3; ++r) win.merge(row_run(r, 0, 80));
  expect_canaries_except(win);
}

TEST_F(Browse, MovementTable) {
  // Right may go as far as longest + 1 - width. Here that is 79 + 1 - 80 = 0, so this is the
  // longest line that still allows no sideways move.
  const std::string wide = std::string(79, 'w') + "\n";  // 80-wide window, longest 79
  struct movement_case {
    const char* name;
    std::string content;
    std::vector<uint16_t> keys;
    std::vector<std::string> last;  // the window at Esc
  };
  // The last top line is the number of line feeds less the window height, and never below 0. With
  // 30 lines in 4 rows it is 26, so eight PgDn, worth 32 lines, must stop there. Five lines and an
  // unterminated tail count as 5, which gives a top of 1 and leaves the tail below the window. The
  // six-line files with empty lines stop at 2, just where two Downs arrive.
  const std::vector<movement_case> cases = {
      {"30 lines: End shows the last four", numbered(30), {key_end},
       lines_from(26, 4)},
      {"30 lines: End then PgUp", numbered(30), {key_end, key_pgup}, lines_from(22, 4)},
      {"30 lines: End, PgUp, Home", numbered(30), {key_end, key_pgup, key_home},
       lines_from(0, 4)},
      {"30 lines: Down twice, Up once", numbered(30), {key_down, key_down, key_up},
       lines_from(1, 4)},
      {"30 lines: PgDn stops at the last page", numbered(30),
       {key_pgdn, key_pgdn, key_pgdn, key_pgdn, key_pgdn, key_pgdn, key_pgdn, key_pgdn},
       lines_from(26, 4)},
      {"30 lines: Up and PgUp at the top", numbered(30), {key_up, key_pgup}, lines_from(0, 4)},
      {"3 lines in 4 rows: nothing scrolls", numbered(3),
       {key_down, key_pgdn, key_end, key_up, key_pgup}, {"line 00", "line 01", "line 02", ""}},
      {"4 lines in 4 rows: nothing scrolls", numbered(4), {key_down, key_end},
       lines_from(0, 4)},
      {"unterminated last line past a full window never shows", numbered(5) + "tail",
       {key_end, key_down}, lines_from(1, 4)},
      {"unterminated last line in a short file shows", numbered(2) + "tail", {key_end},
       {"line 00", "line 01", "tail", ""}},
      {"CR LF lines as LF lines", numbered(30, "\r\n"), {key_end, key_up}, lines_from(25, 4)},
      {"empty lines take a row each, LF", "a\n\n\nb\n\nc\n", {key_down, key_down},
       {"", "b", "", "c"}},
      {"empty lines take a row each, CR LF", "a\r\n\r\n\r\nb\r\n\r\nc\r\n",
       {key_down, key_down}, {"", "b", "", "c"}},
      {"no line wider than the window: Right does nothing", wide + numbered(3),
       {key_right, key_right}, {std::string(79, 'w'), "line 00", "line 01", "line 02"}},
      {"ignored and redraw-only keys move nothing", numbered(30),
       {'x', ' ', 13, key_code(pc::scan::f1), key_code(pc::scan::insert), key_minus, key_five, key_plus}, lines_from(0, 4)},
  };
  for (const movement_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts on a fresh machine, so nothing left on the screen by the case before can
    // satisfy this one.
    t::install();
    ASSERT_EQ(page(c.content, small, c.keys), 0);
    // Checked first, because a pager that stopped early would leave a last snapshot belonging to
    // some other key.
    ASSERT_EQ(snapshots().size(), c.keys.size() + 1);
    EXPECT_EQ(shown(snapshots().back(), 0, 3), c.last);
  }
}

TEST_F(Browse, HorizontalMovesAndHomeResetsTheOffset) {
  // Longest line 100 in a 76-column window: Right stops at offset 25, so the
  // window's last column lies one past the line's end.
  std::string digits;
  // Each character is its own column modulo 10, so a row's first digit and its length together
  // give the offset away.
  for (int i = 0; i < 100; ++i) digits += static_cast<char>('0' + i % 10);
  std::string content = digits + "\n" + numbered(10);
  // Thirty Rights are five more than the 25 that can have an effect. Snapshots 1 to 30 follow
  // them, 31 follows Left, 32 End and 33 Home.
  std::vector<uint16_t> keys(30, key_right);
  keys.push_back(key_left);
  keys.push_back(key_end);    // keeps the offset
  keys.push_back(key_home);   // resets it
  const window w{5, 2, 8, 77};
  ASSERT_EQ(page(content, w, keys), 0);
  const auto& s = snapshots();
  ASSERT_EQ(s.size(), keys.size() + 1);
  // Reads the window's top row alone, columns 2 to 77, after i keys.
  auto top_row = [&](size_t i) { return shown(s[i], 5, 5, 2, 77)[0]; };
  EXPECT_EQ(top_row(1), digits.substr(1, 76));
  // From offset 25 only 75 of the 100 characters remain. The 76th column is blank, and trailing
  // blanks are not part of a shown row.
  EXPECT_EQ(top_row(25), digits.substr(25, 75));  // after 25 Rights
  EXPECT_EQ(top_row(30), top_row(25));            // 30 Rights: no further
  EXPECT_EQ(top_row(31), digits.substr(24, 76));  // one Left
  // End keeps the offset, which hides all of the short last lines.
  EXPECT_EQ(shown(s[32], 5, 8, 2, 77), (std::vector<std::string>{"", "", "", ""}));
  // Home has to undo both moves: the top line goes back to 0 and the offset from 24 to 0.
  EXPECT_EQ(shown(s[33], 5, 8, 2, 77),
            (std::vector<std::string>{digits.substr(0, 76), "line 00", "line 01", "line 02"}));
}

TEST_F(Browse, LongestLineCountsTabsAsEightAndCarriageReturnsAsNone) {
  // Widest line: ten tabs and "abcde", 85 columns in 15 bytes. Others are
  // longer in bytes only: 70 characters and 30 CRs, or an unterminated tail.
  std::string content;
  // These short lines come before the wide ones, so the longest line is not found at the start of
  // the file.
  for (int i = 0; i < 200; ++i) content += "filler " + std::to_string(i) + "\n";
  content += std::string(60, 'b') + "\r\n";
  // This line has 100 bytes but only 70 columns. If CRs counted, it would beat the 85 columns of
  // the tabbed line and Right would go too far.
  content += std::string(70, 'c') + std::string(30, '\r') + "\n";
  content += std::string(10, '\t') + "abcde\n";
  // Without a line feed this tail counts neither as a line nor towards the longest. Counted, its
  // 200 columns would let Right run on to 191.
  content += std::string(200, 't');
  // The window is one row high, so End puts the last terminated line, the tabbed one, on the only
  // row.
  std::vector<uint16_t> keys{key_end};
  for (int i = 0; i < 120; ++i) keys.push_back(key_right);
  ASSERT_EQ(page(content, {0, 0, 0, 9}, keys), 0);
  // Right stops at 85 + 1 - 10 = 76: line columns 76 to 85.
  EXPECT_EQ(shown(snapshots().back(), 0, 0, 0, 9)[0], "    abcde");
  // Snapshot 77 follows End and 76 Rights, the first to reach the limit, and must equal the last
  // one. One Right earlier the offset is 75, so five of the tab's blanks show before the letters
  // instead of four.
  EXPECT_EQ(shown(snapshots()[77], 0, 0, 0, 9)[0], "    abcde");
  EXPECT_EQ(shown(snapshots()[76], 0, 0, 0, 9)[0], "     abcde");
}

TEST_F(Browse, ProgramsOwnWindowNeverScrollsSideways) {
  // Rows 8 to 11, columns 2 to 78, over 75-character CR LF lines.
  std::string content;
  for (int i = 0; i < 6; ++i) content += std::string(75, static_cast<char>('a' + i)) + "\r\n";
  ASSERT_EQ(page(content, {8, 2, 11, 78}, {key_right, key_right, key_down}), 0);
  const auto& s = snapshots();
  // Two Rights leave the first line whole at the left edge, and the Down after them moves by one
  // line without any offset.
  EXPECT_EQ(shown(s[2], 8, 8, 2, 78)[0], std::string(75, 'a'));
  EXPECT_EQ(shown(s[3], 8, 8, 2, 78)[0], std::string(75, 'b'));
  for (int r = 8; r <= 11; ++r)
    for (int c = 2; c <= 78; ++c) EXPECT_EQ(t::attr_at(r, c), 0x07);
  cell_set win;
  for (int r = 8; r <= 11; ++r) win.merge(row_run(r, 2, 77));
  expect_canaries_except(win);
}

TEST_F(Browse, TabsReachTheNextMultipleOfEightScreenColumns) {
  // The tab's blanks run from `blanks_from` up to the X at `x_col`.
  struct { int16_t coll; std::string line; int blanks_from, x_col; } cases[] = {
      {2, "\tX", 2, 8},  {0, "\tX", 0, 8},         {0, "ab\tX", 2, 8},
      {3, "a\tX", 4, 8}, {0, "12345678\tX", 8, 16}, {9, "\tX", 9, 16}};
  // The stops are multiples of 8 on the screen, not in the window. A window starting at column 2
  // shows a leading tab as six blanks, columns 2 to 7, while one starting at column 9 runs to
  // column 16.
  for (auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.line) + " at column " + std::to_string(c.coll));
    t::install();
    fill_canary();
    ASSERT_EQ(page(c.line + "\n", {0, c.coll, 3, 60}, {}), 0);
    EXPECT_EQ(t::char_at(0, c.x_col), 'X');
    // The canaries were laid just before, so blanks here prove that the tab's cells were really
    // cleared and not merely skipped.
    EXPECT_EQ(t::row_bytes(0).substr(c.blanks_from, c.x_col - c.blanks_from),
              std::string(c.x_col - c.blanks_from, ' '));
    // A window at column 0 has no cell to its left to check.
    if (c.coll > 0) {
      EXPECT_EQ(t::char_at(0, c.coll - 1), canary_char);
    }
  }
}

TEST_F(Browse, OnlyMovementKeysRedraw) {
  // Every redraw blanks the window once, which the machine counts.
  ASSERT_EQ(page(numbered(30), small,
                 {'x', 'q', key_code(pc::scan::f1), key_code(pc::scan::insert), key_code(pc::scan::home - 1), key_minus, key_five, key_plus,
                  key_down}),
            0);
  const auto& s = snapshots();
  ASSERT_EQ(s.size(), 10u);
  // An unchanged generation means the screen was not blanked again, which equal text alone could
  // not show.
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(s[i].generation, s[0].generation) << "key " << i;
  for (int i = 6; i <= 9; ++i) EXPECT_GT(s[i].generation, s[i - 1].generation) << "key " << i;
  // Snapshot 8 follows the last redraw-only key and still shows the top of the file. Only the Down
  // after it moves on by one line.
  EXPECT_EQ(shown(s[8], 0, 3), lines_from(0, 4));
  EXPECT_EQ(shown(s[9], 0, 3), lines_from(1, 4));
}

TEST_F(Browse, FramedWindowPromptAndCursor) {
  // A position and shape unlike the usual ones, so the checks at the end can tell a restored
  // cursor from a default one.
  pc::set_cursor_pos(3, 4);
  mox_set_cursor_size(0x0B0C);
  // The frame takes one cell on each side, leaving rows 6 to 11 and columns 1 to 78 for text. PgDn
  // therefore moves by six lines and not by eight.
  ASSERT_EQ(page(numbered(20), {5, 0, 12, 79}, {key_pgdn}, -2, 15, 1), 0);
  const auto& s = snapshots();
  const std::string prompt = " Press PgUp PgDn, ↓, ↑, ←, →, Home, End or Esc ";
  // The prompt is 47 cells wide in a 78-cell inside. The 31 left over are split into 14 before it
  // and 17 after it, which puts it at columns 15 to 61.
  EXPECT_EQ(s[0].rows[5], "╔" + repeat("═", 14) + prompt + repeat("═", 17) + "╗");
  EXPECT_EQ(s[0].rows[6], "║line 00" + std::string(71, ' ') + "║");
  EXPECT_EQ(s[0].rows[11], "║line 05" + std::string(71, ' ') + "║");
  EXPECT_EQ(s[0].rows[12], "╚" + repeat("═", 78) + "╝");
  EXPECT_EQ(shown(s[1], 6, 11, 1, 78), lines_from(6, 6));
  // 0x2000 is the hide bit, so 0x0B0C reads as 0x2B0C while the pager waits for a key. The old
  // shape and position must be back once it returns.
  for (const snapshot& shot : s) EXPECT_EQ(shot.cursor_shape, 0x2B0C);
  EXPECT_EQ(pc::get_cursor().shape, 0x0B0C);
  EXPECT_EQ(pc::get_cursor().row, 3);
  EXPECT_EQ(pc::get_cursor().col, 4);
  // These look at the raw cells, where the prompt's two end blanks and the double line after it
  // (0xCD) are single bytes. Snapshots give the same cells as UTF-8 text.
  EXPECT_EQ(t::char_at(5, 15), ' ');
  EXPECT_EQ(t::char_at(5, 16), 'P');
  EXPECT_EQ(t::char_at(5, 61), ' ');
  EXPECT_EQ(t::char_at(5, 62), 0xCD);
  // Back 1 and fore 15 give 1 * 16 + 15 = 0x1F, and the prompt shares the frame's colours.
  EXPECT_EQ(t::attr_at(5, 30), 0x1F);
  cell_set box;
  for (int r = 5; r <= 12; ++r) box.merge(row_run(r, 0, 80));
  expect_canaries_except(box);
}

TEST_F(Browse, NarrowFrameHasNoPrompt) {
  // 40 columns: the inside is 38 wide, too narrow for the 47-byte prompt.
  ASSERT_EQ(page(numbered(3), {2, 10, 6, 49}, {}, -1), 0);
  // Box type -1 draws single lines where -2 draws double ones. The top edge must be unbroken, and
  // the three inner rows hold the three lines.
  EXPECT_EQ(shown(snapshots()[0], 2, 6, 10, 49),
            (std::vector<std::string>{"┌" + repeat("─", 38) + "┐",
                                      "│line 00" + std::string(31, ' ') + "│",
                                      "│line 01" + std::string(31, ' ') + "│",
                                      "│line 02" + std::string(31, ' ') + "│",
                                      "└" + repeat("─", 38) + "┘"}));
}

TEST_F(Browse, FailuresAndTheirScreens) {
  // A missing file: -2 before anything is touched.
  mox_set_cursor_size(0x0607);
  script_keys({});
  // Even with a frame asked for, the missing file is reported before the frame, the blanking or
  // the cursor change, so the whole screen keeps its canaries.
  EXPECT_EQ(mox_browse(0, 0, 3, 79, 7, 0, -2, dir.file("missing.txt").c_str()), -2);
  EXPECT_TRUE(snapshots().empty());
  EXPECT_EQ(pc::get_cursor().shape, 0x0607);
  expect_canaries_except({});

  // No memory: -1 after the window was blanked; the cursor comes back.
  t::fail_alloc(true);
  // The file exists here, so the call gets past the existence check and fails at the allocation.
  // The switch must go off again before anything else allocates through the machine.
  EXPECT_EQ(page(numbered(3), small, {}), -1);
  t::fail_alloc(false);
  EXPECT_TRUE(snapshots().empty());
  EXPECT_EQ(pc::get_cursor().shape, 0x0607);
  // Row 0 lies in the window and is blank by now, while row 4, the first one below it, is
  // untouched.
  EXPECT_EQ(t::row_text(0), "");
  EXPECT_EQ(t::char_at(4, 0), canary_char);
}

TEST_F(Browse, FileThatCannotBeOpenedGivesMinusTwoAfterBlanking) {
  // The engine itself is what meets a file gone after the existence check.
  script_keys({});
  // Calling the inner function directly passes by the existence check in mox_browse, so its own
  // failure to open the file is what gets reported. A null path gives the same -2.
  EXPECT_EQ(_mox_browse(0, 0, 3, 79, 7, 0, dir.file("gone.txt").c_str()), -2);
  EXPECT_EQ(_mox_browse(0, 0, 3, 79, 7, 0, nullptr), -2);
  EXPECT_TRUE(snapshots().empty());
}

TEST_F(Browse, UnsupportedVideoModeSaysSoAndReturnsZero) {
  // Mode 4 is a graphics mode, with no text cells to page in.
  pc::set_video_mode(4);
  pc::set_cursor_pos(20, 0);
  // The result 0 is also that of a normal run, so only the message and the lack of key waits tell
  // the two apart. The message appears at the cursor, which was put on row 20 for this.
  EXPECT_EQ(page(numbered(3), small, {}), 0);
  EXPECT_TRUE(snapshots().empty());
  EXPECT_EQ(t::row_text(20).substr(0, 22), "Unsupported video mode");
}

TEST_F(Browse, MonochromeModeDrawsOnTheMonochromePage) {
  pc::set_video_mode(7);
  ASSERT_EQ(page(numbered(3), small, {}), 0);
  EXPECT_EQ(t::row_text(1), "line 01");
  // The colour page's first cell lies inside the window's position, so a write to the wrong page
  // would show here.
  EXPECT_EQ(pc::video_memory(pc::colour_segment)[0], canary_char);
}

// Lines of varying lengths, a few with tabs, and their expected rows as a
// window of `width` columns at column 0 shows them.
struct long_file {
  // The file as written to disk, with its tabs and its mixed line ends.
  std::string bytes;
  // One entry for each line feed in bytes, with tabs expanded, cut to the width and without
  // trailing blanks, so it can be compared directly with a shown row.
  std::vector<std::string> rows;
};

long_file make_long_file(int lines, int width, unsigned seed, int min_len, int max_len) {
  long_file f;
  // A fixed generator instead of the library's random numbers, so a seed gives the same file
  // everywhere.
  unsigned x = seed;
  for (int i = 0; i < lines; ++i) {
    x = x * 1103515245u + 12345u;
    // The upper bits are used because the low bits of this kind of generator repeat quickly. The
    // range includes both ends, so max_len must not be below min_len: for 1 to 120 the remainder
    // is 0 to 119. The number and colon that follow can make a line longer than len.
    int len = min_len + static_cast<int>((x >> 16) % static_cast<unsigned>(max_len - min_len + 1));
    std::string line = std::to_string(i) + ":";
    while (static_cast<int>(line.size()) < len) line += static_cast<char>('a' + (line.size() + i) % 26);
    bool tab = i % 7 == 3;
    std::string shown_line = line;
    if (tab) {
      line = "\t" + line;
      shown_line = std::string(8, ' ') + shown_line;
    }
    // Odd lines end in CR LF and even ones in LF, so both kinds meet in every window.
    f.bytes += line + (i % 2 ? "\r\n" : "\n");
    shown_line.resize(std::min<size_t>(shown_line.size(), width));
    while (!shown_line.empty() && shown_line.back() == ' ') shown_line.pop_back();
    f.rows.push_back(shown_line);
  }
  return f;
}

// Checks every snapshot against the model of the top line the keys give.
void check_walk(const long_file& f, const std::vector<uint16_t>& keys, int height) {
  const auto& s = snapshots();
  ASSERT_EQ(s.size(), keys.size() + 1);
  int count = static_cast<int>(f.rows.size());
  int top = 0;
  // Round 0 applies no key and checks the first screen. Each later round applies one key to the
  // model and compares the snapshot taken after it.
  for (size_t k = 0; k <= keys.size(); ++k) {
    if (k > 0) {
      switch (keys[k - 1]) {
        // The inner max keeps the limit at 0 when the file is shorter than the window. With 1200
        // lines and height 4 the top stops at 1196.
        case key_down: top = std::min(top + 1, std::max(count - height, 0)); break;
        case key_up: top = std::max(top - 1, 0); break;
        case key_pgdn: top = std::min(top + height, std::max(count - height, 0)); break;
        case key_pgup: top = std::max(top - height, 0); break;
        case key_end: top = std::max(count - height, 0); break;
        case key_home: top = 0; break;
      }
    }
    // The min keeps the range inside the rows when fewer than a window's worth remain. The resize
    // then adds empty rows, as the pager leaves that part blank.
    std::vector<std::string> want(f.rows.begin() + top, f.rows.begin() + std::min(top + height, count));
    want.resize(height);
    ASSERT_EQ(shown(s[k], 0, height - 1), want) << "after key " << k << ", top line " << top;
  }
}

TEST_F(Browse, LargeFilePagedDownAndBackUpAcrossSlides) {
  long_file f = make_long_file(1200, 80, 7, 1, 120);
  // Guards the test itself: a file much smaller than this might never make the buffer slide.
  ASSERT_GT(f.bytes.size(), 3u * 8192u);
  std::vector<uint16_t> keys;
  // The top goes to 240, then 249, and the 75 PgUp, worth 300 lines, run into the start. End gives
  // 1196, 25 Ups 1171, and after Home and End the last 310 PgUp walk the whole file backwards,
  // although 299 would do.
  for (int i = 0; i < 60; ++i) keys.push_back(key_pgdn);
  for (int i = 0; i < 9; ++i) keys.push_back(key_down);
  for (int i = 0; i < 75; ++i) keys.push_back(key_pgup);
  keys.push_back(key_end);
  for (int i = 0; i < 25; ++i) keys.push_back(key_up);
  keys.push_back(key_home);
  keys.push_back(key_end);
  for (int i = 0; i < 310; ++i) keys.push_back(key_pgup);
  ASSERT_EQ(page(f.bytes, {0, 0, 3, 79}, keys), 0);
  check_walk(f, keys, 4);
}

TEST_F(Browse, EndLandsWherePagingDownStops) {
  // End moves all its lines at once; paging down one page at a time is the
  // yardstick, also when the file is cut short after the scan. Up, Down and
  // Home afterwards show the buffer still matches the top.
  struct { const char* name; long_file f; size_t cut_to; } cases[] = {
      {"short lines", make_long_file(3000, 80, 3, 1, 40), 0},
      {"lines longer than the buffer", make_long_file(30, 80, 4, 5000, 12000), 0},
      {"mixed, cut mid-line", make_long_file(2000, 80, 5, 1, 300), 100001},
      {"long lines, cut mid-line", make_long_file(40, 80, 6, 3000, 9000), 70003},
      {"cut just past a line feed", make_long_file(900, 80, 8, 1, 100), 0},
      {"line feeds where the buffer slides, cut after one", [] {
         // Every line feed at a multiple of 4096, the first byte of a slide.
         long_file f;
         for (int i = 0; i < 12; ++i) {
           std::string line = std::to_string(i) + std::string(i ? 4093 : 4094, 'a');
           line.resize(i ? 4095 : 4096, 'a');
           f.bytes += line + "\n";
           f.rows.push_back(line.substr(0, 80));
         }
         return f;
       }(), 7 * 4096 + 1 + 5},
  };
  // The last case's cut: just past a line feed in the middle of the file.
  cases[4].cut_to = cases[4].f.bytes.find('\n', cases[4].f.bytes.size() / 2) + 1;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Element 0 holds the screens reached by paging down, element 1 those reached by End.
    std::vector<std::vector<std::string>> screens[2];
    for (int by_end = 0; by_end < 2; ++by_end) {
      t::install();
      std::vector<uint16_t> keys;
      if (by_end) {
        keys.push_back(key_end);
      } else {
        // Two presses more than a quarter of the lines are enough to reach the bottom: 3000 lines
        // need 749 and get 752. The surplus must change nothing.
        for (size_t i = 0; i < c.f.rows.size() / 4 + 2; ++i) keys.push_back(key_pgdn);
      }
      // The snapshot at this index is the first one after the move to the bottom. It and the six
      // after the shared keys are compared, seven screens in each round.
      size_t moved = keys.size();
      for (uint16_t k : {key_up, key_down, key_down, key_pgup, key_home, key_pgdn}) keys.push_back(k);
      // Written afresh in each round, since the round before may have left the file cut.
      testsupport::write_file(path, c.f.bytes);
      // At wait 0 the scan is over and the first key has not been acted on, so the pager works
      // with counts that no longer fit the file.
      script_keys(keys, [&](size_t wait) {
        if (wait == 0 && c.cut_to) testsupport::write_file(path, c.f.bytes.substr(0, c.cut_to));
      });
      ASSERT_EQ(mox_browse(0, 0, 3, 79, 7, 0, 0, path.c_str()), 0);
      const auto& s = snapshots();
      ASSERT_EQ(s.size(), keys.size() + 1);
      for (size_t k = moved; k < s.size(); ++k) screens[by_end].push_back(shown(s[k], 0, 3));
    }
    EXPECT_EQ(screens[1], screens[0]);
    if (!c.cut_to) {
      // Uncut, the screen after End is the file's last four lines.
      std::vector<std::string> last(c.f.rows.end() - 4, c.f.rows.end());
      EXPECT_EQ(screens[1][0], last);
    }
  }
}

TEST_F(Browse, WindowWithMoreThan4096BytesOfTextKeepsItsTopLine) {
  // Lines of about 3000 bytes: four rows of them overrun the buffer's half.
  long_file f = make_long_file(40, 80, 3, 2500, 3500);
  // Forty lines in four rows give a last top of 36. The keys lead to 36, back to 31, down to 34,
  // up to 0 and finally to 36 again, so the buffer moves both ways with rows that do not fit in
  // its half.
  std::vector<uint16_t> keys;
  for (int i = 0; i < 12; ++i) keys.push_back(key_pgdn);
  for (int i = 0; i < 5; ++i) keys.push_back(key_up);
  for (int i = 0; i < 3; ++i) keys.push_back(key_down);
  for (int i = 0; i < 12; ++i) keys.push_back(key_pgup);
  keys.push_back(key_end);
  ASSERT_EQ(page(f.bytes, {0, 0, 3, 79}, keys), 0);
  check_walk(f, keys, 4);
}

TEST_F(Browse, MoreThan65535LinesPageToTheEnd) {
  std::string content;
  // Each line is its own number. A line count kept in 16 bits would wrap to 70000 - 65536 = 4464,
  // and End would then show 4460 at the top.
  for (int i = 0; i < 70000; ++i) content += std::to_string(i) + "\n";
  ASSERT_EQ(page(content, small, {key_end, key_up, key_home}), 0);
  const auto& s = snapshots();
  EXPECT_EQ(shown(s[1], 0, 3), (std::vector<std::string>{"69996", "69997", "69998", "69999"}));
  EXPECT_EQ(shown(s[2], 0, 3), (std::vector<std::string>{"69995", "69996", "69997", "69998"}));
  EXPECT_EQ(shown(s[3], 0, 3), (std::vector<std::string>{"0", "1", "2", "3"}));
}

TEST_F(Browse, FileCutShortWhileShownPagesWhatIsLeft) {
  // The scan saw 40000 bytes; after the first key wait only a little is left.
  long_file f = make_long_file(800, 80, 11, 20, 80);
  testsupport::write_file(path, f.bytes);
  // The file is written and the keys are queued by hand because page() offers no hook at a key
  // wait.
  script_keys({key_pgdn, key_end, key_down, key_pgup, key_up, key_home, key_pgdn},
              [&](size_t wait) {
                if (wait == 0) testsupport::write_file(path, "one\ntwo\nthree\n");
              });
  ASSERT_EQ(mox_browse(0, 0, 3, 79, 7, 0, 0, path.c_str()), 0);
  // The screens in between are only counted, which shows that the pager neither stops nor hangs on
  // the shortened file. Snapshot 6 follows Home, which must show what is on disk now.
  ASSERT_EQ(snapshots().size(), 8u);
  EXPECT_EQ(shown(snapshots()[6], 0, 3), (std::vector<std::string>{"one", "two", "three", ""}));
}

TEST_F(Browse, WindowsOffTheScreenAreClipped) {
  struct { const char* name; window w; std::vector<std::string> rows_22_24; } cases[] = {
      {"below and right of the screen", {22, 76, 40, 120}, {"    line", "    line", "    line"}},
      {"empty: right left of left", {22, 10, 24, 5}, {"", "", ""}},
      {"empty: bottom above top", {23, 0, 22, 79}, {"", "", ""}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    t::install();
    fill_canary();
    ASSERT_EQ(page(numbered(30), c.w, {key_pgdn, key_end}), 0);
    cell_set win;
    // The expected cells are the window's part of the 80 by 25 screen. For the empty windows these
    // loops do not run, so every cell must keep its canary.
    for (int r = std::max<int>(c.w.rowl, 0); r <= std::min<int>(c.w.rowr, 24); ++r)
      for (int col = std::max<int>(c.w.coll, 0); col <= std::min<int>(c.w.colr, 79); ++col)
        win.insert({r, col});
    expect_canaries_except(win);
    for (int r = 22; r <= 24; ++r) {
      std::string got;
      // Reads columns 72 to 79 with canaries taken as blanks. In the clipped window the text
      // starts at column 76, so four blanks come before the four letters that fit.
      for (int col = 72; col < 80; ++col) {
        uint8_t ch = t::char_at(r, col);
        got += ch == canary_char ? ' ' : static_cast<char>(ch);
      }
      while (!got.empty() && got.back() == ' ') got.pop_back();
      EXPECT_EQ(got, c.rows_22_24[r - 22]) << "row " << r;
    }
  }
}

}  // namespace
