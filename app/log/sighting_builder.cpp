/*
 * Collects the lines of one screen at a time and files the result in `sightings` when that screen
 * ends. A sector display's lines are first kept as tagged text; at its end that text is hashed,
 * and it goes through the readers only when it says more than the record and its hash differs from
 * that of the display already filed for the sector. A planet's display is instead read line by
 * line as it comes. Both share `screen_`, so opening either one first closes and files whatever
 * was open.
 */
#include "log/sighting_builder.h"

#include "log/sighting_readings.h"

namespace {

// A display or a planet's display fills one screen: lines of no kind past
// that are no longer its own.
constexpr int screen_lines = 40;

}  // namespace

void sighting_builder::header(int16_t sector, const std::string& time, uint64_t count, sightings& out) {
  // Has to come first: it files the open screen from `display_` or `planet_`, and the lines below
  // overwrite `display_` and `kept_`.
  close(out);
  screen_ = screen::display;
  // Made again in the room the last display had: most displays list nothing.
  display_.hazards.clear();
  display_.planets.clear();
  display_.sector = sector;
  // Its places are looked at when it ends, a few lines on.
  out.displays.prefetch(sector);
  out.bare.prefetch(sector);
  display_.when.offset = offset_;
  // An equal count stands for an equal text, so the copy is skipped; the size test catches a first
  // header whose count is 0, as `time_count_` is at the start, while `display_` has no time yet.
  if (count != time_count_ || display_.when.time.size() != time.size()) display_.when.time.assign(time);
  time_count_ = count;
  kept_.clear();
  lines_ = 0;
}

void sighting_builder::keep(char tag, std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  // An entry is tag, text, line feed. `read_kept` and `record_holds` find the next entry by that
  // line feed, so the text's own line end must be gone by now.
  kept_ += tag;
  kept_.append(text);
  kept_ += '\n';
}

void sighting_builder::planets_line(const char* line, const char* record) {
  if (screen_ != screen::display) return;
  std::string_view s(line);
  size_t colon = s.find(':');
  keep(colon != std::string_view::npos && sighting_reading::same_words(s.substr(colon + 1), record) ? 'p' : 'P', line);
}

void sighting_builder::other_kind() {
  // Only where it may end a planets line's rows.
  if (screen_ == screen::display && !kept_.empty()) keep('K', {});
}

void sighting_builder::line(std::string_view text, sightings& out) {
  if (screen_ == screen::none) return;
  // 40 lines are taken; the 41st files the screen and is itself dropped.
  if (++lines_ > screen_lines) return close(out);
  if (screen_ == screen::planet) {
    if (sighting_reading::trimmed(text).starts_with("Planet command")) return close(out);
    sighting_reading::read_planet_body(text, planet_.planet);
    return;
  }
  keep('L', text);
}

void sighting_builder::read_kept() {
  display_.hazards.clear();
  display_.planets.clear();
  continues_ = planets_open_ = group_open_ = false;
  std::string_view rest = kept_;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    // For "Labc\n" `end` is 4, which leaves the 3 characters after the tag.
    std::string_view line = rest.substr(1, end - 1);
    switch (rest[0]) {
      case 'P':
      case 'p': read_planets(line); break;
      case 'K': planets_open_ = false; break;
      default: read_line(line); break;
    }
    rest.remove_prefix(end + 1);
  }
}

void sighting_builder::read_planets(std::string_view s) {
  size_t colon = s.find(':');
  group_open_ = continues_ = false;
  // Set even when the text after the label names no planet, so the rows below are still read as
  // planets.
  planets_open_ = true;
  if (colon == std::string_view::npos) return;
  sighting_reading::read_planets(s.substr(colon + 1), display_.planets);
}

void sighting_builder::read_line(std::string_view text) {
  using what = sighting_reading::display_event::what;
  sighting_reading::display_event e = sighting_reading::read_display_line(text);
  // A case that uses the line returns with the flags as it left them; a `break` means the line
  // continues nothing, and the reset at the end closes all three continuations.
  switch (e.is) {
    case what::none: break;
    case what::hazard:
      continues_ = e.hazard.kind == hazard_kind::fighters || e.hazard.kind == hazard_kind::mines;
      last_ = e.hazard.kind;
      group_open_ = e.hazard.kind == hazard_kind::federals || e.hazard.kind == hazard_kind::aliens ||
                    e.hazard.kind == hazard_kind::traders;
      planets_open_ = false;
      display_.hazards.push_back(std::move(e.hazard));
      return;
    case what::more:
      if (!continues_) break;
      // The row has no label, so the reader cannot tell its kind.
      e.hazard.kind = last_;
      display_.hazards.push_back(std::move(e.hazard));
      return;
    case what::in_ship:
      if (!group_open_ || display_.hazards.empty()) break;
      display_.hazards.back().ship = std::move(e.text);
      group_open_ = false;
      return;
    case what::more_planets:
      if (!planets_open_) break;
      display_.planets.push_back(std::move(e.planet));
      return;
  }
  continues_ = planets_open_ = group_open_ = false;
}

void sighting_builder::planet_row_line(std::string_view text) {
  if (screen_ == screen::planet) sighting_reading::read_planet_body(text, planet_.planet);
}

void sighting_builder::planet_head(const char* line, const std::string& time, sightings& out) {
  // Read into a local, because `close` may still have to file the old `planet_`, and a line that
  // is no head must leave the open screen as it is.
  planet_sighting p;
  if (!sighting_reading::read_planet_head(line, p)) return;
  close(out);
  planet_ = std::move(p);
  planet_.when = {offset_, time, {}};
  screen_ = screen::planet;
  lines_ = 0;
}

bool sighting_builder::density_line(const char* line, const std::string& time, sightings& out,
                                    density_sighting& read) {
  if (!sighting_reading::read_density_line(line, read)) return false;
  read.when = {offset_, time, {}};
  out.density.add(read.sector, read);
  return true;
}

namespace {

// Whether the kept lines are the record's planet and lines of a kind alone.
bool record_holds(std::string_view kept) {
  for (size_t at = 0; at < kept.size(); at = kept.find('\n', at) + 1)
    if (kept[at] != 'p' && kept[at] != 'K') return false;
  return true;
}

}  // namespace

void sighting_builder::end_display(sightings& out) {
  const bool nothing_more = record_holds(kept_);
  display_sighting* kept = out.displays.seen_again(display_.sector);
  // With no full display filed for the sector, a light entry in `bare` is enough. With one filed,
  // its lists are out of date, so an empty display is filed below.
  if (nothing_more && !kept) {
    out.bare.add(display_.sector, display_.when.offset, time_count_, display_.when.time);
    return;
  }
  // Never 0, which no display read from its lines has; 1 for one that
  // lists nothing beyond its record.
  const uint64_t shape = nothing_more ? 1 : std::hash<std::string_view>{}(kept_) | 2;
  // The same lines as last time: only the time and offset move on, and nothing is parsed.
  if (kept && kept->shape == shape) {
    kept->when.offset = display_.when.offset;
    kept->when.time.assign(display_.when.time);
    return;
  }
  if (nothing_more) {
    display_.hazards.clear();
    display_.planets.clear();
  } else {
    read_kept();
  }
  display_.shape = shape;
  out.bare.drop(display_.sector);
  out.displays.add(display_.sector, display_);
}

void sighting_builder::close(sightings& out) {
  if (screen_ == screen::display) end_display(out);
  else if (screen_ == screen::planet) out.planets.add(planet_.planet.number, planet_);
  // With nothing open no branch above files anything, so closing twice is harmless.
  screen_ = screen::none;
}
