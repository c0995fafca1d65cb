// Helpers of the whole-program fault tests: processes with limits, users and
// deadlines, a program that stays up while a test acts on it, and fixtures.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "run.h"
#include "tmux.h"

namespace faults {

struct spawn_options {
  std::vector<std::string> argv;  // argv[0] a path
  std::string cwd;
  std::string input;          // standard input, then its end
  bool close_stdin = false;   // no standard input at all
  bool as_nobody = false;     // run as uid/gid 65534 when we are root
  long long file_limit = -1;  // RLIMIT_FSIZE in bytes
  bool limit_kills = false;   // past the limit: killed by SIGXFSZ, not EFBIG
  double timeout = 60;        // seconds until the process counts as hung
};

struct spawn_result {
  int status = -1;  // exit status, or 128 + signal
  bool hung = false;
  std::string out, err;
};

// Options to run `argv` in `cwd`, all else as by default.
inline spawn_options in_dir(std::vector<std::string> argv, const std::string& cwd) {
  spawn_options o;
  o.argv = std::move(argv);
  o.cwd = cwd;
  return o;
}

// Runs a program to its end (or kills it at the deadline).
spawn_result spawn(const spawn_options& options);

// A program kept running with pipes on its three standard streams, so a test
// can wait for its screens, type, and signal or kill it.
struct live_process {
  explicit live_process(const spawn_options& options);
  ~live_process();
  live_process(const live_process&) = delete;
  live_process& operator=(const live_process&) = delete;

  // Reads standard output until it holds `count` page dumps (one per key
  // wait); false at the deadline or when the program ended first.
  bool wait_dumps(int count, double seconds = 30);
  void send(const std::string& keys);
  void close_input();
  // Waits for the end; -1 (after a SIGKILL) when it does not come in time.
  int wait(double seconds = 30);

  pid_t pid = -1;
  std::string out, err;

 private:
  void pump(int timeout_ms);
  int in_fd = -1, out_fd = -1, err_fd = -1;
  int status = -1;
};

// The uid the permission tests run as.
inline constexpr uid_t nobody = 65534;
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
