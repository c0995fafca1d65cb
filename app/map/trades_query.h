// --trades as the player runs it: the options read from the command line,
// the ship's figures and the ports' stock from the side database, and the
// answer as text or one JSON document (status 1 when no route is listed).
#pragma once

#include "map/query.h"

namespace queries {

outcome trades(const query_args& args, const known_map& map);

}  // namespace queries
