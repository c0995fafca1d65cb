// The driver: command line, file names, start-up screen and the order of a run.
#include "talvore.h"

#include <cstdio>

#include "database.h"
#include "log_reader.h"
#include "mox.h"
#include "pc.h"
#include "report.h"
#include "results.h"
#include "table.h"
#include "version.h"

// Turns the command line into file names and carries out one run, which takes one of two paths:
// read the log and show the sectors, or, with /M, write a report without reading the log. The file
// names are globals, set before init_data() and everything after it. Messages raised on the way
// are queued through tell_user() and reach standard error only once the screen is down.
std::string in_fl_name;
std::string data_fl_name;
std::string back_fl_name;
std::string rep_name;

namespace {

constexpr const char* usage_text[] = {
    "\r\nUsage : TALVORE logfile [[/M] [/R]]\r\n",
    "/M - generates report file (log file is not processed.\r\n",
    "/R - sectors are sorted by region in the report.\r\n",
    "\r\nKeep in mind if using multiple databases, that only\r\n",
    "the first four characters of logname are used for\r\n",
    "files created by the programm.\r\n",
    "Files created:  XXXXback.log   (processed copy of log file.)\r\n",
    "                XXXX.inf   data retained by program.\r\n",
    "                XXXX.rep   ASCII report of sectors and prices.\r\n",
};

std::vector<std::string> told;

// Lower-cases the ASCII letters A to Z only.
std::string ascii_lower(const char* text) {
  std::string out = text ? text : "";
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The queued lines, to the real standard error.
void print_told() {
  for (const std::string& line : told) std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  told.clear();
}

}  // namespace

void tell_user(const std::string& line) { told.push_back(line); }
const std::vector<std::string>& told_lines() { return told; }
void clear_told() { told.clear(); }

// Both slashes end the directory part: the backslash of DOS paths and the
// forward slash of the host's.
std::string file_prefix(const std::string& log_name) {
  // For "C:\logs\trade.log" the last slash is at 7, so the file part starts at 8. "trade.log" is
  // cut at its dot to "trade", then to "trad", giving "C:\logs\trad". With no slash the whole
  // string is the file part.
  size_t file_part = log_name.find_last_of("\\/");
  file_part = file_part == std::string::npos ? 0 : file_part + 1;
  std::string name = log_name.substr(file_part);
  // Searched in the file part only, so dots in directory names do no harm; the first dot counts,
  // so "a.b.log" gives "a".
  size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  if (name.size() > 4) name.resize(4);
  return log_name.substr(0, file_part) + name;
}

int talvore_main(int argc, char** argv) {
  std::string first = argc > 1 ? argv[1] : "";
  // Help and version return before any file name is set or the screen comes up.
  if (argc < 2 || first == "-h" || first == "--help") {
    for (const char* line : usage_text) pc::con_puts(line);
    return 0;
  }
  if (first == "--version") {
    pc::con_puts("TALVORE Version " TALVORE_VERSION "\n");
    return 0;
  }

  in_fl_name = first;
  std::string prefix = file_prefix(in_fl_name);
  data_fl_name = prefix + ".inf";
  back_fl_name = prefix + "back.log";
  rep_name = prefix + ".rep";
  // Drops lines left from an earlier call in the same process.
  clear_told();

  pc::screen_up();
  mox_scclear();
  mox_set_cursor_pos(10, 33);
  pc::con_puts("TALVORE Version " TALVORE_VERSION);
  mox_set_cursor_pos(13, 33);
  pc::con_puts("Processing Log file..");

  init_data();

  // A missing argument lower-cases to an empty string, so it takes the log path, as does any word
  // other than /M.
  if (ascii_lower(argc > 2 ? argv[2] : nullptr) != "/m") {
    process_log();
    if (std::string skipped = skipped_sectors_message(); !skipped.empty()) tell_user(skipped);
    sort_type = 0;
    sort_table();
    display_data();
    prep_exit();
  } else {
    // /R counts only as the third argument, after /M; without it no sort happens here.
    if (ascii_lower(argc > 3 ? argv[3] : nullptr) == "/r") {
      sort_type = 1;
      sort_table();
    }
    report();
    close_data();
  }

  mox_scclear();
  pc::screen_down();
  bool report_failed = !report_error.empty();
  // Queued before print_told(), so it comes out last, after the run's other messages.
  if (report_failed) tell_user("talvore: cannot write " + rep_name + ": " + report_error);
  print_told();
  return data_failed || report_failed || results_failed ? 1 : 0;
}
