// The queries that answer on standard output: --route, --frontier and
// --nearest, each as text or as one JSON document.
#pragma once

#include <string>

#include "map/query.h"

namespace queries {

outcome route(const query_args& args, const known_map& map);
outcome frontier_of(const query_args& args, const known_map& map);
outcome nearest(const query_args& args, const known_map& map);

// WHAT of --nearest: a class 0 to 9, or buys: or sells: with a product, in
// any letter case.
bool port_kind_of(const std::string& text, port_kind& kind);
inline bool is_port_kind(const std::string& text) {
  port_kind k;
  return port_kind_of(text, k);
}

}  // namespace queries
