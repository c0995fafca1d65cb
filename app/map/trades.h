// Trade routes: pairs of ports with known courses both ways within a few
// hops, each leg carrying what one port sells and the other buys, ranked by
// profit a turn.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "map/map.h"

// Units a port has of a product it sells, or still buys of one it buys.
// The database does not keep these yet; a caller that knows them says so.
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

struct trades_options {
  int from = 0;  // 0: none; else each route starts at its port nearer this sector
  int max_hops = 3;  // each way, 1 to most_trade_hops
  std::optional<int> holds{};  // given by the player: before the ship's info
  std::optional<int> turns_per_warp{};
  bool all = false;  // also list the routes with a price not seen yet
  ship_facts ship{};
  std::vector<port_stock> stock{};
};

// Pairs grow fast with the hops: at 6 each way a full game already holds
// hundreds of thousands of routes.
inline constexpr int most_trade_hops = 6;
inline constexpr int default_holds = 20;
inline constexpr int default_turns_per_warp = 3;
inline constexpr int most_holds = highest_sector;
inline constexpr int most_turns_per_warp = 1000;

// Where a setting came from.
enum class setting_source { option, ship, fallback };
const char* setting_source_name(setting_source source);

// One product carried one way.
struct trade_leg {
  int from = 0;
  int to = 0;
  product item = product::fuel;
  int units = 0;                 // 0 when not worth carrying or no price is seen
  std::optional<int> margin;     // per unit; none while a price is not seen
};

struct trade_route {
  int a = 0;  // the first port
  int b = 0;
  std::string a_name, b_name;  // the ports' names as text
  std::vector<int> there;  // the course a to b, both included
  std::vector<int> back;   // b to a
  int turns = 0;           // a round trip, a trade at each end
  std::vector<trade_leg> legs;  // a to b, then b to a; each way by margin
  int64_t profit = 0;      // a round trip, over the legs with prices seen
  bool priced = true;      // false: a product's price is not seen yet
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
  // The priced routes with a profit, best first; then the routes with a
  // price not seen, in the same order.
  std::vector<trade_route> routes;
  int unpriced = 0;     // how many of the routes are not priced
  int no_profit = 0;    // pairs with every price seen and nothing to gain, left out
};

// Profit a turn as shown, two decimals.
std::string per_turn_text(const trade_route& route);

// The empty string and the routes, else a one-line reason.
std::string find_trades(const known_map& map, const trades_options& options, trades_result& result);
std::string trades_text(const trades_result& result);
std::string trades_json(const trades_result& result);

