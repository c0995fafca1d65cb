#include "store/db_lock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/file_replace.h"
#include "store/lock_wait.h"
#include "pc.h"
#include "core/run_state.h"

namespace {

// The lock is held from the load to the save; its path is kept here, not
// passed, because the signal handler that removes the side file takes no
// argument. The names themselves come from the caller.
int lock_fd = -1;       // the side file's
int data_lock_fd = -1;  // the database file's
char lock_path[4096];
// Set in a signal handler when the copy could not be cut back: the side
// file keeps the note for the next run.
volatile sig_atomic_t keep_note = 0;

// Removes the side file from a signal handler while the lock is held.
void remove_lock_in_signal() {
  if (lock_fd >= 0 && !keep_note) ::unlink(lock_path);
}

// What the note holds of a file: enough to tell it from its successor.
struct file_identity {
  unsigned long long dev = 0, ino = 0;
  long long size = 0, ctime_s = 0, ctime_ns = 0;
  bool operator==(const file_identity&) const = default;
};

file_identity identity_of(const struct stat& st) {
  return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
          static_cast<long long>(st.st_size), static_cast<long long>(st.st_ctim.tv_sec),
          static_cast<long long>(st.st_ctim.tv_nsec)};
}

// The database as a save would change it (a link's target); all zeros when
// there is none. A save by rename gives it a new inode, one in place a new
// change time.
file_identity database_identity(const std::string& database) {
  struct stat st{};
  if (::stat(database.c_str(), &st) != 0) return {};
  return identity_of(st);
}

std::string pid_line() { return std::to_string(::getpid()) + "\n"; }

// Cuts back the copy an earlier run, killed before its save, left its part
// in, by the note it left in the side file (`text`, read as the lock was
// taken): only while the copy is the file noted and the database the one
// noted, and only what was appended.
void undo_killed_run(const run_files& files, told_lines& told, const std::string& text) {
  long pid = 0;
  long long length = -1;
  int created = 0;
  file_identity copy, db;
  if (std::sscanf(text.c_str(), "%ld\ncopy %lld %llu %llu %d\ndatabase %llu %llu %lld %lld %lld", &pid, &length,
                  &copy.dev, &copy.ino, &created, &db.dev, &db.ino, &db.size, &db.ctime_s, &db.ctime_ns) != 10 ||
      length < 0)
    return;
  // The save landed: the database holds that run, and the copy rightly too.
  if (!(database_identity(files.data_fl_name) == db)) return;
  const char* name = files.back_fl_name.c_str();
  int fd = ::open(name, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st{};
  bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == copy.dev && st.st_ino == copy.ino;
  std::string who = "an earlier run" + std::string(pid > 0 ? " (pid " + std::to_string(pid) + ")" : "") +
                    " ended before its save, so " + files.back_fl_name;
  struct stat named{};
  if (same && created && length == 0 && ::lstat(name, &named) == 0 && S_ISREG(named.st_mode) &&
      named.st_ino == st.st_ino && ::unlink(name) == 0) {
    told.tell("talvore: " + who + ", which it made, was removed");
  } else if (same && st.st_size > length && ::ftruncate(fd, static_cast<off_t>(length)) == 0) {
    told.tell("talvore: " + who + " was cut back to the " + std::to_string(length) + " bytes it had before that run");
  }
  ::close(fd);
}

std::optional<pc::scoped_signal_cleanup> lock_cleanup;

// What one try at the side file found. foreign: something that is not a
// regular file has its name (a link, a pipe, a folder), which is neither
// written nor removed.
enum class side_file { held, busy, failed, foreign };

// One try: busy with the pid of the run that has it in `other`, failed with
// the errno value in `error`.
side_file try_lock(const run_files& files, told_lines& told, long& other, failure& error) {
  side_lock lock = try_side_lock(lock_path);
  switch (lock.result) {
    case side_lock::got::held: break;
    case side_lock::got::busy: other = lock.holder; return side_file::busy;
    case side_lock::got::not_ours: return side_file::foreign;
    case side_lock::got::not_opened:
      if (lock.err == ELOOP || lock.err == EISDIR) return side_file::foreign;
      error = failure::of_file(lock.err, lock_path);
      return side_file::failed;
    case side_lock::got::not_locked: error = failure::of_file(lock.err, lock_path); return side_file::failed;
  }
  int fd = lock.fd;
  // A run that was killed left its note behind.
  char before[512] = {};
  ssize_t got = ::pread(fd, before, sizeof before - 1, 0);
  write_pid(fd);
  lock_fd = fd;
  keep_note = 0;
  if (got > 0) undo_killed_run(files, told, before);
  return side_file::held;
}

// A file system without locks: the run goes on as runs did before there
// were any, and says so.
void say_not_kept_apart(const std::string& database, told_lines& told, int err) {
  told.tell("talvore: cannot lock " + database + " (" + reason(err) + "); runs at once on it are not kept apart");
}

// Lets the side file's lock go: the name first, so no run can take a lock
// on a file that is gone.
void let_side_file_go() {
  if (lock_fd < 0) return;
  ::unlink(lock_path);
  ::close(lock_fd);
  lock_fd = -1;
}

}  // namespace

file_lock_try try_lock_file_itself(const std::string& database, int mode) {
  for (;;) {
    // What a save writes: a link's target.
    std::string target = replaced_file(database);
    constexpr int how = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int f = ::open(target.c_str(), O_RDWR | how);
    if (f < 0 && may_not_write(errno)) f = ::open(target.c_str(), O_RDONLY | how);
    // No file, or none we may open: the load says what it finds.
    if (f < 0) return {};
    struct stat st{};
    if (::fstat(f, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(f);
      return {};
    }
    if (::flock(f, mode | LOCK_NB) != 0) {
      int err = errno;
      ::close(f);
      if (err == EWOULDBLOCK) return {file_lock::busy, -1, {}};
      // EBADF: where locks are emulated by record locks (NFS), a file open
      // only for reading takes no exclusive one; this run cannot save it.
      if (locks_unsupported(err) || err == EBADF) return {file_lock::unsupported, -1, failure::of_file(err, target)};
      return {file_lock::failed, -1, failure::of_file(err, target)};
    }
    // A run that may make files in the folder saves by a rename, and the
    // file locked may be the one it replaced.
    if (still_named(f, target.c_str())) return {file_lock::held, f, {}};
    ::close(f);
  }
}

std::string other_run(long pid) {
  return pid > 0 ? "another run of TALVORE (pid " + std::to_string(pid) + ")" : "another run of TALVORE";
}

std::string waiting_line(long pid, const std::string& database, int seconds) {
  return "talvore: " + other_run(pid) + " is using " + database + "; waiting for it (at most " +
         std::to_string(seconds) + " seconds)";
}

namespace {

// The waits of both lock steps. `file_only`: the side file is held (where
// it can be), and the database file is what is to be locked. `waiter`: the
// run's, which waits at most `patience` seconds; none: no wait at all, and
// where another run has it, the step is busy with its pid (0: not known).
lock_result take_locks(const run_files& files, told_lines& told, bool file_only, lock_waiter* waiter, int patience) {
  const std::string& database = files.data_fl_name;
  const std::string path = lock_path;
  failure stopped_by;  // why a try stopped the wait; none: the run goes on
  auto attempt = [&](long& other) {
    failure side_error;
    side_file got = file_only ? side_file::held : try_lock(files, told, other, side_error);
    if (got == side_file::foreign) {
      stopped_by = failure::said("cannot lock " + database + ": something that is not a regular file (a "
                                 "link, a pipe or a folder) has the name " + path + "; it was left alone");
      return lock_attempt::stop;
    }
    if (got == side_file::failed) {
      int err = side_error.err();
      // A file system without locks: the run goes on as runs did before.
      if (locks_unsupported(err)) {
        ::unlink(lock_path);
        say_not_kept_apart(database, told, err);
        return lock_attempt::stop;
      }
      // A folder the run may not add a file to: the database itself is all
      // that is locked (below), and where there is none yet, nothing can be
      // saved here.
      if (err != ENOENT && !may_not_write(err)) {
        stopped_by = failure::from_errno("cannot lock " + database + " (" + path + ")", err, path);
        return lock_attempt::stop;
      }
    }
    if (got == side_file::busy) return lock_attempt::busy;
    // The database itself too: a run that cannot make the side file locks
    // only that.
    file_lock_try on_file = try_lock_file_itself(database, LOCK_EX);
    if (on_file.got == file_lock::held) {
      data_lock_fd = on_file.fd;
      return lock_attempt::taken;
    }
    if (on_file.got == file_lock::none) return lock_attempt::taken;
    int err = on_file.error.err();
    if (on_file.got == file_lock::unsupported) {
      if (got == side_file::failed) say_not_kept_apart(database, told, err);
      return lock_attempt::taken;
    }
    if (!file_only) let_side_file_go();
    if (on_file.got == file_lock::failed) {
      stopped_by = failure::from_errno("cannot lock " + database, err, database);
      return lock_attempt::stop;
    }
    // The run that has it is not known.
    other = 0;
    return lock_attempt::busy;
  };
  long other = 0;
  wait_result r = wait_for_lock(attempt, waiter, other);
  std::string who = other > 0 ? " (pid " + std::to_string(other) + ")" : "";
  switch (r) {
    case wait_result::taken: break;
    case wait_result::stopped:
      if (stopped_by) return {lock_try::failed, 0, stopped_by};
      return {};
    case wait_result::busy: return {lock_try::busy, other, {}};
    case wait_result::gave_up:
      return {lock_try::failed, 0,
              failure::said("gave up waiting for another run" + who + " using " + database + "; nothing was changed")};
    case wait_result::timed_out:
      return {lock_try::failed, 0,
              failure::said("another run" + who + " is still using " + database + " after " + std::to_string(patience) +
                            " seconds; nothing was changed")};
  }
  if (lock_fd >= 0 && !lock_cleanup) lock_cleanup.emplace(remove_lock_in_signal);
  return {};
}

// The lock step after the load, from take_locks' result.
made_result made_of(const lock_result& r) {
  if (r.got == lock_try::busy) return {made_lock::busy, r.holder, {}};
  if (r.got == lock_try::failed) return {made_lock::failed, 0, r.why};
  // Whether or not this run had to wait, the file locked may hold more
  // than what was loaded before: another run may have saved in between.
  return {data_lock_fd >= 0 ? made_lock::made : made_lock::not_needed, 0, {}};
}

// Names the side file of `files`' database for the lock steps; false when
// the name is too long to keep, and the run goes on without that lock.
bool name_side_file(const run_files& files) {
  std::string path = files.data_fl_name + ".lock";
  if (path.size() >= sizeof lock_path) return false;
  std::memcpy(lock_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

lock_result lock_database(const run_files& files, told_lines& told, lock_waiter& waiter, int wait_seconds) {
  if (!name_side_file(files)) return {};
  return take_locks(files, told, false, &waiter, wait_seconds);
}

made_result lock_made_database(const run_files& files, told_lines& told, lock_waiter& waiter, int wait_seconds) {
  if (data_lock_fd >= 0) return {};
  return made_of(take_locks(files, told, true, &waiter, wait_seconds));
}

lock_result lock_database_now(const run_files& files, told_lines& told) {
  if (!name_side_file(files)) return {};
  return take_locks(files, told, false, nullptr, 0);
}

made_result lock_made_database_now(const run_files& files, told_lines& told) {
  if (data_lock_fd >= 0) return {};
  return made_of(take_locks(files, told, true, nullptr, 0));
}

void note_copy_start(const std::string& database, int copy_fd, int64_t length, bool created) {
  if (lock_fd < 0) return;
  struct stat st{};
  if (::fstat(copy_fd, &st) != 0) return;
  file_identity copy = identity_of(st), db = database_identity(database);
  char text[400];
  int n = std::snprintf(text, sizeof text, "%ld\ncopy %lld %llu %llu %d\ndatabase %llu %llu %lld %lld %lld\n",
                        static_cast<long>(::getpid()), static_cast<long long>(length), copy.dev, copy.ino,
                        created ? 1 : 0, db.dev, db.ino, db.size, db.ctime_s, db.ctime_ns);
  // Not synced: a power cut can lose it, but a disk wait on every run is too dear.
  if (n > 0 && n < static_cast<int>(sizeof text) && ::pwrite(lock_fd, text, static_cast<size_t>(n), 0) != n) {
    // Without the note only a killed run's undo is lost.
  }
}

void clear_copy_note() {
  if (lock_fd < 0) return;
  std::string pid = pid_line();
  if (::ftruncate(lock_fd, static_cast<off_t>(pid.size())) != 0) {
    // The note stays; the next run finds the database changed and keeps the copy.
  }
}

void keep_copy_note_in_signal() { keep_note = 1; }

void unlock_database() {
  // The database file first: a run waiting on the side file then finds
  // both free, and does not wait again, without a pid to name, on the file.
  if (data_lock_fd >= 0) ::close(data_lock_fd);
  data_lock_fd = -1;
  let_side_file_go();
  lock_cleanup.reset();
}
