// The queries read a database under the shared form of the lock a normal run
// takes (db_lock.h): any number of queries at once, none while a run has it.
#pragma once

#include <string>

struct shared_lock {
  std::string path;  // the side file, "<database>.lock"
  int fd = -1;
};

// Takes the shared lock on `database`, waiting while a run has it: at most
// lock_wait_seconds, saying so once on standard error with the run's pid.
// The empty string when the query may read (also where no side file can be
// made, since no run can lock there either), else a one-line reason.
std::string lock_shared(const std::string& database, shared_lock& lock);
// Lets it go; the last query out removes the side file, as a run does.
void unlock_shared(shared_lock& lock);
