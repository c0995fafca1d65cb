// A file written whole or not at all: the new content goes to a temporary
// file beside the one it replaces and is renamed over it once it is complete
// on disk. `replacement` is a run's files (the database, the report); the
// queries' outputs are `new_file` (new_file.h); the steps both share are
// the store's own (whole_file.h). For a replacement a symbolic link is
// followed: its target is what is replaced, as long as it is a regular file
// (or none yet).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <sys/types.h>

#include "core/failure.h"
#include "pc.h"
#include "store/whole_file.h"

struct replacement : whole_file {
  replacement();
  ~replacement();  // a replacement not committed is abandoned
  replacement(const replacement&) = delete;
  replacement& operator=(const replacement&) = delete;

  int16_t handle = -1;
  // Called after each step that succeeded (0: the temporary file open, then
  // each write, the flush, the mode change, the close and the rename).
  std::function<void(int step)> after_step;
  int step = 0;
  // Called once the new content is complete on disk and closed, before it
  // is renamed over the target: what must land with it. A failure abandons
  // the replacement.
  std::function<failure()> before_rename;

 private:
  pc::scoped_signal_cleanup cleanup_;
};

// The error of a replacement whose target is there but is no regular file
// (a pipe, a device): such a file is left alone.
inline constexpr int not_regular_target = EINVAL;

// Why a file of this mode is no file to read or replace ("it is a folder"),
// or nullptr for a regular file.
const char* not_a_file(mode_t mode);

// The file a replacement of `name` replaces: a link's target, else `name`.
std::string replaced_file(const std::string& name);
// The folder part of a path: "." for none.
std::string directory_of(const std::string& path);
// The folder of a path as the user is told of it: its full name where it
// can be found.
std::string folder_named(const std::string& path);

// Removes the files in `dir` named prefix + pid + suffix that runs left
// when they were killed: those whose process has ended, and one with our
// own pid.
void remove_files_of_ended_runs(const std::string& dir, const std::string& prefix,
                                const std::string& suffix);

// Each step's failure carries its errno value and the file replaced, for
// the caller to name (what the file is for is the caller's to say).

// Opens the temporary file.
failure begin_replacement(replacement& r, const std::string& name);
// Appends bytes to it (the replacement is abandoned if that fails).
failure write_replacement(replacement& r, const void* bytes, size_t count);
// Flushes it, gives it the old file's mode (and, where it may, its owner:
// a run as root keeps a user's file that user's), closes it and renames it
// over the target (the temporary file is gone if that fails).
failure commit_replacement(replacement& r);

// For a folder that takes no new file while `name` itself may be written
// (begin_replacement failed with EACCES or EPERM): `count` bytes go over
// the file from its start and it is cut to their length; should that fail,
// its old content is put back. A link is followed.
failure replace_in_place(const std::string& name, const void* bytes, size_t count);

// The first name free for a backup of `file`: "<file>.bak", then
// "<file>.bak2" and on to ".bak100"; "" when all are taken.
std::string free_backup_name(const std::string& file);
