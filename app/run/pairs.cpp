// The trade pair finder: a port selling equipment and buying organics, and a
// neighbour one warp away doing the opposite, ranked by profit per unit.
#include "run/pairs.h"

#include <algorithm>
#include <cstring>

namespace {

// The byte view move_mem works on.
uint8_t* bytes(void* p) { return static_cast<uint8_t*>(p); }

// The four prices summed wide and held to the 16-bit range, so that large
// prices can neither wrap a gain into a loss nor a loss into a gain.
int16_t pair_profit(const sector& a, const sector& b) {
  int32_t sum = int32_t{a.equipment_price} + b.equipment_price + a.organics_price +
                b.organics_price;
  return static_cast<int16_t>(std::clamp<int32_t>(sum, INT16_MIN, INT16_MAX));
}

// Puts the pair into the ranking behind every entry of equal or higher profit.
void rank(trade_pairs& p, const sector& a, const sector& b) {
  p.position = 50;
  for (int x = 0; x < ranked_pairs; ++x) {
    if (p.profit[x] < p.temp_profit) {
      p.position = static_cast<int16_t>(x);
      break;
    }
  }
  if (p.position >= ranked_pairs) return;

  // Shift the entries from `p.position` on one slot down; the last one drops out.
  int16_t moved = static_cast<int16_t>(ranked_pairs - 1 - p.position);
  for (auto& row : p.good_secs)
    move_mem(bytes(&row[p.position + 1]), bytes(&row[p.position]),
             static_cast<int16_t>(moved * sizeof(sector)));
  move_mem(bytes(&p.good_secs[0][p.position]), reinterpret_cast<const uint8_t*>(&a), sizeof(sector));
  move_mem(bytes(&p.good_secs[1][p.position]), reinterpret_cast<const uint8_t*>(&b), sizeof(sector));
  move_mem(bytes(&p.profit[p.position + 1]), bytes(&p.profit[p.position]),
           static_cast<int16_t>(moved * sizeof(int16_t)));
  p.profit[p.position] = p.temp_profit;
}

}  // namespace

void find_trade_pairs(const sector_table& table, trade_pairs& p) {
  p = trade_pairs{};
  for (int i = 0; i < table.sectors; ++i) {
    const sector& a = *table.sector_info[i];
    if (!(a.organics_price > 0 && a.equipment_price < 0)) continue;
    for (int w = 0; w < 6 && a.warps[w] > 0; ++w) {
      const sector* const* found = table.find(a.warps[w]);
      if (!found) continue;
      const sector& b = **found;
      if (!(b.organics_price < 0 && b.equipment_price > 0)) continue;
      p.temp_profit = pair_profit(a, b);
      rank(p, a, b);
    }
  }
}

void move_mem(uint8_t* dest, const uint8_t* source, int16_t len) {
  if (len > 0) std::memmove(dest, source, static_cast<size_t>(len));
}
