// The interpreter's thread: lines are applied to the map on a thread of
// their own while the next ones are cut and copied. The reader hands over,
// in order, the lines that may change anything (map_builder::may_matter),
// each terminated, through a few batches in turn; a batch is filled again
// only once the interpreter is done with it.
//
// The pipe also follows the computer's warp dump on the reader's side, as
// only there is it known where a line stands in the log's text: from the
// dump's prompt on it hands over every line, marked as inside the dump, up
// to the line that ends it, and keeps where dumps ended on a line that was
// neither blank nor a prompt. On one processor it gives the builder each
// line itself, by the same rules.
#pragma once

#include <condition_variable>
#include <cstring>
#include <cstdint>
#include <mutex>
#include <thread>

#include "log/map_builder.h"
#include "log/warp_dump.h"

class line_pipe {
 public:
  explicit line_pipe(map_builder& builder) : builder_(builder) {}
  ~line_pipe() { stop(); }

  // Starts the thread; false on one processor, where it could only take
  // turns with the reader, or when there is none. The caller then gives
  // the builder each line itself.
  bool start();
  bool running() const { return running_; }

  // Where the text being cut begins, and its offset in the log's text.
  void origin(const char* text, int64_t offset) {
    origin_ = text;
    origin_offset_ = offset;
  }

  // A line for the builder, as map_builder::line takes it; `at`: where it
  // begins in the text given since the origin (the line itself, unless it
  // was edited elsewhere). `Handing`: through the thread.
  template <bool Handing>
  [[gnu::always_inline]] void take(const char* text, int len, bool has_lf, const char* at) {
    if (in_dump_) {
      // The usual dump line goes over at once (dump_end_at's first test).
      if (len >= 5 && text[4] >= '0' && text[4] <= '9') {
        if constexpr (Handing) hand(text, len, has_lf, true);
        else builder_.dump_line(text, len, has_lf);
        return;
      }
      if (in_dump<Handing>(text, len, has_lf, at)) return;
    }
    if (text[0] == ':') [[unlikely]]
      in_dump_ = is_dump_prompt(text, without_crs(text, len));
    if (!map_builder::may_matter(text, len)) {
      // A plotted course ends at a line of another shape, which the
      // builder must see to know it; a display's lines of no kind go over
      // while one is open.
      if ((in_course_ | (in_screen_ > 0)) == 0) [[likely]]
        return;
      if (in_course_) in_course_ = false;
      else --in_screen_;
    } else if (text[0] == 'T') [[unlikely]] {
      in_course_ = is_course_head(text, len);
    } else if (text[0] == 'S' || text[0] == 'P' || text[0] == 'W' || text[0] == 'C') {
      screen_mark<Handing>(text, len, at);
    }
    if constexpr (Handing) hand(text, len, has_lf, false);
    else builder_.line(text, len, has_lf);
  }

  // Whether a warp dump is open, and its taking up again (a follow's parts).
  bool in_dump() const { return in_dump_; }
  void resume_dump(bool open) { in_dump_ = open; }

  // What the dumps gave, once the lines are all applied.
  dump_tally tally() const {
    dump_tally t = tally_;
    t.lines = builder_.dump_lines();
    t.odd = builder_.odd_dump_lines();
    return t;
  }

  // Waits until every line handed over is applied, and ends the thread.
  void stop();

 private:
  static constexpr unsigned batch_size = 64 * 1024;
  static constexpr int batch_count = 3;
  // A line's head in a batch: the count of characters, then these flags;
  // the characters, the line feed if any, and a NUL follow.
  static constexpr char has_lf_flag = 1, in_dump_flag = 2, offset_flag = 4;
  // The lines of no kind a display or a planet's display may hold.
  static constexpr int screen_lines = 40;

  // A line inside a dump: true when it goes to the builder as one, false
  // when it ended the dump and is read as any other.
  static bool is_course_head(const char* text, int len) {
    return len >= 17 && std::memcmp(text, "The shortest path", 17) == 0;
  }
  template <bool Handing>
  [[gnu::noinline]] bool in_dump(const char* text, int len, bool has_lf, const char* at);
  // Kept out of line, so the reader's loop stays lean.
  [[gnu::noinline]] void hand(const char* text, int len, bool has_lf, bool dump);
  // A line of a kind that may begin a display or a planet's display (a
  // header, "Planet #", a density line: their place in the log goes with
  // them) or end one (the warps line, a prompt).
  template <bool Handing>
  [[gnu::noinline]] void screen_mark(const char* text, int len, const char* at);
  static bool opens_screen(const char* text, int len);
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
  bool in_dump_ = false;      // the last line was the dump's prompt or inside the dump
  bool in_course_ = false;    // a course's heading was handed over, and no line of another shape since
  int in_screen_ = 0;         // lines of no kind still handed over: a display is open
  bool offset_next_ = false;  // the next line handed carries `next_offset_`
  int64_t next_offset_ = 0;
  const char* origin_ = nullptr;
  int64_t origin_offset_ = 0;
  dump_tally tally_;          // the dumps' ends told; the builder counts their lines
  char batches_[batch_count][batch_size];
};
