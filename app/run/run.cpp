#include "run/run.h"

#include <optional>

#include "core/run_state.h"
#include "log/log_reader.h"
#include "log/processed_copy.h"
#include "pc.h"
#include "run/report.h"
#include "run/results.h"
#include "run/summary.h"
#include "store/database.h"
#include "store/db_lock.h"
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
bool normal_run(run_context& run, int log_error, bool show) {
  const run_options& options = run.options;
  const run_files& files = run.files;
  told_lines& told = run.told;
  // Whether the run has anything to save: a copy that could not be taken
  // or written whole leaves both files as they were.
  bool read = false;
  table_summary before(run.table);
  {
    std::optional<pc::ending_signals_held> saving;
    {
      pc::scoped_signal_cleanup copy_undone(undo_copy_in_signal);
      if (!log_error)
        read = process_log(log_reader_options{files.in_fl_name, files.back_fl_name, &run.table, &told,
                                               options.after_log_mapped, &run.facts, files.data_fl_name});
      run.table.sort(0);
      saving.emplace();
      // The side database lands with the database, under the same lock.
      if (read)
        run.db.save_data(
            run.table, files, told, options.after_save_step, [&files] { return copy_put_back(files.back_fl_name); },
            [&run](const void* bytes, size_t count) {
              return write_side_db(run.files.data_fl_name, run.facts, bytes, count, run.told);
            });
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
