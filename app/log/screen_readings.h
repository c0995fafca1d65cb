// Line readings for the screens beyond a sector's display: the command
// prompt, a probe's flight, the computer's course plot, the game's size,
// the commerce report and the info screen. As in line_readings, each reader
// takes one terminated line (its line feed, if any, kept) and gives an
// event; none changes anything.
#pragma once

#include <cstdint>

#include "core/screen_facts.h"
#include "core/table.h"

namespace screen_reading {

// "Command [TL=00:00:00]:[190] (?=Help)? :": the ship's sector. Here, on
// the probe's and the course's lines, a number outside 1..32767 is no
// sector, and the line is not read.
struct prompt_event {
  bool read = false;
  int16_t sector = 0;
};
// "Please enter a destination for this probe : 493", and
// "Probe entering sector : 274": a sector number.
struct probe_event {
  bool read = false;
  int16_t sector = 0;
};
// "The shortest path (6 hops, 18 turns) from sector 300 to sector 600 is:".
struct course_head_event {
  bool read = false;
  int16_t from = 0, to = 0;
};
// One line of a plotted course: "300 > (248) > (753) > 359", unexplored
// sectors in parentheses; a long course goes on over lines, each of them
// may begin or end with the arrow.
struct course_line_event {
  static constexpr int most = 64;
  bool read = false;
  int count = 0;
  int16_t sectors[most];
};
// " Maximum players 200, sectors 20000, ports 8000, planets 4000.".
struct game_size_event {
  bool read = false;
  int32_t sectors = 0;
};
// "Commerce report for Ranger Annex: 12:51:11 PM Sun Aug 03, 2053".
struct commerce_head_event {
  bool read = false;
  char port[64];  // the name as given, cut to fit
  char seen[48];  // the game time
};
// "Fuel Ore   Buying    2780    100%      75".
struct stock_event {
  bool read = false;
  trade_item item = trade_item::fuel;
  bool buying = false;
  int32_t amount = 0;
  int16_t percent = 0;
};
// "Turns to Warp  : 3" and "Total Holds    : 20 - Fuel Ore=2 ...": the number after the colon.
struct ship_event {
  bool read = false;
  int16_t value = 0;
};

prompt_event read_prompt_line(const char* line);
// "Select (H)olo Scan or (D)ensity Scan or (Q)uit? [D] H": whether the
// player's answer, the line's last character, asked for the holo scan.
bool read_holo_line(const char* line);
probe_event read_launch_line(const char* line);
probe_event read_entering_line(const char* line);
course_head_event read_course_head_line(const char* line);
course_line_event read_course_line(const char* line, int len);
game_size_event read_game_size_line(const char* line);
commerce_head_event read_commerce_head_line(const char* line);
stock_event read_stock_line(const char* line);
ship_event read_ship_line(const char* line);

// Whether a line may be a course line: it starts with a digit, a
// parenthesis or an arrow and holds an arrow or is a lone number; cheap,
// for lines not read by their prefix.
inline bool may_be_course_line(const char* text, int len) {
  char c = text[0];
  if (!((c >= '0' && c <= '9') || c == '(' || c == '>')) return false;
  for (int i = 0; i < len; ++i)
    if (text[i] == '>') return true;
  return len <= 8;
}

}  // namespace screen_reading
