#include "log/sighting_builder.h"

#include "log/sighting_readings.h"

namespace {

// A display or a planet's display fills one screen: lines of no kind past
// that are no longer its own.
constexpr int screen_lines = 40;

}  // namespace

void sighting_builder::header(int16_t sector, const std::string& time, sightings& out) {
  close(out);
  screen_ = screen::display;
  display_ = {};
  display_.sector = sector;
  display_.when = {offset_, time, {}};
  continues_ = planets_open_ = group_open_ = false;
  lines_ = 0;
}

void sighting_builder::planets_line(const char* line) {
  if (screen_ != screen::display) return;
  std::string_view s(line);
  size_t colon = s.find(':');
  group_open_ = continues_ = false;
  planets_open_ = true;
  if (colon == std::string_view::npos) return;
  for (planet_row& p : sighting_reading::read_planets(s.substr(colon + 1))) display_.planets.push_back(std::move(p));
}

void sighting_builder::line(std::string_view text, sightings& out) {
  if (screen_ == screen::none) return;
  if (++lines_ > screen_lines) return close(out);
  if (screen_ == screen::planet) {
    if (sighting_reading::trimmed(text).starts_with("Planet command")) return close(out);
    sighting_reading::read_planet_body(text, planet_.planet);
    return;
  }
  using what = sighting_reading::display_event::what;
  sighting_reading::display_event e = sighting_reading::read_display_line(text);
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
      for (planet_row& p : e.planets) display_.planets.push_back(std::move(p));
      return;
  }
  continues_ = planets_open_ = group_open_ = false;
}

void sighting_builder::planet_row_line(std::string_view text) {
  if (screen_ == screen::planet) sighting_reading::read_planet_body(text, planet_.planet);
}

void sighting_builder::planet_head(const char* line, const std::string& time, sightings& out) {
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

void sighting_builder::end_display(sightings& out) {
  out.displays.add(display_.sector, std::move(display_));
  display_ = {};
}

void sighting_builder::close(sightings& out) {
  if (screen_ == screen::display) end_display(out);
  else if (screen_ == screen::planet) out.planets.add(planet_.planet.number, std::move(planet_));
  screen_ = screen::none;
}
