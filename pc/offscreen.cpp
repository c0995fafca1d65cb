// The off-screen page: for runs whose standard output is not a terminal.
// Keys come from standard input; the page is dumped at every key wait.
#include <cerrno>
#include <unistd.h>

#include "presenter.h"

namespace pc::detail {
namespace {

bool input_ended = false;

void offscreen_present() {}

void dump_page() {
  std::string text = page_text();
  text += "\f\n";
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(STDOUT_FILENO, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

int next_byte() {
  if (input_ended) return -1;
  unsigned char c;
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    input_ended = true;
    return -1;
  }
}

key_event offscreen_read_key() {
  dump_page();
  int c = next_byte();
  if (c < 0) return {27, 1};
  return {static_cast<uint8_t>(c), 0};
}

void offscreen_shutdown() {}

const presenter offscreen{offscreen_present, offscreen_read_key, offscreen_shutdown};

}  // namespace

const presenter* offscreen_presenter() { return &offscreen; }

}  // namespace pc::detail
