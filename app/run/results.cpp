#include "run/results.h"

#include <cstring>

#include <filesystem>
#include <unistd.h>

#include "run/listings.h"
#include "mox.h"
#include "run/pairs.h"
#include "pc.h"
#include "scan_codes.h"
#include "core/table.h"
#include "core/run_state.h"


namespace {

constexpr int16_t key_esc = pc::scan::esc_key;
constexpr int16_t key_left = pc::scan::left_key;
constexpr int16_t key_right = pc::scan::right_key;

// The folder of the running program, or "" when it cannot be told.
std::string program_dir() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "";
  return exe.parent_path().string();
}

// The template's handle: from the current directory, else the first folder
// of the search list that has it; -1 when none has.
int16_t open_screen_file(const std::vector<std::string>& dirs) {
  int16_t handle = pc::dos::open(screen_file_name, pc::dos::read_only);
  for (const std::string& dir : dirs) {
    if (handle >= 0) break;
    if (dir.empty()) continue;
    handle = pc::dos::open((dir + "/" + screen_file_name).c_str(), pc::dos::read_only);
  }
  return handle;
}

// One value of a pair column at its place.
void print_number(int row, int col, int value) {
  mox_set_cursor_pos(static_cast<uint16_t>(row), static_cast<uint16_t>(col));
  pc::con_printf("%4d", value);
}

void print_planet_flag(int row, int col, const sector& rec) {
  mox_set_cursor_pos(static_cast<uint16_t>(row), static_cast<uint16_t>(col));
  pc::con_printf("%c", rec.planet[0] != '\0' ? 'Y' : 'N');
}

// The five rows of one port, from `top` down: organics above fuel.
void print_port_block(int top, int col, const sector& rec) {
  print_number(top, col, rec.sector);
  print_planet_flag(top + 1, col, rec);
  print_number(top + 2, col, rec.equipment_price);
  print_number(top + 3, col, rec.organics_price);
  print_number(top + 4, col, rec.fuel_price);
}

}  // namespace

std::vector<std::string> screen_file_dirs() {
  // An installation moved to another prefix keeps share/talvore beside bin/.
  std::string dir = program_dir();
  std::string moved =
      dir.empty() ? "" : (std::filesystem::path(dir) / "../share/talvore").lexically_normal().string();
  return {dir, moved, TALVORE_DATA_DIR};
}

// A ranking slot no pair was put in: both records all zero (a pair that
// ranks has prices, so it never looks like this).
bool is_empty_slot(const trade_pairs& p, int slot) {
  static const sector zero{};
  return std::memcmp(&p.good_secs[0][slot], &zero, sizeof zero) == 0 &&
         std::memcmp(&p.good_secs[1][slot], &zero, sizeof zero) == 0;
}

// Blanks the five rows of a column that has no pair.
void clear_port_block(int top, int col) {
  for (int row = top; row < top + 5; ++row) {
    mox_set_cursor_pos(static_cast<uint16_t>(row), static_cast<uint16_t>(col));
    pc::con_printf(row == top + 1 ? " " : "    ");
  }
}

void show_trade_pairs(const results_screen& screen) {
  const trade_pairs& p = screen.pairs;
  const int start = screen.start;
  for (int i = 0; i < ranked_pairs; ++i) {
    int col = 11 * i + 7;
    if (is_empty_slot(p, start + i)) {
      clear_port_block(13, col);
      clear_port_block(19, col);
      continue;
    }
    print_port_block(13, col, p.good_secs[1][start + i]);
    print_port_block(19, col, p.good_secs[0][start + i]);
  }
}

void display_data(const sector_table& table, results_screen& screen, told_lines& told,
                  const std::vector<std::string>& template_dirs) {
  // What the screen draws starts afresh; the game's size is its caller's.
  int game_sectors = screen.lists.game_sectors;
  screen = results_screen{};
  listings& l = screen.lists;
  l.game_sectors = game_sectors;

  int16_t handle = open_screen_file(template_dirs);
  if (handle < 0) {
    pc::con_puts("\r\nUnable to open screen file.\r\n");
    // The screen is cleared as soon as this returns; say it again on the
    // restored terminal.
    std::string looked = "the current directory";
    for (const std::string& dir : template_dirs)
      if (!dir.empty()) looked += ", " + dir;
    told.failed(std::string("cannot open screen file ") + screen_file_name + " (looked in " +
               looked + ")");
    return;
  }
  // Onto the page that is shown, whatever the mode; a short file leaves the
  // rest of the screen as it was.
  pc::dos::read(handle, pc::video_memory(pc::visible_segment()), pc::page_bytes);
  pc::dos::close(handle);
  pc::present();

  list_ports_planets(table, l);
  {
    // A signal that ends the run while the pager is up must not leave the file.
    pc::scoped_signal_cleanup listing_goes(remove_listing_in_signal);
    if (!list_unexplored(table, l, told)) return;
    find_trade_pairs(table, screen.pairs);

    mox_set_cursor_pos(1, 20);
    pc::con_printf("%s", l.ports0.c_str());
    mox_set_cursor_pos(1, 60);
    pc::con_printf("%s", l.stardock.c_str());
    show_trade_pairs(screen);

    mox_browse(8, 2, 11, 78, 7, 0, 0, listing_name());
    remove_listing();
  }

  int16_t key;
  do {
    key = mox_kbin();
    if (key == key_left || key == key_right) {
      if (key == key_right && screen.start < 0) ++screen.start;
      if (key == key_left && screen.start > 0) --screen.start;
      show_trade_pairs(screen);
    }
  } while (key != key_esc && key != 'q' && key != 'Q');
}
