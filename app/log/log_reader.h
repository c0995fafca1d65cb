// Reading the captured log into the sector table.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/run_state.h"
#include "core/screen_facts.h"
#include "core/table.h"
#include "log/control_filter.h"
#include "log/copy_undo.h"
#include "log/line_cutter.h"
#include "log/log_memory.h"
#include "log/processed_copy.h"

// Where a whole reading ended, for the mark a run keeps of how far the log
// was read, so that a follow can go on from there.
struct reading_end {
  int64_t size = 0;          // the log's bytes read
  bool at_line_end = false;  // they end in a line feed, and no Ctrl-Z ended the reading
  std::string head;          // the log's first bytes, up to 4 KiB
  reading_state state;       // the reading's state at its end
};

// What one reading of a log is given.
struct log_reader_options {
  std::string log_name;   // the captured log
  std::string copy_name;  // the processed copy
  sector_table* table = nullptr;  // what the log teaches goes here
  told_lines* told = nullptr;     // the run's notes and failures go here; required
  // Called once the log's first view is mapped, before it is read.
  std::function<void()> log_mapped;
  // What the log showed that the table has no room for goes here, when given.
  screen_facts* facts = nullptr;
  // Told where this run's part of the copy begins, for the note the run's
  // lock keeps; none: no note.
  copy_note* note = nullptr;
  // Where the reading ended goes here, when given.
  reading_end* end = nullptr;
  // How the control filter and the line cutter go through the bytes; tests
  // and the fuzz target try each way.
  control_filter::path filtering = control_filter::fastest();
  cut_path cutting = fastest_cut_path();
};

// Reads the whole log once, appends every cleaned line to the processed copy
// and turns what the lines show into records and prices. Tells its failures,
// and notes on what it could not take (new sectors past a full table,
// has-warps lines for sectors not seen), in the options' `told`. False when
// there is nothing to save: the log or the copy could not be opened (the
// log is then not read), or the copy could not be written whole (it is then
// cut back); the database and the copy are to stay as they were.
bool process_log(const log_reader_options& options);

// Success when the log `log_name` can be opened and read, else the errno
// value of why not (a directory gives EISDIR) with the log's name.
failure log_unreadable(const std::string& log_name);

class log_reader;
class map_builder;
class line_pipe;

// One reading of a log fed in parts, as a follow reads it: the stages of
// process_log kept alive between parts, so that a line, an escape sequence,
// a trade or a warp dump cut at the end of one part goes on in the next.
// The parts read one after the other give the table and the processed
// copy's bytes one reading of the whole gives. The copy's bytes go to
// `copy_fd`, a file of the caller's; the notes name `log_name`.
class log_parts {
 public:
  log_parts(const std::string& log_name, sector_table& table, int16_t copy_fd, told_lines& told);
  ~log_parts();
  log_parts(const log_parts&) = delete;
  log_parts& operator=(const log_parts&) = delete;

  // The next `n` raw bytes of the log.
  void read_more(const char* raw, size_t n);
  // The log ends here for now: an unfinished piece is taken as it is and
  // the hops pending are applied, as at the end of a reading.
  void end_part();
  // No open escape sequence and no unfinished piece.
  bool clean() const;
  // A Ctrl-Z ended the log, at this offset of the bytes given.
  bool ended() const;
  int64_t ctrl_z_at() const;
  map_builder& builder();
  line_pipe& lines();
  // Writes out the copy's bytes so far; 0 or the errno value of a failure.
  int flush_copy();
  // The notes a normal run tells after its reading.
  void tell_notes(told_lines& told) const;
  // The reading goes on from this byte of the log's text (a follow's mark).
  void starts_at(int64_t offset);

 private:
  std::unique_ptr<log_reader> reader_;
};
