// What a follow keeps of the processed copy between its saves.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <unistd.h>

#include "log/log_follower.h"
#include "log/processed_copy.h"

namespace follow_parts {

// The copy's bytes since the last save, in an unnamed file that goes with
// the process: the copy takes them under the run's lock, at the save, and a
// follow killed between saves leaves nothing half written.
class spool final : public copy_sink {
 public:
  spool() : file_(std::tmpfile()) {}
  ~spool() {
    if (file_) std::fclose(file_);
  }
  spool(const spool&) = delete;
  spool& operator=(const spool&) = delete;

  bool ok() const { return file_ != nullptr; }
  void bytes(const char* p, size_t n) override {
    if (file_ && !error_ && std::fwrite(p, 1, n, file_) != n) error_ = errno ? errno : EIO;
    size_ += static_cast<int64_t>(n);
  }
  int64_t size() const { return size_; }
  // Hands every byte to the copy; 0 or the errno value of a failure.
  int replay(processed_copy& to) {
    if (error_) return error_;
    if (std::fflush(file_) != 0) return errno;
    std::rewind(file_);
    static char buffer[64 * 1024];
    for (;;) {
      size_t n = std::fread(buffer, 1, sizeof buffer, file_);
      if (n == 0) break;
      to.bytes(buffer, n);
    }
    int err = std::ferror(file_) ? EIO : 0;
    std::fseek(file_, 0, SEEK_END);
    return err;
  }
  void clear() {
    std::fflush(file_);
    if (::ftruncate(fileno(file_), 0) != 0) error_ = errno;
    std::rewind(file_);
    size_ = 0;
  }

 private:
  FILE* file_;
  int64_t size_ = 0;
  int error_ = 0;
};

}  // namespace follow_parts
