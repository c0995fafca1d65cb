// The follow: the log read as it is written, what is learnt told a line at
// a time, and the table saved every so often under the run's lock.
#pragma once

#include <string>

#include "run/log_watch.h"

struct follow_options {
  std::string log;
  int save_every = 10;  // seconds
  bool json = false;
  int alert = -1;  // hops from the ship within which danger first seen rings the bell; -1: none
  log_watch_options watch;
};

// Follows until SIGINT, SIGTERM or SIGHUP; returns the exit status (0 once
// the final save is done, 1 when it failed or the follow could not start).
int follow_run(const follow_options& options);
