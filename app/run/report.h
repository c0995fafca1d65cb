// The plain-text report of every sector.
#pragma once

#include <string>

#include "core/run_state.h"
#include "core/table.h"

// Writes every record of the table, in table order, to `rep_name`. The report
// is written beside it and renamed over it once whole, so a report that
// cannot be written in full never replaces the previous one; the failure is
// told in `told`.
void report(const sector_table& table, const std::string& rep_name, told_lines& told);
