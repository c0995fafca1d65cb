// The one place where a test steers the program: a stop between the steps of
// a database save, the folders searched for the screen template, how long
// a run without a terminal waits for another run's lock, and a moment
// after the log is mapped. No seam is set in the program, and every step
// then runs as it stands.
#pragma once

#include <string>
#include <vector>

struct program_seam {
  // Called at each step of a save (0: temporary file open, then after each
  // chunk written, the flush, the mode change, the close and the rename).
  void (*save_step)(int step);
  // The folders searched for the template after the current directory, in
  // place of the program's own.
  std::vector<std::string> (*screen_file_dirs)();
  // Seconds in place of lock_wait_seconds; 0 leaves the program's own.
  int lock_wait_seconds;
  // Called once the log's first view is mapped, before it is read.
  void (*log_mapped)();
};

// nullptr removes the seam. The seam must outlive its use.
void set_program_seam(const program_seam* seam);
const program_seam* program_seam_in_use();
