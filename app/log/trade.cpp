// Trade price tracking: per-unit prices from completed trades.
#include "log/trade.h"

#include <cstring>

#include "log/line_clean.h"
#include "log/line_scan.h"
#include "log/log_formats.h"
#include "log/word_width.h"

namespace {

constexpr int32_t price_limit = 32767;

}  // namespace

int32_t leading_number(const char* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  uint32_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10u + static_cast<uint32_t>(*text - '0');
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

void direction_line(trade_state& trade, const char* line) {
  word_buffer word;
  bool buying = scan_line<log_format::compiled::direction>(line, word) == 1 && std::strcmp(word, "buying") == 0;
  trade.buying = buying ? 1 : 0;
}

void product_line(trade_state& trade, const char* line) {
  word_buffer word;
  trade.item_traded = 0;
  if (scan_line<log_format::compiled::product>(line, word) != 1) return;
  if (std::strcmp(word, "Organics") == 0) trade.item_traded = 1;
  else if (std::strcmp(word, "Fuel") == 0) trade.item_traded = 2;
  else if (std::strcmp(word, "Equipment") == 0) trade.item_traded = 3;
}

void units_line(trade_state& trade, const char* line) {
  int units = 0;  // five characters at most, so it fits; wraps as a 16-bit store
  if (scan_line<log_format::compiled::units>(line, &units) == 1) trade.trade_count = static_cast<int16_t>(units);
}

// An offer accepted with Enter shows only the port's figure, as in
// "Your offer [4,852] ? ": the third word "[" digits and commas "]" is then
// the offer. Returns false when the word has another form.
static bool bracketed_offer(const char* line, int32_t& offer) {
  word_buffer word;
  if (scan_line<log_format::compiled::offer_word>(line, word) != 1) return false;
  size_t len = std::strlen(word);
  if (len < 3 || word[0] != '[' || word[len - 1] != ']') return false;
  uint32_t value = 0;
  bool digits = false;
  for (size_t i = 1; i + 1 < len; ++i) {
    if (word[i] == ',') continue;
    if (word[i] < '0' || word[i] > '9') return false;
    value = value * 10u + static_cast<uint32_t>(word[i] - '0');
    digits = true;
  }
  if (!digits) return false;
  offer = static_cast<int32_t>(value);
  return true;
}

void offer_line(trade_state& trade, const char* line) {
  long offer = 0;
  if (log_format::plain_offer(line, &offer) == 1 || scan_line<log_format::compiled::offer>(line, &offer) == 1)
    trade.price = static_cast<int32_t>(offer);
  else bracketed_offer(line, trade.price);
}

// Stores price / units, signed by the direction, truncating toward zero.
static void store_price(const trade_state& trade, sector* current) {
  if (current == nullptr || trade.item_traded == 0 || trade.trade_count == 0) return;
  int64_t total = trade.buying == 1 ? int64_t{trade.price} : -int64_t{trade.price};
  int64_t per_unit = total / trade.trade_count;
  if (per_unit > price_limit) per_unit = price_limit;
  if (per_unit < -price_limit) per_unit = -price_limit;
  auto value = static_cast<int16_t>(per_unit);
  switch (trade.item_traded) {
    case 1: current->organics_price = value; break;
    case 2: current->fuel_price = value; break;
    case 3: current->equipment_price = value; break;
    default: break;
  }
}

void credits_line(trade_state& trade, const char* line, sector* current) {
  word_buffer amount, unit;
  // No direct reading: on this short shape the scan is as fast as one.
  int n = scan_line<log_format::compiled::credits>(line, amount, unit);
  if (n == 2 && std::strcmp(unit, "credits") == 0) {
    norm_num(amount);
    trade.tmp_credits = leading_number(amount);
  }
  if (trade.tmp_credits != trade.credits) store_price(trade, current);
  trade.credits = trade.tmp_credits;
}
