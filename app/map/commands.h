// The map queries as one table: each command's name, its arguments, whether
// --json applies, its help and its handler. The command line (cli/queries)
// parses, checks, lists and dispatches from this table alone, so a new query
// is one row and a handler.
#pragma once

#include <string>
#include <vector>

#include "map/query.h"

namespace queries {

// Every query, in the order --help lists them.
const std::vector<command>& commands();
// The row of a command name (without "--"), or nullptr.
const command* find_command(const std::string& name);

// The usage form of a row: "--frontier [--from S] GAME".
std::string usage_of(const command& c);

}  // namespace queries
