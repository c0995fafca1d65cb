// Programs as real processes: with standard input, limits, another user or a
// deadline, run to their end or kept running while a test acts on them.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// The uid and gid a run "as nobody" takes.
inline constexpr uid_t nobody = 65534;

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

// In a child: drops to `nobody` (and out of root's groups) when we are root.
bool become_nobody();

// Runs a program to its end (or kills it at the deadline).
spawn_result spawn(const spawn_options& options);

// Runs `argv` in `cwd` as `nobody` when we are root (permission bits do not
// stop root), else as ourselves.
spawn_result run_as_nobody(const std::vector<std::string>& argv, const std::string& cwd);

// Runs `body` in a forked child in `cwd`, as `nobody` when we are root; the
// child exits with body's result. That code, or 200 when the child failed
// to start or did not exit.
int child_as_nobody(const std::string& cwd, const std::function<int()>& body);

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
  // Reads on until standard error holds `text`; false at the deadline or
  // when the program ended first.
  bool wait_err(const std::string& text, double seconds = 30);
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

}  // namespace testsupport
