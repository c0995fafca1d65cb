// What the queries take from the side database beside the one they read.
#pragma once

#include <string>

#include "core/screen_facts.h"
#include "map/map.h"
#include "map/query.h"
#include "map/trades.h"
#include "store/side_db.h"

namespace queries {

// Reads the side database of `database` into `side` (all of it, or the
// part named); "" or the line told on standard error when it cannot be
// read (the answer then goes without it).
inline std::string read_side(const std::string& database, side_contents& side, side_part part = side_part::all) {
  std::string why = read_side_db(database, side, part);
  if (why.empty()) return "";
  side = {};
  return "talvore: cannot read " + side_db_name(database) + ": " + why + "; answered without its stock, trades and game size";
}

// A course's cost in turns, as the game counts them: the ship's turns a
// warp from its info screen, else the default, said which.
struct warp_turns {
  int per_warp = default_turns_per_warp;
  setting_source from = setting_source::fallback;
};
inline warp_turns warp_turns_of(const side_contents& side) {
  int64_t ship = side.game_value("turns_per_warp");
  if (ship >= 1 && ship <= most_turns_per_warp) return {static_cast<int>(ship), setting_source::ship};
  return {};
}
// "3 hops, 9 turns (3 turns a warp, default)".
inline std::string course_cost(int hops, const warp_turns& t) {
  return plural(hops, "hop", "hops") + ", " + plural(hops * t.per_warp, "turn", "turns") + " (" +
         plural(t.per_warp, "turn", "turns") + " a warp, " + setting_source_name(t.from) + ")";
}

// The latest stock row of a port's product, or nullptr.
inline const stock_row* stock_of(const side_contents& side, int sector, trade_item item) {
  for (const stock_row& r : side.stock)
    if (r.sector == sector && r.item == item) return &r;
  return nullptr;
}

}  // namespace queries
