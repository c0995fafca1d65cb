// A query's whole order, once its command line is parsed: the database
// loaded under the queries' shared lock, then the command's handler over
// the map in memory.
#pragma once

#include "map/query.h"

namespace queries {

outcome answer(const command& cmd, const query_args& args);

}  // namespace queries
