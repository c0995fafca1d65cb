// The driver and the program-wide globals.
#pragma once

#include <string>
#include <vector>

// Set by the driver before any other step runs.
extern std::string in_fl_name;    // the captured log, as given
extern std::string data_fl_name;  // prefix + ".inf"
extern std::string back_fl_name;  // prefix + "back.log"
extern std::string rep_name;      // prefix + ".rep"

// The log's directory part plus at most four characters of its file name.
std::string file_prefix(const std::string& log_name);

// Queues one line for standard error; the driver prints the queue once the
// screen is down, so nothing is lost under the full-screen display.
void tell_user(const std::string& line);
// The lines queued and not yet printed.
const std::vector<std::string>& told_lines();
void clear_told();

// The whole run; returns the exit status.
int talvore_main(int argc, char** argv);
