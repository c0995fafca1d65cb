// The fourth stage: what the lines show, applied to the sector table. The
// builder keeps the current sector, the trade dialogue's state and whether
// a warp dump is under way, and counts what the table could not take. It is
// the one place that reaches the table (find, add and the records they
// give) and that tells the user.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>

#include "core/table.h"
#include "log/line_cutter.h"
#include "log/line_readings.h"
#include "log/screen_builder.h"
#include "log/screen_readings.h"
#include "log/trade.h"
#include "log/warp_dump.h"

class map_builder {
 public:
  explicit map_builder(sector_table& table) : table_(table), screens_(table) {}

  // One piece as the cutter gives it: `len` characters at `text` (at least
  // one), and a line feed when `has_lf`. `Terminated`: the line feed, if
  // any, and a NUL follow the characters already, so the line is read where
  // it lies.
  template <bool Terminated = false>
  [[gnu::always_inline]] void line(const char* text, int len, bool has_lf) {
    if (in_dump_ && dump_line(text, len)) return;
    if (screens_.in_course() && screens_.course_line(text, len)) return;
    int first = line_reading::first_prefix[static_cast<unsigned char>(text[0])];
    if (first >= 0) kind_line<Terminated>(first, text, len, has_lf);
    else if (text[0] == ':') in_dump_ = is_dump_prompt(text, len);
  }

  // Lines were passed over that can change nothing here but end a dump.
  void passed_over() {
    in_dump_ = false;
    screens_.end_course();
  }

  // Whether a line may change anything: one of some kind, the dump's prompt,
  // or of the dump's shape (checked cheaply: its sector field ends in a
  // digit in the fifth column, its first warp field in the eleventh; a line
  // that passes and is none changes nothing). Any other line only ends a dump.
  static bool may_matter(const char* text, int len) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    return line_reading::may_have_kind(text[0]) || text[0] == ':' || (len >= 11 && digit(text[4]) && digit(text[10])) ||
           screen_reading::may_be_course_line(text, len);
  }

  // Once the log is read: adds the warps probe flights and plotted courses
  // named.
  void finish();
  // Tells the notes on what the table could not take: new sectors past a
  // full table, has-warps lines for sectors not seen, and the screens'.
  void tell_notes() const;
  // What the log showed beyond the records.
  screen_facts take_facts() { return screens_.take_facts(); }

  // Read only, for tests.
  const trade_state& trade() const { return trade_; }
  const sector* ship() const { return ship_; }
  const screen_builder& screens() const { return screens_; }
  bool in_dump() const { return in_dump_; }

 private:
  template <bool Terminated>
  [[gnu::noinline]] void kind_line(int first, const char* text, int len, bool has_lf);
  [[gnu::noinline]] bool dump_line(const char* text, int len);
  void apply(line_reading::kind k, const char* line);
  void on_sector(const line_reading::sector_event& e);
  void count_skipped(int16_t number);
  // The display lines go to `s` from here on; so does the ship, unless a
  // probe is flying.
  void set_current(sector* s) {
    current_ = s;
    if (!screens_.in_flight() && s != ship_) {
      screens_.ship_moved(s);
      ship_ = s;
    }
  }

  static constexpr int unknown_shown = 5;

  sector_table& table_;

  char line_[line_max + 2];  // a piece read, terminated
  sector* current_ = nullptr;
  sector* ship_ = nullptr;  // where the ship is: prices and trades are filed there
  trade_state trade_;
  bool in_dump_ = false;     // the last line was the dump prompt or a dump line
  // New sectors the full table had no room for; each number counts once.
  int skipped_ = 0;
  std::bitset<65536> skipped_numbers_;
  // Has-warps lines that named a sector not in the table: how many, and the
  // first few numbers.
  int unknown_count_ = 0;
  int unknown_first_[unknown_shown] = {};
  screen_builder screens_;
};

// The note on a Ctrl-Z that ended the reading of `log_name` at offset `at`
// while `rest` bytes (or more, `or_more`) followed it.
void tell_ctrl_z(const std::string& log_name, int64_t at, int64_t rest, bool or_more);
