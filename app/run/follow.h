// The follow: the log read as it is written, what is learnt told a line at
// a time, and the table saved every so often under the run's lock.
#pragma once

#include "run/follow_options.h"

// Follows until SIGINT, SIGTERM or SIGHUP; returns the exit status (0 once
// the final save is done, 1 when it failed or the follow could not start).
int follow_run(const follow_options& options);
