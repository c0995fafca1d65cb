// The shape of the known map around one sector or a few ports: the back
// doors into a sector, and the space lanes between sector 1 and the class 9
// and class 0 ports. Also the helpers the shape queries share.
#pragma once

#include <string>
#include <vector>

#include "core/failure.h"
#include "map/map.h"

// Sectors whose warps are not known: in the database without warps, or
// reached by a warp but not in it.
bool warps_unknown(const known_map& map, int number);

// Success when `number` names a sector of the database, else the failure
// in words ("sector 40 is not in the database").
failure known_sector(const known_map& map, int number, const char* what = "sector");

// A sector with a warp into the target that the target does not warp back to.
struct backdoor {
  int sector = 0;
  int hops = -1;  // from the target over known warps, -1 without a course
};
struct backdoors_result {
  int target = 0;
  bool warps_known = true;  // false: the target's own warps are not known
  std::vector<backdoor> doors;  // ascending by number
  size_t limit = 0;  // the doors the answer shows; 0: all
};
// The doors into `target`, else a failure in words;
// the answer shows `limit` of them (0: all).
failure find_backdoors(const known_map& map, int target, backdoors_result& result, size_t limit = 0);
std::string backdoors_text(const backdoors_result& result);
std::string backdoors_json(const backdoors_result& result);

// The courses from sector 1 to one port of class 9 or 0 and back.
struct lane {
  int port = 0;
  int port_class = 0;
  std::string name;         // shown as text
  std::vector<int> there;   // empty: no known course
  std::vector<int> back;
};
struct lanes_result {
  int from = 1;
  std::vector<lane> lanes;    // class 9 ports first, then class 0, each ascending
  std::vector<int> sectors;   // every sector on a lane, ascending
  size_t limit = 0;           // the lanes, and the sectors, the answer shows; 0: all
};
failure find_lanes(const known_map& map, lanes_result& result, size_t limit = 0);
std::string lanes_text(const lanes_result& result);
std::string lanes_json(const lanes_result& result);

