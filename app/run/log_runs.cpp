#include "run/log_runs.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <utility>

#include "core/run_state.h"
#include "core/version.h"
#include "log/log_reader.h"
#include "log/processed_copy.h"
#include "mox.h"
#include "pc.h"
#include "run/run.h"
#include "run/run_waiter.h"
#include "store/database.h"
#include "store/db_lock.h"

namespace {

// The folder a file is in, as the system names it, with the file's own name.
std::string resolved(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  char buffer[PATH_MAX];
  if (::realpath(folder.c_str(), buffer) == nullptr) return path;
  return std::string(buffer) + "/" + name;
}

// The results screen lists the unexplored sectors through a temporary file
// in the current folder: one that cannot be made there is told before
// anything is read, not at the screen.
std::string listing_refused() {
  if (::faccessat(AT_FDCWD, ".", W_OK | X_OK, AT_EACCESS) == 0) return "";
  int err = errno;
  return reason(err);
}

// A lock step of the run, `step` (lock_database, lock_made_database), with
// a wait of its own on the start-up screen while another run has the lock.
template <class Step>
auto waiting_on_screen(run_context& run, Step step) {
  run_waiter waiter(run.files.data_fl_name, run.told, run.options.lock_wait_seconds);
  return step(run.files, run.told, waiter, run.options.lock_wait_seconds);
}

// One log's run: locked, loaded, read and saved, and with `show` the results
// screen. True when the log was read and saved.
bool one_run(run_context& run, bool log_unread, bool report, bool by_region, bool show) {
  const run_files& files = run.files;
  if (lock_result locked = waiting_on_screen(run, lock_database); locked.got != lock_try::taken) {
    run.told.failed(locked.why);
    return false;
  }
  run.db.init_data(run.table, files, run.told, !log_unread);
  // A database made since lock_database() looked is locked now, and loaded
  // again under the lock.
  made_result made = waiting_on_screen(run, lock_made_database);
  if (made.got == made_lock::made) run.db.reload_data(run.table, files, run.told, !log_unread);
  if (made.got == made_lock::busy || made.got == made_lock::failed) {
    run.told.failed(made.why);
    run.db.close_data(run.table, files, run.told);
    unlock_database();
    return false;
  }
  if (report) {
    report_run(run, by_region);
    return !run.told.has_failed();
  }
  return normal_run(run, log_unread, show);
}

}  // namespace

bool same_database(const std::string& log_a, const std::string& log_b) {
  return resolved(run_files::for_log(log_a).data_fl_name) == resolved(run_files::for_log(log_b).data_fl_name);
}

int run_logs(const log_runs& what, const run_options& options) {
  // A write past the file-size limit, or to a closed pipe, fails with its
  // reason instead of ending the run: the failure is told like any other,
  // and a page dump nobody reads ends the dumps, not the run.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);

  const run_files files = run_files::for_log(what.logs.front());
  // What the runs tell; each run takes it over, and hands it on.
  told_lines told;

  // A report needs a database: a mistyped log name must not make one.
  if (what.report && !data_file_exists(files)) {
    told.failed("no database " + files.data_fl_name + " for " + files.in_fl_name + "; nothing to report");
    told.print();
    return told.status();
  }
  failure log_error = what.report ? failure() : log_unreadable(files.in_fl_name);
  bool log_unread = bool(log_error);
  if (log_error) {
    told.failed(log_error.named("cannot open " + files.in_fl_name));
    // Nothing to show, and no file is made for a log that is not there.
    if (!data_file_exists(files)) {
      told.print();
      return told.status();
    }
  }
  if (!what.report) {
    // A copy that cannot be written is found before a file is made.
    if (failure why = log_unread ? failure() : copy_refused(files.back_fl_name)) {
      told.failed(why.message() + "; the log was not read, and nothing was changed");
      told.print();
      return told.status();
    }
    // Said before the log is read, so the player need not wait for the
    // screen to learn it; the log is read and saved all the same.
    if (std::string why = listing_refused(); !why.empty())
      told_lines::tell_now("talvore: the current folder cannot be written (" + why +
                           "), so the results screen cannot make its temporary list of unexplored sectors there; "
                           "the log is read and saved all the same (run talvore from a folder you can write to "
                           "see the screen)");
  }

  pc::screen_up();
  mox_scclear();
  mox_set_cursor_pos(10, 33);
  pc::con_puts("TALVORE Version " TALVORE_VERSION);
  mox_set_cursor_pos(13, 33);
  pc::con_puts("Processing Log file..");

  // A first run stopped before its save leaves no empty database behind.
  pc::scoped_signal_cleanup new_database_goes(remove_new_database_in_signal);
  size_t count = what.report ? 1 : what.logs.size();
  for (size_t i = 0; i < count; ++i) {
    run_context run;
    run.files = i == 0 ? files : run_files::for_log(what.logs[i]);
    run.told = std::move(told);
    run.options = options;
    run.summary = !what.quiet;
    bool last = i + 1 == count;
    if (i > 0) {
      // A log that cannot be read ends the sequence; the ones before it are saved.
      if (failure error = log_unreadable(run.files.in_fl_name)) {
        run.told.failed(error.named("cannot open " + run.files.in_fl_name + "; the logs before it were read and saved"));
        log_unread = true;
        last = true;
      } else if (failure why = copy_refused(run.files.back_fl_name)) {
        run.told.failed(why.message() + "; " + run.files.in_fl_name + " was not read; the logs before it were read and saved");
        log_unread = true;
        last = true;
      }
    }
    bool done = one_run(run, log_unread, what.report, what.by_region, last);
    told = std::move(run.told);
    if (last) break;
    if (!done) break;
  }

  mox_scclear();
  pc::screen_down();
  if (int rows, cols; pc::terminal_was_small(rows, cols))
    told.tell("talvore: the terminal was " + std::to_string(cols) + " x " + std::to_string(rows) +
              ", smaller than the 80 x 25 the screen needs, so part of it was not shown");
  told.print();
  return told.status();
}
