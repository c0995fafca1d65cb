// The driver: command line, file names, start-up screen and the order of a run.
#include "cli/talvore.h"

#include <csignal>
#include <cstdio>
#include <optional>
#include <sys/stat.h>
#include <utility>

#include "store/database.h"
#include "store/db_lock.h"
#include "log/log_reader.h"
#include "log/processed_copy.h"
#include "mox.h"
#include "pc.h"
#include "run/run.h"
#include "core/run_state.h"
#include "core/table.h"
#include "core/text.h"
#include "cli/usage.h"
#include "cli/version.h"

namespace {

// The exit status of a command line the program cannot take.
constexpr int usage_status = 2;

bool exists(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

// A switch where the log name belongs ("talvore /M game.log"): taken as a
// log, it would put a database at the root of the file system.
bool switch_for_log_name(const std::string& first) {
  std::string lower = ascii_lower(first);
  return (lower == "/m" || lower == "/r") && !exists(first);
}

}  // namespace

int talvore_main(int argc, char** argv, const run_options& options) {
  // A write past the file-size limit, or to a closed pipe, fails with its
  // reason instead of ending the run: the failure is told like any other,
  // and a page dump nobody reads ends the dumps, not the run.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);

  std::string first = argc > 1 ? argv[1] : "";
  if (argc < 2) {
    pc::con_puts(usage_text());
    return 0;
  }
  if (first == "--version") {
    pc::con_puts("TALVORE Version " TALVORE_VERSION "\n");
    return 0;
  }
  if (switch_for_log_name(first)) {
    std::fputs(usage_text(), stderr);
    return usage_status;
  }
  // A long option behind the log would be taken for nothing and the whole
  // run done: refused before anything is touched.
  for (int i = 2; i < argc; ++i)
    if (std::string(argv[i]).rfind("--", 0) == 0) {
      std::fprintf(stderr, "talvore: %s after the log: long options go first (talvore %s ... GAME); see talvore --help\n",
                   argv[i], argv[i]);
      return usage_status;
    }

  const run_files files = run_files::for_log(first);
  // What the run tells; the run takes it over once it starts.
  told_lines told;

  bool report_mode = ascii_lower(argc > 2 ? argv[2] : "") == "/m";
  // A report needs a database: a mistyped log name must not make one.
  if (report_mode && !data_file_exists(files)) {
    told.failed("no database " + files.data_fl_name + " for " + files.in_fl_name + "; nothing to report");
    told.print();
    return told.status();
  }
  int log_error = report_mode ? 0 : log_unreadable(files.in_fl_name);
  if (log_error) {
    told.failed("cannot open " + files.in_fl_name, log_error);
    // Nothing to show, and no file is made for a log that is not there.
    if (!data_file_exists(files)) {
      told.print();
      return told.status();
    }
  }

  // A copy that cannot be written is found before a file is made.
  if (std::string why = report_mode || log_error ? "" : copy_refused(files.back_fl_name); !why.empty()) {
    told.failed("cannot open " + files.back_fl_name + ": " + why + "; the log was not read, and nothing was changed");
    told.print();
    return told.status();
  }

  pc::screen_up();
  mox_scclear();
  mox_set_cursor_pos(10, 33);
  pc::con_puts("TALVORE Version " TALVORE_VERSION);
  mox_set_cursor_pos(13, 33);
  pc::con_puts("Processing Log file..");

  // A first run stopped before its save leaves no empty database behind.
  pc::scoped_signal_cleanup new_database_goes(remove_new_database_in_signal);
  run_context run;
  run.files = files;
  run.told = std::move(told);
  run.options = options;
  if (lock_database(files, run.told, options.lock_wait_seconds)) {
    run.db.init_data(run.table, files, run.told, !log_error);
    // A database made since lock_database() looked is locked now, and
    // loaded again under the lock.
    made_lock made = lock_made_database(files, run.told, options.lock_wait_seconds);
    if (made == made_lock::taken) run.db.reload_data(run.table, files, run.told, !log_error);
    if (made == made_lock::gave_up) {
      run.db.close_data(run.table, files, run.told);
      unlock_database();
    } else if (report_mode) {
      report_run(run, ascii_lower(argc > 3 ? argv[3] : "") == "/r");
    } else {
      normal_run(run, log_error);
    }
  }

  mox_scclear();
  pc::screen_down();
  if (int rows, cols; pc::terminal_was_small(rows, cols))
    run.told.tell("talvore: the terminal was " + std::to_string(cols) + " x " + std::to_string(rows) +
              ", smaller than the 80 x 25 the screen needs, so part of it was not shown");
  run.told.print();
  return run.told.status();
}
