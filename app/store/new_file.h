// A file the queries write (a map picture, an export): written beside its
// target and renamed over it only once complete, so an earlier file of that
// name is never left half-written. Where the file system allows, the file
// has no name until it is whole (O_TMPFILE), so a query killed meanwhile
// leaves nothing; elsewhere it is "<target>.<pid>.tmp", which a signal that
// ends the query removes, and which the next write of that target removes
// after a SIGKILL.
#pragma once

#include <sys/types.h>

#include <string>

#include "core/failure.h"
#include "store/file_replace.h"

// Written under output_policy: a link at the name is replaced, not written
// through, and the file is the writer's unless root writes over a user's.
// Unlike a replacement it makes its own signal handlers (a query has no
// run's), keeping a signal the caller ignores ignored, and checks that its
// temporary name still leads to its own file before the rename.
struct new_file : whole_file {
  int fd = -1;
  bool unnamed = false;  // not yet linked under `temp`
};

// Creates the temporary file beside `target`, which must be a regular file,
// a link, or nothing yet. Each step's failure is "cannot write <target>"
// with its reason.
failure open_new_file(const std::string& target, new_file& file);
// Writes all of `bytes` to the temporary file.
failure write_new_file(new_file& file, const void* bytes, size_t count);
// Gives it the replaced file's mode, makes it durable and renames it over
// the target, provided its name still leads to the file we created.
failure finish_new_file(new_file& file);
// Closes and removes the temporary file; the target is left as it was.
void abandon_new_file(new_file& file);
