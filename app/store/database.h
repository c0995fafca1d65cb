// The database file: int16 count, 14-byte ship status, count x 86-byte records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/run_state.h"
#include "core/table.h"

// Each call names the database by the run's `files` (its data_fl_name) and
// tells what it finds, and its failures, in the run's `told`.

// Opens or creates the database and loads `table`. With `may_create`
// false a missing database is not created and the table starts empty.
void init_data(sector_table& table, const run_files& files, told_lines& told, bool may_create = true);
// Writes the table back over the database, once per run: the normal run
// saves as soon as the log is read and sorted. A failure is told; false
// then. `after_step` is called after each step of the save that succeeded.
// `undo`, when given, runs as a save fails, before the failure is told,
// and what it gives ends the message (what else was put back).
// `companion`, when given, is called with the new content once it is on
// disk, before it takes the database's place (or is written over it): what
// must be saved with it; an error text it gives stops the save, the
// database left as it was.
using save_companion = std::function<std::string(const void* bytes, size_t count)>;
bool save_data(const sector_table& table, const run_files& files, told_lines& told,
               const std::function<void(int step)>& after_step = {},
               const std::function<std::string()>& undo = {}, const save_companion& companion = {});
// Saves unless the run has saved already, releases the table and closes
// the database.
void prep_exit(sector_table& table, const run_files& files, told_lines& told,
               const std::function<void(int step)>& after_step = {});
// Forgets what was loaded and loads the database again (another run saved it
// meanwhile).
void reload_data(sector_table& table, const run_files& files, told_lines& told, bool may_create = true);
// Closes the database without writing it (the report mode), releasing the table.
void close_data(sector_table& table, const run_files& files, told_lines& told);

// The open database from init_data to the end of the run; -1 when it could
// not be opened or created.
int16_t database_handle();

// False when the database could not be opened or read (its reason is told
// when it is closed).
bool database_readable();

// From a signal handler: removes the database this run made, as long as
// nothing was saved into it. Async-signal-safe: the handler takes no
// argument, so the made file's path is kept here from init_data to the save.
void remove_new_database_in_signal();

// True when the database named by `files` exists (as anything).
bool data_file_exists(const run_files& files);
