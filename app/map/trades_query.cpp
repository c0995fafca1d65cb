// --trades: what the side database knows of the ship and the ports goes
// into the options; the search and its words are map/trades.
#include "map/trades_query.h"

#include "map/hazards.h"
#include "map/json.h"
#include "map/side_facts.h"
#include "map/trades.h"

namespace queries {

namespace {

// A figure of the latest info screen, else `stored` (0: not known).
std::optional<int> ship_figure(const side_contents& side, const char* key, int stored) {
  int64_t seen = side.game_value(key);
  if (seen > 0 && seen <= highest_sector) return static_cast<int>(seen);
  return stored > 0 ? std::optional<int>(stored) : std::nullopt;
}

// The units each port trades by its latest commerce report, where the
// report agrees with what the port is known to do with the product.
std::vector<port_stock> stock_of(const known_map& map, const side_contents& side) {
  std::vector<port_stock> out;
  for (const stock_row& s : side.stock) {
    const sector* rec = find_record(map, s.sector);
    if (!rec || s.amount < 0) continue;
    for (product p : {product::fuel, product::organics, product::equipment})
      if (p == s.item && offer_of(*rec, p).direction == (s.buying ? 1 : -1))
        out.push_back({s.sector, p, static_cast<int>(s.amount)});
  }
  return out;
}

// The map without the warps into the sectors to avoid: no course enters
// them, and a port in one is reached by none.
known_map without(const known_map& map, const std::vector<std::string>& why) {
  std::vector<sector> records = map.records;
  for (sector& rec : records) {
    int16_t kept[6] = {};
    int k = 0;
    for (int16_t w : rec.warps) {
      if (w < 1) break;
      if (why[static_cast<size_t>(w)].empty()) kept[k++] = w;
    }
    std::copy(std::begin(kept), std::end(kept), rec.warps);
  }
  known_map out = map_of(std::move(records));
  out.ship = map.ship;
  return out;
}

outcome trades_over(const query_args& args, const known_map& map, const std::vector<int>* avoided);

// --trades --avoid: the search over the map without the sectors to avoid.
outcome trades_avoiding(const query_args& args, const known_map& map) {
  avoid_list avoid;
  avoid_list_of(args.text("--avoid"), avoid);
  side_contents side;
  std::string note = read_side(args.database, side, side_part::sights);
  std::vector<std::string> why = avoided_sectors(avoid, side);
  std::vector<int> avoided;
  for (int n = 1; n <= highest_sector; ++n)
    if (!why[static_cast<size_t>(n)].empty() && find_record(map, n)) avoided.push_back(n);
  outcome a = trades_over(args, without(map, why), &avoided);
  if (a.note.empty()) a.note = note;
  if (!a.error && !args.json)
    a.out += avoided.empty() ? "No known sector holds what --avoid names.\n"
                             : "Avoided: " + plural(static_cast<int>(avoided.size()), "sector", "sectors") + " (" +
                                   number_list(avoided) +
                                   "): no course above enters one, and no route has a port in one.\n";
  return a;
}

outcome trades_over(const query_args& args, const known_map& map, const std::vector<int>* avoided) {
  trades_options o;
  o.from = args.number_if("--from").value_or(0);
  o.max_hops = args.number_if("--max-hops").value_or(o.max_hops);
  o.holds = args.number_if("--holds");
  o.turns_per_warp = args.number_if("--turns-per-warp");
  o.all = args.has("--all");
  o.limit = limit_of(args).most;
  side_contents side;
  outcome a;
  a.note = read_side(args.database, side, side_part::stock);
  // The .inf's ship block keeps the holds (0: never seen), not the turns.
  o.ship.holds = ship_figure(side, "holds", map.ship.holds);
  o.ship.turns_per_warp = ship_figure(side, "turns_per_warp", 0);
  o.stock = stock_of(map, side);
  trades_result r;
  if (failure why = find_trades(map, o, r)) return failed(why);
  a.status = r.routes.empty() ? 1 : 0;
  a.out = args.json ? trades_json(r) : trades_text(r);
  if (args.json && avoided) {
    // One more member of the answer's object: the sectors no course enters.
    json::writer w;
    w.begin_object().key("avoided").value(*avoided).end_object();
    a.out.resize(a.out.size() - 2);
    a.out += "," + w.text().substr(1) + "\n";
  }
  return a;
}

}  // namespace

outcome trades(const query_args& args, const known_map& map) {
  if (args.has("--avoid")) return trades_avoiding(args, map);
  return trades_over(args, map, nullptr);
}

}  // namespace queries
