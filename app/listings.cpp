#include "listings.h"

#include <algorithm>
#include <cstdio>

#include "mox.h"
#include "pc.h"
#include "table.h"

std::string ports0;
std::string stardock;
std::string temp_string;
int16_t planets_line = 0;

namespace {

constexpr size_t line_limit = 74;
// Columns 2 to 79: what a planet row can hold before it would wrap.
constexpr size_t planet_row_room = 78;
constexpr int planet_rows = 4;
constexpr int lowest_listed = 1;
constexpr int highest_expected = 1000;

// The number in a printf format, appended to `out`.
void append_number(std::string& out, const char* format, int number) {
  char text[16];
  int n = std::snprintf(text, sizeof text, format, number);
  if (n > 0) out.append(text, static_cast<size_t>(n));
}

// Adds a " %d " entry only while the list stays within its screen room.
void append_port(std::string& list, int number, size_t width) {
  std::string entry;
  append_number(entry, " %d ", number);
  if (list.size() + entry.size() <= width) list += entry;
}

// Prints a planet row at its place and starts the next one.
void flush_planet_row() {
  mox_set_cursor_pos(static_cast<uint16_t>(planets_line + 3), 2);
  pc::con_printf("%s", temp_string.c_str());
  temp_string.clear();
  ++planets_line;
}

// Appends one unexplored number; writes the line once it is full.
void add_entry(int16_t handle, int number) {
  append_number(temp_string, "%4d ", number);
  if (temp_string.size() > line_limit) {
    temp_string += "\r\n";
    pc::dos::write(handle, temp_string.data(), static_cast<unsigned>(temp_string.size()));
    temp_string.clear();
  }
}

}  // namespace

void list_ports_planets() {
  for (int slot = 0; slot < sectors; ++slot) {
    const sector& rec = *sector_info[slot];
    if (rec.port_name[0] != '\0') {
      if (rec.class_ == 0) append_port(ports0, rec.sector, ports0_width);
      if (rec.class_ == 9) append_port(stardock, rec.sector, stardock_width);
    }
    if (rec.planet[0] != '\0' && planets_line < planet_rows) {
      std::string entry;
      append_number(entry, "%4d", rec.sector);
      // Only a five-digit number can overfill a row that is not yet full.
      if (temp_string.size() + entry.size() > planet_row_room) flush_planet_row();
      if (planets_line < planet_rows) {
        temp_string += entry;
        if (temp_string.size() > line_limit) flush_planet_row();
      }
    }
  }
  mox_set_cursor_pos(static_cast<uint16_t>(planets_line + 3), 2);
  if (!temp_string.empty()) pc::con_printf("%s", temp_string.c_str());
}

bool list_unexplored() {
  int16_t handle = pc::dos::open(
      tmp_file_name, pc::dos::read_write | pc::dos::create | pc::dos::truncate, 0666);
  if (handle < 0) {
    pc::con_puts("\r\nUnable to open temporary file.\r\n");
    return false;
  }
  temp_string.clear();
  // Numbers below 1 are no sectors; a record with one must not make the walk
  // list them.
  int prev_sector = 0;
  for (int slot = 0; slot < sectors; ++slot) {
    int number = sector_info[slot]->sector;
    for (int n = std::max(prev_sector + 1, lowest_listed); n < number; ++n)
      add_entry(handle, n);
    prev_sector = number;
  }
  for (int n = std::max(prev_sector + 1, lowest_listed); n <= highest_expected; ++n)
    add_entry(handle, n);
  if (!temp_string.empty()) {
    temp_string += "\r\n";
    pc::dos::write(handle, temp_string.data(), static_cast<unsigned>(temp_string.size()));
  }
  pc::dos::close(handle);
  return true;
}
