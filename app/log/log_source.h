// The log's bytes, cleaned of terminal control, for the later stages: a
// file through views mapped one after the other, where the text without
// control is handed on where it lies; a pipe (or a file that cannot be
// mapped) through read calls of 64 KiB. An unfinished piece waits in the
// source's work buffer for the bytes behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "log/control_filter.h"
#include "log/line_cutter.h"

// What the source feeds.
class text_consumer {
 public:
  // Takes the text [p, end), all of it when `last`; returns where the
  // unfinished piece it leaves begins.
  virtual const char* take(const char* p, const char* end, bool last) = 0;
  // The view text may lie in from now on (nullptr: none).
  virtual void viewing(const char* view, const char* end) = 0;
  // A view the source is done with: the consumer unmaps it once done with it.
  virtual void release(const char* view, size_t len) = 0;

 protected:
  ~text_consumer() = default;
};

class log_source {
 public:
  static constexpr unsigned block_size = 64 * 1024;

  // `mapped`: called once the first view is mapped, before it is read;
  // `filtering`: the control filter's way.
  explicit log_source(text_consumer& to, std::function<void()> mapped = {},
                      control_filter::path filtering = control_filter::fastest())
      : to_(to), mapped_(std::move(mapped)), filter_(filtering) {}

  // The log through views, up to `size` bytes (or where it ends, if it is
  // cut short meanwhile); false when the first view cannot be made.
  bool read_mapped(int16_t input, int64_t size);
  // The log through read calls from where it stands: `have` bytes just read
  // into the first block (-1: none), `total` bytes taken before them; stops
  // at `limit` bytes (-1: at the end of the input).
  void read_blocks(int16_t input, int have, int64_t total, int64_t limit);
  // The first block read by a read call, for read_blocks as `have`; -1 on failure.
  int read_first(int16_t input);

  // A log read in parts, as a follow reads it: the next `n` raw bytes (at
  // most block_size), which an escape sequence or a piece may cross ...
  void feed(const char* raw, size_t n);
  // ... and the end of the log for now: its unfinished piece is taken as it
  // is, as at the end of a reading; the next part starts a new piece.
  void end_part() { take_work(work_ + waiting_, true); }
  // Nothing waits: no open escape sequence and no unfinished piece.
  bool clean() const { return filter_.in_text() && waiting_ == 0; }
  // A Ctrl-Z ended the log; later bytes are not read.
  bool ended() const { return filter_.ended(); }

  // A read that failed before the end: its errno value, or 0.
  int read_error() const { return read_error_; }
  // Where a Ctrl-Z ended the input in the log (-1: none), and how many bytes
  // behind it its block held.
  int64_t ctrl_z_at() const { return ctrl_z_at_; }
  size_t after_ctrl_z() const { return after_ctrl_z_; }

 private:
  void note_ctrl_z(const char* block, int64_t offset, size_t n);
  // Hands [work_, end) on and keeps its unfinished piece at the front.
  void take_work(const char* end, bool last);

  text_consumer& to_;
  std::function<void()> mapped_;
  control_filter filter_;
  int read_error_ = 0;
  int64_t ctrl_z_at_ = -1;
  size_t after_ctrl_z_ = 0;
  int64_t fed_ = 0;  // the raw bytes fed so far
  unsigned waiting_ = 0;  // bytes of an unfinished piece at the front of work_
  char work_[line_max + block_size];
};
