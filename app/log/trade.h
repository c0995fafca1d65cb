// Trade price tracking: the five trade lines, each read into an event, and
// the events applied to what the trading dialogue has shown so far.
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
struct direction_event {
  int16_t buying;
};
// "How many ..." : which product is traded (as item_traded).
struct product_event {
  int16_t item;
};
// "Agreed ..." : the units agreed, when the line gives them.
struct units_event {
  bool read;
  int16_t units;
};
// "Your ..." : the latest offer, when the line gives one.
struct offer_event {
  bool read;
  int32_t price;
};
// "You have ..." : the credit amount, when the line gives one.
struct credits_event {
  bool read;
  int32_t amount;
};

direction_event read_direction_line(const char* line);
product_event read_product_line(const char* line);
units_event read_units_line(const char* line);
offer_event read_offer_line(const char* line);
credits_event read_credits_line(const char* line);

void apply_direction(trade_state& trade, direction_event e);
void apply_product(trade_state& trade, product_event e);
void apply_units(trade_state& trade, units_event e);
void apply_offer(trade_state& trade, offer_event e);
// A changed credit amount completes a trade at `current`: stores its price.
// True when it did.
bool apply_credits(trade_state& trade, credits_event e, sector* current);

// Reads an optionally signed decimal number that begins the text, as far as
// its digits go; wraps modulo 2^32 instead of overflowing. No digits give 0.
int32_t leading_number(const char* text);
