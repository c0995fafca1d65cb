// Trade price tracking: the five trade lines.
#pragma once

#include <cstdint>

#include "core/table.h"

// What the trading dialogue has shown so far; all zero at the start of a log.
struct trade_state {
  int16_t buying = 0;       // 1: the latest direction line said the port buys
  int16_t item_traded = 0;  // 0 none, 1 organics, 2 fuel, 3 equipment
  int16_t trade_count = 0;  // units agreed
  int32_t price = 0;        // total of the latest offer; 0 after a header line
  int32_t tmp_credits = 0;  // amount of the latest credits line
  int32_t credits = 0;      // amount held before that line
};

// "We are ..." : whether the port is buying.
void direction_line(trade_state& trade, const char* line);
// "How many ..." : which product is traded.
void product_line(trade_state& trade, const char* line);
// "Agreed ..." : the units agreed.
void units_line(trade_state& trade, const char* line);
// "Your ..." : the latest offer.
void offer_line(trade_state& trade, const char* line);
// "You have ..." : a changed credit amount completes a trade at `current`.
void credits_line(trade_state& trade, const char* line, sector* current);

// Reads an optionally signed decimal number that begins the text, as far as
// its digits go; wraps modulo 2^32 instead of overflowing. No digits give 0.
int32_t leading_number(const char* text);
