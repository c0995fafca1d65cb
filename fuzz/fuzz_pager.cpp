// The pager over arbitrary file bytes with an arbitrary key sequence. The
// input is split: a 7-byte header (window, colours, frame, repeat, keys),
// then the keys, then the file, repeated so the buffer has to slide. After
// the keys the pager is sent Home (and End) and Esc, and the window must show
// exactly the file's lines there, with nothing touched outside the frame.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "mox.h"
#include "pc.h"
#include "scan_codes.h"
#include "support.h"
#include "test_double.h"

using fuzz::check;

namespace {

using namespace pc::scan;

constexpr uint16_t home_key = key_code(home), end_key = key_code(end);
// Movement keys and the redraw-only ones (the keypad's 5, - and +), by scan code.
constexpr uint8_t scans[] = {home, up,          page_up, keypad_minus, left,     keypad_5,
                             right, keypad_plus, end,     down,         page_down};

// Below 0x40: a movement key; below 0x80: a printable key; else any
// extended key by its scan code. Esc never comes from here.
uint16_t key_for(uint8_t byte) {
  if (byte < 0x40) return key_code(scans[byte % sizeof scans]);
  if (byte < 0x80) return static_cast<uint16_t>(byte - 0x40 + 0x20);
  return key_code(byte & 0x7f);
}

struct window {
  int top, left, bottom, right;
};

// The window's rows as the pager must show them with `top_line` at the top
// and no horizontal offset: tabs to the next multiple of 8 of the screen
// column, CR dropped, the last line shown even without its line feed.
std::vector<std::string> expected_rows(const std::string& file, const window& w, size_t top_line) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t lf = file.find('\n', start);
    if (lf == std::string::npos) {
      if (start < file.size()) lines.push_back(file.substr(start));
      break;
    }
    lines.push_back(file.substr(start, lf - start));
    start = lf + 1;
  }
  int width = w.right - w.left + 1;
  std::vector<std::string> rows;
  for (int r = 0; r <= w.bottom - w.top; ++r) {
    std::string row(static_cast<size_t>(width), ' ');
    size_t index = top_line + static_cast<size_t>(r);
    if (index < lines.size()) {
      int c = w.left;
      for (char ch : lines[index]) {
        if (ch == '\r') continue;
        int n = ch == '\t' ? 8 - c % 8 : 1;
        for (int k = 0; k < n; ++k, ++c)
          if (c - w.left < width) row[static_cast<size_t>(c - w.left)] = ch == '\t' ? ' ' : ch;
      }
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 7) return 0;
  fuzz::begin_input();

  window frame;
  frame.top = data[0] % 25;
  frame.bottom = frame.top + data[1] % (25 - frame.top);
  frame.left = data[2] % 80;
  frame.right = frame.left + data[3] % (80 - frame.left);
  const int16_t fore = data[4] & 0x0f, back = (data[4] >> 4) & 0x07;
  const int16_t box_types[] = {0, -1, -2, '*'};
  const int16_t box_type = box_types[data[5] & 3];
  const int repeat = 1 + ((data[5] >> 2) & 7);
  const bool then_end = data[5] & 0x20;
  const size_t key_count = std::min<size_t>(data[6], size - 7);
  const uint8_t* keys = data + 7;
  const std::string once(reinterpret_cast<const char*>(keys + key_count), size - 7 - key_count);
  std::string file;
  for (int i = 0; i < repeat; ++i) file += once;
  fuzz::write_file("page.txt", file.data(), file.size());

  // Canaries everywhere, and a cursor shape of our own.
  uint8_t* page = pc::video_memory(pc::visible_segment());
  for (int i = 0; i < pc::page_bytes; ++i) page[i] = static_cast<uint8_t>(0xA5 ^ (i * 7));
  const std::string canary(reinterpret_cast<const char*>(page), pc::page_bytes);
  pc::set_cursor_shape(0x0405);

  for (size_t i = 0; i < key_count; ++i) pc::test::push_key(key_for(keys[i]));
  pc::test::push_key(home_key);
  if (then_end) pc::test::push_key(end_key);
  pc::test::push_key(esc_key);

  int16_t result = mox_browse(static_cast<int16_t>(frame.top), static_cast<int16_t>(frame.left),
                              static_cast<int16_t>(frame.bottom), static_cast<int16_t>(frame.right),
                              fore, back, box_type, "page.txt");
  check(result == 0, "pager did not end with 0 on Esc");
  check(pc::test::keys_left() == 0, "pager left before Esc");
  check(pc::get_cursor().shape == 0x0405, "cursor shape not given back");

  for (int row = 0; row < pc::screen_rows; ++row)
    for (int col = 0; col < pc::screen_cols; ++col) {
      bool inside =
          row >= frame.top && row <= frame.bottom && col >= frame.left && col <= frame.right;
      int at = (row * pc::screen_cols + col) * 2;
      if (!inside)
        check(page[at] == static_cast<uint8_t>(canary[at]) &&
                  page[at + 1] == static_cast<uint8_t>(canary[at + 1]),
              "pager wrote outside its window");
    }

  window text = frame;
  if (box_type != 0) text = {frame.top + 1, frame.left + 1, frame.bottom - 1, frame.right - 1};
  if (text.bottom < text.top || text.right < text.left) return 0;

  size_t top_line = 0;
  if (then_end) {
    size_t line_feeds = static_cast<size_t>(std::count(file.begin(), file.end(), '\n'));
    size_t height = static_cast<size_t>(text.bottom - text.top + 1);
    if (line_feeds > height) top_line = line_feeds - height;
  }
  const uint8_t attr = static_cast<uint8_t>((back * 16 + fore) & 0xff);
  std::vector<std::string> rows = expected_rows(file, text, top_line);
  for (int r = 0; r <= text.bottom - text.top; ++r)
    for (int c = 0; c <= text.right - text.left; ++c) {
      check(pc::test::char_at(text.top + r, text.left + c) ==
                static_cast<uint8_t>(rows[static_cast<size_t>(r)][static_cast<size_t>(c)]),
            "window does not show the file's line");
      check(pc::test::attr_at(text.top + r, text.left + c) == attr,
            "window cell in the wrong colour");
    }
  return 0;
}
