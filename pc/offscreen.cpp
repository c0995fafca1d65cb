// The off-screen page: for runs whose standard output is not a terminal.
// Keys come from standard input; the page is dumped at every key wait.
#include <cerrno>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "keys.h"
#include "presenter.h"
#include "scan_codes.h"

namespace pc::detail {
namespace {

keys::decoder input;

// A terminal on standard input (when curses could not start on standard
// output) is read key by key, without echo; Ctrl-C stays a signal.
termios saved_stdin{};
bool stdin_mode_changed = false;

void keys_without_echo() {
  stdin_mode_changed = false;
  termios t{};
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &t) != 0) return;
  saved_stdin = t;
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  t.c_lflag |= ISIG;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  stdin_mode_changed = tcsetattr(STDIN_FILENO, TCSANOW, &t) == 0;
}

// Gives standard input its modes back; async-signal-safe.
void offscreen_restore_in_signal() {
  if (stdin_mode_changed) tcsetattr(STDIN_FILENO, TCSANOW, &saved_stdin);
}

// Nothing shows between key waits.
void offscreen_present() {}

// The visible page as 25 trimmed lines and a form feed line.
void dump_page() {
  std::string text = page_text();
  text += "\f\n";
  write_all(STDOUT_FILENO, text.data(), text.size());
}

// One byte of standard input. Any failure counts as the end of input, so a
// run without usable input reads Esc and ends instead of hanging.
int stdin_byte(int timeout_ms) {
  if (timeout_ms >= 0) {
    pollfd pfd{STDIN_FILENO, POLLIN, 0};
    int r = poll(&pfd, 1, timeout_ms);
    if (r == 0) return keys::no_byte;
    if (r < 0) return errno == EINTR ? keys::no_byte : keys::end_of_input;
  }
  unsigned char c;
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd pfd{STDIN_FILENO, POLLIN, 0};
      if (poll(&pfd, 1, -1) >= 0 || errno == EINTR) continue;
    }
    return keys::end_of_input;
  }
}

// Dumps the page, then decodes a key; the end of input is Esc.
key_event offscreen_read_key() {
  dump_page();
  if (auto k = keys::read_key(input, stdin_byte)) return *k;
  return {scan::esc_char, scan::esc};
}

// Standard input back as it was found.
void offscreen_shutdown() {
  offscreen_restore_in_signal();
  stdin_mode_changed = false;
}

const presenter offscreen{offscreen_present, offscreen_read_key, offscreen_shutdown,
                          offscreen_restore_in_signal};

}  // namespace

// A fresh decoder, and keys without echo on a terminal.
const presenter* offscreen_presenter() {
  input = keys::decoder{};
  keys_without_echo();
  return &offscreen;
}

}  // namespace pc::detail
