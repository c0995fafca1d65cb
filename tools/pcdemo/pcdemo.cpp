// pcdemo: a small program of the emulated PC. It writes code page 437 bytes
// in several attributes straight into video memory, places the cursor and
// echoes the keys it reads on the bottom row until Esc.
//
//   pcdemo [--cleanup-file PATH]
//
// Keys: h hides or shows the cursor, s writes "Sleeping", waits two seconds
// on the clock and writes "Awake"; x calls exit(3) and t throws, both with
// the screen up. With --cleanup-file, a signal that ends the run removes
// PATH (to show the signal cleanup ran).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <unistd.h>

#include "pc.h"
#include "scan_codes.h"

namespace {

char cleanup_path[4096];

void remove_cleanup_file() { unlink(cleanup_path); }

// Stores `bytes` as cells from (row, col) in one attribute.
void put(int row, int col, const char* bytes, size_t len, uint8_t attr) {
  uint8_t* page = pc::video_memory(pc::visible_segment());
  for (size_t i = 0; i < len && col + static_cast<int>(i) < pc::screen_cols; ++i) {
    int at = (row * pc::screen_cols + col + static_cast<int>(i)) * 2;
    page[at] = static_cast<uint8_t>(bytes[i]);
    page[at + 1] = attr;
  }
}

void put(int row, int col, const char* text, uint8_t attr) {
  put(row, col, text, std::strlen(text), attr);
}

void draw() {
  put(0, 0, "PCDEMO  Esc ends, h hides the cursor, s sleeps", 0x70);

  put(2, 0, "\xDA\xC4\xC4\xC4\xC4\xC2\xC4\xC4\xC4\xC4\xBF", 0x1F);
  put(3, 0, "\xB3 1F \xB3 box\xB3", 0x1F);
  put(4, 0, "\xC0\xC4\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xC4\xD9", 0x1F);
  put(2, 20, "\xC9\xCD\xCD\xCD\xCD\xBB", 0x3F);
  put(3, 20, "\xBA 3F \xBA", 0x3F);
  put(4, 20, "\xC8\xCD\xCD\xCD\xCD\xBC", 0x3F);

  put(6, 0, "\x18\x19\x1A\x1B\x10\x11\x1E\x1F", 0x0E);
  put(6, 20, "arrows", 0x07);
  put(7, 0, "\xB0\xB1\xB2\xDB", 0x4E);
  put(7, 20, "shades", 0x07);
  char low[31];
  for (int i = 0; i < 31; ++i) low[i] = static_cast<char>(i + 1);
  put(8, 0, low, sizeof low, 0x0A);
  char high[64];
  for (int i = 0; i < 64; ++i) high[i] = static_cast<char>(128 + i);
  put(9, 0, high, sizeof high, 0x07);
  for (int i = 0; i < 64; ++i) high[i] = static_cast<char>(192 + i);
  put(10, 0, high, sizeof high, 0x07);

  // Every foreground on every background: row 12 + back, column fore.
  for (int back = 0; back < 8; ++back)
    for (int fore = 0; fore < 16; ++fore)
      put(12 + back, fore, "#", static_cast<uint8_t>(back << 4 | fore));
  put(20, 0, "blink", 0x8F);

  put(22, 0, "Cursor here:", 0x07);
  pc::set_cursor_pos(22, 13);
}

void show_key(int count, pc::key_event k) {
  char line[pc::screen_cols + 1];
  int code = k.ascii ? k.ascii : 256 + k.scan;
  std::snprintf(line, sizeof line, "key %d: ascii %d scan %d code %d", count, k.ascii,
                k.scan, code);
  char row[pc::screen_cols];
  std::memset(row, ' ', sizeof row);
  std::memcpy(row, line, std::strlen(line));
  put(24, 0, row, sizeof row, 0x70);
}

// Writes through the teletype and waits on the clock, so the screen must
// show without a key wait.
void sleep_two_seconds() {
  pc::cursor_state saved = pc::get_cursor();
  pc::set_cursor_pos(23, 0);
  pc::con_puts("Sleeping");
  uint32_t start = pc::bda_tick_count();
  for (;;) {
    uint32_t now = pc::bda_tick_count();
    if (now < start || now - start >= 36) break;
    usleep(10000);
  }
  pc::set_cursor_pos(23, 0);
  pc::con_puts("Awake   ");
  pc::set_cursor_pos(saved.row, saved.col);
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<pc::scoped_signal_cleanup> cleanup;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--cleanup-file") == 0 && i + 1 < argc) {
      std::snprintf(cleanup_path, sizeof cleanup_path, "%s", argv[++i]);
      cleanup.emplace(remove_cleanup_file);
    } else {
      std::fprintf(stderr, "usage: pcdemo [--cleanup-file PATH]\n");
      return 2;
    }
  }
  pc::screen_up();
  draw();
  for (int count = 1;; ++count) {
    pc::key_event k = pc::wait_key();
    show_key(count, k);
    if (k.ascii == pc::scan::esc_char) break;
    if (k.ascii == 'h') pc::set_cursor_shape(pc::get_cursor().shape ^ pc::cursor_hide_bit);
    if (k.ascii == 's') sleep_two_seconds();
    if (k.ascii == 'x') std::exit(3);
    if (k.ascii == 't') throw std::runtime_error("pcdemo: thrown with the screen up");
  }
  pc::screen_down();
  return 0;
}
