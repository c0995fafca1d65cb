// Trade routes: a search of a few hops from every port finds the pairs with
// courses both ways; each leg is filled greedily by margin.
#include "map/trades.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <unordered_map>

#include "map/json.h"
#include "map/query.h"
#include "map/shape.h"

using queries::course_text;
using queries::plural;

namespace {

// fill_holds adds legs in this order, and its stable sort keeps it for equal margins.
constexpr product products[] = {product::fuel, product::organics, product::equipment};

// Breadth-first courses out to a number of hops, reusing its arrays from
// one start to the next. Warps are taken in listed order, as courses_from
// takes them, so a course found here is the one a full search finds.
class near_search {
 public:
  // The arrays are indexed by sector number, with slot 0 unused. They are allocated once, so one
  // object should serve many runs.
  explicit near_search(const known_map& map)
      : map_(map), round_of_(highest_sector + 1, 0), hops_(highest_sector + 1, 0), parent_(highest_sector + 1, 0) {}

  void run(int from, int limit) {
    // A new round makes every mark of the earlier runs stale at once, without clearing the arrays.
    // It is raised before the first use because the marks start at 0.
    ++round_;
    queue_.clear();
    reach(from, 0, 0);
    // The queue is both the work list and the result. It grows inside the loop, so it is walked by
    // index; an iterator could be invalidated by push_back.
    for (size_t at = 0; at < queue_.size(); ++at) {
      int here = queue_[at];
      int h = hops_[static_cast<size_t>(here)];
      const sector* rec = find_record(map_, here);
      // A sector at the limit is reached but not expanded. Nor is one that a warp leads to but the
      // database lacks.
      if (h >= limit || !rec) continue;
      for (int16_t w : rec->warps) {
        if (w < 1) break;
        // The first visit is the shortest in a breadth-first search, so a sector already marked in
        // this round keeps its hops and parent.
        if (round_of_[static_cast<size_t>(w)] != round_) reach(w, h + 1, here);
      }
    }
  }
  // Sectors reached by the last run, nearest first.
  const std::vector<int>& reached() const { return queue_; }
  // -1 when the last run did not reach `to`. The stamp has to be compared first, as hops_ may
  // still hold a number from an earlier run.
  int hops(int to) const { return round_of_[static_cast<size_t>(to)] == round_ ? hops_[static_cast<size_t>(to)] : -1; }
  // Valid only for the last run: the next one overwrites the parents that this walks.
  std::vector<int> course(int to) const {
    if (hops(to) < 0) return {};
    std::vector<int> out(static_cast<size_t>(hops(to)) + 1);
    // Filled from the end, following the parents back to the start. With 2 hops there are three
    // slots: slot 2 gets the target, slot 1 its parent and slot 0 the start.
    for (size_t i = out.size(); i-- > 0; to = parent_[static_cast<size_t>(to)]) out[i] = to;
    return out;
  }

 private:
  void reach(int s, int h, int parent) {
    round_of_[static_cast<size_t>(s)] = round_;
    hops_[static_cast<size_t>(s)] = h;
    parent_[static_cast<size_t>(s)] = parent;
    queue_.push_back(s);
  }
  // Held by reference, so the map must outlive the search.
  const known_map& map_;
  unsigned round_ = 0;
  std::vector<unsigned> round_of_;
  std::vector<int> hops_, parent_;
  std::vector<int> queue_;
};

using stock_table = std::unordered_map<int, int>;
// Distinct for each pair as long as the product's number is 0 to 2: sector 10 with 2 gives 32, and
// sector 11 with 0 gives 33.
int stock_key(int sector, product p) { return sector * 3 + static_cast<int>(p); }
int units_at(const stock_table& stock, int sector, product p) {
  auto it = stock.find(stock_key(sector, p));
  // Stock that was not given sets no limit; INT_MAX always loses to the holds in the std::min of
  // fill_holds.
  return it == stock.end() ? INT_MAX : it->second;
}

// The products `from` sells and `to` buys, carried greedily by margin:
// the legs to `legs`, the profit returned. `priced` turns false when one
// of them has a price not seen at either end.
int64_t fill_holds(const sector& from, const sector& to, int holds, const stock_table& stock,
                   std::vector<trade_leg>& legs, bool& priced) {
  // `legs` may already hold the other direction's legs. Only those from here on are sorted and
  // filled.
  size_t start = legs.size();
  for (product p : products) {
    offer sells = offer_of(from, p), buys = offer_of(to, p);
    // A negative direction means that the port sells, a positive one that it buys.
    if (sells.direction >= 0 || buys.direction <= 0) continue;
    trade_leg leg{from.sector, to.sector, p, 0, std::nullopt};
    // A price of 0 at either end is one not seen. The leg is still kept, without a margin, so that
    // the route can show what is missing.
    if (sells.per_unit && buys.per_unit) leg.margin = buys.per_unit - sells.per_unit;
    else priced = false;
    legs.push_back(leg);
  }
  // Best margin first; a price not seen last; equal ones in product order.
  std::stable_sort(legs.begin() + static_cast<std::ptrdiff_t>(start), legs.end(), [](const trade_leg& x, const trade_leg& y) {
    return x.margin.value_or(INT_MIN) > y.margin.value_or(INT_MIN);
  });
  int64_t profit = 0;
  int left = holds;
  for (size_t i = start; i < legs.size(); ++i) {
    trade_leg& leg = legs[i];
    // Legs at a loss or without a price stay listed with 0 units and use up no holds.
    if (!leg.margin || *leg.margin <= 0) continue;
    // Limited by the free holds and by the stock at both ends. With 50 holds, a margin of 30 and
    // 20 units in stock, then a margin of 10 without a limit, 20 and 30 units are carried for 600
    // + 300 = 900.
    leg.units = std::min({left, units_at(stock, leg.from, leg.item), units_at(stock, leg.to, leg.item)});
    left -= leg.units;
    profit += static_cast<int64_t>(leg.units) * *leg.margin;
  }
  return profit;
}

// Priced before not; more profit a turn; fewer turns; lower numbers.
bool ranks_before(const trade_route& x, const trade_route& y) {
  if (x.priced != y.priced) return x.priced;
  // Compares profit per turn by cross-multiplying, which avoids rounding. 900 in 11 turns against
  // 700 in 8 gives 7200 against 7700, so the second route ranks first.
  int64_t px = x.profit * y.turns, py = y.profit * x.turns;
  if (px != py) return px > py;
  if (x.turns != y.turns) return x.turns < y.turns;
  auto low = [](const trade_route& r) { return std::make_pair(std::min(r.a, r.b), std::max(r.a, r.b)); };
  // The ports are compared as an unordered pair, since find_trades may have swapped them. Each
  // pair is listed once, so no two routes tie and the order does not depend on the sort.
  return low(x) < low(y);
}

// Returns the reason for the first bad option, or "" when all will do. A `from` of 0 means none
// was given and is not looked up.
std::string check_options(const known_map& map, const trades_options& o) {
  if (o.from != 0)
    if (std::string why = known_sector_reason(map, o.from, "the starting sector"); !why.empty()) return why;
  if (o.max_hops < 1 || o.max_hops > most_trade_hops)
    return "the most hops each way must be from 1 to " + std::to_string(most_trade_hops) + ", not " + std::to_string(o.max_hops);
  if (o.holds && (*o.holds < 1 || *o.holds > most_holds))
    return "holds must be from 1 to " + std::to_string(most_holds) + ", not " + std::to_string(*o.holds);
  if (o.turns_per_warp && (*o.turns_per_warp < 1 || *o.turns_per_warp > most_turns_per_warp))
    return "turns a warp must be from 1 to " + std::to_string(most_turns_per_warp) + ", not " +
           std::to_string(*o.turns_per_warp);
  for (const port_stock& s : o.stock)
    if (s.units < 0) return "the stock of sector " + std::to_string(s.sector) + " must not be negative";
  return "";
}

}  // namespace

// The word appears in both the text and the JSON answer, so changing one changes the output that
// readers may parse.
const char* setting_source_name(setting_source source) {
  switch (source) {
    case setting_source::option: return "given";
    case setting_source::ship: return "ship";
    case setting_source::fallback: return "default";
  }
  return "";
}

std::string per_turn_text(const trade_route& r) {
  // Hundredths rounded half up, in whole numbers so no platform rounds differently.
  int64_t hundredths = (r.profit * 200 + r.turns) / (2 * static_cast<int64_t>(r.turns));
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(hundredths / 100),
                static_cast<long long>(hundredths % 100));
  return text;
}

// Works in stages: settle the settings, find which ports reach each other, price each pair, rank
// the routes, and only then build the courses of those that remain. On a bad option the result is
// left untouched.
std::string find_trades(const known_map& map, const trades_options& o, trades_result& result) {
  if (std::string why = check_options(map, o); !why.empty()) return why;
  result = trades_result{};
  result.max_hops = o.max_hops;
  result.from = o.from;
  result.all = o.all;
  // The option wins over the ship's value, and that over the default. A ship value of 0 or less
  // counts as not known. The source is recorded with the value so that the answer can name it.
  auto pick = [](std::optional<int> given, std::optional<int> ship, int fallback, int& value, setting_source& from) {
    if (given) {
      value = *given;
      from = setting_source::option;
    } else if (ship && *ship > 0) {
      value = *ship;
      from = setting_source::ship;
    } else {
      value = fallback;
      from = setting_source::fallback;
    }
  };
  pick(o.holds, o.ship.holds, default_holds, result.holds, result.holds_from);
  pick(o.turns_per_warp, o.ship.turns_per_warp, default_turns_per_warp, result.turns_per_warp, result.turns_from);
  stock_table stock;
  // If a sector and product come twice, the last one holds.
  for (const port_stock& s : o.stock) stock[stock_key(s.sector, s.item)] = s.units;

  // Every port's ports within reach, by number.
  std::vector<int> ports, index_of(highest_sector + 1, -1);
  // Going by number makes `ports` ascending. index_of leads from a sector back to its place there,
  // with -1 for a sector without a port.
  for (int n = 1; n <= highest_sector; ++n) {
    const sector* rec = find_record(map, n);
    if (rec && has_port(*rec)) {
      index_of[static_cast<size_t>(n)] = static_cast<int>(ports.size());
      ports.push_back(n);
    }
  }
  near_search search(map);
  std::vector<std::vector<std::pair<int, int>>> reach(ports.size());
  for (size_t i = 0; i < ports.size(); ++i) {
    search.run(ports[i], o.max_hops);
    for (int s : search.reached())
      if (s != ports[i] && index_of[static_cast<size_t>(s)] >= 0) reach[i].emplace_back(s, search.hops(s));
    // The search gives the nearest first; the lookup of the way back below needs the order by
    // number.
    std::sort(reach[i].begin(), reach[i].end());
  }

  course_tree start;
  // Without a starting sector `start` stays empty, so it may be read only where o.from is set.
  if (o.from) start = courses_from(map, o.from);
  for (size_t i = 0; i < ports.size(); ++i) {
    for (auto [b, there] : reach[i]) {
      int a = ports[i];
      // A pair can turn up from both of its ports; it is handled only from the lower-numbered one.
      if (b < a) continue;
      const auto& other = reach[static_cast<size_t>(index_of[static_cast<size_t>(b)])];
      // Looks for `a` among the ports that `b` reaches. Hops to another port are at least 1, so
      // (a, 0) sorts just before its entry. No entry means no way back within the limit, and the
      // pair is dropped.
      auto back = std::lower_bound(other.begin(), other.end(), std::make_pair(a, 0));
      if (back == other.end() || back->first != a) continue;
      trade_route r;
      r.a = a;
      r.b = b;
      int hops_there = there, hops_back = back->second;
      if (o.from) {
        int ha = start.hops[static_cast<size_t>(a)], hb = start.hops[static_cast<size_t>(b)];
        // The route begins at the port nearer to the starting sector, and one with a known course
        // beats one without. On a tie the lower number stays first. The hops have to be swapped
        // along with the ports.
        if (hb >= 0 && (ha < 0 || hb < ha)) {
          std::swap(r.a, r.b);
          std::swap(hops_there, hops_back);
        }
      }
      const sector& ra = *find_record(map, r.a);
      const sector& rb = *find_record(map, r.b);
      // The holds are filled anew for each direction. Both calls add to the same legs and can turn
      // the same `priced` flag off.
      r.profit = fill_holds(ra, rb, result.holds, stock, r.legs, r.priced) +
                 fill_holds(rb, ra, result.holds, stock, r.legs, r.priced);
      // Neither port sells what the other buys. Such a pair is not counted anywhere.
      if (r.legs.empty()) continue;
      // Only a pair with all its prices seen can be called unprofitable. One with a price missing
      // is kept even at a profit of 0, because that price may change it.
      if (r.priced && r.profit <= 0) {
        ++result.no_profit;
        continue;
      }
      // With 3 turns a warp, 2 hops there and 1 back this is 3 * 3 + 2 = 11. The fixed 2 also
      // keeps the turns above zero for per_turn_text.
      r.turns = result.turns_per_warp * (hops_there + hops_back) + 2;
      // The courses are filled in below, once per start.
      r.there.assign(static_cast<size_t>(hops_there) + 1, 0);
      r.back.assign(static_cast<size_t>(hops_back) + 1, 0);
      if (!r.priced) ++result.unpriced;
      result.routes.push_back(std::move(r));
    }
  }
  // Must come before the courses are built, because the list below refers to routes by their
  // index.
  std::sort(result.routes.begin(), result.routes.end(), ranks_before);

  // The courses: one search from each port that starts one.
  std::vector<std::pair<int, size_t>> wanted;  // (start, route * 2 + way)
  // Packs the route and the way into one number: route 3 gives 6 for the way there and 7 for the
  // way back, and 7 / 2 = 3 with remainder 1 leads back to it.
  for (size_t k = 0; k < result.routes.size(); ++k) {
    wanted.emplace_back(result.routes[k].a, k * 2);
    wanted.emplace_back(result.routes[k].b, k * 2 + 1);
  }
  // Brings equal starts together, so that each port is searched from once however many routes
  // begin there.
  std::sort(wanted.begin(), wanted.end());
  for (size_t k = 0; k < wanted.size(); ++k) {
    // course() reads the last run only, so the search must be run again whenever the start
    // changes. The limit is the same as before, so each course is found again at the same length.
    if (k == 0 || wanted[k].first != wanted[k - 1].first) search.run(wanted[k].first, o.max_hops);
    trade_route& r = result.routes[wanted[k].second / 2];
    if (wanted[k].second % 2 == 0)
      r.there = search.course(r.b);
    else
      r.back = search.course(r.a);
  }
  for (trade_route& r : result.routes) {
    r.a_name = shown_text(find_record(map, r.a)->port_name);
    r.b_name = shown_text(find_record(map, r.b)->port_name);
    // Stays empty when no course to the route's first port is known, which the answers tell as
    // such.
    if (o.from) r.from_course = course_to(start, r.a);
  }
  return "";
}

namespace {

// A leg ends in one of three ways: without a price, not carried for want of a gain, or with its
// units. These can be 0 when better legs have filled the holds.
std::string leg_text(const trade_leg& leg) {
  std::string out = "  " + std::to_string(leg.from) + " to " + std::to_string(leg.to) + ": " + product_name(leg.item);
  if (!leg.margin) return out + ", no price seen yet\n";
  out += ", margin " + std::to_string(*leg.margin);
  if (*leg.margin <= 0) return out + ", not carried\n";
  return out + ", " + plural(leg.units, "unit", "units") + "\n";
}

}  // namespace

std::string trades_text(const trades_result& r) {
  std::string out = "Trades within " + plural(r.max_hops, "hop", "hops") + " each way: " +
                    plural(r.holds, "hold", "holds") + " (" + setting_source_name(r.holds_from) + "), " +
                    plural(r.turns_per_warp, "turn", "turns") + " a warp (" + setting_source_name(r.turns_from) + ")\n";
  int shown = 0;
  for (const trade_route& t : r.routes) {
    // Unpriced routes are skipped but still counted in r.unpriced, which the closing lines report.
    // trades_json applies the same rule.
    if (!t.priced && !r.all) continue;
    ++shown;
    out += std::to_string(t.a) + " " + t.a_name + " and " + std::to_string(t.b) + " " + t.b_name + ": " +
           plural(static_cast<int>(t.there.size()) - 1, "hop", "hops") + " there, " +
           std::to_string(t.back.size() - 1) + " back, " + plural(t.turns, "turn", "turns") +
           (t.priced ? "" : " (no price seen yet)") + "\n";
    if (r.from) {
      out += "  from " + std::to_string(r.from) + ": " +
             (t.from_course.empty() ? "no known course" : course_text(t.from_course)) + "\n";
    }
    out += "  there: " + course_text(t.there) + "\n";
    out += "  back:  " + course_text(t.back) + "\n";
    for (const trade_leg& leg : t.legs) out += leg_text(leg);
    out += "  profit " + std::to_string(t.profit) + " a round trip, " + per_turn_text(t) + " a turn\n";
  }
  // Said only when nothing was held back either; otherwise the lines below explain why no route is
  // shown.
  if (shown == 0 && r.unpriced == 0 && r.no_profit == 0)
    out += "No two ports have known courses both ways within " + plural(r.max_hops, "hop", "hops") +
           " and something to trade.\n";
  if (!r.all && r.unpriced)
    out += plural(r.unpriced, "more route has", "more routes have") + " a price not seen yet (--all lists them).\n";
  // Told with --all as well, because find_trades has dropped these pairs and no option lists them.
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
  w.key("routes").begin_array();
  for (const trade_route& t : r.routes) {
    if (!t.priced && !r.all) continue;
    w.begin_object().key("a").value(t.a).key("b").value(t.b);
    w.key("hops_there").value(static_cast<int>(t.there.size()) - 1).key("hops_back").value(static_cast<int>(t.back.size()) - 1);
    w.key("turns").value(t.turns).key("there").value(t.there).key("back").value(t.back);
    w.key("legs").begin_array();
    for (const trade_leg& leg : t.legs) {
      w.begin_object().key("from").value(leg.from).key("to").value(leg.to).key("product").value(product_name(leg.item));
      w.key("units").value(leg.units).key("margin");
      // Null tells a price not seen from a margin of 0.
      if (leg.margin) w.value(*leg.margin);
      else w.value(std::nullopt);
      w.end_object();
    }
    // The same two-decimal figure as in the text answer, so both round alike.
    w.end_array().key("profit").value(t.profit).key("per_turn").raw(per_turn_text(t)).key("price_seen").value(t.priced);
    if (r.from) {
      w.key("from_course");
      if (t.from_course.empty()) w.value(std::nullopt);
      else w.value(t.from_course);
    }
    w.end_object();
  }
  // Both counts are given even when the routes are listed, so a reader can tell an empty list from
  // one whose routes were left out.
  w.end_array().key("unpriced").value(r.unpriced).key("no_profit").value(r.no_profit).end_object();
  return w.text() + "\n";
}
