// The database file: int16 count, 14-byte ship status, count x 86-byte records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/failure.h"
#include "core/run_state.h"
#include "core/table.h"

// `companion`, when given to a save, is called with the new content once it
// is on disk, before it takes the database's place (or is written over it):
// what must be saved with it; an error text it gives stops the save, the
// database left as it was.
using save_companion = std::function<std::string(const void* bytes, size_t count)>;

// The database of one run, from its load to its close: the open file and
// what the load found that decides the save. The run owns it. Each call
// names the file by the run's `files` (its data_fl_name) and tells what it
// finds, and its failures, in the run's `told`.
class database {
 public:
  database() = default;
  // A database still open is closed, unwritten.
  ~database();
  database(const database&) = delete;
  database& operator=(const database&) = delete;

  // Opens or creates the database and loads `table`. With `may_create`
  // false a missing database is not created and the table starts empty.
  void init_data(sector_table& table, const run_files& files, told_lines& told, bool may_create = true);
  // Writes the table back over the database, once per load: the normal run
  // saves as soon as the log is read and sorted. A failure is given back,
  // for the caller to tell; a second call gives the first one's.
  // `after_step` is called after each step of the save that succeeded.
  // `undo`, when given, runs as a save fails, and what it gives ends the
  // failure's message (what else was put back).
  failure save_data(const sector_table& table, const run_files& files, told_lines& told,
                    const std::function<void(int step)>& after_step = {},
                    const std::function<std::string()>& undo = {}, const save_companion& companion = {});
  // Saves unless it has saved already (telling a failure), releases the
  // table and closes the file.
  void prep_exit(sector_table& table, const run_files& files, told_lines& told,
                 const std::function<void(int step)>& after_step = {});
  // Forgets what was loaded and loads the database again (another run saved
  // it meanwhile).
  void reload_data(sector_table& table, const run_files& files, told_lines& told, bool may_create = true);
  // Closes the database without writing it (the report mode), releasing the
  // table; a database that could not be read is told as a failure here.
  void close_data(sector_table& table, const run_files& files, told_lines& told);

  // The open file from init to the close; -1 when it could not be opened
  // or created.
  int16_t handle() const { return handle_; }
  // False when the database could not be opened or read (its reason is told
  // when it is closed).
  bool readable() const { return unusable_.empty(); }

 private:
  int16_t open_or_create(const std::string& name, bool may_create, bool& created);
  void load(sector_table& table, const std::string& name, told_lines& told);
  failure back_up(const std::string& name) const;
  failure write(const sector_table& table, const std::string& name, const std::function<void(int)>& after_step,
                const save_companion& companion, bool& by_companion) const;
  void close_file();

  int16_t handle_ = -1;
  // Why the loaded data must not be written back (told in both modes);
  // empty while they may.
  std::string unusable_;
  // The errno value that keeps the database from being written (a
  // read-only file), told only when a save is due; 0 while it can be.
  int unwritable_ = 0;
  // Set when the file's size is not the one its count gives: what the file
  // holds beyond its count is kept in a backup before the save.
  std::string misshapen_;
  bool saved_ = false;
  failure save_failure_;  // the save's, once it is done
};

// From a signal handler: removes the database a run made, as long as
// nothing was saved into it. Async-signal-safe: the handler takes no
// argument, so the made file's path is kept in the store's file from the
// load to the save.
void remove_new_database_in_signal();

// True when the database named by `files` exists (as anything).
bool data_file_exists(const run_files& files);

