// The known map, or a neighbourhood of it, drawn as SVG by Graphviz's library.
#pragma once

#include <string>

#include "core/failure.h"
#include "map/map.h"

// More sectors than this are not drawn: a layout would take minutes.
inline constexpr int most_drawn_sectors = 2000;

struct map_request {
  int around = 0;  // 0: the whole map; else the start of a neighbourhood
  int hops = 0;    // with `around`: its radius in warps
};

// The sectors a picture holds: every known sector and every unknown target
// of a known warp, or those within `hops` warps of `around`.
std::vector<int> drawn_sectors(const known_map& map, const map_request& request);

// The picture as SVG text with its legend, `centre` (0: none) ringed; empty
// with `why` set when it cannot be made, Graphviz's library missing too.
std::string map_svg(const known_map& map, const std::vector<int>& drawn, int centre, failure& why);

// Whether the start of a file (its first kilobyte) is that of a picture of ours.
bool is_map_svg(const std::string& head);
