// The side database's trades, stored by blocks: each row of `trades` holds
// up to block_trades of one save's trades, encoded one after another, and
// their keys, sorted. A save of tens of thousands of trades is then a few
// rows to write, and telling which of its trades are stored already is a
// merge of sorted keys rather than a look-up a trade.
//
// A trade's record, in `records`: sector (2 bytes), product (1), sold (1),
// units (4), total (8), per unit (8), all little-endian, then the length of
// its game time (1; 255 when not known) and its characters.
// A key entry, in `keys`: the trade's key (16 bytes: two 64-bit halves of a
// digest of its fields, little-endian, high half first) and a flag (1): 0 a
// trade of the block, 1 a trade of the same save that was stored already.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/trade_spool.h"

namespace trade_blocks {

inline constexpr size_t block_trades = 4096;
inline constexpr size_t entry_bytes = 17;

// A digest of a trade's fields (the game time "" as not known): equal
// trades have equal keys, and unequal ones, in all likelihood, not.
struct trade_key {
  uint64_t hi = 0, lo = 0;
  auto operator<=>(const trade_key&) const = default;
};
trade_key key_of(const trade_row& r);

// Appends a trade's record; gives its key.
trade_key append_record(std::string& records, const trade_row& r);
// Reads the record at `p` into `r` and moves `p` past it; false when the
// bytes up to `end` hold no whole record.
bool read_record(const unsigned char*& p, const unsigned char* end, trade_row& r);

// Decides which of a block's trades are new, against the key lists of the
// blocks stored before it: the k-th trade equal to another in this save is
// stored already when the earlier saves hold k or more of it.
class block_dedupe {
 public:
  // The block's trades' keys, in the order made.
  explicit block_dedupe(const std::vector<trade_key>& keys);
  // A stored block's `keys` column; `same_save`: of this save (its skipped
  // trades count as trades made), else of an earlier one (they do not).
  // False when it is not a list of key entries.
  bool count(const unsigned char* entries, size_t bytes, bool same_save);
  // Whether the blocks of earlier saves counted so far hold any of its trades.
  bool any_earlier() const { return any_earlier_; }
  // Whether the i-th trade of the block is stored already; call once every
  // stored block is counted.
  std::vector<bool> stored() ;
  // The block's `keys` column, once stored() is known.
  std::string entries() const;

 private:
  struct slot {
    trade_key key;
    uint32_t at;           // in the block
    uint32_t earlier = 0;  // equal trades stored by earlier saves
    uint32_t made = 0;     // and made before this block in this save
  };
  std::vector<slot> sorted_;  // by key, then by place
  std::vector<bool> stored_;
  bool any_earlier_ = false;
};

}  // namespace trade_blocks
