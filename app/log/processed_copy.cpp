#include "log/processed_copy.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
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
};
copy_undo undo;

// Writes bytes to the copy; after the first failure the copy takes no more,
// so it never holds a gap. `guarded`: on the writer's thread, where a cut
// may come at any time.
void write_now(int16_t handle, int& error, const char* bytes, size_t n, bool guarded) {
  if (error) return;
  if (guarded) undo.in_write.store(true);
  if (!guarded || !undo.cutting.load()) {
    for (size_t done = 0; done < n && !error;) {
      auto part = static_cast<unsigned>(std::min<size_t>(n - done, 1u << 30));
      int wrote = pc::dos::write(handle, bytes + done, part);
      if (wrote != static_cast<int>(part)) error = errno != 0 ? errno : EIO;
      done += part;
    }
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
    if (j.unmap) pc::dos::unmap(j.bytes, j.n);
    else write_now(handle_, error_, j.bytes, j.n, true);
    lock.lock();
    ++finished_;
    if (j.unmap) --views_;
    done_.notify_one();
  }
}

bool copy_writer::start(int16_t handle) {
  handle_ = handle;
  undo.cutting.store(false);
  // The writer takes no signals, so a handler never runs in its write.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  try {
    thread_ = std::thread([this] { loop(); });
    running_ = true;
  } catch (const std::system_error&) {
    running_ = false;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return running_;
}

uint64_t copy_writer::hand_over(job j) {
  std::unique_lock lock(m_);
  done_.wait(lock, [this] { return queued_ - finished_ < slots; });
  jobs_[queued_ % slots] = j;
  if (j.unmap) ++views_;
  wake_.notify_one();
  return ++queued_;
}

void copy_writer::unmap(const char* view, size_t len) {
  hand_over({view, len, true});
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

bool processed_copy::open(const std::string& name) {
  handle_ = pc::dos::open(name.c_str(), pc::dos::read_write | pc::dos::create | pc::dos::append, 0666);
  if (handle_ < 0) {
    run_failed("cannot open " + name, pc::dos::last_errno());
    return false;
  }
  int64_t end = pc::dos::seek(handle_, 0, SEEK_END);
  char last = 0;
  if (end > 0 && pc::dos::seek(handle_, end - 1, SEEK_SET) >= 0 && pc::dos::read(handle_, &last, 1) == 1 &&
      last == ctrl_z)
    pc::dos::chsize(handle_, end - 1);
  forget_copy_undo();
  undo.size = pc::dos::seek(handle_, 0, SEEK_END);
  undo.fd = undo.size >= 0 ? ::fcntl(handle_, F_DUPFD_CLOEXEC, 0) : -1;
  writer_.start(handle_);
  return true;
}

void processed_copy::release_view(const char* view, size_t len) {
  if (writer_.running()) writer_.unmap(view, len);
  else pc::dos::unmap(view, len);
}

// Bytes for the copy, from where they lie.
void processed_copy::write(const char* p, size_t n) {
  if (writer_.running()) writer_.write(p, n);
  else write_now(handle_, error_, p, n, false);
}

// Writes out what the buffer holds, and takes the next buffer once the
// writer is done with it.
void processed_copy::flush() {
  if (filled_ > 0 && handle_ >= 0) {
    if (writer_.running()) {
      job_[index_] = writer_.write(buffers_[index_], filled_);
      index_ = (index_ + 1) % buffer_count;
      writer_.wait_for(job_[index_]);
    } else {
      write_now(handle_, error_, buffers_[index_], filled_, false);
    }
  }
  filled_ = 0;
}

void processed_copy::bytes(const char* p, size_t n) {
  if (handle_ < 0 || n == 0) return;
  bool stays = !writer_.running() || (p >= view_ && p + n <= view_end_);
  if (n >= direct_write && stays) {
    flush();
    write(p, n);
    return;
  }
  while (n > 0) {
    if (filled_ == buffer_size) flush();
    size_t part = std::min<size_t>(n, buffer_size - filled_);
    std::memcpy(buffers_[index_] + filled_, p, part);
    filled_ += static_cast<unsigned>(part);
    p += part;
    n -= part;
  }
}

void processed_copy::line(const char* text, int len) {
  if (handle_ < 0) return;
  if (filled_ + line_max + 2 > buffer_size) flush();
  char* buffer = buffers_[index_];
  bool has_lf = len > 0 && text[len - 1] == '\n';
  int body = has_lf ? len - 1 : len;
  std::memcpy(buffer + filled_, text, static_cast<size_t>(body));
  filled_ += static_cast<unsigned>(body);
  if (has_lf) {
    buffer[filled_++] = '\r';
    buffer[filled_++] = '\n';
  }
}

int processed_copy::finish() {
  flush();
  int error = error_;
  if (int e = writer_.stop(); e && !error) error = e;
  if (handle_ >= 0 && pc::dos::close(handle_) != 0 && !error) error = pc::dos::last_errno();
  handle_ = -1;
  return error;
}

// ------------------------------------------------------------ the undo

void undo_copy_in_signal() {
  // A write the writer has begun goes first; it starts no other.
  undo.cutting.store(true);
  while (undo.in_write.load()) {
    timespec pause{0, 1'000'000};
    nanosleep(&pause, nullptr);
  }
  if (undo.fd >= 0) ::ftruncate(undo.fd, static_cast<off_t>(undo.size));
}

void forget_copy_undo() {
  int fd = undo.fd;
  undo.fd = -1;
  if (fd >= 0) ::close(fd);
}
