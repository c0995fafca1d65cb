// The queries of the map's shape: --bubbles, --backdoors and --lanes,
// each as text or as one JSON document. Each ends
// with status 1 when it finds nothing to list, as --nearest does.
#pragma once

#include "map/query.h"

namespace queries {

outcome bubbles(const query_args& args, const known_map& map);
outcome backdoors(const query_args& args, const known_map& map);
outcome lanes(const query_args& args, const known_map& map);

}  // namespace queries
