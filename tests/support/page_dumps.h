// The text pages a headless program writes: one 25-line dump per key wait,
// each ended by a form-feed line.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// The page dumps in a program's output: one 25-line text per key wait.
std::vector<std::string> page_dumps(const std::string& out);
// Line `row` (0 to 24) of a dump, "" past its end.
std::string dump_row(const std::string& dump, int row);
// What standard output holds beside its page dumps ("" when only dumps).
std::string outside_dumps(const std::string& out);

}  // namespace testsupport
