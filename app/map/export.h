// The known map as an SQLite database, for the player's own queries.
#pragma once

#include <string>

#include "map/map.h"
#include "store/side_db.h"

// The schema, one statement per entry, as the export creates it.
extern const char* const export_schema[10];
// Exports made before the side database's tables hold the first four alone;
// those made before the displays' tables, the first seven.
inline constexpr size_t export_schema_first = 4;
inline constexpr size_t export_schema_side = 7;

// What an export holds.
struct export_counts {
  int sectors = 0, warps = 0, ports = 0;
};

// The export's file as bytes, with what the side database holds. The empty
// string on success, else SQLite's reason.
std::string export_bytes(const known_map& map, const side_contents& side, std::string& bytes, export_counts& counts);
inline std::string export_bytes(const known_map& map, std::string& bytes, export_counts& counts) {
  return export_bytes(map, side_contents{}, bytes, counts);
}

// Whether the file at `path` is an export of ours (its schema is ours, exactly).
bool is_export(const std::string& path);
