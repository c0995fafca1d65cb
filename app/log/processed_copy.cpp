#include "log/processed_copy.h"

#include "log/quiet_thread.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "core/run_state.h"
#include "log/control_filter.h"
#include "log/line_cutter.h"
#include "log/copy_undo.h"
#include "pc.h"

namespace {

// What a signal handler needs to cut the copy back: the one state outside
// the objects, since the handler has no other way to them and the undo
// lasts past the reading, until the database holds the run's learning. The
// writer says when it is in a write, the handler says that it cuts, and
// each looks at the other's word after setting its own, so no write lands
// after the cut.
struct copy_undo {
  std::atomic<bool> in_write{false};
  std::atomic<bool> cutting{false};
  // Where this run's part of the copy begins: a dup of the copy's handle, or -1.
  volatile int fd = -1;
  volatile int64_t size = 0;
  // This run made the copy: undone, it goes, so the folder is as it was.
  volatile bool created = false;
  // The copy ended in a Ctrl-Z, taken off before this run's part: undone, it
  // is put back, so the copy is byte for byte as it was.
  volatile bool ctrl_z = false;
  char path[4096] = {};
  copy_note* volatile note = nullptr;
};
copy_undo undo;

// How long a signal waits for a write the writer has begun: a write to a
// regular file ends, but one to a file system that hangs need not.
constexpr long write_wait_ms = 3000;

// Writes a line to standard error from a signal handler.
void say_in_signal(const char* a, const char* b, const char* c) {
  for (const char* part : {a, b, c}) {
    ssize_t ignored = ::write(STDERR_FILENO, part, std::strlen(part));
    (void)ignored;
  }
}

// Cuts the copy back to where this run began, or removes it when this run
// made it and its name is still that file. Async-signal-safe.
bool cut_back() {
  if (undo.fd < 0) return true;
  struct stat held{}, named{};
  if (::fstat(undo.fd, &held) != 0) return false;
  // The null device keeps nothing to cut.
  if (!S_ISREG(held.st_mode)) return true;
  if (undo.created && ::lstat(undo.path, &named) == 0 &&
      S_ISREG(named.st_mode) && held.st_ino == named.st_ino && held.st_dev == named.st_dev &&
      ::unlink(undo.path) == 0)
    return true;
  if (::ftruncate(undo.fd, static_cast<off_t>(undo.size)) != 0) return false;
  static const char end_of_text = ctrl_z;
  return !undo.ctrl_z || ::pwrite(undo.fd, &end_of_text, 1, static_cast<off_t>(undo.size)) == 1;
}

// The null device: a link to it is how a player keeps no copy.
bool is_null_device(const struct stat& st) {
  struct stat null{};
  return S_ISCHR(st.st_mode) && ::stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) && st.st_rdev == null.st_rdev;
}

// Why a file cannot be the copy, or nullptr: a symbolic link is followed,
// as the database's is, but what is not a regular file (or the null
// device) is no copy, and a second name makes it another file too.
const char* refusal(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return "it is a folder, not a file";
  if (!S_ISREG(st.st_mode) && !is_null_device(st)) return "it is a pipe, a device or a socket, not a file";
  if (S_ISREG(st.st_mode) && st.st_nlink > 1) return "it has a second name (a hard link), so it is another file too";
  return nullptr;
}

// Opens the copy for appending without waiting on it: a pipe with no reader
// would take the bytes until it is full and then hold the run for good.
// The handle, or -1 with `why`; `created` when this open made the file.
int open_copy(const char* name, bool& created, std::string& why) {
  constexpr int how = O_RDWR | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  created = false;
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 100; ++tries) {
    fd = ::open(name, how);
    if (fd >= 0 || errno != ENOENT) break;
    fd = ::open(name, how | O_CREAT | O_EXCL, 0666);
    created = fd >= 0;
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    why = errno == EISDIR ? "it is a folder, not a file" : reason(errno);
    return -1;
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0) why = reason(errno);
  else if (const char* no = refusal(st)) why = no;
  else if (fd > INT16_MAX) why = reason(EMFILE);
  // A regular file's writes wait as any file's do.
  else if (::fcntl(fd, F_SETFL, O_APPEND) != 0) why = reason(errno);
  else return fd;
  ::close(fd);
  if (created) ::unlink(name);
  created = false;
  return -1;
}

// Writes a batch of ranges to the copy (using them up). After the first
// failure the copy takes no more, so it never holds a gap. `guarded`: on the
// writer's thread, where a cut may come at any time.
void write_now(int16_t handle, int& error, iovec* parts, int count, bool guarded) {
  if (error) return;
  if (guarded) undo.in_write.store(true);
  if (!guarded || !undo.cutting.load()) {
    int64_t total = 0;
    for (int i = 0; i < count; ++i) total += static_cast<int64_t>(parts[i].iov_len);
    if (pc::dos::write_parts(handle, parts, count) != total) error = pc::dos::last_errno() ? pc::dos::last_errno() : EIO;
  }
  if (guarded) undo.in_write.store(false);
}

}  // namespace

// ------------------------------------------------------------ the writer

void copy_writer::loop() {
  std::unique_lock lock(m_);
  for (;;) {
    wake_.wait(lock, [this] { return finished_ < queued_ || closing_; });
    if (finished_ == queued_) return;
    job j = jobs_[finished_ % slots];
    lock.unlock();
    if (j.view) pc::dos::unmap(j.view, j.len);
    else write_now(handle_, error_, j.parts, j.count, true);
    lock.lock();
    ++finished_;
    if (j.view) --views_;
    done_.notify_one();
  }
}

bool copy_writer::start(int16_t handle) {
  handle_ = handle;
  undo.cutting.store(false);
  // The writer takes no signals, so a handler never runs in its write.
  running_ = start_quiet_thread(thread_, [this] { loop(); });
  return running_;
}

uint64_t copy_writer::hand_over(job j) {
  std::unique_lock lock(m_);
  done_.wait(lock, [this] { return queued_ - finished_ < slots; });
  jobs_[queued_ % slots] = j;
  if (j.view) ++views_;
  wake_.notify_one();
  return ++queued_;
}

void copy_writer::unmap(const char* view, size_t len) {
  hand_over({nullptr, 0, view, len});
  std::unique_lock lock(m_);
  done_.wait(lock, [this] { return views_ <= 1; });
}

void copy_writer::wait_for(uint64_t number) {
  std::unique_lock lock(m_);
  done_.wait(lock, [this, number] { return finished_ >= number; });
}

int copy_writer::stop() {
  if (!running_) return 0;
  {
    std::lock_guard lock(m_);
    closing_ = true;
    wake_.notify_one();
  }
  thread_.join();
  running_ = false;
  return error_;
}

// ------------------------------------------------------------ the copy

bool processed_copy::open(const std::string& name, copy_note* note, told_lines& told) {
  bool created = false;
  std::string why;
  handle_ = static_cast<int16_t>(open_copy(name.c_str(), created, why));
  if (handle_ < 0) {
    told.failed("cannot open " + name + ": " + why + "; the log was not read");
    return false;
  }
  int64_t end = pc::dos::seek(handle_, 0, SEEK_END);
  char last = 0;
  bool had_ctrl_z = end > 0 && pc::dos::seek(handle_, end - 1, SEEK_SET) >= 0 &&
                    pc::dos::read(handle_, &last, 1) == 1 && last == ctrl_z && pc::dos::chsize(handle_, end - 1) == 0;
  forget_copy_undo();
  undo.ctrl_z = had_ctrl_z;
  undo.size = pc::dos::seek(handle_, 0, SEEK_END);
  undo.created = created;
  if (name.size() < sizeof undo.path) std::memcpy(undo.path, name.c_str(), name.size() + 1);
  else undo.created = false;
  undo.fd = undo.size >= 0 ? ::fcntl(handle_, F_DUPFD_CLOEXEC, 0) : -1;
  // Before the first byte goes in: a run killed from here on is undone by the next.
  if (undo.fd >= 0 && note != nullptr) {
    undo.note = note;
    note->started(handle_, undo.size, created);
  }
  writer_.start(handle_);
  return true;
}

void processed_copy::release_view(const char* view, size_t len) {
  // Its bytes go ahead of the unmap.
  hand_batch();
  if (writer_.running()) writer_.unmap(view, len);
  else pc::dos::unmap(view, len);
}

void processed_copy::hand_batch() {
  if (parts_ == 0) return;
  if (writer_.running()) {
    uint64_t job = writer_.write(batches_[batch_], parts_);
    batch_job_[batch_] = job;
    side_job_[side_] = job;
    batch_ = (batch_ + 1) % batch_count;
    writer_.wait_for(batch_job_[batch_]);
  } else {
    write_now(handle_, error_, batches_[batch_], parts_, false);
  }
  parts_ = 0;
}

char* processed_copy::side_room(size_t n) {
  if (side_size - side_used_ < n) {
    // The listed bytes of this buffer go first; the next is free once the
    // last job that lists its bytes is done.
    hand_batch();
    side_ = (side_ + 1) % side_count;
    if (writer_.running()) writer_.wait_for(side_job_[side_]);
    side_used_ = 0;
  }
  return buffers_[side_] + side_used_;
}

void processed_copy::keep_across(const char* p, size_t n) {
  while (n > 0) {
    // A piece of a line goes whole into one buffer.
    char* to = side_room(std::min<size_t>(n, line_max + 2));
    size_t room = std::min<size_t>(n, side_size - side_used_);
    std::memcpy(to, p, room);
    side_used_ += static_cast<unsigned>(room);
    part(to, room);
    p += room;
    n -= room;
  }
}

void processed_copy::line(const char* text, int len) {
  if (handle_ < 0) return;
  char* to = side_room(line_max + 2);
  bool has_lf = len > 0 && text[len - 1] == '\n';
  int body = has_lf ? len - 1 : len;
  std::memcpy(to, text, static_cast<size_t>(body));
  if (has_lf) {
    to[body++] = '\r';
    to[body++] = '\n';
  }
  side_used_ += static_cast<unsigned>(body);
  part(to, static_cast<size_t>(body));
}

failure processed_copy::finish() {
  hand_batch();
  int error = error_;
  if (int e = writer_.stop(); e && !error) error = e;
  if (handle_ >= 0 && pc::dos::close(handle_) != 0 && !error) error = pc::dos::last_errno();
  handle_ = -1;
  return failure::of_file(error, "");
}

failure copy_refused(const std::string& name) {
  struct stat st{};
  if (::stat(name.c_str(), &st) != 0) return {};
  const char* no = refusal(st);
  return no ? failure::because("cannot open " + name, no, name) : failure();
}

// ------------------------------------------------------------ the undo

namespace {

// The copy could not be cut back: its note stays for the next run.
void keep_note_in_signal() {
  if (copy_note* note = undo.note) note->keep_in_signal();
}

}  // namespace

void undo_copy_in_signal() {
  // A write the writer has begun goes first; it starts no other. One that
  // does not end in time is left: cut now, the copy could take its bytes
  // after the cut, so the note in the lock's side file stays for the next run.
  undo.cutting.store(true);
  for (long waited = 0; undo.in_write.load(); ++waited) {
    if (waited == write_wait_ms) {
      keep_note_in_signal();
      say_in_signal("talvore: a write to ", undo.path,
                    " did not end; the next run cuts it back to where this run began\n");
      return;
    }
    timespec pause{0, 1'000'000};
    nanosleep(&pause, nullptr);
  }
  if (!cut_back()) keep_note_in_signal();
}

bool undo_copy() {
  if (undo.fd < 0) return true;
  bool cut = cut_back();
  forget_copy_undo();
  return cut;
}

void forget_copy_undo() {
  int fd = undo.fd;
  undo.fd = -1;
  undo.created = false;
  undo.ctrl_z = false;
  copy_note* note = undo.note;
  undo.note = nullptr;
  if (fd >= 0) {
    ::close(fd);
    if (note != nullptr) note->ended();
  }
}
