// Running the program in ways run.h does not: as the unprivileged user, or
// in the background to be killed.
#pragma once

#include <string>
#include <vector>

#include "run.h"

namespace testsupport {

// Runs `argv` in `cwd` as uid/gid 65534 when we are root (permission bits do
// not stop root), else as ourselves; no standard input.
run_result run_as_nobody(const std::vector<std::string>& argv, const std::string& cwd);

// Starts `argv` in `cwd` with standard input, output and error on /dev/null.
int spawn_quiet(const std::vector<std::string>& argv, const std::string& cwd);
// Waits for the process; its exit status, or 128 + the signal that ended it.
int wait_status(int pid);

// What standard output holds beside its page dumps ("" when only dumps).
std::string outside_dumps(const std::string& out);

}  // namespace testsupport
