// The follow's command line: talvore --follow LOG [--save-every SECONDS] [--json].
#pragma once

#include <string>

// True when the first argument asks for a follow.
bool is_follow_line(const char* first);
// Parses and runs the follow; returns the exit status (2 for a usage error).
int follow_main(int argc, char** argv);
// Its rows of --help.
std::string follow_help();
