#include "store/file_replace.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The temporary file while it exists, for the signal cleanup.
char temp_path[4096];
volatile bool temp_exists = false;

// Runs in signal context: removing a file is all it does.
void remove_temp() {
  if (temp_exists) ::unlink(temp_path);
}

void step_done(replacement& r) {
  if (r.after_step) r.after_step(r.step);
  ++r.step;
}

}  // namespace

void remove_files_of_ended_runs(const std::string& dir, const std::string& prefix,
                                const std::string& suffix) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      continue;
    long pid = std::strtol(digits.c_str(), nullptr, 10);
    // One that carries our own pid is stale too, and would otherwise be in our way.
    bool ended = pid == ::getpid() ||
                 (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
    if (ended) ::unlink((dir + "/" + name).c_str());
  }
  ::closedir(d);
}

namespace {

// Closes and removes the temporary file.
void abandon_replacement(replacement& r);

}  // namespace

replacement::replacement() : cleanup_(remove_temp) {}

replacement::~replacement() { abandon_replacement(*this); }

std::string replaced_file(const std::string& name) {
  char* real = ::realpath(name.c_str(), nullptr);
  if (!real) return name;
  std::string out = real;
  std::free(real);
  return out;
}

std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string folder_named(const std::string& path) {
  std::string folder = directory_of(path);
  char* real = ::realpath(folder.c_str(), nullptr);
  if (real) folder = real;
  std::free(real);
  return folder;
}

const char* not_a_file(mode_t mode) {
  if (S_ISREG(mode)) return nullptr;
  if (S_ISDIR(mode)) return "it is a folder";
  if (S_ISFIFO(mode)) return "it is a named pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device";
  if (S_ISSOCK(mode)) return "it is a socket";
  return "it is not a regular file";
}

failure look_at_replaced(const std::string& target, kept_mode& old) {
  old = {};
  struct stat st{};
  if (::stat(target.c_str(), &st) != 0) return {};
  // A pipe or a device (a link to /dev/null, say) is not replaced by a
  // file, nor a folder.
  if (!S_ISREG(st.st_mode))
    return failure::of_file(S_ISDIR(st.st_mode) ? EISDIR : not_regular_target, target).with_why(not_a_file(st.st_mode));
  old.kept = true;
  old.mode = st.st_mode & 07777;
  old.owner = st.st_uid;
  old.group = st.st_gid;
  return {};
}

std::string temp_beside(const std::string& target) {
  size_t slash = target.rfind('/');
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  remove_files_of_ended_runs(directory_of(target), name + ".", ".tmp");
  return target + "." + std::to_string(::getpid()) + ".tmp";
}

void sync_folder_of(const std::string& path) {
  int dir = ::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

failure begin_whole_file(whole_file& f, const std::string& name, const write_policy& policy) {
  bool follow = policy.on_link == write_policy::link::follow;
  f.target = follow ? replaced_file(name) : name;
  if (failure why = look_at_replaced(f.target, f.old)) return why;
  // Nothing the look could see, yet something under the name itself that
  // is no link: what stopped the look stops the write.
  if (int err = errno; !follow && !f.old.kept) {
    struct stat st{};
    if (::lstat(f.target.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) return failure::of_file(err, f.target);
  }
  f.temp = temp_beside(f.target);
  return {};
}

failure write_whole_file(const whole_file& f, int fd, const void* bytes, size_t count, const write_policy& policy) {
  auto* p = static_cast<const char*>(bytes);
  while (count > 0) {
    if (policy.through == write_policy::io::machine) {
      unsigned n = count > (1u << 30) ? (1u << 30) : static_cast<unsigned>(count);
      if (pc::dos::write(static_cast<int16_t>(fd), p, n) != static_cast<int>(n))
        return failure::of_file(pc::dos::last_errno(), f.target);
      p += n;
      count -= n;
      continue;
    }
    ssize_t n = ::write(fd, p, count);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing is a full disk, as for the program's other files.
    if (n == 0) errno = ENOSPC;
    if (n <= 0) return failure::of_file(errno, f.target);
    p += n;
    count -= static_cast<size_t>(n);
  }
  return {};
}

void give_old_owner(const whole_file& f, int fd, const write_policy& policy) {
  if (!f.old.kept || (policy.gives == write_policy::owner::old_under_root && ::geteuid() != 0)) return;
  // Only root may give a file away; anyone else's new file is theirs, as
  // the old one was.
  if (::fchown(fd, f.old.owner, f.old.group) != 0) {
  }
}

failure rename_whole_file(whole_file& f, const write_policy& policy) {
  bool machine = policy.through == write_policy::io::machine;
  if ((machine ? pc::dos::rename(f.temp.c_str(), f.target.c_str()) : ::rename(f.temp.c_str(), f.target.c_str())) != 0)
    return failure::of_file(machine ? pc::dos::last_errno() : errno, f.target);
  f.temp.clear();
  // The file is complete either way.
  sync_folder_of(f.target);
  return {};
}

failure begin_replacement(replacement& r, const std::string& name) {
  // The new file takes the old one's mode; with no old file, the usual one.
  if (failure f = begin_whole_file(r, name, run_file_policy)) return f;
  if (r.temp.size() >= sizeof temp_path) return failure::of_file(ENAMETOOLONG, r.target);
  r.temp.copy(temp_path, r.temp.size());
  temp_path[r.temp.size()] = '\0';
  r.handle = pc::dos::open(r.temp.c_str(),
                           pc::dos::write_only | pc::dos::create | pc::dos::exclusive,
                           r.old.kept ? 0600 : 0666);
  if (r.handle < 0) {
    // Not ours: an existing file of that name stays.
    r.temp.clear();
    return failure::of_file(pc::dos::last_errno(), r.target);
  }
  temp_exists = true;
  step_done(r);
  return {};
}

failure write_replacement(replacement& r, const void* bytes, size_t count) {
  if (failure f = write_whole_file(r, r.handle, bytes, count, run_file_policy)) {
    abandon_replacement(r);
    return f;
  }
  step_done(r);
  return {};
}

failure commit_replacement(replacement& r) {
  int err = 0;
  if (pc::dos::commit(r.handle) != 0) err = pc::dos::last_errno();
  else step_done(r);
  if (!err && r.old.kept) {
    give_old_owner(r, r.handle, run_file_policy);
    if (::chmod(r.temp.c_str(), r.old.mode) != 0) err = errno;
    else step_done(r);
  }
  if (!err) {
    int closed = pc::dos::close(r.handle);
    r.handle = -1;
    if (closed != 0) err = pc::dos::last_errno();
    else step_done(r);
  }
  failure landed;
  if (!err && r.before_rename) landed = r.before_rename();
  if (landed) {
    abandon_replacement(r);
    return landed;
  }
  if (err) {
    abandon_replacement(r);
    return failure::of_file(err, r.target);
  }
  if (failure f = rename_whole_file(r, run_file_policy)) {
    abandon_replacement(r);
    return f;
  }
  temp_exists = false;
  step_done(r);
  return {};
}

namespace {

void abandon_replacement(replacement& r) {
  if (r.handle >= 0) pc::dos::close(r.handle);
  r.handle = -1;
  if (!r.temp.empty()) pc::dos::remove(r.temp.c_str());
  r.temp.clear();
  temp_exists = false;
}

// Writes `count` bytes over the file from its start, cuts it to them and
// makes them last; 0, or the errno value.
int write_whole(int16_t handle, const char* bytes, size_t count) {
  if (pc::dos::seek(handle, 0, SEEK_SET) != 0) return pc::dos::last_errno();
  while (count > 0) {
    unsigned n = count > (1u << 30) ? (1u << 30) : static_cast<unsigned>(count);
    if (pc::dos::write(handle, bytes, n) != static_cast<int>(n)) return pc::dos::last_errno();
    bytes += n;
    count -= n;
  }
  if (pc::dos::chsize(handle, pc::dos::seek(handle, 0, SEEK_CUR)) != 0) return pc::dos::last_errno();
  return pc::dos::commit(handle) != 0 ? pc::dos::last_errno() : 0;
}

}  // namespace

failure replace_in_place(const std::string& name, const void* bytes, size_t count) {
  // Opened without waiting, so a pipe at the name cannot hold the run.
  int fd = ::open(name.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return failure::of_file(errno, name);
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0 || fd > INT16_MAX) {
    int err = S_ISDIR(st.st_mode) ? EISDIR : not_regular_target;
    ::close(fd);
    return failure::of_file(err, name);
  }
  auto handle = static_cast<int16_t>(fd);
  int err = 0;
  std::string old;
  int64_t size = pc::dos::seek(handle, 0, SEEK_END);
  if (size < 0 || pc::dos::seek(handle, 0, SEEK_SET) != 0) err = pc::dos::last_errno();
  if (!err) {
    old.resize(static_cast<size_t>(size));
    size_t got = 0;
    while (got < old.size()) {
      unsigned want = static_cast<unsigned>(std::min<size_t>(old.size() - got, 1u << 30));
      int n = pc::dos::read(handle, old.data() + got, want);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    // Without its old content in hand the file is not touched.
    if (got != old.size()) err = EIO;
  }
  if (!err) {
    err = write_whole(handle, static_cast<const char*>(bytes), count);
    if (err) write_whole(handle, old.data(), old.size());
  }
  pc::dos::close(handle);
  return err ? failure::of_file(err, name) : failure();
}

std::string free_backup_name(const std::string& file) {
  constexpr int most_backups = 100;
  struct stat st{};
  for (int i = 1; i <= most_backups; ++i) {
    std::string name = file + ".bak" + (i == 1 ? "" : std::to_string(i));
    if (::lstat(name.c_str(), &st) != 0 && errno == ENOENT) return name;
  }
  return "";
}
