// The driver and the program-wide globals.
#pragma once

#include <string>

// Set by the driver before any other step runs.
extern std::string in_fl_name;    // the captured log, as given
extern std::string data_fl_name;  // prefix + ".inf"
extern std::string back_fl_name;  // prefix + "back.log"
extern std::string rep_name;      // prefix + ".rep"

// The log's directory part plus at most four characters of its file name.
std::string file_prefix(const std::string& log_name);

// The whole run; returns the exit status.
int talvore_main(int argc, char** argv);
