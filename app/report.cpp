// The sector report: a few CR LF lines per record, written untranslated.
#include "report.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "pc.h"
#include "table.h"
#include "talvore.h"

std::string report_error;

namespace {

// Enough for the longest line: the warps line with six six-character numbers
// is 65 bytes, the sector line with a 26-character region 49.
constexpr size_t line_room = 128;
// Written out whenever the buffer grows past this.
constexpr size_t flush_at = 32 * 1024;

struct report_file {
  int16_t handle = -1;
  std::string buffer;
  bool failed = false;
};

// The text of a fixed-width field up to its terminator, never past its width.
template <size_t N>
int field_len(const char (&field)[N]) {
  return static_cast<int>(strnlen(field, N));
}

// Writes the buffer out; the first failure is kept and later output dropped.
void flush(report_file& f) {
  if (!f.failed && !f.buffer.empty()) {
    int n = pc::dos::write(f.handle, f.buffer.data(), static_cast<unsigned>(f.buffer.size()));
    if (n != static_cast<int>(f.buffer.size())) {
      f.failed = true;
      report_error = pc::dos::last_error();
    }
  }
  f.buffer.clear();
}

// Appends one formatted line to the buffer.
__attribute__((format(printf, 2, 3))) void put(report_file& f, const char* format, ...) {
  char line[line_room];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // The room covers every value a record can hold, so n always fits.
  if (n > 0) f.buffer.append(line, static_cast<size_t>(n) < sizeof line ? n : sizeof line - 1);
}

// The group of lines for one record, ending in its empty line.
void put_record(report_file& f, const sector& s) {
  bool has_port = s.port_name[0] != '\0';
  put(f, "Sector  : %d in %.*s.\r\n", s.sector, field_len(s.region), s.region);
  if (has_port)
    put(f, "Port    : %.*s Class, %d\r\n", field_len(s.port_name), s.port_name, s.class_);
  if (s.planet[0] != '\0') put(f, "Planet  : %.*s\r\n", field_len(s.planet), s.planet);
  if (has_port)
    put(f, "Equipment %d    Organics %d    Fuel Ore %d\r\n", s.equipment_price,
        s.organics_price, s.fuel_price);
  // The first entry is written even when it is 0; the rest end at the first 0.
  put(f, "Warps   : %d", s.warps[0]);
  for (int i = 1; i < 6 && s.warps[i] != 0; ++i) put(f, " - %d", s.warps[i]);
  put(f, "\r\n\r\n");
}

}  // namespace

// Empties the report file first, so nothing of an earlier report is left.
void report() {
  report_error.clear();
  report_file f;
  f.handle = pc::dos::open(rep_name.c_str(),
                           pc::dos::read_write | pc::dos::create | pc::dos::truncate, 0666);
  if (f.handle < 0) {
    report_error = pc::dos::last_error();
    return;
  }
  f.buffer.reserve(flush_at + line_room * 5);
  for (int i = 0; i < sectors; ++i) {
    put_record(f, *sector_info[i]);
    if (f.buffer.size() >= flush_at) flush(f);
  }
  flush(f);
  if (pc::dos::close(f.handle) != 0 && !f.failed) report_error = pc::dos::last_error();
}
