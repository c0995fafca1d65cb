// The plain-text report of every sector.
#pragma once

#include <string>

// Writes every record of the table, in table order, to rep_name.
void report();

// Why the last report could not be written in full; empty when it was.
extern std::string report_error;
