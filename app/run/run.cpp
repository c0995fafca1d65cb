#include "run/run.h"

#include <limits.h>
#include <sys/stat.h>
#include <stdlib.h>

#include <algorithm>
#include <optional>

#include "core/paths.h"
#include "core/run_state.h"
#include "log/log_reader.h"
#include "log/processed_copy.h"
#include "pc.h"
#include "run/copy_note.h"
#include "run/report.h"
#include "run/results.h"
#include "run/summary.h"
#include "store/database.h"
#include "store/db_lock.h"
#include "store/follow_mark.h"
#include "store/side_db.h"

namespace {

// The game's size for the unexplored list: as the side database holds it
// after this run's save, 0 when not known. A side database that cannot be
// read only leaves it unknown; its save told why.
int game_sectors(const run_files& files) {
  side_contents side;
  if (!read_side_db(files.data_fl_name, side, side_part::game).empty()) return 0;
  int64_t n = side.game_value("sectors");
  return n > 0 && n <= 1000000 ? static_cast<int>(n) : 0;
}

}  // namespace

namespace {

bool side_db_exists(const std::string& database) { return name_taken(side_db_name(database)); }

// The name the marks know a log by, as a follow names it.
std::string mark_key(const std::string& log) {
  char resolved[PATH_MAX];
  return ::realpath(log.c_str(), resolved) ? std::string(resolved) : log;
}

// A capture whose start was read before, by a run or a follow, is read
// whole again, as a run always reads it: said, with the follow that would
// go on from where the reading stopped.
void tell_read_before(const run_files& files, const std::string& key, told_lines& told) {
  std::optional<follow_mark> mark;
  if (!read_follow_mark(files.data_fl_name, key, mark).empty() || !mark || mark->size == 0) return;
  int16_t log = pc::dos::open(files.in_fl_name.c_str(), pc::dos::read_only);
  if (log < 0) return;
  std::string head(static_cast<size_t>(std::clamp<int64_t>(mark->head_length, 0, follow_head_bytes)), '\0');
  int64_t size = pc::dos::mappable_size(log);
  bool same = size >= mark->size &&
              pc::dos::read(log, head.data(), static_cast<unsigned>(head.size())) == static_cast<int>(head.size()) &&
              head_hash(head.data(), head.size()) == mark->head_hash;
  pc::dos::close(log);
  if (!same) return;
  told.tell("talvore: " + files.in_fl_name + " was read before, to byte " + std::to_string(mark->size) +
            "; this run reads it all again, as a run always does, so " + files.back_fl_name +
            " holds that part once more; talvore --follow " + files.in_fl_name +
            " goes on from where the last reading stopped");
}

// A save that failed: the copy loses this run's part as well, so the next
// run does not add the log to it a second time.
std::string copy_put_back(const std::string& copy) {
  if (undo_copy()) return "; the database and " + copy + " are as they were";
  return "; the database is as it was, but " + copy + " could not be cut back and holds this log";
}

}  // namespace

// The save comes before the screen waits for keys, so a run ended on that
// screen keeps what it learnt. A signal during the save takes effect once
// the save is done and the copy's undo forgotten: cut in between, the
// database would hold the run and the copy not.
bool normal_run(run_context& run, bool log_unread, bool show) {
  const run_options& options = run.options;
  const run_files& files = run.files;
  told_lines& told = run.told;
  // Whether the run has anything to save: a copy that could not be taken
  // or written whole leaves both files as they were.
  bool read = false;
  table_summary before(run.table);
  lock_copy_note note(files.data_fl_name);
  const std::string key = mark_key(files.in_fl_name);
  if (!log_unread) tell_read_before(files, key, told);
  reading_end end;
  // How far the log was read is kept as a follow keeps it, where the log
  // ends a line, so that a follow goes on from there.
  std::optional<follow_save> mark;
  {
    std::optional<pc::ending_signals_held> saving;
    {
      pc::scoped_signal_cleanup copy_undone(undo_copy_in_signal);
      if (!log_unread) {
        log_reader_options o{files.in_fl_name, files.back_fl_name, &run.table, &told, options.after_log_mapped,
                             &run.facts, &note};
        o.end = &end;
        read = process_log(o);
        // The mark goes where the side database is written anyway: a log of
        // a game's screens (a prompt is one) makes it; one of sector
        // displays alone makes none for the mark.
        if (read && end.at_line_end && (run.facts.beyond_bare_displays() || side_db_exists(files.data_fl_name)))
          mark = follow_save{key, {end.size, static_cast<int64_t>(end.head.size()),
                                   head_hash(end.head.data(), end.head.size()), end.state.encode(), 0}};
      }
      run.table.sort(0);
      saving.emplace();
      // The side database lands with the database, under the same lock.
      if (read)
        told.failed(run.db.save_data(
            run.table, files, told, options.after_save_step, [&files] { return copy_put_back(files.back_fl_name); },
            [&run, &mark](const void* bytes, size_t count) {
              return write_side_db(run.files.data_fl_name, run.facts, bytes, count, run.told,
                                   mark ? &*mark : nullptr);
            }));
    }
    forget_copy_undo();
  }
  bool saved = read && !told.has_failed();
  int sectors_of_game = game_sectors(files);
  if (saved && run.summary)
    told.tell(before.line(run.table, files.in_fl_name, files.data_fl_name, run.facts.trades.size(), sectors_of_game));
  unlock_database();
  if (show) {
    results_screen screen;
    screen.lists.game_sectors = sectors_of_game;
    display_data(run.table, screen, told, options.template_dirs.empty() ? screen_file_dirs() : options.template_dirs);
  }
  if (!read) run.db.close_data(run.table, files, told);
  else run.db.prep_exit(run.table, files, told, options.after_save_step);
  return saved;
}

void report_run(run_context& run, bool by_region) {
  if (by_region) run.table.sort(1);
  // A report of a database that could not be read would pass for an empty game.
  if (run.db.readable()) {
    report(run.table, run.files.rep_name, run.told);
    if (!run.told.has_failed())
      run.told.tell("wrote " + run.files.rep_name + ": " + std::to_string(run.table.sectors) + " sectors");
  }
  run.db.close_data(run.table, run.files, run.told);
  unlock_database();
}
