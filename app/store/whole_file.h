// The steps both whole-file writers share, `replacement` (file_replace.h)
// and `new_file` (new_file.h): the store's own, used by no other wing.
// Where the writers differ on purpose, a write_policy says so.
#pragma once

#include <cstddef>
#include <string>

#include "core/failure.h"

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
