// What a display, a planet's display or a density scan showed, in words, as
// the queries and the follow tell it. The texts read from the log are
// given as they are; a caller that shows them makes them safe.
#pragma once

#include <string>

#include "core/sightings.h"

// "Fighters: 40 (Black Hand) [Toll]", "Mines: 3 (Type 2 Limpet) (belong to
// your Corp)", "Jem'Hada: <name>, 1,875 fighters, in <ship>".
std::string hazard_words(const hazard_row& h);
// "#12 (M) Homeworld, citadel level 3, fuel 10,000, ..."; "(M) Haven, shielded".
std::string planet_words(const planet_row& p);
// "density 125, 4 warps, NavHaz 0%, no anomaly".
std::string density_words(const density_sighting& d);
