// The driver: the command line and the order of a run.
#pragma once

#include <string>

#include "run_state.h"

// The log's directory part plus at most four characters of its file name.
std::string file_prefix(const std::string& log_name);

// The whole run; returns the exit status.
int talvore_main(int argc, char** argv);
