// The known map as an SQLite database, for the player's own queries.
#pragma once

#include <string>

#include "map/map.h"

// The schema, one statement per entry, as the export creates it.
extern const char* const export_schema[4];

// Writes the export to `out` (beside it first, then renamed into place).
// The empty string on success, else a one-line reason.
std::string export_sqlite(const known_map& map, const std::string& out);
