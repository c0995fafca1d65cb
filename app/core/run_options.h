// What a caller may set for one run beyond its command line. The defaults
// are the program's own; a test passes its own to stop a save at a step,
// shorten a wait or point at another template.
#pragma once

#include <functional>
#include <string>
#include <vector>

// How long a run, a follow or a query waits for another run's lock before
// it gives up, where nothing says otherwise.
inline constexpr int lock_wait_seconds = 30;

struct run_options {
  // Folders searched for the screen template after the current one; empty:
  // the program's own folder, then the installed data folder.
  std::vector<std::string> template_dirs;
  // How long a run without a terminal waits for another run's lock.
  int lock_wait_seconds = ::lock_wait_seconds;
  // Called after each step of a database save that succeeded (0: the
  // temporary file open, then each write, the flush, the mode change, the
  // close and the rename).
  std::function<void(int step)> after_save_step;
  // Called once the log's first view is mapped, before it is read.
  std::function<void()> after_log_mapped;
};
