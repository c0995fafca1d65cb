// The seven best neighbouring port pairs for the equipment and organics loop.
#pragma once

#include <cstdint>

#include "core/table.h"

inline constexpr int ranked_pairs = 7;

// The ranking, best first.
struct trade_pairs {
  // Row 0: the first port of each pair; row 1: its neighbour. Full copies.
  sector good_secs[2][ranked_pairs] = {};
  // Entry i is good_secs[0][i], good_secs[1][i] and profit[i].
  int16_t profit[ranked_pairs] = {};
  // The pair under consideration, and the slot chosen for it (7 or more: none).
  int16_t temp_profit = 0;
  int16_t position = 0;
};

// Ranks the pairs of the table, which must be sorted by sector number.
void find_trade_pairs(const sector_table& table, trade_pairs& p);
// Copies len bytes; correct for overlapping ranges. Nothing for len <= 0.
void move_mem(uint8_t* dest, const uint8_t* source, int16_t len);
