/*
 * Holds the state that a fuzz target works on and moves test data between raw bytes, files and the
 * table. A target calls begin_input before anything else: it enters the scratch folder, so that
 * relative file names land there, and clears what the last input left. Records then reach the
 * table either straight through load_records or through a file made with write_file. A failed
 * check ends in fail, which aborts the process.
 */
#include "support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "store/database.h"
#include "run/listings.h"
#include "core/run_state.h"
#include "test_double.h"

namespace fuzz {

// Built on first call, so a target may bind a reference to it during static initialisation,
// whatever order the source files are initialised in.
sector_table& table() {
  static sector_table t;
  return t;
}

const run_files& files() {
  static const run_files names = run_files::for_log(log_name);
  return names;
}

told_lines& told() {
  static told_lines lines;
  return lines;
}

namespace {

// Empty until the folder exists, so it also tells enter_scratch whether its work is done.
std::string scratch;

// Steps out of the folder before deleting it, and takes error codes so that nothing throws during
// exit. An abort skips exit handlers, so after a failed check the folder and its files remain.
void remove_scratch() {
  if (scratch.empty()) return;
  std::error_code ec;
  std::filesystem::current_path("/", ec);
  std::filesystem::remove_all(scratch, ec);
}

void enter_scratch() {
  if (!scratch.empty()) return;
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the X's in this string, which then holds the
  // real path.
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/talvore-fuzz-XXXXXX";
  if (!mkdtemp(tmpl.data()) || chdir(tmpl.c_str()) != 0) fail("cannot make the scratch folder");
  scratch = tmpl;
  std::atexit(remove_scratch);
}

bool terminated(const char* field, size_t width) { return std::memchr(field, 0, width) != nullptr; }

}  // namespace

void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

void begin_input() {
  enter_scratch();
  table().release();
  table().sort_type = 0;
  table().ship_stat = ship_info{};
  told().clear();
  pc::test::install();
  // The exploding box waits on the clock; let it run.
  pc::test::set_tick_source([] {
    // Static, so the count runs on from one input to the next, going back to 0 after ticks_per_day
    // - 1.
    static uint32_t ticks = 0;
    ticks = (ticks + 1) % pc::ticks_per_day;
    return ticks;
  });
}

// A missing file and an empty one both give "", so use file_exists where the difference matters.
std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const char* path, const void* bytes, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  check(out.good(), "cannot write a fixture file");
}

void remove_file(const char* path) { std::remove(path); }

bool file_exists(const char* path) { return access(path, F_OK) == 0; }

// With 86-byte records, 200 bytes give two; the count is also capped at max_sectors. Numbers are
// copied straight into the records, so the index is rebuilt last, once they and the count are in
// place.
void load_records(const uint8_t* bytes, size_t size) {
  int count = static_cast<int>(std::min<size_t>(size / sizeof(sector), max_sectors));
  table().setup(count);
  for (int i = 0; i < count; ++i) {
    sector* rec = table().sector_info[i];
    std::memcpy(rec, bytes + i * sizeof(sector), sizeof(sector));
    rec->region[sizeof rec->region - 1] = 0;
    rec->port_name[sizeof rec->port_name - 1] = 0;
    rec->planet[sizeof rec->planet - 1] = 0;
  }
  table().sectors = static_cast<int16_t>(count);
  table().reindex();
}

void check_table_sound() {
  check(table().sectors >= 0 && table().sectors <= max_sectors, "sector count out of range");
  check(table().sectors <= table().capacity(), "more sectors than storage");
  for (int i = 0; i < table().sectors; ++i) {
    const sector* rec = table().sector_info[i];
    check(rec != nullptr, "a slot in use points nowhere");
    check(terminated(rec->region, sizeof rec->region), "region without terminator");
    check(terminated(rec->port_name, sizeof rec->port_name), "port name without terminator");
    check(terminated(rec->planet, sizeof rec->planet), "planet without terminator");
  }
}

// The layout is a 2-byte count, the ship status, then the records back to back. The count is
// narrowed to 16 bits, so it must fit there.
std::string database_bytes(const sector* records, int count, const ship_info& ship) {
  int16_t n = static_cast<int16_t>(count);
  std::string out(reinterpret_cast<const char*>(&n), 2);
  out.append(reinterpret_cast<const char*>(&ship), sizeof ship);
  out.append(reinterpret_cast<const char*>(records), sizeof(sector) * count);
  return out;
}

}  // namespace fuzz
