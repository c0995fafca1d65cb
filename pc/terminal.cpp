// The real terminal, through ncursesw: the visible page full screen, keys
// read as raw bytes and decoded by the key table.
#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <wchar.h>

#include "keys.h"
#include "narrow_glyphs.h"
#include "presenter.h"
#include "scan_codes.h"
#include "terminfo.h"

namespace pc::detail {
namespace {

// PC colour numbers (blue is 1, red 4) to curses colour numbers.
constexpr short curses_colour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

struct terminal_state {
  SCREEN* screen = nullptr;
  FILE* tty_file = nullptr;  // /dev/tty, when standard input is not the terminal
  int in_fd = -1;
  int out_fd = STDOUT_FILENO;
  termios saved_in{}, saved_out{};
  bool in_is_tty = false;
  std::string saved_ctype;
  bool utf8 = false;  // else line drawing goes through the alternate set

  // What a signal handler writes to give the terminal back, and what a
  // normal end writes after curses has left the alternate screen.
  char restore_seq[256] = {};
  size_t restore_len = 0;
  char after_endwin_seq[128] = {};
  size_t after_endwin_len = 0;

  int winch_pipe[2] = {-1, -1};
  struct sigaction saved_winch{}, saved_tstp{};

  bool colours = false;
  bool bright_colours = false;
  short pairs[16][8] = {};  // curses pair per fore/back, 0 until made
  short next_pair = 1;

  // What the terminal shows now, so a present with no change costs a compare.
  uint8_t shadow[page_bytes] = {};
  bool shadow_valid = false;
  int shown_row = -1, shown_col = -1, shown_visibility = -1;

  keys::decoder input;
};

// The terminal's size as the screen closed, when the page did not fit it;
// 0 otherwise.
int small_rows = 0, small_cols = 0;

// Whether the page shows on a terminal of this size. At 80 x 24, the size
// most terminals start at, only the last row (the key hints of the results
// screen) is left out, and no notice takes the place of a data row.
bool page_fits(int rows, int cols) {
  return cols >= screen_cols && rows >= screen_rows - 1;
}

terminal_state ts;

// Tells the key wait and the next present about a size change.
void on_winch(int) {
  int saved = errno;
  char b = 1;
  if (ts.winch_pipe[1] >= 0) {
    ssize_t ignored = ::write(ts.winch_pipe[1], &b, 1);  // a full pipe already says it
    (void)ignored;
  }
  errno = saved;
}

// Appends the terminal's string capability `name` to buf, when it has one.
template <size_t N>
void append_cap(char (&buf)[N], size_t& len, const char* name) {
  const char* s = tigetstr(name);
  if (!s || s == reinterpret_cast<const char*>(-1)) return;
  size_t n = std::strlen(s);
  if (len + n >= N) return;
  std::memcpy(buf + len, s, n);
  len += n;
}


// Modes and screen back as found, with async-signal-safe calls only.
void terminal_restore_in_signal() {
  if (ts.in_is_tty) tcsetattr(ts.in_fd, TCSANOW, &ts.saved_in);
  tcsetattr(ts.out_fd, TCSANOW, &ts.saved_out);
  write_all(ts.out_fd, ts.restore_seq, ts.restore_len);
}

// The curses pair for a PC fore/back colour pair, made on first use; 0 (the
// terminal's default colours) once the terminal has no pairs left.
short pair_for(int fore, int back) {
  short& p = ts.pairs[fore][back];
  if (p == 0 && ts.next_pair < COLOR_PAIRS) {
    short fg = curses_colour[fore & 7];
    if (fore & 8) fg = static_cast<short>(fg + 8);
    if (init_pair(ts.next_pair, fg, curses_colour[back]) == OK) p = ts.next_pair++;
  }
  return p;
}

// One cell: the glyph of its code page 437 byte in its attribute's colours.
void draw_cell(int row, int col, uint8_t ch, uint8_t attr) {
  int fore = attr & 0x0F, back = (attr >> 4) & 0x07;
  attr_t a = (attr & 0x80) ? A_BLINK : A_NORMAL;
  short pair = 0;
  if (ts.colours) {
    if (!ts.bright_colours && (fore & 8)) a |= A_BOLD;
    pair = pair_for(ts.bright_colours ? fore : fore & 7, back);
  } else {
    if (fore & 8) a |= A_BOLD;
    if (back != 0) a |= A_REVERSE;
  }
  wchar_t glyph[2] = {static_cast<wchar_t>(cp437_to_unicode(ch)), 0};
  if (!ts.utf8) {
    narrow_glyph n = narrow_glyph_of(ch);
    glyph[0] = static_cast<wchar_t>(n.ascii);
    // ncurses gives the letter in the alternate set where this terminal has
    // that line, else an ASCII stand-in of its own; ours reads better.
    chtype alt = n.acs ? NCURSES_ACS(n.acs) : 0;
    if (alt & A_ALTCHARSET) {
      glyph[0] = static_cast<wchar_t>(alt & A_CHARTEXT);
      a |= A_ALTCHARSET;
    }
  } else if (wcwidth(glyph[0]) != 1) {
    glyph[0] = L'?';  // a wide glyph would shift the row
  }
  cchar_t cell;
  setcchar(&cell, glyph, a, pair, nullptr);
  mvadd_wch(row, col, &cell);
}

// Takes in a size change the resize signal announced. True when there was one.
bool take_resize() {
  char buf[64];
  bool resized = false;
  while (::read(ts.winch_pipe[0], buf, sizeof buf) > 0) resized = true;
  if (!resized) return false;
  winsize ws{};
  if (ioctl(ts.out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
    resizeterm(ws.ws_row, ws.ws_col);
  return true;
}

// On a terminal the page does not fit, its last row says so in place of
// what would stand there, so no missing row goes unnoticed.
void show_size_notice() {
  char text[160];
  std::snprintf(text, sizeof text,
                " This terminal is %d x %d; TALVORE needs 80 x 25: enlarge it to see all ",
                COLS, LINES);
  attr_t a = A_REVERSE;
  attrset(a);
  mvaddnstr(LINES - 1, 0, text, COLS);
  clrtoeol();
  attrset(A_NORMAL);
}

// Draws what changed since the last present, or everything after a resize.
void terminal_present() {
  bool full = take_resize() || !ts.shadow_valid;
  const machine_state& m = machine();
  const uint8_t* page = video_memory(visible_segment());
  int visibility = cursor_shown() && m.cursor_row < LINES && m.cursor_col < COLS ? 1 : 0;
  if (!full && std::memcmp(page, ts.shadow, page_bytes) == 0 &&
      m.cursor_row == ts.shown_row && m.cursor_col == ts.shown_col &&
      visibility == ts.shown_visibility)
    return;
  if (full) {
    erase();
    clearok(curscr, TRUE);
  }
  int rows = LINES < screen_rows ? LINES : screen_rows;
  int cols = COLS < screen_cols ? COLS : screen_cols;
  for (int row = 0; row < rows; ++row)
    for (int col = 0; col < cols; ++col) {
      int at = (row * screen_cols + col) * 2;
      if (full || page[at] != ts.shadow[at] || page[at + 1] != ts.shadow[at + 1])
        draw_cell(row, col, page[at], page[at + 1]);
    }
  if (!page_fits(LINES, COLS)) show_size_notice();
  std::memcpy(ts.shadow, page, page_bytes);
  ts.shadow_valid = true;
  if (visibility) move(m.cursor_row, m.cursor_col);
  if (visibility != ts.shown_visibility) curs_set(visibility);
  ts.shown_row = m.cursor_row;
  ts.shown_col = m.cursor_col;
  ts.shown_visibility = visibility;
  refresh();
}

// One byte from the terminal; a resize while waiting redraws and waits on.
int tty_byte(int timeout_ms) {
  for (;;) {
    pollfd fds[2] = {{ts.in_fd, POLLIN, 0}, {ts.winch_pipe[0], POLLIN, 0}};
    int r = poll(fds, 2, timeout_ms);
    if (r < 0) {
      if (errno == EINTR) continue;
      return keys::end_of_input;
    }
    if (r == 0) return keys::no_byte;
    if (fds[1].revents & POLLIN) {
      terminal_present();
      if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    }
    unsigned char c;
    ssize_t n = ::read(ts.in_fd, &c, 1);
    if (n == 1) return c;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return keys::end_of_input;  // the terminal hung up
  }
}

// Shows the page, then decodes a key from the terminal.
key_event terminal_read_key() {
  terminal_present();
  if (auto k = keys::read_key(ts.input, tty_byte)) return *k;
  return {scan::esc_char, scan::esc};
}

// Shows the page, then waits up to timeout_ms for a byte, kept for the next key.
bool terminal_key_waiting(int timeout_ms) {
  terminal_present();
  if (!ts.input.pending.empty() || ts.input.ended) return true;
  int b = tty_byte(timeout_ms);
  if (b >= 0) ts.input.pending += static_cast<char>(b);
  else if (b == keys::end_of_input) ts.input.ended = true;
  return b != keys::no_byte;
}

// Keeps the terminal's size as the screen closes, when the page does not fit
// it: the user is told once the terminal is back. A terminal that was small
// for a while but is large enough again has lost nothing that is still up.
void note_size_at_close() {
  int rows = LINES, cols = COLS;
  winsize ws{};
  if (ioctl(ts.out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
  }
  if (!page_fits(rows, cols)) {
    small_rows = rows;
    small_cols = cols;
  }
}

// Undoes what terminal_presenter set up, in the reverse order.
void release(bool curses_started) {
  if (curses_started) {
    note_size_at_close();
    endwin();
    write_all(ts.out_fd, ts.after_endwin_seq, ts.after_endwin_len);
    delscreen(ts.screen);
    ts.screen = nullptr;
  }
  if (ts.in_is_tty) tcsetattr(ts.in_fd, TCSANOW, &ts.saved_in);
  tcsetattr(ts.out_fd, TCSANOW, &ts.saved_out);
  sigaction(SIGWINCH, &ts.saved_winch, nullptr);
  sigaction(SIGTSTP, &ts.saved_tstp, nullptr);
  for (int& fd : ts.winch_pipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  if (ts.tty_file) std::fclose(ts.tty_file);
  ts.tty_file = nullptr;
  setlocale(LC_CTYPE, ts.saved_ctype.c_str());
}

// A normal end: curses down and everything undone.
void terminal_shutdown() { release(true); }

const presenter terminal{terminal_present, terminal_read_key, terminal_shutdown,
                         terminal_restore_in_signal, terminal_key_waiting};

// Keys: standard input when it is the terminal, else the controlling terminal.
FILE* key_input() {
  if (isatty(STDIN_FILENO)) return stdin;
  ts.tty_file = std::fopen("/dev/tty", "re");
  return ts.tty_file ? ts.tty_file : stdin;
}

// Whether LC_ALL, else LC_CTYPE, else LANG names a UTF-8 locale.
bool environment_names_utf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return strcasestr(value, "UTF-8") || strcasestr(value, "utf8");
  }
  return false;
}

// The character type of the environment, which tells what the terminal
// takes: UTF-8 glyphs, or else ASCII and the alternate set. A UTF-8 locale
// that is named but not installed still means a UTF-8 terminal. The other
// categories stay as they are, so number formats never change under the
// program.
void choose_glyphs() {
  const char* now = setlocale(LC_CTYPE, nullptr);
  ts.saved_ctype = now ? now : "C";
  bool set = setlocale(LC_CTYPE, "") != nullptr;
  ts.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  if (!ts.utf8 && !set && environment_names_utf8())
    ts.utf8 = setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
}

// Curses as the mode of the program: keys unbuffered and unechoed, but
// Ctrl-C still a signal; XON/XOFF and literal-next off, so those keys reach us.
void program_modes() {
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  typeahead(-1);  // never cut a refresh short because keys are waiting
  keypad(stdscr, TRUE);  // the application keypad tells keypad keys apart
  for (int fd : {ts.out_fd, ts.in_fd}) {
    termios t{};
    if (!isatty(fd) || tcgetattr(fd, &t) != 0) continue;
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    t.c_lflag |= ISIG;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &t);
  }
  def_prog_mode();
}

}  // namespace

void write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// Starts curses on standard output; nullptr when the terminal cannot show a
// page, and then nothing is left changed.
const presenter* terminal_presenter() {
  small_rows = small_cols = 0;
  ts = terminal_state{};
  if (tcgetattr(ts.out_fd, &ts.saved_out) != 0) return nullptr;
  FILE* in = key_input();
  ts.in_fd = fileno(in);
  ts.in_is_tty = isatty(ts.in_fd) && tcgetattr(ts.in_fd, &ts.saved_in) == 0;

  // Our resize handler goes in first, so curses does not set its own.
  sigaction(SIGTSTP, nullptr, &ts.saved_tstp);
  if (pipe2(ts.winch_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    ts.winch_pipe[0] = ts.winch_pipe[1] = -1;
  }
  struct sigaction act{};
  act.sa_handler = on_winch;
  act.sa_flags = SA_RESTART;
  sigemptyset(&act.sa_mask);
  sigaction(SIGWINCH, &act, &ts.saved_winch);

  choose_glyphs();
  if (!terminal_can_show_page(ts.out_fd)) {
    release(false);
    return nullptr;
  }
  ts.screen = newterm(nullptr, stdout, in);
  if (!ts.screen) {
    release(false);
    return nullptr;
  }
  set_term(ts.screen);
  // CAN first: it ends an escape sequence a signal may have cut in half.
  ts.restore_seq[0] = 0x18;
  ts.restore_len = 1;
  for (const char* cap : {"sgr0", "rmkx", "rmcup", "cnorm"})
    append_cap(ts.restore_seq, ts.restore_len, cap);
  for (const char* cap : {"sgr0", "rmkx", "cnorm"})
    append_cap(ts.after_endwin_seq, ts.after_endwin_len, cap);

  if (has_colors() && start_color() == OK) {
    ts.colours = true;
    ts.bright_colours = COLORS >= 16;
  }
  program_modes();
  return &terminal;
}

}  // namespace pc::detail

namespace pc {

bool terminal_was_small(int& rows, int& cols) {
  rows = detail::small_rows;
  cols = detail::small_cols;
  return rows > 0;
}

}  // namespace pc
