// The builder's part for the screens beyond a sector's display: where the
// ship is while a probe flies, the warps a probe flight or a plotted course
// names, the game's size, the port's stock from its commerce report, the
// ship from the info screen and every trade. map_builder owns it
// and hands it the lines of these kinds. The warps a screen's hops name
// are applied when the screen ends (at the next prompt, or the log's end),
// and a sector's own warp display decides its list whichever came first:
// a hop it does not list is left out, or taken back.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/run_state.h"
#include "core/screen_facts.h"
#include "core/table.h"
#include "log/line_readings.h"
#include "log/log_memory.h"
#include "log/trade.h"

class screen_builder {
 public:
  explicit screen_builder(sector_table& table) : table_(table) {}

  // What a record's change is told as: added (when `added`) or its warps.
  using changed_fn = std::function<void(const sector&, bool added)>;
  using skipped_fn = std::function<void(int16_t)>;

  // A line of one of the kinds screen_readings.h reads, other than the
  // prompt. `ship` is the sector the ship is in, `current` the one the next
  // display lines go to; both may change.
  void line(line_reading::kind k, const char* line, sector*& ship, sector*& current);
  // A command prompt naming the ship's sector: the screens before it are
  // over, and the hops they named are applied.
  void prompt(int16_t ship, const skipped_fn& skipped, const changed_fn& changed);
  // A line of a plotted course, while one is awaited; false when the line
  // is none (the course has then ended).
  bool course_line(const char* text, int len);
  bool in_course() const { return s_.course.on; }
  // A density scan from `from` showed its neighbour `to`: a hop, as a course's.
  void scanned(int16_t from, int16_t to) { hop(from, to); }
  // A line of another kind than a commerce report's row: the report is over.
  void not_a_row() { s_.report.on = false; }

  // Whether a probe is flying: its displays do not move the ship.
  bool in_flight() const { return s_.probe.on; }
  // Whether a probe's or a holo scan's displays are showing: a header moves
  // the current sector, not the ship.
  bool elsewhere() const { return s_.probe.on || s_.holo; }
  // The ship came to another sector (a header or a prompt): the report and
  // its time stay behind.
  void ship_moved(const sector* ship);
  // The display or a dump line of `rec` wrote its first `written` warps:
  // the display decides its list from now on, and a warp a hop put behind
  // them is taken back.
  void warps_shown(sector& rec, int written);
  // An offer was made in the trade dialogue: the next change of the
  // credits completes that trade.
  void offer_made() { s_.offer_open = true; }
  // The credits changed with the dialogue's price stored: a trade completed
  // at `ship`, if an offer is open. A change with none (another log's start,
  // a purchase elsewhere) leaves the dialogue's last price stored, as ever,
  // but is no trade. True when it was one.
  bool trade_done(const trade_state& trade, const sector* ship);

  // Applies the hops named since the last prompt, as the log's end would.
  // Sectors the full table had no room for are passed to `skipped`.
  void settle(const skipped_fn& skipped, const changed_fn& changed);
  // The same into `t`, a copy of the table, the reading itself going on as
  // if they were not applied yet; `m` (this builder's memory) becomes what
  // a reading that settled would carry.
  void settle_into(sector_table& t, log_memory& m) const;
  // The notes on what could not be taken: hops a display contradicts or
  // that found the list full, reports for a port not the ship's.
  void tell_notes(told_lines& told) const;

  const screen_facts& facts() const { return facts_; }
  sightings& sights() { return facts_.sights; }
  // The game's time of the latest commerce report read, of any port.
  const std::string& report_time() const { return report_time_; }
  // How many reports set it: a new count, a new time.
  uint64_t report_count() const { return report_count_; }
  screen_facts take_facts() {
    screen_facts f = std::move(facts_);
    clear_facts();
    facts_.sights.log = f.sights.log;
    return f;
  }
  // The log's name stays with the facts to come.
  void clear_facts() {
    std::string log = std::move(facts_.sights.log);
    facts_ = screen_facts{};
    facts_.sights.log = std::move(log);
  }
  // For tests: the hops waiting to be applied, in order.
  const std::vector<std::pair<int16_t, int16_t>>& hops() const { return hops_; }

  // What a reading carries from one part of its log to the next.
  void remember(log_memory& m) const;
  void resume(const log_memory& m);

 private:
  struct hop_result {
    enum { put, listed, contradicted, no_room } did;
    int slot;  // where it was put
  };
  void hop(int16_t from, int16_t to);
  hop_result put_hop(sector_table& t, int16_t from, int16_t to, const skipped_fn& skipped,
                     const changed_fn& changed) const;

  sector_table& table_;
  screen_facts facts_;
  screen_state s_;  // the probe, holo scan, course, report and dialogue, as a memory carries them
  std::string report_time_;
  uint64_t report_count_ = 0;
  std::vector<std::pair<int16_t, int16_t>> hops_;  // named, not applied yet
  // Warps hops put into sectors whose display has not been read yet, which
  // such a display takes back; `hopped_` marks their sectors.
  std::vector<applied_hop> applied_;
  std::bitset<65536> hopped_;
  std::bitset<65536> shown_;
  int contradicted_ = 0, no_room_ = 0, other_port_ = 0;
};
