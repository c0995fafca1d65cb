#include "log/map_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/class_signs.h"
#include "core/run_state.h"
#include "core/text.h"
#include "log/screen_readings.h"
#include "pc.h"

namespace {

constexpr int max_warps = 6;

}  // namespace

void map_builder::apply(line_reading::kind k, const char* line) {
  using enum line_reading::kind;
  // A commerce report's rows end at the next line of a kind; "You have been
  // promoted" between its heading and its rows is none.
  if (k != stock && k != credits) screens_.not_a_row();
  if (sights_.open()) [[unlikely]]
    display_kind(k, line);
  switch (k) {
    case sector: {
      line_reading::sector_event e = line_reading::read_sector_line(line);
      if (e.is == line_reading::sector_event::what::none) [[unlikely]]
        other_sector_line(line);
      else
        on_sector(e);
      break;
    }
    case planet_head:
      sights_.planet_head(line, screens_.report_time(), screens_.sights());
      break;
    case port: {
      if (current_ == nullptr) return;
      line_reading::port_event e = line_reading::read_port_line(line);
      if (!e.read) return;
      cut_text(current_->port_name, e.name, sizeof current_->port_name - 1);
      current_->class_ = e.class_;
      if (current_->fuel_price == 0 && current_->class_ != 0) apply_class_signs(*current_);
      break;
    }
    case planet:
      if (current_ == nullptr) return;
      cut_text(current_->planet, line_reading::read_planet_line(line).planet, sizeof current_->planet - 1);
      if (sights_.open()) [[unlikely]]
        sights_.planets_line(line, current_->planet);
      break;
    case warps: {
      if (current_ == nullptr) return;
      line_reading::warps_event e = line_reading::read_warps_line(line);
      for (int i = 0; i < e.count; ++i) current_->warps[i] = e.warps[i];
      if (e.count > 0) screens_.warps_shown(*current_, e.count);
      break;
    }
    case prompt: on_prompt(screen_reading::read_prompt_line(line)); break;
    case direction: apply_direction(trade_, read_direction_line(line)); break;
    case product: apply_product(trade_, read_product_line(line)); break;
    case units: apply_units(trade_, read_units_line(line)); break;
    case offer: {
      offer_event e = read_offer_line(line);
      apply_offer(trade_, e);
      if (e.read) screens_.offer_made();
      break;
    }
    case credits: {
      credits_event e = read_credits_line(line);
      if (e.read) screens_.not_a_row();
      // The price stored is told only for a trade that happened, at a price.
      traded_ = apply_credits(trade_, e, ship_) && screens_.trade_done(trade_, ship_) && trade_.price != 0;
      break;
    }
    default: screens_.line(k, line, ship_, current_); break;
  }
}

void map_builder::apply_seen(line_reading::kind k, const char* line) {
  // A header, has-warps line or prompt tells its own changes.
  if (observer_ == nullptr || current_ == nullptr || k == line_reading::kind::sector ||
      k == line_reading::kind::prompt) [[likely]]
    return apply(k, line);
  apply_observed(k, line);
}

void map_builder::apply_observed(line_reading::kind k, const char* line) {
  ::sector* at = current_;
  ::sector before = *at;
  apply(k, line);
  tell_changes(before, *at);
}

template <bool Terminated>
bool map_builder::kind_line(int first, const char* text, int len, bool has_lf) {
  line_reading::kind k;
  if (!line_reading::kind_of(first, text, len, k)) return false;
  read_any_ = true;
  if constexpr (Terminated) {
    apply_seen(k, text);
  } else {
    std::memcpy(line_, text, static_cast<size_t>(len));
    if (has_lf) line_[len++] = '\n';
    line_[len] = '\0';
    apply_seen(k, line_);
  }
  return true;
}

template bool map_builder::kind_line<false>(int, const char*, int, bool);
template bool map_builder::kind_line<true>(int, const char*, int, bool);

void map_builder::display_line(const char* text, int len) {
  sights_.line(std::string_view(text, static_cast<size_t>(len)), screens_.sights());
}

// The display ends at its warps line or a prompt; its planets line is read
// whole, beyond what the record keeps.
void map_builder::display_kind(line_reading::kind k, const char* line) {
  using enum line_reading::kind;
  switch (k) {
    case warps:
    case prompt: sights_.close(screens_.sights()); break;
    case planet: break;  // once the record holds it
    case stock: sights_.planet_row_line(line); break;
    case sector: break;
    default: sights_.other_kind(); break;
  }
}

// A density line is a warp from the ship's sector to the one it lists, as
// a course's hop is, and keeps what it shows.
void map_builder::other_sector_line(const char* line) {
  density_sighting d;
  if (!sights_.density_line(line, screens_.report_time(), screens_.sights(), d)) return;
  if (ship_ != nullptr) screens_.scanned(ship_->sector, d.sector);
}


void map_builder::tell_changes(const ::sector& before, const ::sector& now) {
  if (std::memcmp(before.warps, now.warps, sizeof now.warps) != 0) observer_->warps(now);
  if (before.class_ != now.class_ || std::strcmp(before.port_name, now.port_name) != 0) {
    // The prices a new class gives are its signs, not prices seen.
    observer_->port(now);
    return;
  }
  // In the trade dialogue's order: 1 organics, 2 fuel, 3 equipment.
  const int16_t before_prices[] = {before.organics_price, before.fuel_price, before.equipment_price};
  const int16_t now_prices[] = {now.organics_price, now.fuel_price, now.equipment_price};
  for (int i = 0; i < 3; ++i)
    if (before_prices[i] != now_prices[i] && traded_) observer_->price(now, i + 1, now_prices[i]);
}

// A header makes its sector current, adding it when new; a has-warps line
// updates a known sector's first warps, or warns.
void map_builder::on_sector(const line_reading::sector_event& e) {
  using what = line_reading::sector_event::what;
  if (e.is == what::none) return;
  if (e.is == what::has_warps) {
    ::sector* rec = table_.record(e.number);
    if (rec == nullptr) {
      if (warn_on_console_)
        pc::con_printf("\r\n Warning: sector %d not found, while updating Warps. Continuing.\r\n", e.number);
      if (unknown_count_ < unknown_shown) unknown_first_[unknown_count_] = e.number;
      ++unknown_count_;
      look_at(nullptr);
      return;
    }
    look_at(rec);
    ::sector before = *current_;
    for (int i = 0; i < e.warp_count; ++i) current_->warps[i] = e.warps[i];
    if (e.warp_count > 0) screens_.warps_shown(*current_, e.warp_count);
    if (observer_ != nullptr) tell_changes(before, *current_);
    return;
  }
  ::sector* rec = table_.record(e.number);
  bool added = rec == nullptr;
  if (added) rec = added_record(e.number);
  trade_.price = 0;
  if (rec == nullptr) {
    // The table is full: this sector and the lines that follow it are skipped.
    sights_.close(screens_.sights());
    set_current(nullptr);
    count_skipped(e.number);
    return;
  }
  set_current(rec);
  sights_.header(e.number, screens_.report_time(), screens_.report_count(), screens_.sights());
  table_.prefetch_slot(e.number);
  current_->sector = e.number;
  std::memcpy(current_->region, e.region, static_cast<size_t>(e.region_len) + 1);
  if (added && observer_ != nullptr) observer_->new_sector(*current_);
}

// A dump line sets its sector's warps, the rest 0, adding the sector (with
// an empty region) when new, and nothing else. A line cut short (at the
// log's end) may lack warps the game listed, so it needs its line end.
void map_builder::dump_line(const char* text, int len, bool has_lf) {
  int16_t numbers[7];
  int n = has_lf ? read_dump_line(text, without_crs(text, len), numbers) : 0;
  if (n == 0) {
    ++odd_dump_lines_;
    return;
  }
  ++dump_lines_;
  ::sector* rec = table_.record(numbers[0]);
  bool added = rec == nullptr;
  if (added) rec = added_record(numbers[0]);
  if (rec == nullptr) {
    count_skipped(numbers[0]);
    return;
  }
  ::sector before = *rec;
  int16_t* warps = rec->warps;
  for (int i = 0; i < max_warps; ++i) warps[i] = i + 1 < n ? numbers[i + 1] : 0;
  screens_.warps_shown(*rec, max_warps);
  if (observer_ != nullptr) {
    if (added) observer_->new_sector(*rec);
    tell_changes(before, *rec);
  }
}

::sector* map_builder::added_record(int16_t number) {
  ::sector** slot = table_.add(number);
  return slot ? *slot : nullptr;
}

// A header's or a dump line's sector number, read as far as it takes to
// ask for its record early; a wrong guess costs a fetch and no more.
void map_builder::prefetch(const char* text, int len, bool dump) const {
  const char* p;
  if (dump) {
    p = text;
    while (*p == ' ') ++p;
  } else {
    if (len < 11 || std::memcmp(text, "Sector  : ", 10) != 0) return;
    p = text + 10;
  }
  int number = 0;
  for (int i = 0; i < 5 && *p >= '0' && *p <= '9'; ++i, ++p) number = number * 10 + (*p - '0');
  if (number > 0) table_.prefetch(static_cast<int16_t>(number));
}

void map_builder::count_skipped(int16_t number) {
  if (!skipped_numbers_.test(static_cast<uint16_t>(number))) {
    skipped_numbers_.set(static_cast<uint16_t>(number));
    ++skipped_;
  }
}

// A prompt names the ship's sector, adding it when new; the lines after it
// are the ship's sector's until a sector line names another. The screens
// before it, and the trade dialogue, are over.
void map_builder::on_prompt(const screen_reading::prompt_event& e) {
  if (!e.read) return;
  prompt_seen_ = true;
  screens_.prompt(e.sector, skipped_fn(), changed_fn());
  trade_.buying = 0;
  trade_.item_traded = 0;
  trade_.trade_count = 0;
  trade_.price = 0;
  ::sector* now = table_.record(e.sector);
  if (now == nullptr) {
    now = added_record(e.sector);
    if (now != nullptr && observer_ != nullptr) observer_->new_sector(*now);
  }
  if (now != ship_) screens_.ship_moved(now);
  ship_ = now;
  current_ = now;
}

screen_builder::skipped_fn map_builder::skipped_fn() {
  return [this](int16_t number) { count_skipped(number); };
}

screen_builder::changed_fn map_builder::changed_fn() {
  return [this](const ::sector& s, bool added) {
    if (observer_ == nullptr) return;
    if (added) observer_->new_sector(s);
    else observer_->warps(s);
  };
}

void map_builder::settle() { screens_.settle(skipped_fn(), changed_fn()); }

void map_builder::finish() {
  sights_.close(screens_.sights());
  settle();
}

log_memory map_builder::memory() const {
  log_memory m;
  screens_.remember(m);
  m.has_current = current_ != nullptr;
  m.current = current_ ? current_->sector : 0;
  m.has_ship = ship_ != nullptr;
  m.ship = ship_ ? ship_->sector : 0;
  m.prompt_seen = prompt_seen_;
  m.trade = trade_;
  return m;
}

void map_builder::resume(const log_memory& m) {
  screens_.resume(m);
  current_ = m.has_current ? table_.record(m.current) : nullptr;
  ship_ = m.has_ship ? table_.record(m.ship) : nullptr;
  prompt_seen_ = m.prompt_seen;
  trade_ = m.trade;
}

void map_builder::tell_notes(told_lines& told) const {
  if (skipped_ > 0) {
    char text[160];
    std::snprintf(text, sizeof text, "talvore: %d new sector(s) skipped: the sector table is full (%d records)",
                  skipped_, static_cast<int>(max_sectors));
    told.tell(text);
  }
  if (unknown_count_ > 0) {
    std::string list;
    for (int i = 0; i < std::min(unknown_count_, unknown_shown); ++i)
      list += (i ? ", " : "") + std::to_string(unknown_first_[i]);
    if (unknown_count_ > unknown_shown) list += ", ...";
    told.tell("talvore: " + std::to_string(unknown_count_) +
              " has-warps line(s) named sectors not seen yet, whose warps were skipped: " + list);
  }
  screens_.tell_notes(told);
}

void tell_ctrl_z(told_lines& told, const std::string& log_name, int64_t at, int64_t rest, bool or_more) {
  told.tell("talvore: " + log_name + " has a Ctrl-Z (end of text) at byte offset " + std::to_string(at) +
            "; reading stopped there, and the " + std::to_string(rest) + (or_more ? " or more" : "") +
            " byte(s) after it were not read");
}
