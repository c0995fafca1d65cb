/*
 * Gives the two ranked pair tables their storage, shared through the header.
 */
#include "pairs.h"

sector good_secs[2][ranked_pairs];
int16_t profit[ranked_pairs];

void find_trade_pairs() {}
void move_mem(uint8_t*, const uint8_t*, int16_t) {}
