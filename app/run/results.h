// The results screen a normal run ends on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* screen_file_name = "talvore.dta";

#include "run/listings.h"
#include "run/pairs.h"

// What the results screen shows, built as it is drawn; the caller owns it.
struct results_screen {
  listings lists;
  trade_pairs pairs;
  // The ranking entry shown in the leftmost pair column.
  int16_t start = 0;
};

// Folders searched for the template after the current directory: the
// program's own folder, then the installed data folder.
std::vector<std::string> screen_file_dirs();

// The results screen, its template looked for in the current directory,
// then in `template_dirs`; what fails is told in `told`.
void display_data(const sector_table& table, results_screen& screen, told_lines& told,
                  const std::vector<std::string>& template_dirs = screen_file_dirs());
void show_trade_pairs(const results_screen& screen);
