// A file the queries write (a map picture, an export): written beside its
// target under a fresh name and renamed over it only once complete, so an
// earlier file of that name is never left half-written.
#pragma once

#include <string>

struct new_file {
  std::string target;
  std::string temp;  // created by us, exclusively; empty once renamed or removed
  int fd = -1;
};

// Creates the temporary file beside `target`. The empty string on success,
// else a one-line reason.
std::string open_new_file(const std::string& target, new_file& file);
// Writes all of `bytes` to the temporary file.
std::string write_new_file(new_file& file, const void* bytes, size_t count);
// Makes the temporary file durable and renames it over the target, provided
// the name still leads to the file we created.
std::string finish_new_file(new_file& file);
// Closes and removes the temporary file; the target is left as it was.
void abandon_new_file(new_file& file);
