// The results screen a normal run ends on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* screen_file_name = "talvore.dta";

// The ranking entry shown in the leftmost pair column.
extern int16_t start;

// Folders searched for the template after the current directory: the
// program's own folder, then the installed data folder.
std::vector<std::string> screen_file_dirs();

// The results screen, its template looked for in the current directory,
// then in `template_dirs`.
void display_data(const std::vector<std::string>& template_dirs = screen_file_dirs());
void show_trade_pairs();
