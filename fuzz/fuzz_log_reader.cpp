// Arbitrary bytes as the captured log, read over an empty database or over a
// small one whose sectors has-warps lines can find. The first byte chooses
// that, and whether plain lines come first so that the bytes cross from one
// mapped view of the log to the next (the fuzz build's views are 64 KiB);
// the second byte then says how many of them (in sixteens) lie before the
// view's end. Its other bits choose the line cutter's kernel and the control
// filter's.
// Afterwards the table is sound with unique numbers, the save is whole and
// loads back unchanged, a plain log reaches the processed copy intact, and
// read with CR LF line ends it teaches what it did with LF ones.
#include <algorithm>
#include <bitset>
#include <cstring>
#include <string>

#include "store/database.h"
#include "core/run_state.h"
#include "log/log_reader.h"
#include "support.h"

namespace {
sector_table& table = fuzz::table();
}  // namespace

using fuzz::check;

namespace {

// Sectors 1, 2, 3, 7 and 12 with ports, prices, warps and a planet.
std::string small_database() {
  sector recs[5] = {};
  const int16_t numbers[5] = {1, 2, 3, 7, 12};
  for (int i = 0; i < 5; ++i) {
    recs[i].sector = numbers[i];
    std::strcpy(recs[i].region, "Alpha Reach");
    recs[i].warps[0] = numbers[(i + 1) % 5];
    recs[i].warps[1] = numbers[(i + 4) % 5];
  }
  std::strcpy(recs[1].port_name, "Delta");
  recs[1].class_ = 2;
  recs[1].equipment_price = 1;
  recs[1].fuel_price = 1;
  recs[1].organics_price = -1;
  std::strcpy(recs[3].planet, "Alpha Prime");
  return fuzz::database_bytes(recs, 5, ship_info{3, 0, 0, 0, 0, 0, 0});
}

// The size of a view of the log in the fuzz build (fuzz/CMakeLists.txt).
constexpr size_t view_size = 64 * 1024;

// Plain lines up to `n` bytes, the last one unfinished.
std::string filler(size_t n) {
  std::string out;
  while (out.size() + 64 <= n) out += std::string(63, 'x') + '\n';
  return out + std::string(n - out.size(), 'x');
}

// The bytes that the reader changes or drops on their way to the copy.
bool plain(const std::string& log) {
  for (char c : log)
    if (c == 0 || c == 7 || c == 8 || c == '\r' || c == 0x1a || c == 0x1b) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fuzz::begin_input();
  database db;
  fuzz::remove_file(fuzz::back_name);
  fuzz::remove_file(fuzz::data_name);
  if (data[0] & 1) {
    std::string db = small_database();
    fuzz::write_file(fuzz::data_name, db.data(), db.size());
  }
  std::string log(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((data[0] & 2) && size > 2) {
    log.erase(0, 1);
    size_t before_end = std::min<size_t>(size_t{data[1]} * 16, log.size());
    log = filler(view_size - before_end) + log;
  }
  fuzz::write_file(fuzz::log_name, log.data(), log.size());
  log_reader_options reading{fuzz::files().in_fl_name, fuzz::files().back_fl_name, &table, &fuzz::told(), {}};
  // A kernel this processor lacks falls back to the best below it.
  size_t pick = data[0] >> 2;
  reading.cutting = cut_kernels()[pick % cut_kernels().size()].way;
  reading.filtering = control_filter::kernels()[pick / cut_kernels().size() % control_filter::kernels().size()].way;

  db.init_data(table, fuzz::files(), fuzz::told());
  process_log(reading);
  fuzz::check_table_sound();
  std::bitset<65536> seen;
  for (int i = 0; i < table.sectors; ++i) {
    uint16_t n = static_cast<uint16_t>(table.sector_info[i]->sector);
    check(!seen[n], "the log reader made two records of one sector");
    seen[n] = true;
    sector** found = table.find(table.sector_info[i]->sector);
    check(found && *found == table.sector_info[i], "find_sector misses a record");
  }

  if (plain(log)) {
    std::string expected;
    for (char c : log) {
      if (c == '\n') expected += '\r';
      expected += c;
    }
    check(fuzz::read_file(fuzz::back_name) == expected, "processed copy differs from the log");
  }

  table.sort_type = 0;
  table.sort(table.sort_type);
  const int count = table.sectors;
  db.prep_exit(table, fuzz::files(), fuzz::told());
  const std::string saved = fuzz::read_file(fuzz::data_name);
  check(saved.size() == 16 + sizeof(sector) * count, "saved database is not whole");

  // The same plain log with CR LF line ends teaches the same, dumps and all.
  if (plain(log) && log.find('\n') != std::string::npos) {
    std::string crlf;
    for (char c : log) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    fuzz::remove_file(fuzz::back_name);
    fuzz::remove_file(fuzz::data_name);
    if (data[0] & 1) {
      std::string db = small_database();
      fuzz::write_file(fuzz::data_name, db.data(), db.size());
    }
    fuzz::write_file(fuzz::log_name, crlf.data(), crlf.size());
    db.init_data(table, fuzz::files(), fuzz::told());
    process_log(reading);
    table.sort(table.sort_type);
    db.prep_exit(table, fuzz::files(), fuzz::told());
    check(fuzz::read_file(fuzz::data_name) == saved, "CR LF line ends teach other than LF ones");
  }

  // A second run over an empty log changes nothing.
  fuzz::write_file(fuzz::log_name, "", 0);
  db.init_data(table, fuzz::files(), fuzz::told());
  check(table.sectors == count, "saved table does not load back");
  process_log({fuzz::files().in_fl_name, fuzz::files().back_fl_name, &table, &fuzz::told(), {}});
  table.sort(table.sort_type);
  db.prep_exit(table, fuzz::files(), fuzz::told());
  check(fuzz::read_file(fuzz::data_name) == saved, "save, load and save again differ");
  return 0;
}
