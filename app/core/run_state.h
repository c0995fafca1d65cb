// What one run carries from start to end: the file names, which the caller
// holds and hands to each step, and the lines the user is to be told, with the
// exit status.
#pragma once

#include <string>
#include <vector>

// The log's directory part plus at most four characters of its file name:
// the prefix of the names below.
std::string file_prefix(const std::string& log_name);

// The files of one run, all named from its log.
struct run_files {
  std::string in_fl_name;    // the captured log, as given
  std::string data_fl_name;  // prefix + ".inf"
  std::string back_fl_name;  // prefix + "back.log"
  std::string rep_name;      // prefix + ".rep"

  // The names a run on `log` uses.
  static run_files for_log(const std::string& log);
};

// Queues one line for standard error; the driver prints the queue once the
// screen is down, so nothing is lost under the full-screen display.
void tell_user(const std::string& line);
// Prints one line on standard error at once, for what the user must see
// while the run still goes on and no screen is up (a wait for a lock).
void tell_user_now(const std::string& line);

// Tells a failure where it is seen: queues "talvore: " + what, and the run
// then ends with status 1.
void run_failed(const std::string& what);
// The same with the reason an errno value gives: "talvore: what: reason".
void run_failed(const std::string& what, int err);

// The text of an errno value, as messages show it.
std::string reason(int err);

// True once a failure has been told in this run.
bool run_has_failed();
// 0, or 1 after a failure.
int run_status();

// The lines queued and not yet printed.
const std::vector<std::string>& told_lines();
// Forgets the queue and any failure: a fresh run.
void clear_told();
// Prints the queue to standard error and empties it.
void print_told();
