// The processed copy: every cleaned line of the log appended, its line feed
// as CR LF. The copy is a list of byte ranges written with writev on a
// thread of its own, so that the reading goes on while the kernel takes
// them: long runs of a mapped view where they lie (a CR LF log's view is
// one), and what lies nowhere that stays (an edited line, text of the work
// buffer) or is short (a lone line feed's line, with its CR) copied into a
// small side buffer.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <sys/uio.h>

#include "core/run_state.h"

// The writer's thread. Its jobs run in order: a batch of byte ranges to
// write, or a view of the log to unmap once the bytes written from it are gone.
class copy_writer {
 public:
  ~copy_writer() { stop(); }
  // Starts the thread for the copy at `handle`; false when there is none,
  // and the caller then writes itself.
  bool start(int16_t handle);
  bool running() const { return running_; }
  // Hands a batch over, waiting while all slots are taken; returns the job's
  // number. The ranges and their bytes stay as they are until it is done.
  uint64_t write(iovec* parts, int count) { return hand_over({parts, count, nullptr, 0}); }
  // Hands a view over to unmap, and waits until at most one waits besides the one read.
  void unmap(const char* view, size_t len);
  // Waits until job `number` and those before it are done.
  void wait_for(uint64_t number);
  // Ends the thread once every job is done; returns the first write failure.
  int stop();

 private:
  struct job {
    iovec* parts;
    int count;
    const char* view;  // not nullptr: a view of `len` bytes to unmap
    size_t len;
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
// device, a file with a second name: "cannot open NAME: why"), or success
// when it can or is not there: a look before the run changes anything. The
// open checks again.
failure copy_refused(const std::string& name);

// Told where a run's part of the copy begins, before its first byte goes
// in, and when the part is kept for good or cut back: the run keeps a note of
// it beside the database the copy is saved with, so that a run killed in
// between is undone by the next. None: no note.
class copy_note {
 public:
  virtual void started(int copy_fd, int64_t length, bool created) = 0;
  virtual void ended() = 0;
  // From a signal handler: the part could not be cut back, so the note
  // stays for the next run. Async-signal-safe.
  virtual void keep_in_signal() = 0;

 protected:
  ~copy_note() = default;
};

class processed_copy {
 public:
  // Opens the copy at `name` for appending, takes off a Ctrl-Z that ends it,
  // and keeps where this run's part begins for a signal that ends the run
  // before the save, telling `note`, which must outlive the part. False
  // (the failure told) when it cannot be opened.
  bool open(const std::string& name, copy_note* note, told_lines& told);

  // The mapped view the log is read from, if any: runs from it are written
  // where they lie, since it stays until its bytes are written.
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
  // The run up to the lone line feed at `lf`, then a CR; the run goes on
  // with the line feed.
  void cr_before(const char* lf) {
    take_run(lf);
    if (handle_ >= 0) keep("\r", 1);
  }
  // Writes the copy's bytes to `fd` instead, a file of the caller's that
  // is no copy yet (a follow's bytes between its saves): no undo, no thread.
  void open_spool(int16_t fd) { handle_ = fd; }
  // Writes out what is listed; the first failure's errno value, or 0.
  int flush() {
    hand_batch();
    return error_;
  }

  // Appends bytes, in order.
  void bytes(const char* p, size_t n) {
    if (n == 0 || handle_ < 0) return;
    if (n >= listed_from && p >= view_ && p + n <= view_end_) part(p, n);
    else keep(p, n);
  }
  // Appends a line; its line feed becomes CR LF, as a text-mode write makes it.
  void line(const char* text, int len);

  // Writes out what is listed and closes the copy; the first failure's
  // errno value, or success.
  failure finish();

 private:
  // A batch's ranges, written IOV_MAX at a time.
  static constexpr int batch_parts = 2048;
  static constexpr int batch_count = 4;
  static constexpr unsigned side_size = 192 * 1024;
  static constexpr int side_count = 2;
  // Runs of a view this long are listed where they lie; shorter ones, as a
  // lone line feed's lines are, cost less copied than as ranges of their own
  // for the kernel.
  static constexpr size_t listed_from = 512;

  // Lists bytes that stay where they are until written: joined to the last
  // range when they follow it.
  void part(const char* p, size_t n) {
    if (parts_ > 0) {
      iovec& last = batches_[batch_][parts_ - 1];
      if (static_cast<const char*>(last.iov_base) + last.iov_len == p) {
        last.iov_len += n;
        return;
      }
    }
    if (parts_ == batch_parts) hand_batch();
    batches_[batch_][parts_++] = {const_cast<char*>(p), n};
  }
  // Copies bytes into the side buffer and lists them there.
  void keep(const char* p, size_t n) {
    if (n <= side_size - side_used_) [[likely]] {
      char* to = buffers_[side_] + side_used_;
      std::memcpy(to, p, n);
      side_used_ += static_cast<unsigned>(n);
      part(to, n);
      return;
    }
    keep_across(p, n);
  }
  // The same where the side buffer lacks the room.
  void keep_across(const char* p, size_t n);
  // Room for `n` more bytes in the side buffer, after a change to the next
  // one if this one lacks it.
  char* side_room(size_t n);
  // Hands the batch to the writer (or writes it) and takes the next.
  void hand_batch();

  int16_t handle_ = -1;
  int error_ = 0;  // the first failed write of the reader's own: its errno value
  copy_writer writer_;
  const char* view_ = nullptr;
  const char* view_end_ = nullptr;
  const char* run_ = nullptr;
  int batch_ = 0;  // the batch being filled
  int parts_ = 0;  // its ranges so far
  uint64_t batch_job_[batch_count] = {};  // the writer's job for each batch, once handed over
  int side_ = 0;            // the side buffer being filled
  unsigned side_used_ = 0;  // its bytes so far
  uint64_t side_job_[side_count] = {};  // the last job that lists bytes of each
  // Fixed buffers, so the copy allocates nothing, whatever the log's size.
  iovec batches_[batch_count][batch_parts];
  char buffers_[side_count][side_size];
};
