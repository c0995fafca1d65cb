// What one run carries from start to end, held by its caller and handed to
// each step: the file names, and the lines the user is to be told, with the
// exit status.
#pragma once

#include <string>
#include <vector>

#include "core/failure.h"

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

// The lines one run tells the user, and whether it failed. The caller of a
// run owns it and hands it to each step that tells; the driver prints the
// queue once the screen is down, so nothing is lost under the full-screen
// display.
class told_lines {
 public:
  // Queues one line for standard error.
  void tell(const std::string& line) { lines_.push_back(line); }
  // Prints one line on standard error at once, for what the user must see
  // while the run still goes on and no screen is up (a wait for a lock).
  // Nothing is kept, so it needs no queue.
  static void tell_now(const std::string& line);

  // Tells a failure where it is seen: queues "talvore: " + what, and the run
  // then ends with status 1.
  void failed(const std::string& what);
  // The same with the reason an errno value gives: "talvore: what: reason".
  void failed(const std::string& what, int err) { failed(what + ": " + reason(err)); }
  // The same of a failure value; success tells nothing.
  void failed(const failure& f) {
    if (f) failed(f.message());
  }

  // True once a failure has been told.
  bool has_failed() const { return failed_; }
  // 0, or 1 after a failure.
  int status() const { return failed_ ? 1 : 0; }

  // The lines queued and not yet printed.
  const std::vector<std::string>& lines() const { return lines_; }
  // Forgets the queue and any failure: a fresh run.
  void clear() {
    lines_.clear();
    failed_ = false;
  }
  // Prints the queue to standard error and empties it.
  void print();

 private:
  std::vector<std::string> lines_;
  bool failed_ = false;
};
