// A file written whole or not at all: the new content goes to a temporary
// file beside the one it replaces and is renamed over it once it is complete
// on disk. A symbolic link is followed: its target is what is replaced, as
// long as it is a regular file (or none yet).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <sys/types.h>

#include "core/failure.h"
#include "pc.h"

// The mode and owner of the file a new one replaces, which the new one
// keeps; `kept` is false where there is no file yet.
struct kept_mode {
  bool kept = false;
  unsigned mode = 0;
  unsigned owner = 0, group = 0;
};

struct replacement {
  replacement();
  ~replacement();  // a replacement not committed is abandoned
  replacement(const replacement&) = delete;
  replacement& operator=(const replacement&) = delete;

  std::string target;  // the file that is replaced
  std::string temp;    // "<target>.<pid>.tmp"
  int16_t handle = -1;
  kept_mode old;  // the old file's mode and owner go to the new one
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

// The file a replacement of `name` replaces: a link's target, else `name`.
std::string replaced_file(const std::string& name);
// The folder part of a path: "." for none.
std::string directory_of(const std::string& path);

// Looks at what `target` names, a link followed: success for a regular
// file, with its mode and owner in `old`, or for nothing there; otherwise
// EISDIR or not_regular_target, with its st_mode in `type`. Only a regular
// file is ours to replace: what a link points at is the player's choice.
failure look_at_replaced(const std::string& target, kept_mode& old, mode_t& type);
// The temporary name beside `target`, "<target>.<pid>.tmp", once the ones
// that killed runs left beside it are removed.
std::string temp_beside(const std::string& target);
// Makes a rename in the folder of `path` last across a power cut.
void sync_folder_of(const std::string& path);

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
// Closes and removes the temporary file.
void abandon_replacement(replacement& r);

// For a folder that takes no new file while `name` itself may be written
// (begin_replacement failed with EACCES or EPERM): `count` bytes go over
// the file from its start and it is cut to their length; should that fail,
// its old content is put back. A link is followed.
failure replace_in_place(const std::string& name, const void* bytes, size_t count);
