// The trade routes' words: the text a player reads and the JSON.
#include "map/trades.h"

#include <cstdio>

#include "map/json.h"
#include "map/query.h"

using queries::course_text;
using queries::plural;

// The JSON prints these words as they are, so changing one changes that output. The text does too,
// except that source_text turns "ship" into "the ship's".
const char* setting_source_name(setting_source source) {
  switch (source) {
    case setting_source::option: return "given";
    case setting_source::ship: return "ship";
    case setting_source::fallback: return "default";
  }
  // Reached only by a value outside the enum; the switch has no default case.
  return "";
}

// Needs turns of at least 1, since it divides by them, and a profit not below zero. Adding turns
// before dividing by twice turns adds the half that rounds up: profit 100 over 7 turns gives 20007
// / 14 = 1429, shown as 14.29; profit 1 over 8 turns gives 208 / 16 = 13, shown as 0.13.
std::string per_turn_text(const trade_route& r) {
  // Hundredths rounded half up, in whole numbers so no platform rounds differently.
  int64_t hundredths = (r.profit * 200 + r.turns) / (2 * static_cast<int64_t>(r.turns));
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(hundredths / 100),
                static_cast<long long>(hundredths % 100));
  return text;
}

namespace {

// "buy equipment at 30 in 10, sell at 50 in 11: 20 a unit, 75 units".
std::string leg_text(const trade_leg& leg) {
  // One price not seen is named where it is missing; neither, after both.
  bool neither = !leg.buy_at && !leg.sell_at;
  // A price of 0 means not seen, so it adds no words and the sentence still reads: "buy equipment
  // in 10".
  auto at = [](int price) { return price ? "at " + std::to_string(price) + " " : std::string(); };
  auto unseen = [&](int price) { return price || neither ? "" : " (price not seen yet)"; };
  std::string out = std::string("  buy ") + product_name(leg.item) + " " + at(leg.buy_at) + "in " +
                    std::to_string(leg.from) + unseen(leg.buy_at) + ", sell " + at(leg.sell_at) + "in " +
                    std::to_string(leg.to) + unseen(leg.sell_at) + ": ";
  // Must come before the margin is read below, as it is empty while either price is missing. With
  // only the buying price seen, the line ends "sell in 11 (price not seen yet): not counted".
  if (!leg.margin) return out + (neither ? "no price seen yet, not counted\n" : "not counted\n");
  // The sign becomes a word: a margin of -5 reads "a loss of 5 a unit". A margin of 0 takes the
  // other branch and reads "0 a unit, not carried".
  if (*leg.margin < 0) out += "a loss of " + std::to_string(-*leg.margin) + " a unit";
  else out += std::to_string(*leg.margin) + " a unit";
  std::string units = plural(leg.units, "unit", "units");
  switch (leg.set_by) {
    case leg_units::no_gain: return out + ", not carried\n";
    case leg_units::not_seen: return out + "\n";
    // Zero units here means the holds had no room left for this leg, not that a port lacked stock.
    case leg_units::holds: return out + ", " + units + (leg.units ? "" : " (the holds are full)") + "\n";
    case leg_units::seller_stock:
      return out + ", " + units + (leg.units ? " (all " + std::to_string(leg.from) + " sells)"
                                             : " (" + std::to_string(leg.from) + " has none to sell)") + "\n";
    case leg_units::buyer_stock:
      return out + ", " + units + (leg.units ? " (all " + std::to_string(leg.to) + " buys)"
                                             : " (" + std::to_string(leg.to) + " buys none now)") + "\n";
  }
  return out + "\n";
}

// "(the ship's)" and the like, as the header gives a setting's source.
std::string source_text(setting_source s) { return s == setting_source::ship ? "the ship's" : setting_source_name(s); }

}  // namespace

std::string trades_text(const trades_result& r) {
  std::string out = "Trades within " + plural(r.max_hops, "hop", "hops") + " each way: " +
                    plural(r.holds, "hold", "holds") + " (" + source_text(r.holds_from) + "), " +
                    plural(r.turns_per_warp, "turn", "turns") + " a warp (" + source_text(r.turns_from) + ")\n";
  for (const trade_route& t : r.routes) {
    // A course includes both its ends, so its hops are one fewer than its sectors: 10, 12, 11 is 2
    // hops.
    out += std::to_string(t.a) + " " + t.a_name + " and " + std::to_string(t.b) + " " + t.b_name + ": " +
           plural(static_cast<int>(t.there.size()) - 1, "hop", "hops") + " there, " +
           std::to_string(t.back.size() - 1) + " back, " + plural(t.turns, "turn", "turns") +
           (!t.known ? " (no leg's prices seen yet)" : !t.priced ? " (some prices not seen yet)" : "") + "\n";
    if (r.from) {
      out += "  from " + std::to_string(r.from) + ": " +
             (t.from_course.empty() ? "no known course" : course_text(t.from_course)) + "\n";
    }
    out += "  there: " + course_text(t.there) + "\n";
    out += "  back:  " + course_text(t.back) + "\n";
    for (const trade_leg& leg : t.legs) out += leg_text(leg);
    // With no leg's prices seen, the profit is a sum over nothing, so words replace a 0 that would
    // look like a real result. When only some prices are seen, the figure is shown but marked as
    // partial.
    if (!t.known) out += "  profit not known yet\n";
    else
      out += "  profit " + std::to_string(t.profit) + " a round trip, " + per_turn_text(t) + " a turn" +
             (t.priced ? "" : ", from the legs whose prices are seen") + "\n";
  }
  out += queries::list_limit{r.limit}.more_text(r.listed);
  // All three counts must be zero: unpriced or unprofitable pairs do have courses and goods, and
  // get their own lines below.
  if (r.listed == 0 && r.unpriced == 0 && r.no_profit == 0)
    out += "No two ports have known courses both ways within " + plural(r.max_hops, "hop", "hops") +
           " and something to trade.\n";
  // With --all these routes already count among those listed, so the hint would be wrong.
  if (!r.all && r.unpriced)
    out += plural(r.unpriced, "more route has", "more routes have") + " no leg whose prices are both seen yet (--all lists them).\n";
  if (r.no_profit)
    out += plural(r.no_profit, "pair", "pairs") + " with every price seen and nothing to gain " +
           (r.no_profit == 1 ? "is" : "are") + " left out.\n";
  return out;
}

std::string trades_json(const trades_result& r) {
  json::writer w;
  w.begin_object().key("max_hops").value(r.max_hops);
  w.key("holds").value(r.holds).key("holds_from").value(setting_source_name(r.holds_from));
  w.key("turns_per_warp").value(r.turns_per_warp).key("turns_per_warp_from").value(setting_source_name(r.turns_from));
  w.key("from");
  if (r.from) w.value(r.from);
  else w.value(std::nullopt);
  // An unseen price becomes null, so a reader can't take 0 for a free product.
  auto price = [](int p) { return p ? std::optional<int64_t>(p) : std::nullopt; };
  w.key("routes").begin_array();
  for (const trade_route& t : r.routes) {
    w.begin_object().key("a").value(t.a).key("b").value(t.b);
    w.key("hops_there").value(static_cast<int>(t.there.size()) - 1).key("hops_back").value(static_cast<int>(t.back.size()) - 1);
    w.key("turns").value(t.turns).key("there").value(t.there).key("back").value(t.back);
    w.key("legs").begin_array();
    for (const trade_leg& leg : t.legs) {
      w.begin_object().key("from").value(leg.from).key("to").value(leg.to).key("product").value(product_name(leg.item));
      w.key("units").value(leg.units).key("margin");
      if (leg.margin) w.value(*leg.margin);
      else w.value(std::nullopt);
      w.key("buy_price").value(price(leg.buy_at)).key("sell_price").value(price(leg.sell_at)).key("cap");
      // Only a port's stock is named as the cap. Full holds, no gain and unseen prices all give
      // null; the units and margin beside it help tell them apart.
      if (leg.set_by == leg_units::seller_stock) w.value("seller_stock");
      else if (leg.set_by == leg_units::buyer_stock) w.value("buyer_stock");
      else w.value(std::nullopt);
      w.end_object();
    }
    // The per_turn text goes in raw, as a number with two decimals and not a string. price_seen
    // needs every price of the route; margin_known needs just one leg with both.
    w.end_array().key("profit").value(t.profit).key("per_turn").raw(per_turn_text(t)).key("price_seen").value(t.priced);
    w.key("margin_known").value(t.known);
    // The key is absent when no starting sector was given, and null when one was given but no
    // course from it is known.
    if (r.from) {
      w.key("from_course");
      if (t.from_course.empty()) w.value(std::nullopt);
      else w.value(t.from_course);
    }
    w.end_object();
  }
  w.end_array().key("unpriced").value(r.unpriced).key("no_profit").value(r.no_profit);
  w.key("more").value(static_cast<int64_t>(r.more())).end_object();
  // trades_over cuts the last two characters, the closing brace and this newline, to append its
  // "avoided" member. Any other ending here would break that JSON.
  return w.text() + "\n";
}
