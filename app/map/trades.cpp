// Trade routes: from each port in turn, a search of a few hops out and one
// in over the warps turned round find the ports it has courses both ways
// with; each pair is weighed then and there, and only the routes kept (the
// best few, or all with --limit 0) are held, so memory follows the ports
// and the routes kept, not the pairs. Each leg is filled greedily by margin.
#include "map/trades.h"

#include <algorithm>
#include <array>
#include <climits>
#include <queue>

#include "map/query.h"
#include "map/shape.h"

namespace {

// fill_holds adds legs in this order, and its stable sort keeps it for equal margins.
constexpr product products[] = {product::fuel, product::organics, product::equipment};

// A product's place in `products`, the order of a port's offers and stock.
size_t slot_of(product p) { return p == product::fuel ? 0 : p == product::organics ? 1 : 2; }

// The known warps both ways, each sector's in listed order: a course found
// over them is the one courses_from finds.
class warp_lists {
 public:
  explicit warp_lists(const known_map& map)
      : out_start_(highest_sector + 2, 0), in_start_(highest_sector + 2, 0) {
    auto each_warp = [&](auto f) {
      for (int n = 1; n <= highest_sector; ++n)
        if (const sector* rec = find_record(map, n))
          for (int16_t w : rec->warps) {
            if (w < 1) break;
            f(n, w);
          }
    };
    each_warp([&](int from, int to) {
      ++out_start_[static_cast<size_t>(from) + 1];
      ++in_start_[static_cast<size_t>(to) + 1];
    });
    for (size_t i = 1; i < out_start_.size(); ++i) {
      out_start_[i] += out_start_[i - 1];
      in_start_[i] += in_start_[i - 1];
    }
    out_.resize(out_start_.back());
    in_.resize(in_start_.back());
    std::vector<uint32_t> out_at(out_start_.begin(), out_start_.end() - 1), in_at(in_start_.begin(), in_start_.end() - 1);
    each_warp([&](int from, int to) {
      out_[out_at[static_cast<size_t>(from)]++] = static_cast<int16_t>(to);
      in_[in_at[static_cast<size_t>(to)]++] = static_cast<int16_t>(from);
    });
  }
  // The warps out of `s` (or into it), as a range.
  std::pair<const int16_t*, const int16_t*> from(int s, bool turned) const {
    const auto& start = turned ? in_start_ : out_start_;
    const int16_t* base = turned ? in_.data() : out_.data();
    return {base + start[static_cast<size_t>(s)], base + start[static_cast<size_t>(s) + 1]};
  }

 private:
  std::vector<uint32_t> out_start_, in_start_;
  std::vector<int16_t> out_, in_;
};

// Breadth-first hops out of a sector (or into it) to a number of hops,
// reusing its arrays from one start to the next.
class near_search {
 public:
  near_search(const warp_lists& warps, bool turned)
      : warps_(warps), turned_(turned), round_of_(highest_sector + 1, 0), hops_(highest_sector + 1, 0),
        parent_(highest_sector + 1, 0) {}

  void run(int from, int limit) {
    ++round_;
    queue_.clear();
    reach(from, 0, 0);
    for (size_t at = 0; at < queue_.size(); ++at) {
      int here = queue_[at];
      int h = hops_[static_cast<size_t>(here)];
      if (h >= limit) break;  // the queue is in order of hops
      auto [w, end] = warps_.from(here, turned_);
      for (; w != end; ++w)
        if (round_of_[static_cast<size_t>(*w)] != round_) reach(*w, h + 1, here);
    }
  }
  // Sectors reached by the last run, nearest first.
  const std::vector<int>& reached() const { return queue_; }
  int hops(int to) const { return round_of_[static_cast<size_t>(to)] == round_ ? hops_[static_cast<size_t>(to)] : -1; }
  // The course out to `to` (a search out only).
  std::vector<int> course(int to) const {
    if (hops(to) < 0) return {};
    std::vector<int> out(static_cast<size_t>(hops(to)) + 1);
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
  const warp_lists& warps_;
  bool turned_;
  unsigned round_ = 0;
  std::vector<unsigned> round_of_;
  std::vector<int> hops_, parent_;
  std::vector<int> queue_;
};

// What one port does with each product: its offer and, where its commerce
// report is known, the units it trades.
struct port_facts {
  int sector = 0;
  std::array<offer, 3> offers{};
  std::array<int, 3> stock{INT_MAX, INT_MAX, INT_MAX};
};

// The products `from` sells and `to` buys, best margin first (a price not
// seen last, equal ones in product order), and the holds filled greedily.
struct way_load {
  std::array<trade_leg, 3> legs{};
  int count = 0;
  int64_t profit = 0;
  bool known = false, priced = true;
};

way_load load_way(const port_facts& from, const port_facts& to, int holds) {
  way_load w;
  std::array<int, 3> cap_from{}, cap_to{};
  for (size_t p = 0; p < 3; ++p) {
    const offer &sells = from.offers[p], &buys = to.offers[p];
    if (sells.direction >= 0 || buys.direction <= 0) continue;
    trade_leg leg{from.sector, to.sector, products[p], 0, std::nullopt, sells.per_unit, buys.per_unit, leg_units::holds};
    if (leg.buy_at && leg.sell_at) {
      leg.margin = leg.sell_at - leg.buy_at;
      w.known = true;
    } else {
      w.priced = false;
      leg.set_by = leg_units::not_seen;
    }
    // Insertion keeps equal margins in product order.
    int at = w.count++;
    for (; at > 0 && w.legs[static_cast<size_t>(at) - 1].margin.value_or(INT_MIN) < leg.margin.value_or(INT_MIN); --at) {
      w.legs[static_cast<size_t>(at)] = w.legs[static_cast<size_t>(at) - 1];
      cap_from[static_cast<size_t>(at)] = cap_from[static_cast<size_t>(at) - 1];
      cap_to[static_cast<size_t>(at)] = cap_to[static_cast<size_t>(at) - 1];
    }
    w.legs[static_cast<size_t>(at)] = leg;
    cap_from[static_cast<size_t>(at)] = from.stock[p];
    cap_to[static_cast<size_t>(at)] = to.stock[p];
  }
  int left = holds;
  for (size_t i = 0; i < static_cast<size_t>(w.count); ++i) {
    trade_leg& leg = w.legs[i];
    if (!leg.margin) continue;
    if (*leg.margin <= 0) {
      leg.set_by = leg_units::no_gain;
      continue;
    }
    leg.units = std::min({left, cap_from[i], cap_to[i]});
    if (leg.units < left) leg.set_by = cap_from[i] <= cap_to[i] ? leg_units::seller_stock : leg_units::buyer_stock;
    left -= leg.units;
    w.profit += static_cast<int64_t>(leg.units) * *leg.margin;
  }
  return w;
}

// A pair weighed, as small as the search can keep many of.
struct candidate {
  int64_t profit = 0;
  int32_t turns = 0;
  int16_t a = 0, b = 0;  // a: where the round trip starts
  int8_t hops_there = 0, hops_back = 0;
  bool known = false, priced = false;
};

// A leg's prices seen before none; more profit a turn; every price seen;
// fewer turns; lower numbers.
bool ranks_before(const candidate& x, const candidate& y) {
  if (x.known != y.known) return x.known;
  int64_t px = x.profit * y.turns, py = y.profit * x.turns;
  if (px != py) return px > py;
  if (x.priced != y.priced) return x.priced;
  if (x.turns != y.turns) return x.turns < y.turns;
  auto low = [](const candidate& r) { return std::make_pair(std::min(r.a, r.b), std::max(r.a, r.b)); };
  return low(x) < low(y);
}

// The best routes seen so far: all of them, or the best `limit` in a heap
// whose top is the worst kept.
class kept_routes {
 public:
  explicit kept_routes(size_t limit) : limit_(limit), heap_(ranks_before) {}
  void add(const candidate& c) {
    if (limit_ == 0) {
      all_.push_back(c);
      return;
    }
    if (heap_.size() < limit_) heap_.push(c);
    else if (ranks_before(c, heap_.top())) {
      heap_.pop();
      heap_.push(c);
    }
  }
  size_t size() const { return limit_ == 0 ? all_.size() : heap_.size(); }
  std::vector<candidate> best_first() {
    while (!heap_.empty()) {
      all_.push_back(heap_.top());
      heap_.pop();
    }
    std::sort(all_.begin(), all_.end(), ranks_before);
    return std::move(all_);
  }

 private:
  size_t limit_;
  std::priority_queue<candidate, std::vector<candidate>, decltype(&ranks_before)> heap_;
  std::vector<candidate> all_;
};

failure check_options(const known_map& map, const trades_options& o) {
  if (o.from != 0)
    if (failure why = known_sector(map, o.from, "the starting sector")) return why;
  if (o.max_hops < 1 || o.max_hops > most_trade_hops)
    return failure::said("the most hops each way must be from 1 to " + std::to_string(most_trade_hops) + ", not " +
                         std::to_string(o.max_hops));
  if (o.holds && (*o.holds < 1 || *o.holds > most_holds))
    return failure::said("holds must be from 1 to " + std::to_string(most_holds) + ", not " + std::to_string(*o.holds));
  if (o.turns_per_warp && (*o.turns_per_warp < 1 || *o.turns_per_warp > most_turns_per_warp))
    return failure::said("turns a warp must be from 1 to " + std::to_string(most_turns_per_warp) + ", not " +
                         std::to_string(*o.turns_per_warp));
  for (const port_stock& s : o.stock)
    if (s.units < 0) return failure::said("the stock of sector " + std::to_string(s.sector) + " must not be negative");
  return {};
}

// "300,000,000"; "4000".
std::string grouped(int64_t n) {
  std::string digits = std::to_string(n), out;
  if (n < 10'000) return digits;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// "about 540 million", "about 48 thousand", "about 120"; "120" where `exact`.
std::string about(int64_t n, bool exact) {
  if (n >= 10'000'000) return "about " + std::to_string((n + 500'000) / 1'000'000) + " million";
  if (n >= 10'000) return "about " + std::to_string((n + 500) / 1000) + " thousand";
  return (exact ? "" : "about ") + std::to_string(n);
}

// What a search of up to each number of hops takes on (index 0 unused).
struct search_size {
  int64_t most_pairs = 0, most_reached = 0;
  std::vector<int64_t> pairs, reached;
  bool exact = false;  // counted from every port
  bool fits(int hops) const {
    return pairs[static_cast<size_t>(hops)] <= most_pairs && reached[static_cast<size_t>(hops)] <= most_reached;
  }
};

// The search's size for each number of hops up to `max_hops`: the ports,
// and the sectors, reached out of each port, summed (the sectors twice,
// for the search into it); from an even sample of at most `samples`
// ports, scaled to all, or exact in pairs when that is all of them.
search_size size_of_search(near_search& out, const std::vector<int>& ports, const std::vector<int>& index_of,
                           const trades_options& o, size_t samples) {
  const int max_hops = o.max_hops;
  search_size z{o.most_pairs, o.most_reached, std::vector<int64_t>(static_cast<size_t>(max_hops) + 1, 0),
                std::vector<int64_t>(static_cast<size_t>(max_hops) + 1, 0)};
  size_t n = ports.size(), taken = std::min(n, samples);
  for (size_t k = 0; k < taken; ++k) {
    int a = ports[k * n / taken];
    out.run(a, max_hops);
    for (int s : out.reached()) {
      auto h = static_cast<size_t>(out.hops(s));
      z.reached[h] += 2;
      if (s != a && index_of[static_cast<size_t>(s)] >= 0) ++z.pairs[h];
    }
  }
  z.exact = taken == n;
  for (auto* counts : {&z.pairs, &z.reached}) {
    for (size_t h = 1; h < counts->size(); ++h) (*counts)[h] += (*counts)[h - 1];
    if (taken)
      for (int64_t& c : *counts) c = c * static_cast<int64_t>(n) / static_cast<int64_t>(taken);
  }
  return z;
}

// Why a search of `max_hops` is not begun, and the most hops that would
// be; or, `midway`, why it was not gone on with (the sample's figures for
// fewer hops are not to be trusted then).
failure too_large(const search_size& z, int max_hops, bool midway = false) {
  auto h = static_cast<size_t>(max_hops);
  std::string out = "--trades --max-hops " + std::to_string(max_hops) + " is more than one search takes on: ";
  if (z.pairs[h] > z.most_pairs)
    out += about(z.pairs[h], z.exact && !midway) + " pairs of ports in reach of each other, where " + grouped(z.most_pairs) +
           " is the most";
  else
    out += about(z.reached[h], false) + " sectors reached from its ports, where " + grouped(z.most_reached) +
           " is the most";
  if (midway) return failure::said(out + "; give a smaller --max-hops");
  for (int fewer = max_hops - 1; fewer >= 1; --fewer)
    if (z.fits(fewer))
      return failure::said(out + "; --max-hops " + std::to_string(fewer) + " takes on " +
                           about(z.pairs[static_cast<size_t>(fewer)], z.exact) + " pairs");
  return failure::said(out);
}

}  // namespace

failure find_trades(const known_map& map, const trades_options& o, trades_result& result) {
  if (failure why = check_options(map, o)) return why;
  result = trades_result{};
  result.max_hops = o.max_hops;
  result.from = o.from;
  result.all = o.all;
  result.limit = o.limit;
  auto pick = [](std::optional<int> given, std::optional<int> ship, int fallback, int most, int& value,
                 setting_source& from) {
    if (given) {
      value = *given;
      from = setting_source::option;
    } else if (ship && *ship > 0 && *ship <= most) {
      value = *ship;
      from = setting_source::ship;
    } else {
      value = fallback;
      from = setting_source::fallback;
    }
  };
  pick(o.holds, o.ship.holds, default_holds, most_holds, result.holds, result.holds_from);
  pick(o.turns_per_warp, o.ship.turns_per_warp, default_turns_per_warp, most_turns_per_warp, result.turns_per_warp,
       result.turns_from);

  // The ports that trade goods, by number, with their offers and stock.
  std::vector<int> ports, index_of(highest_sector + 1, -1);
  std::vector<port_facts> facts;
  for (int n = 1; n <= highest_sector; ++n) {
    const sector* rec = find_record(map, n);
    if (!rec || !has_port(*rec) || special_port(*rec)) continue;
    index_of[static_cast<size_t>(n)] = static_cast<int>(ports.size());
    ports.push_back(n);
    port_facts f;
    f.sector = n;
    for (size_t p = 0; p < 3; ++p) f.offers[p] = offer_of(*rec, products[p]);
    facts.push_back(f);
  }
  for (const port_stock& s : o.stock)
    if (s.sector >= 1 && s.sector <= highest_sector && index_of[static_cast<size_t>(s.sector)] >= 0)
      facts[static_cast<size_t>(index_of[static_cast<size_t>(s.sector)])].stock[slot_of(s.item)] = s.units;

  warp_lists warps(map);
  near_search out(warps, false), in(warps, true);
  // Told before the search, from a sample; the search itself stops half
  // as far again past a bound, should the sample have missed where the
  // ports crowd.
  constexpr size_t samples = 256;
  search_size size = size_of_search(out, ports, index_of, o, samples);
  if (!size.fits(o.max_hops)) return too_large(size, o.max_hops);
  const bool sampled = ports.size() > samples;
  int64_t weighed = 0, reached = 0;
  auto stop_here = [&](size_t done) {
    auto scaled = [&](int64_t n) { return n * static_cast<int64_t>(ports.size()) / static_cast<int64_t>(done); };
    size.pairs.back() = scaled(weighed);
    size.reached.back() = scaled(reached);
    return too_large(size, o.max_hops, true);
  };

  course_tree start;
  if (o.from) start = courses_from(map, o.from);
  kept_routes kept(o.limit);
  for (size_t i = 0; i < ports.size(); ++i) {
    int a = ports[i];
    out.run(a, o.max_hops);
    in.run(a, o.max_hops);
    reached += static_cast<int64_t>(out.reached().size() + in.reached().size());
    if (sampled && (reached > o.most_reached / 2 * 3 || weighed > o.most_pairs / 2 * 3)) return stop_here(i + 1);
    for (int b : out.reached()) {
      if (index_of[static_cast<size_t>(b)] < 0 || b == a) continue;
      ++weighed;
      int back = in.hops(b);
      if (b < a || back < 0) continue;  // weighed from b already, or no way back
      candidate c;
      c.a = static_cast<int16_t>(a);
      c.b = static_cast<int16_t>(b);
      c.hops_there = static_cast<int8_t>(out.hops(b));
      c.hops_back = static_cast<int8_t>(back);
      if (o.from) {
        int ha = start.hops[static_cast<size_t>(a)], hb = start.hops[static_cast<size_t>(b)];
        if (hb >= 0 && (ha < 0 || hb < ha)) {
          std::swap(c.a, c.b);
          std::swap(c.hops_there, c.hops_back);
        }
      }
      const port_facts &fa = facts[static_cast<size_t>(index_of[static_cast<size_t>(c.a)])],
                       &fb = facts[static_cast<size_t>(index_of[static_cast<size_t>(c.b)])];
      way_load there = load_way(fa, fb, result.holds), back_load = load_way(fb, fa, result.holds);
      if (there.count + back_load.count == 0) continue;
      c.profit = there.profit + back_load.profit;
      c.known = there.known || back_load.known;
      c.priced = there.priced && back_load.priced;
      if (c.priced && c.profit <= 0) {
        ++result.no_profit;
        continue;
      }
      if (!c.known) ++result.unpriced;
      if (!c.known && !o.all) continue;
      c.turns = result.turns_per_warp * (c.hops_there + c.hops_back) + 2;
      ++result.listed;
      kept.add(c);
      if (o.limit == 0 && kept.size() > most_trade_routes)
        return failure::said("--trades --limit 0 would list more than " + grouped(most_trade_routes) +
                             " routes; give a --limit or a smaller --max-hops");
    }
  }

  // The routes kept in full: legs, courses (one search from each port that
  // starts one), names.
  std::vector<candidate> best = kept.best_first();
  result.routes.resize(best.size());
  std::vector<std::pair<int, size_t>> wanted;  // (start, route * 2 + way)
  for (size_t k = 0; k < best.size(); ++k) {
    const candidate& c = best[k];
    trade_route& r = result.routes[k];
    r.a = c.a;
    r.b = c.b;
    r.turns = c.turns;
    r.profit = c.profit;
    r.known = c.known;
    r.priced = c.priced;
    const port_facts &fa = facts[static_cast<size_t>(index_of[static_cast<size_t>(c.a)])],
                     &fb = facts[static_cast<size_t>(index_of[static_cast<size_t>(c.b)])];
    for (const way_load& w : {load_way(fa, fb, result.holds), load_way(fb, fa, result.holds)})
      r.legs.insert(r.legs.end(), w.legs.begin(), w.legs.begin() + w.count);
    r.a_name = shown_text(find_record(map, r.a)->port_name);
    r.b_name = shown_text(find_record(map, r.b)->port_name);
    if (o.from) r.from_course = course_to(start, r.a);
    wanted.emplace_back(r.a, k * 2);
    wanted.emplace_back(r.b, k * 2 + 1);
  }
  std::sort(wanted.begin(), wanted.end());
  for (size_t k = 0; k < wanted.size(); ++k) {
    if (k == 0 || wanted[k].first != wanted[k - 1].first) out.run(wanted[k].first, o.max_hops);
    trade_route& r = result.routes[wanted[k].second / 2];
    if (wanted[k].second % 2 == 0) r.there = out.course(r.b);
    else r.back = out.course(r.a);
  }
  return {};
}
