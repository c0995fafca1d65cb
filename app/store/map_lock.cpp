// The shared lock of the queries, on the side file and the database a normal run locks.
#include "store/map_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include "store/db_lock.h"
#include "store/lock_wait.h"
#include "store/new_file.h"
#include "core/run_state.h"

namespace {

// Opens the side file, making it when it is not there; `created` says whether
// this call made it. Where we may not make files, a side file a run made can
// still be locked. Never through a link.
int open_side_file(const std::string& path, bool& created) {
  created = false;
  for (;;) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      created = true;
      return fd;
    }
    int err = errno;
    if (err != EEXIST && !may_not_write(err)) return -1;
    // Non-blocking: a pipe put under the name must not hold the query.
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    // Removed between the two opens (a run let it go): make it after all.
    if (fd < 0 && errno == ENOENT && err == EEXIST) continue;
    return fd;
  }
}

}  // namespace

namespace {

// A query's wait: one line on standard error for each holder, at most
// lock_wait_seconds in all.
struct query_waiter : lock_waiter {
  explicit query_waiter(const std::string& database) : database(database) {}
  void say_waiting(long other, bool) override {
    told_lines::tell_now(waiting_line(other, database, lock_wait_seconds));
  }
  wait_step pause() override {
    if (std::chrono::steady_clock::now() >= deadline) return wait_step::timed_out;
    ::usleep(lock_poll_ms * 1000);
    return wait_step::again;
  }
  const std::string& database;
  std::chrono::steady_clock::time_point deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(lock_wait_seconds);
};

}  // namespace

failure lock_shared(const std::string& database, shared_lock& lock) {
  lock = {};
  lock.path = database + ".lock";
  query_waiter waiter(database);
  failure why;
  auto attempt = [&](long& other) {
    for (;;) {
      bool created = false;
      int fd = open_side_file(lock.path, created);
      if (fd < 0) {
        int err = errno;
        // No side file and no way to make one: the database itself is what
        // a run there locks. A missing folder is told by the load.
        if (err != ENOENT && !may_not_write(err)) {
          why = failure::from_errno("cannot lock " + database + " (" + lock.path + ")", err, lock.path);
          return lock_attempt::stop;
        }
      } else if (struct stat st{}; ::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
        ::close(fd);
        why = failure::because("cannot lock " + database,
                               lock.path + " is not a lock file: " + not_a_file(st.st_mode), lock.path);
        return lock_attempt::stop;
      } else if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
        if (!still_named(fd, lock.path.c_str())) {
          ::close(fd);
          continue;
        }
        lock.fd = fd;
      } else {
        int err = errno;
        other = lock_holder(fd);
        ::close(fd);
        if (locks_unsupported(err)) {
          // A file system without locks: read as runs did before there were any.
          if (created) ::unlink(lock.path.c_str());
          return lock_attempt::taken;
        }
        if (err != EWOULDBLOCK) {
          why = failure::from_errno("cannot lock " + database + " (" + lock.path + ")", err, lock.path);
          return lock_attempt::stop;
        }
        return lock_attempt::busy;
      }
      file_lock_try on_file = try_lock_file_itself(database, LOCK_SH);
      lock.data_fd = on_file.fd;
      if (on_file.got == file_lock::held || on_file.got == file_lock::none || on_file.got == file_lock::unsupported)
        return lock_attempt::taken;
      unlock_shared(lock);
      if (on_file.got == file_lock::failed) {
        why = on_file.error.named("cannot lock " + database);
        return lock_attempt::stop;
      }
      // The run that has it is not known.
      return lock_attempt::busy;
    }
  };
  long other = 0;
  wait_result r = wait_for_lock(attempt, &waiter, other);
  if (r == wait_result::timed_out)
    return failure::said(other_run(other) + " is still using " + database + " after " +
                         std::to_string(lock_wait_seconds) + " seconds; nothing was read");
  return why;
}

void unlock_shared(shared_lock& lock) {
  if (lock.data_fd >= 0) ::close(lock.data_fd);
  lock.data_fd = -1;
  if (lock.fd < 0) return;
  // Only a query alone on the lock removes the name, and while it holds the
  // lock whole, so no run can take a lock on a file that is gone; never one
  // that holds the note a killed run left for the next.
  if (::flock(lock.fd, LOCK_EX | LOCK_NB) == 0 && still_named(lock.fd, lock.path.c_str()) &&
      !holds_copy_note(lock.fd))
    ::unlink(lock.path.c_str());
  ::close(lock.fd);
  lock.fd = -1;
}
