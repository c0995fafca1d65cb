// What the displays showed of danger, for the queries: --hazards, the
// courses of --route --avoid, and --nearest's places (planets, unexplored
// sectors, dead ends, FedSpace).
#pragma once

#include <string>
#include <vector>

#include "map/query.h"
#include "store/side_db.h"

namespace queries {

// What --avoid names: fighters, mines (both foreign), navhaz (any, or
// navhaz:N for N percent or more), and sector numbers, comma-separated.
struct avoid_list {
  bool fighters = false, mines = false;
  int navhaz = -1;  // the least percent avoided; -1: none
  std::vector<int> sectors;
};
bool avoid_list_of(const std::string& text, avoid_list& out);
inline bool is_avoid_list(const std::string& text) {
  avoid_list a;
  return avoid_list_of(text, a);
}

// Why each sector is to be avoided ("" where it is not), by sector number.
std::vector<std::string> avoided_sectors(const avoid_list& avoid, const side_contents& side);

// The course from `from` to `to` that enters the fewest avoided sectors
// (`from` is where the ship is, and is not entered) and, of those, has the
// fewest hops; empty when none. A plain course of the map with the avoided
// sectors taken out is as long, where there is one.
std::vector<int> course_avoiding(const known_map& map, int from, int to, const std::vector<std::string>& why);

// `from` and `to` checked already: the start known, `to` a sector of the game.
outcome route_avoiding(const query_args& args, const known_map& map, int from, int to);
outcome hazards_of(const query_args& args, const known_map& map);

// --nearest's WHAT beside the port kinds: planet, unexplored, deadend, fedspace.
bool is_place_kind(const std::string& text);
outcome nearest_place(const query_args& args, const known_map& map);

}  // namespace queries
