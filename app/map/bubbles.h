// Bubbles: groups of sectors entered only through one gate sector, found as
// the sectors the gate dominates in the graph of known one-way warps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/failure.h"
#include "map/map.h"

// Each sector's immediate dominator from the root: every course from the
// root to the sector passes through it. 0 where the root cannot reach the
// sector; the root's own entry is the root.
struct dominator_tree {
  int root = 0;
  std::vector<int16_t> idom;  // by sector number
};
// Over the known warps, with warps into sectors not in the database
// followed as far as those sectors.
dominator_tree dominators(const known_map& map, int root);

enum class bubble_kind { dead_end, tunnel, closed, open };
const char* bubble_kind_name(bubble_kind kind);

struct bubble {
  int gate = 0;
  std::vector<int> sectors;  // ascending, the gate not among them
  bubble_kind kind = bubble_kind::closed;
  std::vector<int> exits;    // sectors outside, other than the gate, warped to from inside
  int deepest = 0;           // the most hops from the gate inside; ties: the lower number
  int deepest_hops = 0;
  std::vector<int> unknown_inside;  // sectors inside whose warps are not known: it may extend
};

struct bubbles_options {
  int root = 1;
  int max_size = 25;
  int min_size = 1;  // smaller ones are left out
  size_t limit = 0;  // the bubbles the answer shows; 0: all
};

struct bubbles_result {
  int root = 0;
  int max_size = 0;
  int min_size = 1;
  size_t limit = 0;
  std::vector<bubble> bubbles;  // the outermost within max_size of min_size or more, largest first, ties by gate
  int unknown_warps = 0;        // sectors of the whole map with warps not known
  int unreached = 0;            // known sectors the root has no course to
};

// The bubbles, else a failure in words.
failure find_bubbles(const known_map& map, const bubbles_options& options, bubbles_result& result);
std::string bubbles_text(const bubbles_result& result);
std::string bubbles_json(const bubbles_result& result);

