// Trade routes: pairs of ports with known courses both ways within a few
// hops, each leg carrying what one port sells and the other buys, ranked by
// profit a turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "map/map.h"
#include "map/query.h"

// Units a port has of a product it sells, or still buys of one it buys, as
// its latest commerce report says.
struct port_stock {
  int sector = 0;
  product item = product::fuel;
  int units = 0;
};

// What the ship's info says, where it is known.
struct ship_facts {
  std::optional<int> holds{};
  std::optional<int> turns_per_warp{};
};

// What a search takes on at most: the pairs it weighs (a port and another
// it reaches within the hops, from each end) and the sectors its searches
// out of each port and into it reach. A full game of six warps a sector
// and a port in each has some 260 million pairs within 5 hops, and 530
// million sectors reached (about 5 s); 820 million and 2100 million
// within 6.
inline constexpr int64_t most_trade_pairs = 300'000'000;
inline constexpr int64_t most_trade_reached = 1'000'000'000;
struct trades_options {
  int from = 0;  // 0: none; else each route starts at its port nearer this sector
  int max_hops = 3;  // each way, 1 to most_trade_hops
  std::optional<int> holds{};  // given by the player: before the ship's info
  std::optional<int> turns_per_warp{};
  bool all = false;  // also list the routes with no leg's prices seen
  size_t limit = queries::default_limit;  // the routes kept, best first; 0: all
  int64_t most_pairs = most_trade_pairs;  // the bounds of the search (below)
  int64_t most_reached = most_trade_reached;
  ship_facts ship{};
  std::vector<port_stock> stock{};
};

inline constexpr int most_trade_hops = 6;
inline constexpr int default_holds = 20;
inline constexpr int default_turns_per_warp = 3;
inline constexpr int most_holds = highest_sector;
inline constexpr int most_turns_per_warp = 1000;
// The routes kept for --limit 0: a route's text is some 300 bytes.
inline constexpr size_t most_trade_routes = 1'000'000;

// Where a setting came from.
enum class setting_source { option, ship, fallback };
// "given", "ship", "default" (the JSON's words).
const char* setting_source_name(setting_source source);

// What set a leg's units.
enum class leg_units {
  holds,         // the holds left
  seller_stock,  // all the selling port has
  buyer_stock,   // all the buying port still buys
  no_gain,       // none: it sells for no more than it costs
  not_seen,      // none: a price is not seen yet, so the leg adds nothing
};

// One product carried one way.
struct trade_leg {
  int from = 0;
  int to = 0;
  product item = product::fuel;
  int units = 0;
  std::optional<int> margin;  // per unit, sell_at less buy_at; none while a price is not seen
  int buy_at = 0;             // per unit at `from`; 0: not seen
  int sell_at = 0;            // per unit at `to`; 0: not seen
  leg_units set_by = leg_units::holds;
};

struct trade_route {
  int a = 0;  // the first port
  int b = 0;
  std::string a_name, b_name;  // the ports' names as text
  std::vector<int> there;  // the course a to b, both included
  std::vector<int> back;   // b to a
  int turns = 0;           // a round trip, a trade at each end
  std::vector<trade_leg> legs;  // a to b, then b to a; each way by margin
  int64_t profit = 0;      // a round trip, over the legs with both prices seen
  bool known = true;       // some leg has both prices seen
  bool priced = true;      // every price is seen
  std::vector<int> from_course;  // from the options' sector to a; empty: none known
};

struct trades_result {
  int max_hops = 0;
  int from = 0;
  bool all = false;
  int holds = 0;
  setting_source holds_from = setting_source::fallback;
  int turns_per_warp = 0;
  setting_source turns_from = setting_source::fallback;
  // The routes listed, best first, at most the options' limit: those with
  // a leg's prices seen, then with `all` those without.
  std::vector<trade_route> routes;
  size_t listed = 0;    // the routes to list without a limit
  size_t limit = 0;     // as in the options
  int unpriced = 0;     // routes with no leg's prices seen: listed only with `all`
  int no_profit = 0;    // pairs with every price seen and nothing to gain, left out
  size_t more() const { return listed - routes.size(); }
};

// Profit a turn as shown: hundredths, rounded half up.
std::string per_turn_text(const trade_route& route);

// The routes, else a failure in words: a bad option, or a search past its
// bounds (the words name --max-hops or --limit).
failure find_trades(const known_map& map, const trades_options& options, trades_result& result);
std::string trades_text(const trades_result& result);
std::string trades_json(const trades_result& result);
