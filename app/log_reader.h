// Reading the captured log into the sector table.
#pragma once

#include <string>

// Reads the whole log once, appends every cleaned line to the processed copy
// and turns what the lines show into records and prices.
void process_log();

// A run ended by a signal before its save must not leave its lines in the
// processed copy, or the next run would add them a second time. While the
// driver holds a signal cleanup with undo_copy_in_signal, a signal cuts the
// copy back to where this run's part began; forget_copy_undo ends that once
// the database holds the run's learning.
void undo_copy_in_signal();
void forget_copy_undo();

// 0 when the log can be opened and read, else the errno value of why not
// (a directory gives EISDIR).
int log_unreadable();

// New sectors the last process_log could not add because the table was full.
int skipped_sectors();
// The message for standard error about them (printed once the screen is
// down), or "" when none were skipped.
std::string skipped_sectors_message();
// The note for standard error about has-warps lines that named sectors not
// in the table (their count and the first few numbers), or "".
std::string unknown_sectors_message();
