// Shared helpers of the screen library tests: sentinel-filled pages, and a
// key script that records the screen at every key wait.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pc.h"
#include "scan_codes.h"
#include "test_double.h"

namespace moxtest {

inline constexpr uint8_t canary_char = 0xB0;  // light shade
inline constexpr uint8_t canary_attr = 0x5A;

using cell_set = std::set<std::pair<int, int>>;

// Both pages full of the sentinel cell.
void fill_canary();

// Every cell of the visible page that is not in `touched` still holds the sentinel.
void expect_canaries_except(const cell_set& touched);

// The cells from (row, col) over `count` consecutive positions of a row.
cell_set row_run(int row, int col, int count);

// The visible page as 25 rows of raw bytes, untrimmed.
std::vector<std::string> raw_page();

// The screen at one key wait.
struct snapshot {
  std::vector<std::string> rows;  // row_text of each of the 25 rows
  std::vector<std::string> raw;   // row_bytes of each
  uint16_t cursor_shape;
  unsigned long long generation;  // grows with every blank/scroll
};

// Puts a presenter in place whose key reads take `keys` (char code, or 256 +
// scan code) in turn, then Esc; each read first records the screen.
// `on_wait`, when given, runs at each key wait after the record is taken,
// with the wait's number from 0.
void script_keys(const std::vector<uint16_t>& keys,
                 std::function<void(size_t)> on_wait = nullptr);
const std::vector<snapshot>& snapshots();

// Rows `first` to `last` of a snapshot, columns `left` to `right`, as
// UTF-8 with trailing blanks removed.
std::vector<std::string> shown(const snapshot& s, int first, int last, int left = 0,
                               int right = 79);

// Key codes of the pager's keys.
using pc::scan::key_code;
inline constexpr uint16_t key_home = key_code(pc::scan::home), key_up = key_code(pc::scan::up),
                          key_pgup = key_code(pc::scan::page_up),
                          key_minus = key_code(pc::scan::keypad_minus),
                          key_left = pc::scan::left_key, key_five = key_code(pc::scan::keypad_5),
                          key_right = pc::scan::right_key,
                          key_plus = key_code(pc::scan::keypad_plus),
                          key_end = key_code(pc::scan::end), key_down = key_code(pc::scan::down),
                          key_pgdn = key_code(pc::scan::page_down), key_esc = pc::scan::esc_key;

}  // namespace moxtest
