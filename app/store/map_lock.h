// The queries read a database under the shared form of the locks a normal
// run takes (db_lock.h), on the side file and the database file itself: any
// number of queries at once, none while a run has it.
#pragma once

#include <string>

#include "core/failure.h"

struct shared_lock {
  std::string path;  // the side file, "<database>.lock"
  int fd = -1;
  int data_fd = -1;  // the database file's own lock
};

// Takes the shared lock on `database`, waiting while a run has it: at most
// lock_wait_seconds, saying so on standard error with the run's pid where
// the side file gives it. Success when the query may read (also where
// there is nothing to lock).
failure lock_shared(const std::string& database, shared_lock& lock);
// Lets it go; the last query out removes the side file, as a run does.
void unlock_shared(shared_lock& lock);
