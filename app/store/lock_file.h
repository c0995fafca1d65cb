// The lock files of runs, follows and queries ("<database>.lock",
// "<database>.follow"): a regular file of one name, locked with flock, that
// holds the holder's pid and is removed as the lock is let go, so the next
// holder makes a new one.
#pragma once

#include <cerrno>

// True while `fd` is still the file under the lock's name `path`: a run that
// let its lock go removed the name, and the next one makes a new file.
bool still_named(int fd, const char* path);
// The pid the side file `fd` holds, or 0.
long lock_holder(int fd);
// Whether the side file `fd` holds a run's note of the processed copy: it
// is the next run's to read, and no one else removes it.
bool holds_copy_note(int fd);
// One try at the exclusive lock on a lock file at `path`, the runs' and the
// follows' alike: made where it is not there, only ever a regular file of
// one name (a second would make the pid written there another file's bytes),
// and one that a holder let go and removed meanwhile is tried again under
// its new file.
struct side_lock {
  enum class got { held, busy, not_opened, not_ours, not_locked } result = got::held;
  int fd = -1;      // held: the lock's descriptor
  long holder = 0;  // busy: the pid it holds (0: not known)
  int err = 0;      // not_opened, not_locked: the errno value
};
side_lock try_side_lock(const char* path);
// The held lock file's text made this process's pid alone.
void write_pid(int fd);
// The lock call failed because the file system has no locks.
inline bool locks_unsupported(int err) { return err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS; }
// The open failed because the run may not write there (a file or folder of
// another user's, a read-only file system).
inline bool may_not_write(int err) { return err == EACCES || err == EROFS || err == EPERM; }
