#include "store/follow_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/run_state.h"
#include "store/db_lock.h"
#include "store/lock_file.h"
#include "store/file_replace.h"

namespace {

// Where the folder takes no new file, the database itself carries the
// follow's lock: a record lock of the open file on one byte far past its
// end, which neither the runs' whole-file locks nor a save in place touch.
constexpr off_t follow_byte = off_t{1} << 62;

follow_lock::outcome lock_database_itself(const std::string& database, const std::string& path, int& out) {
  const std::string folder = folder_named(path);
  const std::string target = replaced_file(database);
  int fd = ::open(target.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat st{};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int err = fd < 0 ? errno : EINVAL;
    if (fd >= 0) ::close(fd);
    return {follow_lock::result::failed, 0,
            failure::because("cannot lock " + path,
                             "its folder " + folder + " cannot be written, and " + database +
                                 (err == ENOENT ? " is not there" : " cannot be written") + " to be locked instead",
                             path)};
  }
  struct flock byte{};
  byte.l_type = F_WRLCK;
  byte.l_whence = SEEK_SET;
  byte.l_start = follow_byte;
  byte.l_len = 1;
  if (::fcntl(fd, F_OFD_SETLK, &byte) != 0) {
    int err = errno;
    ::close(fd);
    if (err == EAGAIN || err == EACCES) return {follow_lock::result::busy, 0, {}};
    if (locks_unsupported(err) || err == EINVAL) return {};
    return {follow_lock::result::failed, 0, failure::from_errno("cannot lock " + database, err, database)};
  }
  out = fd;
  return {};
}

}  // namespace

follow_lock::outcome follow_lock::take(const std::string& database) {
  std::string path = database + ".follow";
  side_lock lock = try_side_lock(path.c_str());
  switch (lock.result) {
    case side_lock::got::held: break;
    case side_lock::got::busy: return {result::busy, lock.holder, {}};
    case side_lock::got::not_opened:
      if (may_not_write(lock.err)) {
        path_.clear();
        return lock_database_itself(database, path, fd_);
      }
      if (lock.err == ELOOP || lock.err == EISDIR)
        return {result::failed, 0, failure::because("cannot lock " + path, "it is not a regular file; it was left alone", path)};
      return {result::failed, 0, failure::from_errno("cannot lock " + path, lock.err, path)};
    case side_lock::got::not_ours:
      return {result::failed, 0,
              failure::because("cannot lock " + path, "it is not a file of ours alone; it was left alone", path)};
    case side_lock::got::not_locked:
      // Where there are no locks, follows are not kept apart.
      if (locks_unsupported(lock.err)) return {};
      return {result::failed, 0, failure::from_errno("cannot lock " + path, lock.err, path)};
  }
  write_pid(lock.fd);
  fd_ = lock.fd;
  path_ = path;
  return {};
}

void follow_lock::release() {
  if (fd_ < 0) return;
  // The database's own lock goes with the descriptor.
  if (!path_.empty()) ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
}
