// The driver: the command line and the order of a run.
#pragma once

#include "core/run_options.h"
#include "core/run_state.h"

// The whole run; returns the exit status.
int talvore_main(int argc, char** argv, const run_options& options = {});
