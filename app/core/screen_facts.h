// What a run learns beyond the sector records, which the database file has
// no room for: the game's size, the ship, the ports' stock and every trade.
// The log reader fills it; the side database keeps it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Products as the trade dialogue numbers them.
enum class trade_item : int8_t { organics = 1, fuel = 2, equipment = 3 };

// Lowercase names as the queries and the side database write them:
// "organics", "fuel", "equipment".
inline const char* item_name(trade_item item) {
  switch (item) {
    case trade_item::organics: return "organics";
    case trade_item::fuel: return "fuel";
    case trade_item::equipment: return "equipment";
  }
  return "";
}

// One row of a commerce report at the port of `sector`.
struct stock_row {
  int16_t sector = 0;
  trade_item item = trade_item::fuel;
  bool buying = false;  // the port buys it
  int32_t amount = 0;   // what the port trades now
  int16_t percent = 0;  // of its most
  std::string seen;     // the report's game time, as the game wrote it
};

// One completed trade at the port of `sector`, as the player made it.
struct trade_row {
  int16_t sector = 0;
  trade_item item = trade_item::fuel;
  bool sold = false;    // the player sold (the port bought); else bought
  int32_t units = 0;
  int64_t total = 0;    // credits
  int64_t per_unit = 0; // total / units, toward zero
  std::string seen;     // the game time of the port's commerce report, or ""
};

struct screen_facts {
  int32_t game_sectors = 0;    // 0: not seen
  int16_t holds = 0;           // 0: not seen
  int16_t turns_per_warp = 0;  // 0: not seen
  std::vector<stock_row> stock;  // in the order seen; a later row of a port's product wins
  std::vector<trade_row> trades;

  bool empty() const {
    return game_sectors == 0 && holds == 0 && turns_per_warp == 0 && stock.empty() && trades.empty();
  }
};
