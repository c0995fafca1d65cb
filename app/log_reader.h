// Reading the captured log into the sector table.
#pragma once

#include <string>

// Reads the whole log once, appends every cleaned line to the processed copy
// and turns what the lines show into records and prices.
void process_log();

// New sectors the last process_log could not add because the table was full.
int skipped_sectors();
// The message for standard error about them (printed once the screen is
// down), or "" when none were skipped.
std::string skipped_sectors_message();
