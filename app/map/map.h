// The known map as a graph: the database read without changing it, courses
// over known warps, the frontier where the map ends, and the nearest ports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/product.h"
#include "core/table.h"

// Sector numbers run from 1 to this; a number is also its index in the maps below.
inline constexpr int highest_sector = max_sectors;

struct known_map {
  std::vector<sector> records;     // as stored, in file order
  std::vector<int32_t> record_of;  // by sector number: its record's index, or -1
  ship_info ship{};                // as stored; all 0 in a database without records
};

// The database a query reads: the name itself when it ends in ".inf" (in
// any letter case), else
// the one a normal run on that log would use.
std::string game_database(const std::string& game);

// Reads the database at `path` without writing or creating anything. A file
// that is not whole (a size other than its count implies) is refused; an
// empty one, or the 2 bytes of a new one, is an empty map. Success, else
// the failure that names the file.
failure load_known_map(const std::string& path, known_map& map);
// The map of these records (the first record of a number counts; numbers
// below 1 carry nothing).
known_map map_of(std::vector<sector> records);

const sector* find_record(const known_map& map, int number);
// The warps of a known sector in the order the game listed them; the list
// ends at the first entry below 1.
std::vector<int> warps_of(const sector& rec);

// Hops from one sector to every other over known warps (-1: no course), and
// the sector each was first reached from. Warps are taken in listed order,
// so of two equal courses the one whose earlier warps come first wins.
struct course_tree {
  int from = 0;
  std::vector<int16_t> hops;    // by sector number
  std::vector<int16_t> parent;  // by sector number; 0 at `from` and where unreached
};
course_tree courses_from(const known_map& map, int from);
// The course to `to`, from and to included; empty when there is none.
std::vector<int> course_to(const course_tree& tree, int to);

// A known sector where the map ends: warps into sectors the database does
// not hold, or no warps known at all.
struct frontier_sector {
  int number = 0;
  std::vector<int> unknown;  // targets not in the database, in listed order
  bool warps_known = true;
};
// Ascending by sector number.
std::vector<frontier_sector> frontier(const known_map& map);

// The price field of that product as stored (sign and magnitude).
int16_t stored_price(const sector& rec, product p);

// What a port does with a product: +1 buys, -1 sells, 0 unknown or not
// traded; and the last price per unit seen, 0 while only the direction is
// known. A stored price decides; without one, the port's class does. A
// special port trades no goods, whatever its record holds.
struct offer {
  int direction = 0;
  int per_unit = 0;
};
offer offer_of(const sector& rec, product p);

// Which ports --nearest looks for: a class, or a port that buys or sells a product.
struct port_kind {
  int port_class = -1;  // 0 to 9, or -1 for a trade
  int direction = 0;    // with a trade: +1 buys, -1 sells
  product item = product::fuel;
};
bool has_port(const sector& rec);
// A port of class 0 or 9: the game's special ports and the StarDock, where
// no goods are traded (the class table gives them signs all the same).
bool special_port(const sector& rec);
bool port_fits(const sector& rec, const port_kind& kind);
// The matching ports the tree's start reaches, nearest first, ties by
// number; empty when none can be reached.
std::vector<int> nearest_ports(const known_map& map, const course_tree& tree, const port_kind& kind);

// A stored text as UTF-8, code page 437 glyphs for bytes above 127 and for
// control bytes, so nothing read from a log can act on a terminal or a file format.
std::string shown_text(const char* field, size_t width);
template <size_t N>
std::string shown_text(const char (&field)[N]) {
  return shown_text(field, N);
}
