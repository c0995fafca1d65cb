// Running the program in ways run.h does not: as the unprivileged user.
#pragma once

#include <string>
#include <vector>

#include "run.h"

namespace testsupport {

// Runs `argv` in `cwd` as uid/gid 65534 when we are root (permission bits do
// not stop root), else as ourselves; no standard input.
run_result run_as_nobody(const std::vector<std::string>& argv, const std::string& cwd);

// What standard output holds beside its page dumps ("" when only dumps).
std::string outside_dumps(const std::string& out);

}  // namespace testsupport
