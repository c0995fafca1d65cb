// The interpreter's thread: lines are applied to the map on a thread of
// their own while the next ones are cut and copied. The reader hands over,
// in order, the lines that may change anything (map_builder::may_matter),
// each terminated, through a few batches in turn; a batch is filled again
// only once the interpreter is done with it. A line passed over is told to
// the builder only as a mark on the next line handed over, since all it
// can do there is end a dump.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "log/map_builder.h"

class line_pipe {
 public:
  explicit line_pipe(map_builder& builder) : builder_(builder) {}
  ~line_pipe() { stop(); }

  // Starts the thread; false on one processor, where it could only take
  // turns with the reader, or when there is none. The caller then gives
  // the builder each line itself.
  bool start();
  bool running() const { return running_; }

  // A line for the builder, as map_builder::line takes it.
  [[gnu::always_inline]] void take(const char* text, int len, bool has_lf) {
    if (map_builder::may_matter(text, len)) hand(text, len, has_lf);
    else passed_over_ = true;
  }

  // Waits until every line handed over is applied, and ends the thread.
  void stop();

 private:
  static constexpr unsigned batch_size = 64 * 1024;
  static constexpr int batch_count = 3;
  // A line's head in a batch: the count of characters, then these flags;
  // the characters, the line feed if any, and a NUL follow.
  static constexpr char has_lf_flag = 1, passed_over_flag = 2;

  // Kept out of line, so the reader's loop stays lean.
  [[gnu::noinline]] void hand(const char* text, int len, bool has_lf);
  void hand_batch();
  void loop();

  map_builder& builder_;
  std::mutex m_;
  std::condition_variable wake_;  // for the interpreter: a batch, or the end
  std::condition_variable done_;  // for the reader: a batch free again
  unsigned filled_[batch_count] = {};  // bytes of each batch handed over; 0: free
  uint64_t handed_ = 0;  // batches handed over
  bool closing_ = false;
  std::thread thread_;
  bool running_ = false;
  // The reader's side.
  int index_ = 0;      // the batch being filled
  unsigned used_ = 0;  // its bytes so far
  bool passed_over_ = false;  // lines were passed over since the last one handed
  char batches_[batch_count][batch_size];
};
