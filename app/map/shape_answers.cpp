// The shape queries' options read from the command line, and their answers.
#include "map/shape_answers.h"

#include "map/bubbles.h"
#include "map/shape.h"

namespace queries {

namespace {

// The answer as text or JSON, 1 when it lists nothing.
template <typename result>
outcome answer(const query_args& args, const result& r, bool found, std::string (*text)(const result&),
               std::string (*json)(const result&)) {
  outcome a;
  // Status 1 still comes with the full text or JSON in `out`, which says that nothing was found.
  a.status = found ? 0 : 1;
  a.out = args.json ? json(r) : text(r);
  return a;
}

}  // namespace

outcome bubbles(const query_args& args, const known_map& map) {
  bubbles_options o;
  // An option not given leaves the default that bubbles_options carries.
  o.root = args.number_if("--root").value_or(o.root);
  o.max_size = args.number_if("--max-size").value_or(o.max_size);
  o.min_size = args.number_if("--min-size").value_or(o.min_size);
  o.limit = limit_of(args).most;
  // Compared after the defaults are in, so a --min-size given alone is held against the default
  // largest size. This ends with status 2 before any search.
  if (o.min_size > o.max_size)
    return usage_failed("--min-size " + std::to_string(o.min_size) + " is more than the largest bubble, " +
                        std::to_string(o.max_size) + " (--max-size)");
  bubbles_result r;
  if (failure why = find_bubbles(map, o, r)) return failed(why);
  return answer(args, r, !r.bubbles.empty(), bubbles_text, bubbles_json);
}

outcome backdoors(const query_args& args, const known_map& map) {
  backdoors_result r;
  if (failure why = find_backdoors(map, args.number("S"), r, limit_of(args).most)) return failed(why);
  return answer(args, r, !r.doors.empty(), backdoors_text, backdoors_json);
}

outcome lanes(const query_args& args, const known_map& map) {
  lanes_result r;
  if (failure why = find_lanes(map, r, limit_of(args).most)) return failed(why);
  // Judged by sectors, not lanes: when ports are known but no course reaches or leaves them, the
  // ports are still listed and the status is 1.
  return answer(args, r, !r.sectors.empty(), lanes_text, lanes_json);
}

}  // namespace queries
