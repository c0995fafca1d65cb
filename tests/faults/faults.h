// Helpers of the whole-program fault tests: processes with limits, users and
// deadlines, a program that stays up while a test acts on it, and fixtures.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "process.h"
#include "run.h"

struct run_options;

namespace faults {

using testsupport::in_dir;
using testsupport::live_process;
using testsupport::spawn;
using testsupport::spawn_options;
using testsupport::spawn_result;
using testsupport::database;
using testsupport::log_of_sectors;

using testsupport::nobody;
bool running_as_root();
// Hands a file or folder (not recursively) to `nobody` when we are root.
void give_to_nobody(const std::string& path);

// A folder that `nobody` can reach, holding a copy of the program (and its
// template when the build has one), so a run neither depends on the build
// folder's permissions nor finds files beside the build's program.
struct program_copy {
  explicit program_copy(bool with_template = true);
  testsupport::scratch_dir dir;
  std::string program;  // path of the copy
};

// The program's own main in a forked child of the test, in `cwd`, with
// `options` in place: the whole program, with a setting a separate process
// cannot be given. Standard input is empty, the page dumps are dropped, and
// standard error comes back.
spawn_result talvore_in_child(const std::vector<std::string>& args, const std::string& cwd,
                              const run_options& options, int timeout_s = 20);

// A log at a port: a display, the prompt, the commerce report and a sale
// of 2,840 credits, with the game's size; `amount` tells one log's report
// from another's, and `credits` are the player's before the sale.
std::string port_log(int sector, int amount, long credits = 100);

// Number of page dumps in a program's output.
int dump_count(const std::string& out);
// The last page dump, "" when there is none.
std::string last_dump(const std::string& out);

}  // namespace faults
