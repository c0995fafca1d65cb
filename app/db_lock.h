// One run at a time on a database: an advisory lock on a side file beside
// it ("<database>.lock"), held from the load to the save, so a second run
// neither loses the first one's sectors nor mixes its lines into the
// processed copy. The side file holds the pid of the run that has it and is
// removed when the lock is let go.
#pragma once

#include <cerrno>
#include <string>

// How long a run without a terminal waits for the lock before it gives up.
inline constexpr int lock_wait_seconds = 30;
// How often a waiting run, or map query, tries the lock again.
inline constexpr int lock_poll_ms = 100;

// Takes the lock for data_fl_name, waiting while another run has it: on a
// terminal until it comes or the user gives up with Esc or Ctrl-C, otherwise
// at most lock_wait_seconds (Ctrl-C gives up there too). The waiting run says
// so on the screen and on standard error, with the other run's pid. True
// when the run may go on (also where no side file can be made: there the run
// cannot save either); false after the failure has been told.
bool lock_database();
// Lets the lock go and removes the side file.
void unlock_database();

// Shared with the map queries' lock (map_lock.h).
// True while `fd` is still the file under the lock's name `path`: a run that
// let its lock go removed the name, and the next one makes a new file.
bool still_named(int fd, const char* path);
// The pid the side file `fd` holds, or 0.
long lock_holder(int fd);
// "another run of TALVORE (pid N)", or without the pid where it is not known.
std::string other_run(long pid);
// What a run or query without a terminal says, at once, while it waits.
std::string waiting_line(long pid, const std::string& database, int seconds);
// The lock call failed because the file system has no locks.
inline bool locks_unsupported(int err) { return err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS; }
