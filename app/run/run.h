// A run of the program on one log, and its two orders: the normal run that
// ends on the results screen, and the report run (/M).
#pragma once

#include "core/run_options.h"
#include "core/run_state.h"
#include "core/screen_facts.h"
#include "core/table.h"
#include "store/database.h"

// What one run holds from start to end. The driver owns it and hands each
// step what it needs of it.
struct run_context {
  // The files named from the log; set before any step runs.
  run_files files;
  // What the run tells the user, printed once the screen is down, and
  // whether it failed.
  told_lines told;
  sector_table table;
  // The database the table is loaded from and saved to.
  database db;
  run_options options;
  // What the log showed beyond the records, for the side database.
  screen_facts facts;
  // Whether a saved run ends on a line of what it learnt.
  bool summary = true;
};

// The normal run, once the database is locked and loaded: the log, the sort,
// the save, then (with `show`) the results screen, which only reads; the
// database is closed and unlocked at the end. `log_unread`: the log could
// not be opened (nothing is saved). True when the log was read and saved.
bool normal_run(run_context& run, bool log_unread, bool show = true);
// The report run, once the database is locked and loaded; `by_region`: /R.
void report_run(run_context& run, bool by_region);
