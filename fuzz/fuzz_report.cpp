// Arbitrary tables (bytes cut into records) through the report, in stored
// order or, when the first byte is odd, sorted by region. The file must be
// every record's group of lines, each formed in full.
#include <cstdio>
#include <string>

#include "run/report.h"
#include "support.h"

namespace {
sector_table& table = fuzz::table();
}  // namespace

using fuzz::check;

namespace {

std::string expected_report() {
  std::string out;
  char line[128];
  for (int i = 0; i < table.sectors; ++i) {
    const sector& s = *table.sector_info[i];
    std::snprintf(line, sizeof line, "Sector  : %d in %s.\r\n", s.sector, s.region);
    out += line;
    if (s.port_name[0]) {
      std::snprintf(line, sizeof line, "Port    : %s Class, %d\r\n", s.port_name, s.class_);
      out += line;
    }
    if (s.planet[0]) out += std::string("Planet  : ") + s.planet + "\r\n";
    if (s.port_name[0]) {
      std::snprintf(line, sizeof line, "Equipment %d    Organics %d    Fuel Ore %d\r\n",
                    s.equipment_price, s.organics_price, s.fuel_price);
      out += line;
    }
    out += "Warps   : " + std::to_string(s.warps[0]);
    for (int w = 1; w < 6 && s.warps[w] != 0; ++w) out += " - " + std::to_string(s.warps[w]);
    out += "\r\n\r\n";
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fuzz::begin_input();
  // A longer report of an earlier run must not show through.
  std::string stale(4096, 'x');
  fuzz::write_file(fuzz::report_name, stale.data(), stale.size());
  fuzz::load_records(data + 1, size - 1);
  if (data[0] & 1) {
    table.sort_type = 1;
    table.sort(table.sort_type);
    for (int i = 1; i < table.sectors; ++i)
      check(comp(&table.sector_info[i - 1], &table.sector_info[i], 1) <= 0, "region sort out of order");
  }
  report(table, fuzz::files().rep_name, fuzz::told());
  check(fuzz::read_file(fuzz::report_name) == expected_report(), "report differs");
  table.release();
  return 0;
}
