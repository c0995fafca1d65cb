// The seven best neighbouring port pairs for the equipment and organics loop.
#pragma once

#include <cstdint>

#include "table.h"

inline constexpr int ranked_pairs = 7;

// Row 0: the first port of each pair; row 1: its neighbour. Full copies.
extern sector good_secs[2][ranked_pairs];
extern int16_t profit[ranked_pairs];

void find_trade_pairs();
// Copies len bytes; correct for overlapping ranges.
void move_mem(uint8_t* dest, const uint8_t* source, int16_t len);
