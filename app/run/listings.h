// The results screen's listings: special ports, planets, unexplored sectors.
#pragma once

#include <cstdint>
#include <string>

#include "core/run_state.h"
#include "core/table.h"

// The unexplored-sector list, in the current directory; the pager shows it.
inline constexpr const char* tmp_file_name = "TMP\xff!";

// Room on row 1: the class-0 list fills columns 20 to 59, the class-9 list
// columns 60 to 79.
inline constexpr size_t ports0_width = 40;
inline constexpr size_t stardock_width = 20;

// What the listings build for the screen.
struct listings {
  std::string ports0;
  std::string stardock;
  // The planet row, then the unexplored-sector line, being built.
  std::string temp_string;
  // Planet rows already printed (0 to 4).
  int16_t planets_line = 0;
  // The game's size where it is known, else 0: the unexplored list runs to
  // it (or to the highest recorded sector, when that is higher).
  int game_sectors = 0;
};

// Fills ports0 and stardock and prints the planet rows 3 to 6.
void list_ports_planets(const sector_table& table, listings& l);
// Writes the unexplored-sector file; false (after its messages) when it
// cannot be created or written in full, told in `told`. The file is this run's alone: it is
// created new, never written through a link or into anything else that
// stands under its name, and it stays locked until remove_listing.
bool list_unexplored(const sector_table& table, listings& l, told_lines& told);
// The name the listing has: tmp_file_name, or, while another run in the
// same folder shows its own list under that name, tmp_file_name followed by
// "." and this run's pid.
const char* listing_name();
// Deletes the listing and lets it go.
void remove_listing();
// The same from a signal handler: async-signal-safe, only while it exists.
void remove_listing_in_signal();
