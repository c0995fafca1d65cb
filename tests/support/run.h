// Running the built programs as real processes, and scratch folders.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "page_dumps.h"

namespace testsupport {

std::string bin_path(const std::string& program);  // a program of the build
std::string source_path(const std::string& relative);
// The shared folder beside the project, or "" when it is absent.
std::string shared_path(const std::string& relative);
// The one-line reason a test of the real captures skips: the folder it looked for.
std::string no_real_captures();

struct run_result {
  int status = -1;      // exit status, or 128 + signal
  std::string out;      // standard output
  std::string err;      // standard error
};

// Standard error without the line a saved run ends on ("read LOG: ..."),
// for tests of the other lines.
std::string without_summary(const std::string& err);

// Runs `argv` (argv[0] a path) in `cwd` with `input` on standard input (then
// end of input); standard output and error are pipes, so no terminal is used.
run_result run(const std::vector<std::string>& argv, const std::string& cwd,
               const std::string& input = "");


// A fresh empty folder, removed with its contents when the object goes.
struct scratch_dir {
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;
  std::string path;
  std::string file(const std::string& name) const { return path + "/" + name; }
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

// Polls `done` until it holds; false after `seconds`.
bool wait_until(const std::function<bool()>& done, double seconds = 10);

// A database of `count` records numbered from `first` in steps of 1: a few
// with ports, prices, planets and warps, and bytes behind the terminators.
std::string database(int count, int first = 1);
// A log that records the sectors from..to, one sector display each.
std::string log_of_sectors(int from, int to);

// The results screen's listing file, in the current folder while the pager
// shows it.
inline const std::string listing_file = "TMP\xff!";

// A folder for one whole run: "fz.inf" holds 50 sectors (101 to 150), and
// "fz.log" shows 11 others (200 to 210), so the saved database holds 61.
struct run_folder {
  run_folder() {
    write_file(dir.file("fz.inf"), database(50, 101));
    write_file(dir.file("fz.log"), log_of_sectors(200, 210));
  }
  static constexpr size_t saved_size = 16 + 86 * 61;
  scratch_dir dir;
};

}  // namespace testsupport
