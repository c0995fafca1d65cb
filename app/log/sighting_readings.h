// The readers of the lines a sector's display shows beyond its record, of
// the density scan and of a planet's display. Like line_readings.h, each
// reads one line into a small value and changes nothing; the builder's
// sighting_builder knows which display a line belongs to. Tolerant of the
// blanks the game pads with.
#pragma once

#include <string_view>
#include <vector>

#include "core/sightings.h"

namespace sighting_reading {

// A line of a sector's display that no line kind reads.
struct display_event {
  enum class what : uint8_t {
    none,
    hazard,         // `hazard`: fighters, mines, NavHaz, a beacon, or a group's first line
    more,           // "        : ...": one more of the kind the last labelled line began (`hazard` as read)
    in_ship,        // "   in <ship> (<type>)": the last group's ship, in `text`
    more_planets,   // a planets line's continuation row: `planet`
  } is = what::none;
  hazard_row hazard;
  std::string text;
  planet_row planet;
};
display_event read_display_line(std::string_view line);

// The planet a planets line names after its label ("Planets : ..."), or a
// continuation row, with its class, its whole name and its shield, added
// to `out`; false when the text names none.
bool read_planets(std::string_view line, std::vector<planet_row>& out);

// "Sector   2417  ==>   125  Warps : 4    NavHaz :     0%    Anom : No",
// with the sector in parentheses when not explored yet.
bool read_density_line(std::string_view line, density_sighting& out);

// "Planet #12 in sector 4410: Homeworld".
bool read_planet_head(std::string_view line, planet_sighting& out);
// A line of a planet's display below its head: its class ("Class M, Earth
// Type"), its citadel ("... level 3 Citadel ..."), or its row of an item's
// amounts (the planet's amount being the fourth number). False when none.
bool read_planet_body(std::string_view line, planet_row& planet);

// Whether `text` is `record` but for the blanks around and between its
// words (the line end among them).
bool same_words(std::string_view text, const char* record);

// The text without the blanks (and line end) around it.
std::string_view trimmed(std::string_view s);

}  // namespace sighting_reading
