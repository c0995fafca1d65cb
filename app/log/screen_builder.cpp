/*
 * Turns screen lines into hops, pairs of sectors joined by a warp, and into facts on stock, ship,
 * game size and trades. Probe flights, plotted courses and scans only queue hops; settle, reached
 * through a prompt or called directly, puts them into the table through put_hop. A sector's own
 * display, told through warps_shown, rules over hops, so put_hop asks shown_ first and warps_shown
 * takes back what earlier hops added. The state in s_ ties the lines of one screen together, and
 * remember and resume carry it with the hops across parts of a log.
 */
#include "log/screen_builder.h"

#include <cstring>

#include "core/run_state.h"
#include "log/screen_readings.h"

namespace {

// The slots of a sector's warp list. A 0 marks an empty slot, and put_hop reads the list as filled
// from the front.
constexpr int max_warps = 6;

// The name as the record keeps it: cut to the field's width.
bool same_port(const sector& rec, const char* name) {
  constexpr size_t width = sizeof rec.port_name - 1;
  size_t n = std::strlen(name);
  if (n > width) n = width;
  // A record with no port name yet matches nothing, so a report there counts as one for another
  // port.
  return rec.port_name[0] != '\0' && std::strlen(rec.port_name) == n && std::memcmp(rec.port_name, name, n) == 0;
}

}  // namespace

void screen_builder::line(line_reading::kind k, const char* line, sector*& ship, sector*& current) {
  using enum line_reading::kind;
  switch (k) {
    case holo_scan:
      if (screen_reading::read_holo_line(line)) s_.holo = true;
      return;
    case probe_launch: {
      screen_reading::probe_event e = screen_reading::read_launch_line(line);
      if (!e.read) return;
      s_.probe.on = true;
      // 0 stands for an unknown place: the first sector the probe enters is then noted without a
      // hop.
      s_.probe.at = ship ? ship->sector : 0;
      return;
    }
    case probe_enter: {
      if (!s_.probe.on) return;
      // A number that is no sector leaves the probe's place unknown, so no
      // hop joins the sectors on either side of it.
      screen_reading::probe_event e = screen_reading::read_entering_line(line);
      // A probe launched in 5 that enters 9 and then 12 queues 5 to 9 and 9 to 12.
      if (e.read && s_.probe.at != 0) hop(s_.probe.at, e.sector);
      s_.probe.at = e.read ? e.sector : 0;
      return;
    }
    case probe_end:
      if (!s_.probe.on) return;
      s_.probe.on = false;
      // The probe's displays moved the current sector away; lines after the flight belong to the
      // ship's sector again.
      current = ship;
      return;
    case course_head: {
      screen_reading::course_head_event e = screen_reading::read_course_head_line(line);
      s_.course.on = e.read;
      s_.course.from = e.from;
      s_.course.to = e.to;
      s_.course.at = 0;
      return;
    }
    case game_size: {
      screen_reading::game_size_event e = screen_reading::read_game_size_line(line);
      if (e.read) facts_.game_sectors = e.sectors;
      return;
    }
    case commerce_head: {
      screen_reading::commerce_head_event e = screen_reading::read_commerce_head_line(line);
      // Closed before the heading is judged, so that rows under an unreadable or foreign heading
      // are not stored for the previous report's sector.
      s_.report.on = false;
      if (!e.read) return;
      report_time_ = e.seen;
      ++report_count_;
      if (ship == nullptr || !same_port(*ship, e.port)) {
        ++other_port_;
        return;
      }
      s_.report.on = true;
      s_.report.sector = ship->sector;
      s_.report.seen = e.seen;
      // Kept apart from the report itself, which ends with its rows: trade_done still needs the
      // time later, until ship_moved drops it.
      s_.seen_sector = ship->sector;
      s_.seen = e.seen;
      return;
    }
    case stock: {
      if (!s_.report.on) return;
      screen_reading::stock_event e = screen_reading::read_stock_line(line);
      if (!e.read) return;
      facts_.stock.add({s_.report.sector, e.item, e.buying, e.amount, e.percent, s_.report.seen});
      return;
    }
    case ship_turns: {
      screen_reading::ship_event e = screen_reading::read_ship_line(line);
      if (e.read && e.value > 0) facts_.turns_per_warp = e.value;
      return;
    }
    case ship_holds: {
      screen_reading::ship_event e = screen_reading::read_ship_line(line);
      if (e.read && e.value > 0) facts_.holds = e.value;
      return;
    }
    default: return;
  }
}

// The last sector is kept in s_.course.at, so a course may run over several lines. With a heading
// from 3 to 8, the sectors 3, 5, 8 queue 3 to 5 and 5 to 8, and reaching 8 ends the course. A line
// that starts elsewhere ends it too, but still returns true, since it was read as a course line.
bool screen_builder::course_line(const char* text, int len) {
  screen_reading::course_line_event e = screen_reading::read_course_line(text, len);
  if (!e.read) {
    s_.course.on = false;
    return false;
  }
  for (int i = 0; i < e.count && s_.course.on; ++i) {
    int16_t n = e.sectors[i];
    if (s_.course.at == 0) {
      // A course starts where its heading says, or it is not this one.
      if (n != s_.course.from) {
        s_.course.on = false;
        return true;
      }
    } else {
      hop(s_.course.at, n);
    }
    s_.course.at = n;
    if (n == s_.course.to) s_.course.on = false;
  }
  return true;
}

// The report's time and sector survive a prompt, as trades follow it, but an open offer does not:
// a later change of the credits is then no trade.
void screen_builder::prompt(int16_t ship, const skipped_fn& skipped, const changed_fn& changed) {
  facts_.ship_sector = ship;
  s_.probe.on = false;
  s_.holo = false;
  s_.course.on = false;
  s_.report.on = false;
  s_.offer_open = false;
  settle(skipped, changed);
}

void screen_builder::ship_moved(const sector* ship) {
  s_.report.on = false;
  if (ship == nullptr || ship->sector != s_.seen_sector) {
    s_.seen_sector = 0;
    s_.seen.clear();
  }
}

bool screen_builder::trade_done(const trade_state& trade, const sector* ship) {
  if (!s_.offer_open) return false;
  // Closed before the checks below, so that one offer yields at most one trade even when it is
  // turned down here.
  s_.offer_open = false;
  if (ship == nullptr || trade.item_traded < 1 || trade.item_traded > 3 || trade.trade_count == 0) return false;
  trade_row r;
  r.sector = ship->sector;
  r.item = static_cast<trade_item>(trade.item_traded);
  r.sold = trade.buying == 1;
  r.units = trade.trade_count;
  r.total = trade.price;
  r.per_unit = r.total / r.units;
  // The report's time goes only with a trade in the sector the report was for; elsewhere the row's
  // time stays unset.
  if (s_.seen_sector == ship->sector) r.seen = s_.seen;
  facts_.trades.add(r);
  return true;
}

void screen_builder::hop(int16_t from, int16_t to) {
  // Numbers below 1 are unknown places. Repeated hops are let through, since put_hop finds the
  // second one listed.
  if (from == to || from < 1 || to < 1) return;
  hops_.emplace_back(from, to);
}

// A hop goes into the sector's first empty slot, unless its list names it
// already, its own display was read (and did not), or it has no room; a
// sector a hop names is known from then on either way. Applied to `t`;
// what it did is returned, and told through `skipped` and `changed`.
screen_builder::hop_result screen_builder::put_hop(sector_table& t, int16_t from, int16_t to,
                                                   const skipped_fn& skipped, const changed_fn& changed) const {
  auto find_or_add = [&](int16_t number) -> sector* {
    if (sector* rec = t.record(number)) return rec;
    sector** slot = t.add(number);
    if (slot == nullptr) {
      skipped(number);
      return nullptr;
    }
    changed(**slot, true);
    return *slot;
  };
  bool listed = false;
  int free_slot = -1;
  if (const sector* known = t.record(from)) {
    // Stops at the first empty slot or at the warp itself, whichever comes first.
    for (int i = 0; i < max_warps && free_slot < 0 && !listed; ++i) {
      if (known->warps[i] == 0) free_slot = i;
      else if (known->warps[i] == to) listed = true;
    }
    // A full list counts as no room only while the sector's display is unread; once it was read,
    // the hop falls to the next check as contradicted.
    if (!listed && free_slot < 0 && !shown_.test(static_cast<uint16_t>(from))) {
      find_or_add(to);
      return {hop_result::no_room, -1};
    }
  }
  if (!listed && shown_.test(static_cast<uint16_t>(from))) {
    find_or_add(to);
    return {hop_result::contradicted, -1};
  }
  if (listed) {
    find_or_add(to);
    return {hop_result::listed, -1};
  }
  sector* rec = find_or_add(from);
  // The table is full and `skipped` was told already; the result `listed` keeps the hop out of the
  // counts and out of applied_.
  if (rec == nullptr) return {hop_result::listed, -1};
  find_or_add(to);
  // Adding may have moved the record's slot on: its list is looked at again.
  int16_t* warps = rec->warps;
  for (int i = 0; i < max_warps; ++i) {
    if (warps[i] == to) return {hop_result::listed, -1};
    if (warps[i] == 0) {
      warps[i] = to;
      changed(*rec, false);
      return {hop_result::put, i};
    }
  }
  return {hop_result::listed, -1};
}

void screen_builder::settle(const skipped_fn& skipped, const changed_fn& changed) {
  for (auto [from, to] : hops_) {
    hop_result r = put_hop(table_, from, to, skipped, changed);
    if (r.did == hop_result::contradicted) ++contradicted_;
    if (r.did == hop_result::no_room) ++no_room_;
    if (r.did == hop_result::put) {
      // Only hops that filled a slot are noted, with that slot, so that warps_shown never takes
      // back a warp known from elsewhere.
      applied_.push_back({from, to, static_cast<int8_t>(r.slot)});
      hopped_.set(static_cast<uint16_t>(from));
    }
  }
  hops_.clear();
}

// Expects `m` as remember filled it: the hops put into `t` join its applied ones and its pending
// list empties. The builder's own hops, marks and counts stay untouched, so settle can apply the
// same hops later.
void screen_builder::settle_into(sector_table& t, log_memory& m) const {
  auto none_skipped = [](int16_t) {};
  auto none_told = [](const sector&, bool) {};
  for (auto [from, to] : hops_) {
    hop_result r = put_hop(t, from, to, none_skipped, none_told);
    if (r.did == hop_result::put) m.applied.push_back({from, to, static_cast<int8_t>(r.slot)});
  }
  m.pending.clear();
}

void screen_builder::warps_shown(sector& rec, int written) {
  auto number = static_cast<uint16_t>(rec.sector);
  shown_.set(number);
  if (!hopped_.test(number)) [[likely]]
    return;
  hopped_.reset(number);
  // Say hops put 7 in slot 0 and 9 in slot 1, and the display then writes the single warp 7. The
  // hop to 7 is confirmed; the one to 9 counts as contradicted and its slot is cleared. Had the
  // display written 9 alone, the second 9 left in slot 1 would be cleared as a duplicate without
  // being counted. Slots below `written` are the display's and are left alone.
  std::erase_if(applied_, [&](const applied_hop& h) {
    if (h.from != rec.sector) return false;
    bool listed = false;
    for (int i = 0; i < written && i < max_warps; ++i) listed |= rec.warps[i] == h.to;
    if (!listed) ++contradicted_;
    if (h.slot >= written && rec.warps[h.slot] == h.to) rec.warps[h.slot] = 0;
    return true;
  });
}

void screen_builder::remember(log_memory& m) const {
  m.shown = shown_;
  m.applied = applied_;
  m.pending = hops_;
  m.screens = s_;
}

void screen_builder::resume(const log_memory& m) {
  shown_ = m.shown;
  applied_ = m.applied;
  // Rebuilt from the applied hops, as the memory does not hold it; without these marks warps_shown
  // would return early and leave the hops in place.
  hopped_.reset();
  for (const applied_hop& h : applied_) hopped_.set(static_cast<uint16_t>(h.from));
  hops_ = m.pending;
  s_ = m.screens;
}

// The counts are not reset here, so a second call tells the same totals again.
void screen_builder::tell_notes(told_lines& told) const {
  if (contradicted_ + no_room_ > 0)
    told.tell("talvore: " + std::to_string(contradicted_ + no_room_) +
              " warp(s) from probe flights or plotted courses were not added: " + std::to_string(contradicted_) +
              " not among the warps the sector's own display showed, " + std::to_string(no_room_) +
              " into a sector whose six warps are known");
  if (other_port_ > 0)
    told.tell("talvore: " + std::to_string(other_port_) +
              " commerce report(s) were not stored: the port they name is not the one known in the ship's sector");
  if (int e = facts_.trades.kept_in_memory())
    told.tell("talvore: no temporary file could be made or written for this log's trades (" + reason(e) +
              "); they were kept in memory");
}
