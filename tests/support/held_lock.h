// The lock another run holds on a database: its side file, locked, with that
// run's pid in it. Let go as a run lets it go: the name first, then the lock.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

namespace testsupport {

struct held_lock {
  held_lock(const std::string& database, int pid) : path(database + ".lock") {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ::flock(fd, LOCK_EX);
    std::string text = std::to_string(pid) + "\n";
    if (::write(fd, text.data(), text.size()) < 0) release();
  }
  ~held_lock() { release(); }
  held_lock(const held_lock&) = delete;
  held_lock& operator=(const held_lock&) = delete;
  void release() {
    if (fd < 0) return;
    ::unlink(path.c_str());
    ::close(fd);
    fd = -1;
  }
  std::string path;
  int fd = -1;
};

}  // namespace testsupport
