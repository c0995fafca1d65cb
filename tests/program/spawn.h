// Running the program in the background to be killed.
#pragma once

#include <string>
#include <vector>

#include "run.h"

namespace testsupport {

// Starts `argv` in `cwd` with standard input, output and error on /dev/null.
int spawn_quiet(const std::vector<std::string>& argv, const std::string& cwd);
// Waits for the process; its exit status, or 128 + the signal that ended it.
int wait_status(int pid);

}  // namespace testsupport
