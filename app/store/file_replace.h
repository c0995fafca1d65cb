// A file written whole or not at all: the new content goes to a temporary
// file beside the one it replaces and is renamed over it once it is complete
// on disk. Two writers share the steps below: `replacement` for a run's
// files (the database, the report) and `new_file` (new_file.h) for the
// queries' outputs; where they differ on purpose, a write_policy says so.
// For a replacement a symbolic link is followed: its target is what is
// replaced, as long as it is a regular file (or none yet).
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

// How a whole-file write treats the file it replaces.
struct write_policy {
  // A link at the name: its target is replaced (a player may keep the
  // database elsewhere and link to it), or the link itself (an output names
  // a place to write, not a file to reach through it).
  enum class link { follow, replace } on_link;
  // Who gets the new file: the old file's owner and group wherever the
  // writer may give them (a user keeps the group they chose), or the old
  // owner only under root, the writer's own otherwise, as for any new file.
  enum class owner { old_where_allowed, old_under_root } gives;
  // Writes and the rename through the emulated machine, where tests make
  // them fail, or straight to the system.
  enum class io { machine, host } through;
};

// A run's database and report.
inline constexpr write_policy run_file_policy{write_policy::link::follow, write_policy::owner::old_where_allowed,
                                              write_policy::io::machine};
// The queries' picture and export.
inline constexpr write_policy output_policy{write_policy::link::replace, write_policy::owner::old_under_root,
                                            write_policy::io::host};

// What both writers hold while the new content is written.
struct whole_file {
  std::string target;  // the file that is replaced
  std::string temp;    // "<target>.<pid>.tmp"; empty once renamed or removed
  kept_mode old;       // the old file's mode and owner go to the new one
};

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

// Looks at what `target` names, a link followed: success for a regular
// file, with its mode and owner in `old`, or for nothing there; otherwise
// EISDIR or not_regular_target, the kind of file in words. Only a regular
// file is ours to replace: what a link points at is the player's choice.
failure look_at_replaced(const std::string& target, kept_mode& old);
// The temporary name beside `target`, "<target>.<pid>.tmp", once the ones
// that killed runs left beside it are removed.
std::string temp_beside(const std::string& target);
// Makes a rename in the folder of `path` last across a power cut.
void sync_folder_of(const std::string& path);

// The steps both writers share; each failure carries its errno value and
// the file replaced.

// The first: the file that replacing `name` replaces under `policy`, what is
// there (as look_at_replaced), and the temporary name beside it.
failure begin_whole_file(whole_file& f, const std::string& name, const write_policy& policy);
// Writes all of `bytes` to the new file open on `fd`.
failure write_whole_file(const whole_file& f, int fd, const void* bytes, size_t count, const write_policy& policy);
// Gives the new file open on `fd` the old one's owner, where the policy
// says and the writer may; a failure changes nothing that matters.
void give_old_owner(const whole_file& f, int fd, const write_policy& policy);
// The last: renames the temporary file over the target and makes that last.
failure rename_whole_file(whole_file& f, const write_policy& policy);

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

// The first name free for a backup of `file`: "<file>.bak", then
// "<file>.bak2" and on to ".bak100"; "" when all are taken.
std::string free_backup_name(const std::string& file);
