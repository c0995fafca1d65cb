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

#include "store/file_replace.h"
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

std::string failed(const std::string& what, const std::string& name) {
  return "cannot " + what + " " + name + ": " + reason(errno);
}

}  // namespace

std::string open_new_file(const std::string& target, new_file& file) {
  file = {};
  file.target = target;
  std::string pattern = target + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkstemp creates the name exclusively: never through a link, never over a file.
  int fd = ::mkstemp(name.data());
  if (fd < 0) return failed("write", target);
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  file.temp = name.data();
  file.fd = fd;
  watch_signals(file.temp);
  return "";
}

std::string write_new_file(new_file& file, const void* bytes, size_t count) {
  auto* p = static_cast<const char*>(bytes);
  while (count > 0) {
    ssize_t n = ::write(file.fd, p, count);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing is a full disk, as for the program's other files.
    if (n == 0) errno = ENOSPC;
    if (n <= 0) return failed("write", file.target);
    p += n;
    count -= static_cast<size_t>(n);
  }
  return "";
}

std::string finish_new_file(new_file& file) {
  // The mode a newly created file would have.
  mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat ours{}, named{};
  if (::fchmod(file.fd, 0666 & ~mask) != 0 || ::fsync(file.fd) != 0 || ::fstat(file.fd, &ours) != 0)
    return failed("write", file.target);
  if (::lstat(file.temp.c_str(), &named) != 0 || named.st_dev != ours.st_dev || named.st_ino != ours.st_ino) {
    // Whatever holds the name now is not ours to remove.
    ::close(file.fd);
    file.fd = -1;
    file.temp.clear();
    unwatch_signals();
    return "cannot write " + file.target + ": its temporary file was replaced";
  }
  if (::close(file.fd) != 0) {
    file.fd = -1;
    return failed("write", file.target);
  }
  file.fd = -1;
  if (::rename(file.temp.c_str(), file.target.c_str()) != 0) return failed("write", file.target);
  file.temp.clear();
  unwatch_signals();
  // Makes the rename last across a power cut; the file is whole either way.
  int dir = ::open(directory_of(file.target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return "";
}

void abandon_new_file(new_file& file) {
  if (file.fd >= 0) ::close(file.fd);
  file.fd = -1;
  if (!file.temp.empty()) ::unlink(file.temp.c_str());
  file.temp.clear();
  unwatch_signals();
}
