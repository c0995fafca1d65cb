// The known map as an SQLite database, for the player's own queries.
#pragma once

#include <string>

#include "map/map.h"

// The schema, one statement per entry, as the export creates it.
extern const char* const export_schema[4];

// What an export holds.
struct export_counts {
  int sectors = 0, warps = 0, ports = 0;
};

// The export's file as bytes. The empty string on success, else SQLite's reason.
std::string export_bytes(const known_map& map, std::string& bytes, export_counts& counts);

// Whether the file at `path` is an export of ours (its schema is ours, exactly).
bool is_export(const std::string& path);
