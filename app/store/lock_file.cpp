/*
 * Takes a lock file without waiting and reads or writes the text in it. A lock counts as held only
 * once the locked descriptor is found to be the file still under the name.
 */
#include "store/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

side_lock try_side_lock(const char* path) {
  for (;;) {
    int fd = ::open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return {side_lock::got::not_opened, -1, 0, errno};
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1) {
      ::close(fd);
      return {side_lock::got::not_ours, -1, 0, 0};
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int err = errno;
      // Gives 0 if the holder has locked the file but not yet written its pid.
      long holder = lock_holder(fd);
      ::close(fd);
      if (err == EWOULDBLOCK) return {side_lock::got::busy, -1, holder, 0};
      return {side_lock::got::not_locked, -1, 0, err};
    }
    if (still_named(fd, path)) return {side_lock::got::held, fd, 0, 0};
    // The one before let it go meanwhile: the next file is the lock.
    ::close(fd);
  }
}

void write_pid(int fd) {
  std::string pid = std::to_string(::getpid()) + "\n";
  // Emptied first, or "99" written over "12345" would leave old digits behind; a copy note goes
  // too.
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
    // The lock holds without the pid; only the message is poorer.
  }
}

bool still_named(int fd, const char* path) {
  struct stat a{}, b{};
  return ::fstat(fd, &a) == 0 && ::lstat(path, &b) == 0 && a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

long lock_holder(int fd) {
  char text[24] = {};
  // One byte stays zero to end the string for strtol, which stops at the newline after the pid.
  ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  return n > 0 ? std::strtol(text, nullptr, 10) : 0;
}

bool holds_copy_note(int fd) {
  char text[64] = {};
  ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  return n > 0 && std::strstr(text, "\ncopy ") != nullptr;
}
