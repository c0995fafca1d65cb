// Trade price tracking: per-unit prices from completed trades.
#include "log/trade.h"

#include <cstring>

#include "log/line_scan.h"
#include "log/log_formats.h"
#include "log/word_width.h"

namespace {

// The prices are stored in 16 bits; the limit is used with both signs, so -32768 is never stored.
constexpr int32_t price_limit = 32767;

}  // namespace

// Skips white space, takes one sign and stops at the first character that is no digit: " -45x"
// gives -45, and text without a number gives 0. The sum is unsigned so that too many digits wrap
// instead of overflowing a signed value.
int32_t leading_number(const char* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  uint32_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10u + static_cast<uint32_t>(*text - '0');
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

// The plain reader goes first and the general scan only when it fails. An unreadable line gives 0
// just as any word but "buying" does, since this event has no flag for a failed read.
direction_event read_direction_line(const char* line) {
  word_buffer word;
  bool buying = (log_format::plain_direction(line, word) == 1 ||
                 scan_line<log_format::compiled::direction>(line, word) == 1) &&
                std::strcmp(word, "buying") == 0;
  return {static_cast<int16_t>(buying ? 1 : 0)};
}

// The numbers given here are the ones store_price() switches on; 0 means no known product, and no
// price is stored for it.
product_event read_product_line(const char* line) {
  word_buffer word;
  if (log_format::plain_product(line, word) == 0 && scan_line<log_format::compiled::product>(line, word) != 1)
    return {0};
  if (std::strcmp(word, "Organics") == 0) return {1};
  if (std::strcmp(word, "Fuel") == 0) return {2};
  if (std::strcmp(word, "Equipment") == 0) return {3};
  return {0};
}

units_event read_units_line(const char* line) {
  int units = 0;  // five characters at most, so it fits; wraps as a 16-bit store
  if (log_format::plain_units(line, &units) == 0 && scan_line<log_format::compiled::units>(line, &units) != 1)
    return {false, 0};
  return {true, static_cast<int16_t>(units)};
}

// An offer accepted with Enter shows only the port's figure, as in
// "Your offer [4,852] ? ": the third word "[" digits and commas "]" is then
// the offer. Returns false when the word has another form.
static bool bracketed_offer(const char* line, int32_t& offer) {
  word_buffer word;
  if (scan_line<log_format::compiled::offer_word>(line, word) != 1) return false;
  size_t len = std::strlen(word);
  // "[4,852]" passes and gives 4852. "[,]" is long enough too, but holds no digit and is turned
  // down after the loop.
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

offer_event read_offer_line(const char* line) {
  long offer = 0;
  if (log_format::plain_offer(line, &offer) == 1 || scan_line<log_format::compiled::offer>(line, &offer) == 1)
    return {true, static_cast<int32_t>(offer)};
  // Only a line neither number format fits comes here. The price stays 0 when the word is not a
  // bracketed figure, as it is set on success alone.
  offer_event e{false, 0};
  e.read = bracketed_offer(line, e.price);
  return e;
}

// The number a word gives with its thousands commas taken out, as
// leading_number reads it, in one pass and without a copy.
static int32_t amount_of(const char* word) {
  // Steps over commas and leaves `word` on the character it returns, so the caller moves on by one
  // before asking again. "1,234" is thus read as 1, 2, 3, 4.
  auto next = [&word] {
    while (*word == ',') ++word;
    return *word;
  };
  char c = next();
  bool negative = c == '-';
  if (c == '-' || c == '+') {
    ++word;
    c = next();
  }
  uint32_t value = 0;
  for (; c >= '0' && c <= '9'; ++word, c = next()) value = value * 10u + static_cast<uint32_t>(c - '0');
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

credits_event read_credits_line(const char* line) {
  word_buffer amount, unit;
  // The scan counts only when both words were read and the second is "credits".
  if (log_format::plain_credits(line, amount, unit) == 0 &&
      (scan_line<log_format::compiled::credits>(line, amount, unit) != 2 || std::strcmp(unit, "credits") != 0))
    return {false, 0};
  return {true, amount_of(amount)};
}

// Direction and product overwrite what was stored even when their line gave 0; units and offer
// keep the earlier value when unread.
void apply_direction(trade_state& trade, direction_event e) { trade.buying = e.buying; }
void apply_product(trade_state& trade, product_event e) { trade.item_traded = e.item; }
void apply_units(trade_state& trade, units_event e) {
  if (e.read) trade.trade_count = e.units;
}
void apply_offer(trade_state& trade, offer_event e) {
  if (e.read) trade.price = e.price;
}

// Stores price / units, signed by the direction, truncating toward zero.
static bool store_price(const trade_state& trade, sector* current) {
  // Without units there is nothing to divide by, and without a sector or product nowhere to store.
  if (current == nullptr || trade.item_traded == 0 || trade.trade_count == 0) return false;
  // Widened before the sign is changed, since the lowest 32-bit value has no positive counterpart.
  // A price of 4852 for 20 units gives 242 when buying is 1, else -242.
  int64_t total = trade.buying == 1 ? int64_t{trade.price} : -int64_t{trade.price};
  int64_t per_unit = total / trade.trade_count;
  // Limited before the cast, which would otherwise wrap a large price into an unrelated one.
  if (per_unit > price_limit) per_unit = price_limit;
  if (per_unit < -price_limit) per_unit = -price_limit;
  auto value = static_cast<int16_t>(per_unit);
  switch (trade.item_traded) {
    case 1: current->organics_price = value; break;
    case 2: current->fuel_price = value; break;
    case 3: current->equipment_price = value; break;
    default: return false;
  }
  return true;
}

// A price is stored only when the balance differs from the last one. An unread line leaves
// tmp_credits as it was, equal to credits after any earlier call, and so stores nothing.
bool apply_credits(trade_state& trade, credits_event e, sector* current) {
  if (e.read) trade.tmp_credits = e.amount;
  bool stored = trade.tmp_credits != trade.credits && store_price(trade, current);
  // Taken over even when no price could be stored, so the same change is not met again at the next
  // credits line.
  trade.credits = trade.tmp_credits;
  return stored;
}
