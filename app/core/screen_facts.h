// What a run learns beyond the sector records, which the database file has
// no room for: the game's size, the ship, the ports' stock and every trade.
// The log reader fills it; the side database keeps it. It stays the same
// size however long the log: a port's product keeps only its latest report,
// and the trades go to a spool file.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/sightings.h"
#include "core/trade_spool.h"

// One row of a commerce report at the port of `sector`.
struct stock_row {
  int16_t sector = 0;
  trade_item item = trade_item::fuel;
  bool buying = false;  // the port buys it
  int32_t amount = 0;   // what the port trades now
  int16_t percent = 0;  // of its most
  std::string seen;     // the report's game time, as the game wrote it
};

// The latest report row of each port's product, in the order each was first
// seen, bounded by the universe; and the last rows reported, in order, for
// a follow that tells each row as it comes.
class stock_rows {
 public:
  // More rows than a part of the log a follow reads at a time can hold:
  // 64 KiB and a line, a row being 21 bytes at least with its line end.
  static constexpr size_t news_kept = 4096;

  // A port's product reported: a later row replaces the earlier.
  void add(const stock_row& r) {
    auto [it, fresh] = at_.try_emplace(key_of(r.sector, r.item), static_cast<uint32_t>(rows_.size()));
    if (fresh) rows_.push_back(r);
    else rows_[it->second] = r;
    if (news_.empty()) news_.resize(news_kept);
    news_[reported_ % news_kept] = {r.sector, r.item, r.buying, r.percent, r.amount};
    ++reported_;
  }

  size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  const stock_row& operator[](size_t i) const { return rows_[i]; }
  std::vector<stock_row>::const_iterator begin() const { return rows_.begin(); }
  std::vector<stock_row>::const_iterator end() const { return rows_.end(); }

  // Every row reported, replaced ones included.
  uint64_t reported() const { return reported_; }
  // Calls `f` with each row reported since `told` rows (its game time left
  // out) and moves `told` on; rows too old to be kept are passed over.
  template <class F>
  void each_since(uint64_t& told, F f) const {
    if (reported_ - told > news_kept) told = reported_ - news_kept;
    for (; told < reported_; ++told) {
      const news& n = news_[told % news_kept];
      stock_row r;
      r.sector = n.sector;
      r.item = n.item;
      r.buying = n.buying;
      r.amount = n.amount;
      r.percent = n.percent;
      f(r);
    }
  }

 private:
  static uint32_t key_of(int16_t sector, trade_item item) {
    return static_cast<uint32_t>(static_cast<uint16_t>(sector)) << 2 | static_cast<uint32_t>(item);
  }
  struct news {
    int16_t sector;
    trade_item item;
    bool buying;
    int16_t percent;
    int32_t amount;
  };
  std::vector<stock_row> rows_;
  std::unordered_map<uint32_t, uint32_t> at_;  // where each port's product is in rows_
  std::vector<news> news_;                     // a ring, made with the first row
  uint64_t reported_ = 0;
};

struct screen_facts {
  int32_t game_sectors = 0;    // 0: not seen
  int16_t holds = 0;           // 0: not seen
  int16_t turns_per_warp = 0;  // 0: not seen
  int16_t ship_sector = 0;     // the last prompt's sector; 0: no prompt read
  stock_rows stock;
  trade_spool trades;          // in the order made
  sightings sights;

  bool empty() const {
    return game_sectors == 0 && holds == 0 && turns_per_warp == 0 && ship_sector == 0 && stock.empty() &&
           trades.empty() && sights.empty();
  }
  // Whether the facts hold more than displays that list nothing beyond
  // the record: those alone make no side database where there is none.
  bool beyond_bare_displays() const {
    if (!(game_sectors == 0 && holds == 0 && turns_per_warp == 0 && ship_sector == 0 && stock.empty() &&
          trades.empty() && sights.density.empty() && sights.planets.empty()))
      return true;
    for (const display_sighting& d : sights.displays)
      if (!d.hazards.empty() || !d.planets.empty()) return true;
    return false;
  }
};
