// The program's own command line as runs: the logs read in turn, each a run
// of its own (locked, loaded, read and saved before the next is read), then
// the results screen once; or the report of the database (/M).
#pragma once

#include <string>
#include <vector>

#include "core/run_options.h"

struct log_runs {
  std::vector<std::string> logs;  // at least one; all of one database
  bool report = false;            // /M: the report instead, of the first log's database
  bool by_region = false;         // /R
  bool quiet = false;             // no summary of what each run learnt
};

// The whole order, from the checks before anything is touched to the
// screen's end; returns the exit status.
int run_logs(const log_runs& what, const run_options& options = {});

// Whether two logs name one database: the same four letters in the same
// folder, however the folder is written.
bool same_database(const std::string& log_a, const std::string& log_b);
