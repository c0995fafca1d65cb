// A name in the file system.
#pragma once

#include <sys/stat.h>

#include <string>

// Whether anything has the name `path`: a file, a folder, a link, even one
// to nothing (the link is not followed).
inline bool name_taken(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}
