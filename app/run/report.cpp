// The sector report: a few CR LF lines per record, written untranslated.
#include "run/report.h"

#include <cstdarg>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "store/file_replace.h"
#include "pc.h"
#include "core/run_state.h"
#include "core/table.h"

namespace {

// Enough for the longest line: the warps line with six six-character numbers
// is 65 bytes, the sector line with a 26-character region 49.
constexpr size_t line_room = 128;
// Written out whenever the buffer grows past this.
constexpr size_t flush_at = 32 * 1024;

struct report_file {
  replacement file;
  std::string buffer;
  failure error;  // the first one
};

// The text of a fixed-width field up to its terminator, never past its width.
template <size_t N>
int field_len(const char (&field)[N]) {
  return static_cast<int>(strnlen(field, N));
}

// Writes the buffer out; the first failure is kept and later output dropped.
void flush(report_file& f) {
  if (!f.error && !f.buffer.empty()) f.error = write_replacement(f.file, f.buffer.data(), f.buffer.size());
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

void report(const sector_table& table, const std::string& rep_name, told_lines& told) {
  report_file f;
  f.error = begin_replacement(f.file, rep_name);
  if (!f.error) {
    f.buffer.reserve(flush_at + line_room * 5);
    for (int i = 0; i < table.sectors && !f.error; ++i) {
      put_record(f, *table.sector_info[i]);
      if (f.buffer.size() >= flush_at) flush(f);
    }
    flush(f);
    if (!f.error) f.error = commit_replacement(f.file);
  }
  // A folder that takes no new file, or whose sticky bit keeps another
  // user's report from being replaced: the whole report goes over the old
  // one in place, as it always did, or not at all.
  struct stat st{};
  if ((f.error.err() == EACCES || f.error.err() == EPERM) && ::stat(rep_name.c_str(), &st) == 0) {
    report_file whole;
    for (int i = 0; i < table.sectors; ++i) put_record(whole, *table.sector_info[i]);
    f.error = replace_in_place(rep_name, whole.buffer.data(), whole.buffer.size());
  }
  if (f.error.err() == not_regular_target)
    told.failed("cannot write " + rep_name + ": it is not a regular file (a pipe or a device); it was left alone");
  else if (f.error)
    told.failed(failure::from_errno("cannot write " + rep_name, f.error.err(), rep_name));
}
