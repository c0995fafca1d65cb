// Shared by the fuzz targets: a scratch folder per process, a clean machine
// and table for every input, and the checks more than one target makes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/run_state.h"
#include "core/table.h"

namespace fuzz {

// Stops the process with a message; a fuzz target's finding.
[[noreturn]] void fail(const char* what);
inline void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

// Moves into this process's scratch folder (once), then resets the table,
// the sort mode, the ship status and the told lines, and installs a fresh
// test double whose clock moves on each read. All files are relative.
void begin_input();

// The one table the targets fill, read and save.
sector_table& table();

// The file names of a log called "fz.log": fz.inf, fzback.log, fz.rep.
inline constexpr const char* log_name = "fz.log";
inline constexpr const char* data_name = "fz.inf";
inline constexpr const char* back_name = "fzback.log";
inline constexpr const char* report_name = "fz.rep";
// Those names, as a run holds them.
const run_files& files();
// What the targets' runs tell; emptied for every input.
told_lines& told();

std::string read_file(const char* path);  // "" when missing
void write_file(const char* path, const void* bytes, size_t size);
void remove_file(const char* path);
bool file_exists(const char* path);

// Fills the table with the 86-byte records cut from `bytes` (a short tail
// is dropped), every text field terminated as the loader leaves it.
void load_records(const uint8_t* bytes, size_t size);

// Text fields end inside their widths, and every slot points at a record.
void check_table_sound();

// The database bytes of a table given as records.
std::string database_bytes(const sector* records, int count, const ship_info& ship);

}  // namespace fuzz
