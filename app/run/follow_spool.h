// What a follow keeps of the processed copy between its saves.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "log/processed_copy.h"

namespace follow_parts {

// The copy's bytes since the last save, in an unnamed file that goes with
// the process: the copy takes them under the run's lock, at the save, and a
// follow killed between saves leaves nothing half written.
class spool {
 public:
  spool() {
    if (FILE* f = std::tmpfile()) {
      fd_ = ::fcntl(fileno(f), F_DUPFD_CLOEXEC, 0);
      std::fclose(f);
      // Appended to from its start again once cleared.
      if (fd_ >= 0 && (fd_ > INT16_MAX || ::fcntl(fd_, F_SETFL, O_APPEND) != 0)) {
        ::close(fd_);
        fd_ = -1;
      }
    }
  }
  ~spool() {
    if (fd_ >= 0) ::close(fd_);
  }
  spool(const spool&) = delete;
  spool& operator=(const spool&) = delete;

  bool ok() const { return fd_ >= 0; }
  int16_t fd() const { return static_cast<int16_t>(fd_); }
  int64_t size() const {
    struct stat st{};
    return ::fstat(fd_, &st) == 0 ? st.st_size : 0;
  }
  // Hands the bytes from `skip` on to the copy; 0 or the errno value of a failure.
  int replay(processed_copy& to, int64_t skip) const {
    static char buffer[64 * 1024];
    for (int64_t at = skip;;) {
      ssize_t n = ::pread(fd_, buffer, sizeof buffer, at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      if (n == 0) return 0;
      to.bytes(buffer, static_cast<size_t>(n));
      at += n;
    }
  }
  // 0 or the errno value of a failure.
  int clear() { return ::ftruncate(fd_, 0) == 0 ? 0 : errno; }

 private:
  int fd_ = -1;
};

}  // namespace follow_parts
