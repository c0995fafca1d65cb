// The processed copy: every cleaned line of the log appended, its line feed
// as CR LF. Bytes are gathered in a few buffers and written on a thread of
// their own, so that the reading goes on while the kernel takes them; long
// runs of a mapped view are written from where they lie.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "core/run_state.h"

// The writer's thread. Its jobs run in order: bytes to write, or a view of
// the log to unmap once the bytes written from it are gone.
class copy_writer {
 public:
  ~copy_writer() { stop(); }
  // Starts the thread for the copy at `handle`; false when there is none,
  // and the caller then writes itself.
  bool start(int16_t handle);
  bool running() const { return running_; }
  // Hands bytes over, waiting while all slots are taken; returns the job's number.
  uint64_t write(const char* bytes, size_t n) { return hand_over({bytes, n, false}); }
  // Hands a view over to unmap, and waits until at most one waits besides the one read.
  void unmap(const char* view, size_t len);
  // Waits until job `number` and those before it are done.
  void wait_for(uint64_t number);
  // Ends the thread once every job is done; returns the first write failure.
  int stop();

 private:
  struct job {
    const char* bytes;
    size_t n;
    bool unmap;  // `bytes` is a view of `n` bytes to unmap
  };
  uint64_t hand_over(job j);
  void loop();

  std::mutex m_;
  std::condition_variable wake_;  // for the writer: a job, or the end
  std::condition_variable done_;  // for the reader: a job done
  static constexpr unsigned slots = 64;
  job jobs_[slots];
  uint64_t queued_ = 0;    // jobs handed over
  uint64_t finished_ = 0;  // jobs the writer is done with
  int views_ = 0;          // views handed over and not unmapped yet
  bool closing_ = false;
  int16_t handle_ = -1;
  int error_ = 0;          // the first failed write: its errno value
  std::thread thread_;
  bool running_ = false;
};

// Why the file at `name` cannot be the processed copy (a folder, a pipe, a
// device, a file with a second name), or "" when it can or is not there:
// a look before the run changes anything. The open checks again.
std::string copy_refused(const std::string& name);

class processed_copy {
 public:
  // Opens the copy at `name` for appending, takes off a Ctrl-Z that ends it,
  // and keeps where this run's part begins for a signal that ends the run
  // before the save; the lock's note names `database`, which the copy is saved
  // with. False (the failure told) when it cannot be opened.
  bool open(const std::string& name, const std::string& database, told_lines& told);

  // The mapped view the log is read from, if any: runs from it may be written
  // where they lie, since it stays until the writer has released it.
  void viewing(const char* view, const char* end) {
    view_ = view;
    view_end_ = end;
  }
  // A view the reader is done with: unmapped once the bytes taken from it are written.
  void release_view(const char* view, size_t len);

  // Bytes of the text from `p` on go to the copy as they are ...
  void start_run(const char* p) { run_ = p; }
  // ... up to `upto`.
  void take_run(const char* upto) {
    bytes(run_, static_cast<size_t>(upto - run_));
    run_ = upto;
  }
  // Appends bytes, in order.
  void bytes(const char* p, size_t n);
  // Appends a line; its line feed becomes CR LF, as a text-mode write makes it.
  void line(const char* text, int len);

  // Writes out what is gathered and closes the copy; returns the first
  // failure's errno value, or 0.
  int finish();

 private:
  static constexpr unsigned buffer_size = 256 * 1024;
  static constexpr int buffer_count = 3;
  // Runs this long from a view are written from where they lie rather than
  // gathered. Bytes elsewhere (the work buffer) change, so they are gathered.
  static constexpr size_t direct_write = buffer_size / 4;

  void flush();
  void write(const char* p, size_t n);

  int16_t handle_ = -1;
  int error_ = 0;  // the first failed write of the reader's own: its errno value
  copy_writer writer_;
  const char* view_ = nullptr;
  const char* view_end_ = nullptr;
  const char* run_ = nullptr;
  int index_ = 0;         // the buffer being filled
  unsigned filled_ = 0;   // its bytes so far
  uint64_t job_[buffer_count] = {};  // the writer's job for each buffer, once handed over
  // Fixed buffers, so the copy allocates nothing, whatever the log's size.
  char buffers_[buffer_count][buffer_size];
};
