// The log read as it grows: the stages of one reading kept between calls,
// so that a line, an escape sequence, a trade or a warp dump cut at the end
// of one part goes on in the next. The parts read one after the other give
// the table and the processed copy's bytes that one reading of the whole
// log gives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/table.h"
#include "log/control_filter.h"
#include "log/line_cutter.h"
#include "log/line_pipe.h"
#include "log/map_builder.h"

// Where the processed copy's bytes go, in order.
class copy_sink {
 public:
  virtual void bytes(const char* p, size_t n) = 0;

 protected:
  ~copy_sink() = default;
};

class log_follower {
 public:
  static constexpr size_t part_max = 64 * 1024;

  log_follower(sector_table& table, copy_sink& copy) : copy_(copy), builder_(table) {}

  // What it learns goes to `observer`; the console warning of a normal run
  // would land among the follow's own lines, so it is left to the note.
  void observe(map_observer* observer) {
    builder_.observe(observer);
    builder_.warn_on_console(false);
  }

  // The next `n` raw bytes of the log (at most part_max at a time).
  void read_more(const char* raw, size_t n);
  // The log ends here for now: an unfinished piece is taken as it is, as
  // at the end of a reading. Parts read later start a new piece.
  void finish();

  // Nothing waits: no open escape sequence and no unfinished piece, so the
  // next byte starts afresh as a new reading would.
  bool clean() const { return filter_.in_text() && waiting_ == 0; }
  // A Ctrl-Z ended the log; later bytes are not read.
  bool ended() const { return filter_.ended(); }
  // Where the Ctrl-Z was, counted in the bytes given (-1: none).
  int64_t ctrl_z_at() const { return ctrl_z_at_; }
  // The raw bytes taken so far.
  int64_t taken() const { return taken_; }

  void tell_notes(told_lines& told) const { builder_.tell_notes(told); }
  // What the screens taught since it was last saved, and its forgetting.
  const screen_facts& facts() const { return builder_.facts(); }
  void clear_facts() { builder_.clear_facts(); }
  // What the dumps read so far gave.
  dump_tally dumps() const { return lines_.tally(); }

 private:
  struct sink;
  void cut(const char* end, bool last);

  copy_sink& copy_;
  map_builder builder_;
  // Not started: it only keeps the warp dump's state in front of the builder.
  line_pipe lines_{builder_};
  int64_t text_taken_ = 0;  // the text cut so far, for the dump note's offsets
  control_filter filter_;
  line_cutter cutter_;
  int64_t taken_ = 0;
  int64_t ctrl_z_at_ = -1;
  unsigned waiting_ = 0;  // bytes of an unfinished piece at the front of work_
  char work_[line_max + part_max];
};
