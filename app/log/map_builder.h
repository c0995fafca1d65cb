// The fourth stage: what the lines show, applied to the sector table. The
// builder keeps the current sector and the trade dialogue's state, and
// counts the warp dump's lines and what the table could not take. It is
// the one place that reaches the table (find, add and the records they
// give).
#pragma once

#include <bitset>
#include <cstdint>
#include <string>

#include "core/run_state.h"
#include "core/table.h"
#include "log/line_cutter.h"
#include "log/line_readings.h"
#include "log/log_memory.h"
#include "log/screen_builder.h"
#include "log/screen_readings.h"
#include "log/sighting_builder.h"
#include "log/trade.h"
#include "log/warp_dump.h"

// Told of each thing the builder learns, as it learns it; none by default.
class map_observer {
 public:
  virtual void new_sector(const sector& s) = 0;
  // The warps as they now are (ending at the first 0).
  virtual void warps(const sector& s) = 0;
  virtual void port(const sector& s) = 0;
  // `product`: 1 organics, 2 fuel, 3 equipment (as trade_state counts them);
  // `per_unit` as the record keeps it (> 0 the port buys, < 0 it sells).
  virtual void price(const sector& s, int product, int per_unit) = 0;

 protected:
  ~map_observer() = default;
};

class map_builder {
 public:
  explicit map_builder(sector_table& table) : table_(table), screens_(table) {}

  // The observer stays until replaced; nullptr: none.
  void observe(map_observer* observer) { observer_ = observer; }
  // Whether a has-warps line for a sector not seen is warned of on the
  // console as it is read (a normal run's start-up screen); the note after
  // the reading counts them either way.
  void warn_on_console(bool warn) { warn_on_console_ = warn; }

  // One piece as the cutter gives it: `len` characters at `text` (at least
  // one), and a line feed when `has_lf`. `Terminated`: the line feed, if
  // any, and a NUL follow the characters already, so the line is read where
  // it lies.
  template <bool Terminated = false>
  [[gnu::always_inline]] void line(const char* text, int len, bool has_lf) {
    if (screens_.in_course() && screens_.course_line(text, len)) return;
    int first = line_reading::first_candidate(text, len);
    if (first >= 0 && kind_line<Terminated>(first, text, len, has_lf)) return;
    if (sights_.open()) [[unlikely]]
      display_line(text, len);
  }
  // Where the next line begins in the log's text, for what a display shows.
  void at(int64_t offset) { sights_.at(offset); }
  // The name the log's sightings are filed under.
  void name_log(const std::string& name) { screens_.sights().log = name; }

  // A line inside the computer's warp dump (line_pipe follows where dumps
  // begin and end), as `line` takes it: a dump line with its line end sets
  // its sector's warps; any other is counted as odd.
  [[gnu::noinline]] void dump_line(const char* text, int len, bool has_lf);

  // Asks for the record a terminated line (a dump line when `dump`) will
  // reach, ahead of the line's turn, so that the misses of a large table
  // overlap.
  void prefetch(const char* text, int len, bool dump) const;

  // Whether a line may change anything outside a dump: one of some kind, or
  // a step of a plotted course.
  static bool may_matter(const char* text, int len) {
    return line_reading::may_have_kind(text, len) || screen_reading::may_be_course_line(text, len);
  }

  // Applies the hops of probe flights and plotted courses named since the
  // last prompt, as the log's end would; the reading goes on after it (a
  // follow settles before each save).
  void settle();
  // Once the log is read: settles.
  void finish();
  // What settling would give, into `copy` (a copy of this builder's table,
  // for a save), the reading going on unsettled; the memory a reading that
  // settled there would carry.
  log_memory settled_into(sector_table& copy) const {
    log_memory m = memory();
    screens_.settle_into(copy, m);
    return m;
  }
  // What the reading carries beyond the table, and its taking up again
  // (onto this builder's table, which may have been loaded afresh).
  log_memory memory() const;
  void resume(const log_memory& m);
  // Tells the notes on what the table could not take: new sectors past a
  // full table, has-warps lines for sectors not seen, and the screens'.
  void tell_notes(told_lines& told) const;
  // What the log showed beyond the records.
  screen_facts take_facts() { return screens_.take_facts(); }
  // What the screens taught since the facts were last cleared.
  const screen_facts& facts() const { return screens_.facts(); }
  void clear_facts() { screens_.clear_facts(); }

  // Read only, for tests.
  const trade_state& trade() const { return trade_; }

  // Lines of any kind read (dump lines among them), and the dump lines read
  // and odd lines skipped, for the notes after the run.
  bool read_any() const { return read_any_ || dump_lines_ > 0; }
  int64_t dump_lines() const { return dump_lines_; }
  int64_t odd_dump_lines() const { return odd_dump_lines_; }
  const sector* ship() const { return ship_; }
  const screen_builder& screens() const { return screens_; }

 private:
  template <bool Terminated>
  [[gnu::noinline]] bool kind_line(int first, const char* text, int len, bool has_lf);
  // A line of no kind inside a display; and a line of a kind there.
  [[gnu::noinline]] void display_line(const char* text, int len);
  [[gnu::noinline]] void display_kind(line_reading::kind k, const char* line);
  // A "Sector" line of neither the header's shape nor the has-warps': a
  // density scan's, or none.
  [[gnu::noinline]] void other_sector_line(const char* line);
  [[gnu::always_inline]] inline void apply(line_reading::kind k, const char* line);
  // apply, telling the observer what changed in the current record.
  [[gnu::always_inline]] inline void apply_seen(line_reading::kind k, const char* line);
  [[gnu::noinline]] void apply_observed(line_reading::kind k, const char* line);
  void on_sector(const line_reading::sector_event& e);
  void on_prompt(const screen_reading::prompt_event& e);
  screen_builder::skipped_fn skipped_fn();
  screen_builder::changed_fn changed_fn();
  void count_skipped(int16_t number);
  // Adds a record with this number; nullptr when the table is full.
  ::sector* added_record(int16_t number);
  // Tells the observer how `now` differs from `before`.
  void tell_changes(const sector& before, const sector& now);
  // A header: the display lines go to `s` from here on; so does the ship,
  // unless a probe's or a holo scan's displays are showing.
  void set_current(sector* s) {
    current_ = s;
    if (!screens_.elsewhere() && s != ship_) {
      screens_.ship_moved(s);
      ship_ = s;
    }
  }
  // A has-warps line: its sector's warps, not the ship's, once a prompt has
  // said where the ship is; before any, the ship goes with it.
  void look_at(sector* s) {
    current_ = s;
    if (!prompt_seen_ && !screens_.in_flight() && s != ship_) {
      screens_.ship_moved(s);
      ship_ = s;
    }
  }

  static constexpr int unknown_shown = 5;

  sector_table& table_;
  bool warn_on_console_ = true;
  map_observer* observer_ = nullptr;

  char line_[line_max + 2];  // a piece read, terminated
  sector* current_ = nullptr;
  sector* ship_ = nullptr;  // where the ship is: prices and trades are filed there
  bool prompt_seen_ = false;
  bool traded_ = false;  // the last credits line completed a trade at a price
  trade_state trade_;
  bool read_any_ = false;    // a line of some kind was read
  int64_t dump_lines_ = 0;
  int64_t odd_dump_lines_ = 0;
  // New sectors the full table had no room for; each number counts once.
  int skipped_ = 0;
  std::bitset<65536> skipped_numbers_;
  // Has-warps lines that named a sector not in the table: how many, and the
  // first few numbers.
  int unknown_count_ = 0;
  int unknown_first_[unknown_shown] = {};
  screen_builder screens_;
  sighting_builder sights_;
};

// The note on a Ctrl-Z that ended the reading of `log_name` at offset `at`
// while `rest` bytes (or more, `or_more`) followed it.
void tell_ctrl_z(told_lines& told, const std::string& log_name, int64_t at, int64_t rest, bool or_more);
