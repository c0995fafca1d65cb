// --sector S: everything the database and its side database know of one
// sector, as text or JSON.
#pragma once

#include "map/query.h"

namespace queries {

outcome sector_of(const query_args& args, const known_map& map);

}  // namespace queries
