// One run at a time on a database: an advisory lock on a side file beside
// it ("<database>.lock"), held from the load to the save, so a second run
// neither loses the first one's sectors nor mixes its lines into the
// processed copy. The side file holds the pid of the run that has it and is
// removed when the lock is let go. The database file itself is locked as
// well where it exists: in a folder that takes no new file (where the
// database is saved over in place) that is the only lock, and it keeps such
// a run apart from one that could make the side file.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>

#include "core/failure.h"
#include "core/run_options.h"
#include "core/run_state.h"
#include "store/lock_file.h"

struct lock_waiter;

// How often a waiting run, or map query, tries the lock again.
inline constexpr int lock_poll_ms = 100;

// Each step tells its notes in the run's `told` (a killed run's copy cut
// back, runs not kept apart where there are no locks) and gives its failure.

// What a lock step gave. busy comes only from a step without a wait:
// another run has the lock, `holder` its pid (0: not known). failed: `why`.
enum class lock_try { taken, busy, failed };
struct lock_result {
  lock_try got = lock_try::taken;
  long holder = 0;
  failure why;
};

// Takes the lock for the database of `files`, waiting while another run has
// it: `waiter`, the run's, says so, with the other run's pid where the side
// file gives it, and waits until the lock comes or it gives up, or times out
// after `wait_seconds` (the failure names them). Taken when the run may go
// on (also where neither a side file nor the database is there to lock: no
// database can be made there, so nothing is saved).
lock_result lock_database(const run_files& files, told_lines& told, lock_waiter& waiter, int wait_seconds);
// After the load: a database that was not there to lock (this run or
// another made it since) is locked now, waiting as lock_database() does
// while another run has it. made: it is taken, and what was loaded may be
// older than the file (another run may have saved in between): it is to be
// loaded again. not_needed: the lock was held already, or there is none to
// take.
enum class made_lock { not_needed, made, busy, failed };
struct made_result {
  made_lock got = made_lock::not_needed;
  long holder = 0;
  failure why;
};
made_result lock_made_database(const run_files& files, told_lines& told, lock_waiter& waiter, int wait_seconds);
// The same steps without a wait and without a word while another run has
// the lock, for a run that tries again later.
lock_result lock_database_now(const run_files& files, told_lines& told);
made_result lock_made_database_now(const run_files& files, told_lines& told);
// Lets the locks go and removes the side file.
void unlock_database();

// The processed copy's note, kept in the side file after the pid while the
// run appends to the copy: the copy's length and identity before the run,
// and the identity then of the database named `database`. A run killed before its save (SIGKILL,
// a power cut) leaves the note, and the next run that takes the lock cuts
// the copy back to that length while the database is still the one noted,
// and says so. Written before the first byte is appended; does nothing
// without a side file. `created`: this run made the copy.
void note_copy_start(const std::string& database, int copy_fd, int64_t length, bool created);
// Back to the pid alone: the database holds the run, or the copy was cut back.
void clear_copy_note();
// From a signal handler: the copy could not be cut back, so the side file
// and its note stay for the next run. Async-signal-safe.
void keep_copy_note_in_signal();

// "another run of TALVORE (pid N)", or without the pid where it is not known.
std::string other_run(long pid);
// What a run or query without a terminal says, at once, while it waits.
std::string waiting_line(long pid, const std::string& database, int seconds);
enum class file_lock { held, busy, none, unsupported, failed };
struct file_lock_try {
  file_lock got = file_lock::none;
  int fd = -1;    // held: the descriptor
  failure error;  // unsupported, failed: the errno value and the file
};
// One try at the lock `mode` (LOCK_EX or LOCK_SH) on the database file
// itself, a link's target, only ever a regular file: held, busy, none (no
// such file, or none this user may open), unsupported or failed. A file
// replaced meanwhile is tried again.
file_lock_try try_lock_file_itself(const std::string& database, int mode);
