#include "run/listings.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/file_replace.h"
#include "store/lock_file.h"
#include "mox.h"
#include "pc.h"
#include "core/run_state.h"
#include "core/table.h"

namespace {

constexpr size_t line_limit = 74;
// Columns 2 to 78: what a planet row can hold inside the box's frame.
constexpr size_t planet_row_room = 77;
constexpr int planet_rows = 4;
constexpr int lowest_listed = 1;
constexpr int highest_expected = 1000;

// The width of a listed number: four columns, as in a game of up to 1000
// sectors; past that one more than the highest number's digits, so that
// numbers never run together.
size_t entry_width(const sector_table& table, int game_sectors) {
  int highest = game_sectors;
  for (int slot = 0; slot < table.sectors; ++slot) highest = std::max<int>(highest, table.sector_info[slot]->sector);
  if (highest <= highest_expected) return 4;
  return std::to_string(highest).size() + 1;
}

// The number right-aligned in `width` columns, as "%*d" prints it.
void append_number(std::string& out, int number, size_t width) {
  char text[12];
  size_t len = static_cast<size_t>(std::to_chars(text, text + sizeof text, number).ptr - text);
  if (len < width) out.append(width - len, ' ');
  out.append(text, len);
}

// Adds a " %d " entry only while the list stays within its screen room.
void append_port(std::string& list, int number, size_t width) {
  std::string entry = " ";
  append_number(entry, number, 0);
  entry += ' ';
  if (list.size() + entry.size() <= width) list += entry;
}

// Prints a planet row at its place and starts the next one.
void flush_planet_row(listings& l) {
  mox_set_cursor_pos(static_cast<uint16_t>(l.planets_line + 3), 2);
  pc::con_printf("%s", l.temp_string.c_str());
  l.temp_string.clear();
  ++l.planets_line;
}

// The listing while it exists: its name, and its handle, which holds an
// exclusive lock that tells other runs it is in use.
char listing[32];
volatile int16_t listing_handle = -1;
int write_error = 0;  // the first failed write's errno value

// Finished lines not yet written: a list of 32,000 numbers goes out in a few
// writes rather than one for each of its 2,000 lines.
std::string unwritten;
constexpr size_t write_block = 16 * 1024;

// Writes what is held; the first failure is kept.
void write_unwritten(int16_t handle) {
  if (!write_error && !unwritten.empty()) {
    int n = pc::dos::write(handle, unwritten.data(), static_cast<unsigned>(unwritten.size()));
    if (n != static_cast<int>(unwritten.size())) write_error = pc::dos::last_errno();
  }
  unwritten.clear();
}

// Takes a finished line; writes once a block is held.
void write_line(int16_t handle, const std::string& line) {
  unwritten += line;
  if (unwritten.size() >= write_block) write_unwritten(handle);
}

// Appends one unexplored number; the line goes once it is full.
void add_entry(listings& l, int16_t handle, int number, size_t width) {
  append_number(l.temp_string, number, width);
  l.temp_string += ' ';
  if (l.temp_string.size() > line_limit) {
    l.temp_string += "\r\n";
    write_line(handle, l.temp_string);
    l.temp_string.clear();
  }
}

enum class stale { none, removed, in_use, not_regular };

// Looks at what stands under `name`: nothing; a regular file no run holds,
// which goes (a listing an ended run left); one a live run holds; or
// something that is not a regular file, which is never touched.
stale clear_stale(const char* name) {
  struct stat st{};
  if (::lstat(name, &st) != 0) return stale::none;
  if (!S_ISREG(st.st_mode)) return stale::not_regular;
  int fd = ::open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return stale::none;  // gone meanwhile, or unreadable: the create says which
  struct stat held{};
  stale result = stale::in_use;
  if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_SH | LOCK_NB) == 0) {
    // Only the file looked at, not one a run has just put there.
    if (still_named(fd, name)) ::unlink(name);
    result = stale::removed;
  }
  ::close(fd);
  return result;
}

// Creates `name` new and locked. The file is made under a private name and
// linked to its own, so it never shows under that name unlocked. -1 with
// `err` set when it cannot be had.
int16_t create_locked(const char* name, int& err) {
  std::string private_name = std::string(name) + "." + std::to_string(::getpid()) + ".new";
  int16_t h = pc::dos::open(private_name.c_str(),
                            pc::dos::read_write | pc::dos::create | pc::dos::exclusive, 0666);
  if (h < 0) {
    err = pc::dos::last_errno();
    return -1;
  }
  ::flock(h, LOCK_EX | LOCK_NB);
  int linked = ::link(private_name.c_str(), name);
  int link_err = errno;
  ::unlink(private_name.c_str());
  if (linked == 0) return h;
  pc::dos::close(h);
  if (link_err == EEXIST) {
    err = EEXIST;
    return -1;
  }
  // A file system without links: created in place, locked at once.
  h = pc::dos::open(name, pc::dos::read_write | pc::dos::create | pc::dos::exclusive, 0666);
  if (h < 0) {
    err = pc::dos::last_errno();
    return -1;
  }
  ::flock(h, LOCK_EX | LOCK_NB);
  return h;
}

// Opens this run's listing file; -1 after the messages when it cannot.
int16_t open_listing(told_lines& told) {
  // What killed runs left: half-made listings, and lists of their own.
  const std::string prefix = std::string(tmp_file_name) + ".";
  remove_files_of_ended_runs(".", prefix, ".new");
  remove_files_of_ended_runs(".", prefix, "");
  std::snprintf(listing, sizeof listing, "%s", tmp_file_name);
  int err = 0;
  for (int attempt = 0; attempt < 8; ++attempt) {
    stale found = clear_stale(listing);
    if (found == stale::not_regular) {
      told.failed("cannot create the temporary listing file in the current directory: "
                 "something that is not a regular file (a link, a pipe or a folder) has its "
                 "name; it was left alone");
      return -1;
    }
    if (found == stale::in_use)
      std::snprintf(listing, sizeof listing, "%s.%ld", tmp_file_name, static_cast<long>(::getpid()));
    int16_t h = create_locked(listing, err);
    if (h >= 0) return h;
    if (err != EEXIST) break;
  }
  told.failed("cannot create the temporary listing file in the current directory", err);
  return -1;
}

}  // namespace

void list_ports_planets(const sector_table& table, listings& l) {
  const size_t width = entry_width(table, 0);
  for (int slot = 0; slot < table.sectors; ++slot) {
    const sector& rec = *table.sector_info[slot];
    if (rec.port_name[0] != '\0') {
      if (rec.class_ == 0) append_port(l.ports0, rec.sector, ports0_width);
      if (rec.class_ == 9) append_port(l.stardock, rec.sector, stardock_width);
    }
    if (rec.planet[0] != '\0' && l.planets_line < planet_rows) {
      std::string entry;
      append_number(entry, rec.sector, width);
      // Only a wide entry can overfill a row that is not yet full.
      if (l.temp_string.size() + entry.size() > planet_row_room) flush_planet_row(l);
      if (l.planets_line < planet_rows) {
        l.temp_string += entry;
        if (l.temp_string.size() > line_limit) flush_planet_row(l);
      }
    }
  }
  mox_set_cursor_pos(static_cast<uint16_t>(l.planets_line + 3), 2);
  if (!l.temp_string.empty()) pc::con_printf("%s", l.temp_string.c_str());
}

const char* listing_name() { return listing; }

void remove_listing() {
  if (listing_handle < 0) return;
  pc::dos::remove(listing);
  pc::dos::close(listing_handle);
  listing_handle = -1;
}

void remove_listing_in_signal() {
  if (listing_handle >= 0) ::unlink(listing);
}

bool list_unexplored(const sector_table& table, listings& l, told_lines& told) {
  remove_listing();
  int16_t handle = open_listing(told);
  if (handle < 0) {
    pc::con_puts("\r\nUnable to open temporary file.\r\n");
    return false;
  }
  listing_handle = handle;
  write_error = 0;
  l.temp_string.clear();
  // Numbers below 1 are no sectors; a record with one must not make the walk
  // list them.
  int prev_sector = 0;
  const size_t width = entry_width(table, l.game_sectors);
  for (int slot = 0; slot < table.sectors; ++slot) {
    int number = table.sector_info[slot]->sector;
    for (int n = std::max(prev_sector + 1, lowest_listed); n < number; ++n)
      add_entry(l, handle, n, width);
    prev_sector = number;
  }
  for (int n = std::max(prev_sector + 1, lowest_listed); n <= std::max(highest_expected, l.game_sectors); ++n)
    add_entry(l, handle, n, width);
  if (!l.temp_string.empty()) {
    l.temp_string += "\r\n";
    write_line(handle, l.temp_string);
  }
  write_unwritten(handle);
  if (write_error) {
    // A list cut short is not shown as if it were whole.
    remove_listing();
    pc::con_puts("\r\nUnable to open temporary file.\r\n");
    told.failed("cannot write the temporary listing file in the current directory", write_error);
    return false;
  }
  return true;
}
