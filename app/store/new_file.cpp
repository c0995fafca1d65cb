// Writing beside and renaming into place, with the temporary file removed if
// the run fails or is interrupted.
#include "store/new_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <vector>

#include "core/run_state.h"

namespace {

// The temporary file for the signal handler; a copy it can read safely.
char pending_temp[4096];
volatile sig_atomic_t temp_pending = 0;

constexpr int watched[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
struct sigaction saved_actions[std::size(watched)];
bool watching = false;

void on_signal(int sig) {
  if (temp_pending) ::unlink(pending_temp);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// While a temporary file exists, a signal that ends the run removes it. A
// signal the caller chose to ignore (nohup) stays ignored, and the earlier
// dispositions come back afterwards.
void watch_signals(const std::string& temp) {
  if (temp.size() >= sizeof pending_temp) return;
  std::memcpy(pending_temp, temp.c_str(), temp.size() + 1);
  temp_pending = 1;
  if (watching) return;
  watching = true;
  struct sigaction act{};
  act.sa_handler = on_signal;
  sigemptyset(&act.sa_mask);
  for (size_t i = 0; i < std::size(watched); ++i) {
    ::sigaction(watched[i], nullptr, &saved_actions[i]);
    if (saved_actions[i].sa_handler != SIG_IGN) ::sigaction(watched[i], &act, nullptr);
  }
}

void unwatch_signals() {
  temp_pending = 0;
  if (!watching) return;
  watching = false;
  for (size_t i = 0; i < std::size(watched); ++i) ::sigaction(watched[i], &saved_actions[i], nullptr);
}

failure failed(const std::string& what, const std::string& name) {
  return failure::from_errno("cannot " + what + " " + name, errno, name);
}

// Links the unnamed file under its temporary name: by its /proc entry, which
// any user may, or by the descriptor itself where /proc is missing.
bool link_unnamed(int fd, const std::string& name) {
  std::string proc = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  return ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
}

}  // namespace

failure open_new_file(const std::string& target, new_file& file) {
  file = {};
  // Only a file is replaced; a link is replaced, not followed, but one that
  // leads to a folder, a pipe or a device says the name was not meant for us.
  if (failure f = begin_whole_file(file, target, output_policy)) return f.named("cannot write " + target);
  std::string dir = directory_of(target);
  // An unnamed file vanishes with the process however it ends; it gets its
  // name only once it is whole.
  int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    file.fd = fd;
    file.unnamed = true;
    return {};
  }
  // No unnamed files here: a name of our pid, which the next write of this
  // target removes should we be killed. O_EXCL never goes through a link or
  // over a file.
  fd = ::open(file.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    file.temp.clear();
    return failed("write", target);
  }
  file.fd = fd;
  watch_signals(file.temp);
  return {};
}

failure write_new_file(new_file& file, const void* bytes, size_t count) {
  return write_whole_file(file, file.fd, bytes, count, output_policy).named("cannot write " + file.target);
}

failure finish_new_file(new_file& file) {
  mode_t mode = file.old.mode;
  if (!file.old.kept) {
    // The mode a newly created file would have.
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  give_old_owner(file, file.fd, output_policy);
  struct stat ours{}, named{};
  if (::fchmod(file.fd, mode) != 0 || ::fsync(file.fd) != 0 || ::fstat(file.fd, &ours) != 0)
    return failed("write", file.target);
  if (file.unnamed) {
    if (!link_unnamed(file.fd, file.temp)) return failed("write", file.target);
    file.unnamed = false;
    watch_signals(file.temp);
  }
  if (::lstat(file.temp.c_str(), &named) != 0 || named.st_dev != ours.st_dev || named.st_ino != ours.st_ino) {
    // Whatever holds the name now is not ours to remove.
    ::close(file.fd);
    file.fd = -1;
    file.temp.clear();
    unwatch_signals();
    return failure::because("cannot write " + file.target, "its temporary file was replaced", file.target);
  }
  if (::close(file.fd) != 0) {
    file.fd = -1;
    return failed("write", file.target);
  }
  file.fd = -1;
  if (failure f = rename_whole_file(file, output_policy)) return f.named("cannot write " + file.target);
  unwatch_signals();
  return {};
}

void abandon_new_file(new_file& file) {
  if (file.fd >= 0) ::close(file.fd);
  file.fd = -1;
  // An unnamed file has nothing to remove.
  if (!file.temp.empty() && !file.unnamed) ::unlink(file.temp.c_str());
  file.temp.clear();
  file.unnamed = false;
  unwatch_signals();
}
