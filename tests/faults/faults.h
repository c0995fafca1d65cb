// Helpers of the whole-program fault tests: processes with limits, users and
// deadlines, a program that stays up while a test acts on it, and fixtures.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "process.h"
#include "run.h"
#include "tmux.h"

namespace faults {

using testsupport::in_dir;
using testsupport::live_process;
using testsupport::spawn;
using testsupport::spawn_options;
using testsupport::spawn_result;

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

// A database of `count` records numbered from `first` in steps of 1: a few
// with ports, prices, planets and warps, and bytes behind the terminators.
std::string database(int count, int first = 1);
// A log that records the sectors from..to, one sector display each.
std::string log_of_sectors(int from, int to);

// `command` in a tmux pane under a shell that outlives it (tmux hides the
// cursor of a dead pane) and then prints "exit status N, modes kept" or
// "..., modes changed", comparing the terminal's modes with those before.
std::string under_reporting_shell(const std::string& command);
// N of that line once it shows, else -1; and whether the modes were kept.
int reported_status(const testsupport::tmux_session& t);
bool modes_kept(const testsupport::tmux_session& t);
// The program the pane's shell runs, or -1.
int program_pid(const testsupport::tmux_session& t);
// Waits until a tmux format of the pane reads `want`.
bool wait_format(const testsupport::tmux_session& t, const std::string& fmt,
                 const std::string& want, double seconds = 10);

// Number of page dumps in a program's output.
int dump_count(const std::string& out);
// The last page dump, "" when there is none.
std::string last_dump(const std::string& out);

}  // namespace faults
