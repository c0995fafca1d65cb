// DOS file services over the host's file handles.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host.h"
#include "pc.h"

namespace pc::dos {
namespace {
// Per thread, as errno is: the log reader writes its copy on a thread of its own.
thread_local int saved_errno = 0;

// Copies errno before a later library call can change it, so it must run straight after the
// failure. The -1 lets callers fail in a single return.
int fail() {
  saved_errno = errno;
  return -1;
}
}  // namespace

int16_t open(const char* path, int flags, int permissions) {
  // Close-on-exec keeps a program started by exec from inheriting the handle.
  int host = O_CLOEXEC;
  switch (flags & 0x3) {
    case write_only: host |= O_WRONLY; break;
    case read_write: host |= O_RDWR; break;
    default: host |= O_RDONLY;
  }
  if (flags & create) host |= O_CREAT;
  if (flags & exclusive) host |= O_EXCL;
  if (flags & truncate) host |= O_TRUNC;
  if (flags & append) host |= O_APPEND;
  int fd = ::open(path, host, permissions);
  if (fd < 0) return static_cast<int16_t>(fail());
  // Handles are 16 bits wide, so a descriptor above 32767 would turn negative in the cast. It is
  // closed and reported as too many open files.
  if (fd > INT16_MAX) {
    ::close(fd);
    // Set after the close, which may change errno itself.
    errno = EMFILE;
    return static_cast<int16_t>(fail());
  }
  return static_cast<int16_t>(fd);
}

int read(int16_t handle, void* buffer, unsigned count) {
  if (handle < 0) { errno = EBADF; return fail(); }
  for (;;) {
    ssize_t n = ::read(handle, buffer, count);
    if (n >= 0) return static_cast<int>(n);
    // A signal that arrives before any data is no failure; the read is simply tried again.
    if (errno != EINTR) return fail();
  }
}

// Repeats short writes until all bytes are out. A result below `count` therefore means an error
// stopped it, and last_errno tells which; -1 means nothing was written.
int write(int16_t handle, const void* buffer, unsigned count) {
  if (handle < 0) { errno = EBADF; return fail(); }
  const auto host_write = detail::current_host().write;
  auto* p = static_cast<const char*>(buffer);
  unsigned done = 0;
  while (done < count) {
    ssize_t n = host_write(handle, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes sets no errno, so it is given the disk-full code; otherwise a stale value
    // would be saved.
    if (n <= 0) {
      // What was written stays counted; the reason the rest did not go is kept.
      if (n == 0) errno = ENOSPC;
      saved_errno = errno;
      return done > 0 ? static_cast<int>(done) : -1;
    }
    done += static_cast<unsigned>(n);
  }
  return static_cast<int>(done);
}

// Uses up the caller's array: bases and lengths are moved on as bytes go out, so the parts can't
// be reused afterwards.
int64_t write_parts(int16_t handle, iovec* parts, int count) {
  if (handle < 0) { errno = EBADF; return fail(); }
  const auto& host = detail::current_host();
  int64_t done = 0;
  for (;;) {
    while (count > 0 && parts->iov_len == 0) ++parts, --count;
    if (count == 0) return done;
    // The system refuses more than IOV_MAX parts in one call. Without writev only the first part
    // goes, and the loop brings up the next.
    ssize_t n = host.writev ? host.writev(handle, parts, std::min(count, IOV_MAX))
                            : host.write(handle, parts->iov_base, parts->iov_len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // As write: what was written stays counted, with the reason the rest did not go.
      if (n == 0) errno = ENOSPC;
      saved_errno = errno;
      return done > 0 ? done : -1;
    }
    done += n;
    // Steps past what was written. With parts of 10 and 20 bytes and n = 15, the first is finished
    // and the second goes on at byte 5 with 15 left.
    for (auto left = static_cast<size_t>(n); left > 0;) {
      size_t step = std::min(left, parts->iov_len);
      parts->iov_base = static_cast<char*>(parts->iov_base) + step;
      parts->iov_len -= step;
      left -= step;
      if (parts->iov_len == 0) ++parts, --count;
    }
  }
}

int64_t seek(int16_t handle, int64_t offset, int whence) {
  if (handle < 0) { errno = EBADF; return fail(); }
  off_t r = ::lseek(handle, static_cast<off_t>(offset), whence);
  if (r < 0) return fail();
  return static_cast<int64_t>(r);
}

int close(int16_t handle) {
  if (handle < 0) { errno = EBADF; return fail(); }
  return ::close(handle) == 0 ? 0 : fail();
}

int commit(int16_t handle) {
  if (handle < 0) { errno = EBADF; return fail(); }
  return ::fsync(handle) == 0 ? 0 : fail();
}

int chsize(int16_t handle, int64_t size) {
  if (handle < 0 || size < 0) { errno = handle < 0 ? EBADF : EINVAL; return fail(); }
  return ::ftruncate(handle, static_cast<off_t>(size)) == 0 ? 0 : fail();
}

int remove(const char* path) { return ::unlink(path) == 0 ? 0 : fail(); }

int rename(const char* from, const char* to) {
  return ::rename(from, to) == 0 ? 0 : fail();
}

// Size of a regular file, capped at INT32_MAX. Dot files count as hidden and need attribute bit
// 0x02; files with no write permission bit for anyone need 0x01. Without the bit they are reported
// as not found.
int32_t find_first_size(const char* path, uint8_t attributes) {
  struct stat st{};
  if (::stat(path, &st) != 0) return fail();
  if (!S_ISREG(st.st_mode)) { errno = ENOENT; return fail(); }
  const char* base = std::strrchr(path, '/');
  base = base ? base + 1 : path;
  bool hidden = base[0] == '.';
  bool read_only_file = (st.st_mode & 0222) == 0;
  if (hidden && !(attributes & 0x02)) { errno = ENOENT; return fail(); }
  if (read_only_file && !(attributes & 0x01)) { errno = ENOENT; return fail(); }
  return st.st_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(st.st_size);
}

// Success does not clear the value, so it means something only after a call that failed or wrote
// short.
int last_errno() { return saved_errno; }

}  // namespace pc::dos
