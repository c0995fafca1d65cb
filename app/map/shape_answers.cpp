// The shape queries' options read from the command line, and their answers.
#include "map/shape_answers.h"

#include "map/bubbles.h"
#include "map/shape.h"
#include "map/trades.h"

namespace queries {

namespace {

// The answer as text or JSON, 1 when it lists nothing.
template <typename result>
outcome answer(const query_args& args, const result& r, bool found, std::string (*text)(const result&),
               std::string (*json)(const result&)) {
  outcome a;
  a.status = found ? 0 : 1;
  a.out = args.json ? json(r) : text(r);
  return a;
}

std::optional<int> number_if(const query_args& args, const char* name) {
  return args.has(name) ? std::optional<int>(args.number(name)) : std::nullopt;
}

}  // namespace

outcome trades(const query_args& args, const known_map& map) {
  trades_options o;
  o.from = number_if(args, "--from").value_or(0);
  o.max_hops = number_if(args, "--max-hops").value_or(o.max_hops);
  o.holds = number_if(args, "--holds");
  o.turns_per_warp = number_if(args, "--turns-per-warp");
  o.all = args.has("--all");
  // The database keeps the holds; 0 there means they were never seen.
  if (map.ship.holds > 0) o.ship.holds = map.ship.holds;
  trades_result r;
  if (std::string why = find_trades(map, o, r); !why.empty()) return failed(why);
  bool listed = false;
  for (const trade_route& t : r.routes) listed = listed || t.priced || r.all;
  return answer(args, r, listed, trades_text, trades_json);
}

outcome bubbles(const query_args& args, const known_map& map) {
  bubbles_options o;
  o.root = number_if(args, "--root").value_or(o.root);
  o.max_size = number_if(args, "--max-size").value_or(o.max_size);
  o.min_size = number_if(args, "--min-size").value_or(o.min_size);
  if (o.min_size > o.max_size)
    return usage_failed("--min-size " + std::to_string(o.min_size) + " is more than the largest bubble, " +
                        std::to_string(o.max_size) + " (--max-size)");
  bubbles_result r;
  if (std::string why = find_bubbles(map, o, r); !why.empty()) return failed(why);
  return answer(args, r, !r.bubbles.empty(), bubbles_text, bubbles_json);
}

outcome backdoors(const query_args& args, const known_map& map) {
  backdoors_result r;
  if (std::string why = find_backdoors(map, args.number("S"), r); !why.empty()) return failed(why);
  return answer(args, r, !r.doors.empty(), backdoors_text, backdoors_json);
}

outcome lanes(const query_args& args, const known_map& map) {
  lanes_result r;
  if (std::string why = find_lanes(map, r); !why.empty()) return failed(why);
  return answer(args, r, !r.sectors.empty(), lanes_text, lanes_json);
}

}  // namespace queries
