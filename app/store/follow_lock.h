// One follow at a database: an advisory lock on "<database>.follow", held
// for the whole follow (the run's lock, db_lock.h, is taken only to save).
// The file holds the follow's pid and goes when the lock is let go. In a
// folder that takes no new file, the database itself carries the lock (a
// record lock on a byte past its end), or the follow is refused in words.
#pragma once

#include <string>

#include "core/failure.h"

class follow_lock {
 public:
  follow_lock() = default;
  ~follow_lock() { release(); }
  follow_lock(const follow_lock&) = delete;
  follow_lock& operator=(const follow_lock&) = delete;

  enum class result { held, busy, failed };
  // What one try gave. busy: another follow has it, its pid (0: not known)
  // in `holder`; failed: `why` says why.
  struct outcome {
    result got = result::held;
    long holder = 0;
    failure why;
  };
  outcome take(const std::string& database);
  void release();

 private:
  int fd_ = -1;
  std::string path_;
};
