// The known map, or a neighbourhood of it, drawn by Graphviz's library as
// SVG, PNG or PDF.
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

// The formats a picture is written in, as its name ends (in any letter
// case), "-" being SVG on standard output.
enum class picture_format { svg, png, pdf };
bool picture_format_of(const std::string& name, picture_format& format);
inline bool is_picture_name(const std::string& name) {
  picture_format f;
  return picture_format_of(name, f);
}
// "svg", "png", "pdf": Graphviz's names of them.
const char* picture_format_name(picture_format format);

// A picture drawn, or the failure that kept it from being drawn.
struct drawn_picture {
  std::string text;
  failure why;
};
// The picture with its legend, `centre` (0: none) ringed, marked as ours;
// a failure where it cannot be made, Graphviz's library or its renderer of
// the format missing too.
drawn_picture map_picture(const known_map& map, const std::vector<int>& drawn, int centre, picture_format format);
// The same as SVG text.
drawn_picture map_svg(const known_map& map, const std::vector<int>& drawn, int centre);

// Whether the start of a file (its first kilobyte) is that of an SVG picture of ours.
bool is_map_svg(const std::string& head);
// Whether a file whose first and last kilobytes these are is a picture of
// ours in any of its formats.
bool is_map_picture(const std::string& head, const std::string& tail);
