// Reading the captured log into the sector table.
#pragma once

#include <functional>
#include <string>

// Reads the whole log once, appends every cleaned line to the processed copy
// and turns what the lines show into records and prices. Tells its failures,
// and notes on what it could not take (new sectors past a full table,
// has-warps lines for sectors not seen), through run_state.
// `after_mapped` is called once the log's first view is mapped.
void process_log(const std::function<void()>& after_mapped = {});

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
