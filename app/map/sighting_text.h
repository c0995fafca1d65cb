// The words and JSON of what the displays showed, for the answers that
// list it (--sector, --hazards).
#pragma once

#include <string>

#include "core/sightings.h"
#include "map/json.h"

namespace queries {

// "byte 420 of game.log, after the report of 12:51:11 PM Sun Aug 03, 2053"
std::string when_text(const seen_when& w);
// "Fighters: 40 (Black Hand) [Toll]", as the display words it.
std::string hazard_text(const hazard_row& h);
// "(M) Haven, shielded"; a planet's own display adds its number, citadel and stock.
std::string planet_text(const planet_row& p);
std::string density_text(const density_sighting& d);

// The members of each, into an open object.
void when_json(json::writer& w, const seen_when& when);
void hazard_json(json::writer& w, const hazard_row& h);
void planet_json(json::writer& w, const planet_row& p);

// Whether `a` was seen after `b`.
inline bool later(const seen_when& a, const seen_when& b) {
  return a.save != b.save ? a.save > b.save : a.offset > b.offset;
}

}  // namespace queries
