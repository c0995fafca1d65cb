// What a run learns beyond the sector records, which the database file has
// no room for: the game's size, the ship, the ports' stock and every trade.
// The log reader fills it; the side database keeps it. It stays the same
// size however long the log: a port's product keeps only its latest report,
// and the trades go to a spool file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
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
// a follow that tells each row as it comes. A row is kept in 16 bytes, its
// report's game time once for the rows of that report, and the look-up by
// port and product is an index over the sector numbers whose pages the
// system hands out zeroed as they are first used: a full game's stock takes
// about 1.5 MiB where rows of their own took 5.
class stock_rows {
 public:
  // More rows than a part of the log a follow reads at a time can hold:
  // 64 KiB and a line, a row being 21 bytes at least with its line end.
  static constexpr size_t news_kept = 4096;
  // The longest game time kept, as the commerce report's reading gives it;
  // a longer one is cut there.
  static constexpr size_t seen_most = 47;

  stock_rows();
  ~stock_rows();
  stock_rows(stock_rows&&) noexcept = default;
  stock_rows& operator=(stock_rows&&) noexcept = default;

  // A port's product reported: a later row replaces the earlier.
  void add(const stock_row& r);

  size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  // The row in place i, made up afresh: rows are not kept in this form.
  stock_row operator[](size_t i) const;

  class iterator {
   public:
    stock_row operator*() const { return (*rows_)[at_]; }
    iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const iterator& o) const { return at_ == o.at_; }

   private:
    friend class stock_rows;
    iterator(const stock_rows* rows, size_t at) : rows_(rows), at_(at) {}
    const stock_rows* rows_;
    size_t at_;
  };
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, rows_.size()}; }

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
  struct kept {
    int16_t sector;
    trade_item item;
    bool buying;
    int16_t percent;
    int32_t amount;
    uint32_t seen;  // its place in texts_
  };
  // A game time and how many kept rows name it; a free one is reused.
  struct text {
    uint32_t rows = 0;
    uint8_t size = 0;
    char chars[seen_most];
  };
  struct news {
    int16_t sector;
    trade_item item;
    bool buying;
    int16_t percent;
    int32_t amount;
  };
  struct free_index {
    void operator()(uint32_t* p) const;
  };
  uint32_t text_of(const std::string& seen);
  void let_go(uint32_t t);

  std::vector<kept> rows_;
  // 1 + the place in rows_ of each sector number's product (3 a number), 0: none.
  std::unique_ptr<uint32_t[], free_index> at_;
  std::vector<text> texts_;
  std::vector<uint32_t> free_texts_;
  uint32_t last_text_ = UINT32_MAX;  // the text the last row named
  std::vector<news> news_;           // a ring, made with the first row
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
