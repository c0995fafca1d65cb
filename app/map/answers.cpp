// The answers of --route, --frontier and --nearest, as text for the player
// and JSON for scripts.
#include "map/answers.h"


#include <algorithm>

#include "map/hazards.h"
#include "map/json.h"
#include "map/side_facts.h"
#include "map/trades.h"
#include "core/text.h"

namespace queries {

namespace {

// The helpers here mark an unreached sector with hops below 0; JSON gets an empty optional
// instead, so a script cannot take -1 for a distance.
std::optional<int64_t> hops_or_none(int hops) {
  return hops < 0 ? std::nullopt : std::optional<int64_t>(hops);
}

// A sector past the game's size, where the side database knows the size,
// and not in the database either.
failure no_such_sector(const known_map& map, const side_contents& side, int s) {
  // A size below 1 counts as not known, and then no number is turned down here. With a size of
  // 5000, sector 5001 fails unless it has a record, while 5000 passes with or without one.
  int64_t size = side.game_value("sectors");
  if (size < 1 || s <= size || find_record(map, s)) return {};
  // The size is cut to highest_sector while still 64 bits wide, so the narrowing to int cannot
  // wrap.
  return failure::said("no such sector " + std::to_string(s) + ": the game has " +
                       plural(static_cast<int>(std::min<int64_t>(size, highest_sector)), "sector", "sectors"));
}

// A sector to start from must be known: no course leaves one that is not.
failure unknown_start(const known_map& map, const side_contents& side, int s) {
  // The size check goes first, so a number beyond the game gets that message and not the vaguer
  // one about the database.
  if (failure why = no_such_sector(map, side, s)) return why;
  return find_record(map, s) ? failure() : failure::said("sector " + std::to_string(s) + " is not in the database");
}

// Where a query starts: the sector given, else the ship's, where the side
// database knows it; 0 when neither.
struct start_sector {
  // Sector numbers begin at 1, so 0 is free to mean that no start was found; callers test for it
  // before they use the number.
  int number = 0;
  bool ship = false;
};

// An argument wins over the ship's sector, and `ship` stays false even when both name the same
// one. `name` must be spelled as the command declares it: "FROM" for the route, "--from" for the
// two lists.
start_sector start_of(const query_args& args, const char* name, const side_contents& side) {
  if (args.has(name)) return {args.number(name), false};
  int64_t ship = side.game_value("ship_sector");
  // The range is checked on the 64-bit value, before the cast, because the number later indexes
  // the hops of a course tree.
  if (ship >= 1 && ship <= highest_sector) return {static_cast<int>(ship), true};
  return {};
}

// "4869", or "4869, where the ship was last seen"; `inside` a sentence
// with a comma after it too.
std::string start_text(const start_sector& s, bool inside = false) {
  // The conditionals nest to the right: without the ship the text is the bare number, whatever
  // `inside` says.
  return std::to_string(s.number) + (s.ship ? inside ? ", where the ship was last seen," : ", where the ship was last seen" : "");
}

// Must be called inside an open object, between two members. The key is left out rather than
// written false when the start was given on the command line.
void start_json(json::writer& w, const start_sector& s) {
  if (s.ship) w.key("from_ship").value(true);
}

// The frontier sectors with the fewest hops from the tree's start, and those hops.
std::vector<int> nearest_frontier(const std::vector<frontier_sector>& edge, const course_tree& tree, int& hops) {
  // One pass keeps all the ties. For hops 4, 2, 2, 3 the first sector is stored, the second clears
  // the list and takes its place, the third joins it and the fourth is passed over, which leaves
  // two sectors and hops 2. With nothing reachable the list is empty and hops stays -1.
  std::vector<int> out;
  hops = -1;
  for (const frontier_sector& f : edge) {
    int h = tree.hops[static_cast<size_t>(f.number)];
    if (h < 0 || (hops >= 0 && h > hops)) continue;
    if (hops < 0 || h < hops) out.clear();
    hops = h;
    out.push_back(f.number);
  }
  return out;
}

}  // namespace

bool port_kind_of(const std::string& text, port_kind& kind) {
  // Just one digit makes a class: "10" goes on to the colon test below and is turned down there.
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '9') {
    // Reset first, so nothing from an earlier use of `kind` survives. When the text is not a port
    // kind, `kind` is left untouched.
    kind = {};
    kind.port_class = text[0] - '0';
    return true;
  }
  std::string t = ascii_lower(text);
  size_t colon = t.find(':');
  if (colon == std::string::npos) return false;
  std::string verb = t.substr(0, colon), item = t.substr(colon + 1);
  if (verb != "buys" && verb != "sells") return false;
  for (product p : {product::fuel, product::organics, product::equipment}) {
    if (item == product_name(p)) {
      kind = {};
      // The sign is seen from the port, as in an offer's direction: 1 when the port buys, -1 when
      // it sells.
      kind.direction = verb == "buys" ? 1 : -1;
      kind.item = p;
      return true;
    }
  }
  return false;
}

// Settles the start, checks both ends, then builds one course tree from the start. That tree gives
// the course or, when there is none, the nearest sectors from which the map could be extended.
outcome route(const query_args& args, const known_map& map) {
  side_contents side;
  std::string side_note = read_side(args.database, side, side_part::game);
  start_sector start = start_of(args, "FROM", side);
  if (!start.number) return usage_failed("--route needs FROM: the ship's sector is not known");
  int from = start.number, to = args.number("TO");
  // The start needs a record, since a course leaves through its warps. The destination is held
  // just to the game's size, because a known warp may lead to a sector that has no record yet.
  if (failure why = unknown_start(map, side, from)) return failed(why);
  if (failure why = no_such_sector(map, side, to)) return failed(why);
  // The branch comes after the checks, so route_avoiding gets a start that has a record and a
  // destination that passed the size test.
  if (args.has("--avoid")) return route_avoiding(args, map, from, to);
  course_tree tree = courses_from(map, from);
  std::vector<int> course = course_to(tree, to);
  outcome a;
  a.note = side_note;
  json::writer w;
  w.begin_object().key("from").value(from);
  start_json(w, start);
  w.key("to").value(to);
  // Turns as the game counts them: a warp costs the ship's turns a warp.
  const warp_turns turns = warp_turns_of(side);
  // A course lists both of its ends, so it has one hop fewer than sectors: 4 sectors are 3 hops,
  // and at 2 turns a warp they cost 6 turns.
  if (!course.empty()) {
    int hops = static_cast<int>(course.size()) - 1;
    w.key("hops").value(hops).key("turns").value(hops * turns.per_warp).key("turns_per_warp").value(turns.per_warp);
    w.key("turns_per_warp_from").value(setting_source_name(turns.from)).key("course").value(course).end_object();
    std::string cost = course_cost(hops, turns);
    a.out = args.json ? w.text() + "\n"
                      : (start.ship ? "From " + start_text(start) + ":\n" : "") + course_text(course) + "\n" + cost + "\n";
    return a;
  }
  // Status 1 says that the question was answered with "no course"; errors leave earlier through
  // failed or usage_failed.
  a.status = 1;
  int hops = -1;
  // The search uses the tree already built from the start, so each sector offered here can be
  // reached from it.
  std::vector<int> ends = nearest_frontier(frontier(map), tree, hops);
  if (args.json) {
    // The keys of a found course stay in the document without a value, so a script can look up
    // "hops" in either case.
    w.key("hops").value(std::nullopt).key("turns").value(std::nullopt).key("course").value(std::nullopt);
    w.key("nearest_frontier").value(ends).key("frontier_hops").value(hops_or_none(hops)).end_object();
    a.out = w.text() + "\n";
    return a;
  }
  a.out = "No known course from " + start_text(start, true) + " to " + std::to_string(to) + ".\n";
  if (ends.empty()) {
    a.out += "No sector reachable from " + std::to_string(from) + " leads anywhere unexplored.\n";
  } else {
    // Zero hops means the start is itself a frontier sector, which reads "from 12 itself";
    // otherwise the shared distance follows in brackets, as in "from 40, 57 (2 hops from 12)".
    a.out += "The map can be extended from " + number_list(ends) +
             (hops == 0 ? " itself" : " (" + plural(hops, "hop", "hops") + " from " + std::to_string(from) + ")") +
             ".\n";
  }
  return a;
}

namespace {

// The game's sectors, where its size is known (the highest recorded one
// when that is higher), and how many of them the database holds; 0 and 0
// when the size is not known.
struct game_total {
  int sectors = 0, known = 0;
};
game_total total_of(const known_map& map, const side_contents& side) {
  game_total t;
  int64_t size = side.game_value("sectors");
  if (size < 1) return t;
  int highest = 0;
  // A record counts only when a lookup of its number gives back that very record, so a second
  // record with the same number is not counted twice.
  for (const sector& rec : map.records)
    if (find_record(map, rec.sector) == &rec) {
      highest = std::max<int>(highest, rec.sector);
      ++t.known;
    }
  // The size is cut to a million before the narrowing to int, then raised to the highest recorded
  // sector: a size of 1000 with sector 1200 on record gives 1200.
  t.sectors = static_cast<int>(std::max<int64_t>(std::min<int64_t>(size, 1000000), highest));
  return t;
}

}  // namespace

// Lists the sectors that lead somewhere unexplored. With a start they are limited to the reachable
// ones and sorted by distance; without one the whole list stands in the order frontier() gave.
outcome frontier_of(const query_args& args, const known_map& map) {
  side_contents side;
  std::string side_note = read_side(args.database, side, side_part::game);
  game_total game = total_of(map, side);
  std::vector<frontier_sector> edge = frontier(map);
  // Taken before the unreachable sectors are erased below; `count` is taken after, and the closing
  // line sets one against the other.
  int total = static_cast<int>(edge.size());
  start_sector start = start_of(args, "--from", side);
  int from = start.number;
  course_tree tree;
  // Unlike the other two queries, this one goes on without a start. The tree is then never
  // computed, so each later use of tree.hops must stay behind a test of `from`.
  if (from) {
    if (failure why = unknown_start(map, side, from)) return failed(why);
    tree = courses_from(map, from);
    // Must come before the sort, or the negative hops of unreachable sectors would put them at the
    // front.
    std::erase_if(edge, [&](const frontier_sector& f) { return tree.hops[static_cast<size_t>(f.number)] < 0; });
    // The sort is stable so that sectors at the same distance keep the order frontier() gave them.
    std::stable_sort(edge.begin(), edge.end(), [&](const frontier_sector& x, const frontier_sector& y) {
      return tree.hops[static_cast<size_t>(x.number)] < tree.hops[static_cast<size_t>(y.number)];
    });
  }
  int count = static_cast<int>(edge.size());
  list_limit limit = limit_of(args);
  std::vector<frontier_sector> shown(edge.begin(), edge.begin() + static_cast<long>(limit.shown(edge.size())));
  outcome a;
  a.note = side_note;
  if (args.json) {
    json::writer w;
    w.begin_object().key("from");
    if (from) w.value(from); else w.value(std::nullopt);
    start_json(w, start);
    w.key("frontier").begin_array();
    for (const frontier_sector& f : shown) {
      w.begin_object().key("sector").value(f.number);
      if (from) w.key("hops").value(static_cast<int>(tree.hops[static_cast<size_t>(f.number)]));
      w.key("warps_known").value(f.warps_known).key("unknown").value(f.unknown).end_object();
    }
    // "more" counts what the limit held back, "count" the list before the limit, and "total" the
    // frontier before unreachable sectors were dropped.
    w.end_array().key("more").value(static_cast<int64_t>(limit.more(edge.size())));
    w.key("count").value(count).key("total").value(total);
    if (game.sectors) w.key("game_sectors").value(game.sectors).key("known_sectors").value(game.known);
    w.end_object();
    a.out = w.text() + "\n";
    return a;
  }
  for (const frontier_sector& f : shown) {
    a.out += std::to_string(f.number);
    if (from) a.out += " (" + plural(tree.hops[static_cast<size_t>(f.number)], "hop", "hops") + ")";
    a.out += ":";
    if (!f.warps_known) a.out += " warps not known";
    for (int n : f.unknown) a.out += " " + std::to_string(n);
    a.out += "\n";
  }
  a.out += limit.more_text(edge.size());
  // With a start both counts appear, as in "12 of 40 frontier sectors reachable from 4869";
  // without one nothing was dropped, so one number is enough.
  if (from)
    a.out += std::to_string(count) + " of " + plural(total, "frontier sector", "frontier sectors") +
             " reachable from " + start_text(start) + "\n";
  else
    a.out += plural(count, "frontier sector", "frontier sectors") + "\n";
  if (game.sectors)
    a.out += "Known: " + std::to_string(game.known) + " of the game's " + plural(game.sectors, "sector", "sectors") +
             " (" + std::to_string(game.sectors - game.known) + " not yet in the database)\n";
  return a;
}

namespace {

// "buys fuel at 24"; without a price seen, "buys fuel", or with `say_unseen`
// "buys fuel (no price seen yet)".
// The port's last reported stock of a product, when its report was read
// and agrees with the direction shown.
const stock_row* stock_for(const side_contents& side, const sector& rec, product p, const offer& o) {
  // The row's `buying` flag is turned into the 1 or -1 of an offer before the two are compared. A
  // row that disagrees is treated as if there were none, so an amount is not printed beside the
  // wrong verb.
  const stock_row* s = stock_of(side, rec.sector, p);
  return s && (s->buying ? 1 : -1) == o.direction ? s : nullptr;
}

// ", trading 2780 (100%)" where the port's stock is known.
std::string stock_text(const stock_row* s) {
  // No row gives an empty string, so callers can append the result without a test.
  return s ? ", trading " + std::to_string(s->amount) + " (" + std::to_string(s->percent) + "%)" : "";
}

std::string offer_text(const sector& rec, product p, bool say_unseen, const side_contents& side) {
  // Direction 0 means the port does not trade the product; the empty text lets the caller leave it
  // out of its list.
  offer o = offer_of(rec, p);
  if (o.direction == 0) return "";
  std::string text = std::string(o.direction > 0 ? "buys " : "sells ") + product_name(p);
  const stock_row* s = stock_for(side, rec, p, o);
  // A price of 0 stands for one not seen yet. With price 24 and a stock row of 2780 at 100 percent
  // the text is "buys fuel at 24, trading 2780 (100%)".
  if (o.per_unit) return text + " at " + std::to_string(o.per_unit) + stock_text(s);
  return (say_unseen ? text + " (no price seen yet)" : text) + stock_text(s);
}

// A product the port does not trade gets no key. A traded one has "per_unit" even when no price
// was seen, while "amount" and "percent" appear together or not at all.
void offers_json(json::writer& w, const sector& rec, const side_contents& side) {
  w.begin_object();
  for (product p : {product::fuel, product::organics, product::equipment}) {
    offer o = offer_of(rec, p);
    if (o.direction == 0) continue;
    w.key(product_name(p)).begin_object().key("port_buys").value(o.direction > 0);
    w.key("per_unit").value(o.per_unit ? std::optional<int64_t>(o.per_unit) : std::nullopt);
    if (const stock_row* s = stock_for(side, rec, p, o))
      w.key("amount").value(static_cast<int64_t>(s->amount)).key("percent").value(static_cast<int64_t>(s->percent));
    w.end_object();
  }
  w.end_object();
}

}  // namespace

outcome nearest(const query_args& args, const known_map& map) {
  // Place kinds branch off before the port parser, which knows classes and buys: or sells: alone.
  if (is_place_kind(args.text("WHAT"))) return nearest_place(args, map);
  port_kind kind;
  const std::string& what = args.text("WHAT");
  // The result is not looked at here, so a WHAT that is neither a place nor a port kind must be
  // turned down before this call.
  port_kind_of(what, kind);
  side_contents side;
  std::string side_note = read_side(args.database, side, side_part::stock);
  start_sector start = start_of(args, "--from", side);
  if (!start.number) return usage_failed("--nearest needs --from S: the ship's sector is not known");
  int from = start.number;
  if (failure why = unknown_start(map, side, from)) return failed(why);
  course_tree tree = courses_from(map, from);
  std::vector<int> found = nearest_ports(map, tree, kind);
  list_limit limit = limit_of(args);
  std::vector<int> ports(found.begin(), found.begin() + static_cast<long>(limit.shown(found.size())));
  auto hops_of = [&](int n) { return static_cast<int>(tree.hops[static_cast<size_t>(n)]); };
  int hops = ports.empty() ? -1 : hops_of(ports[0]);
  outcome a;
  a.note = side_note;
  // Set ahead of the split into JSON and text, so both report an empty result with the same
  // status.
  if (ports.empty()) a.status = 1;
  if (args.json) {
    json::writer w;
    w.begin_object().key("from").value(from);
    start_json(w, start);
    w.key("what").value(ascii_lower(what)).key("hops").value(hops_or_none(hops));
    w.key("ports").begin_array();
    for (int n : ports) {
      // The lookup is not tested: each number from nearest_ports must have a record in this same
      // map.
      const sector& rec = *find_record(map, n);
      w.begin_object().key("sector").value(n).key("hops").value(hops_of(n)).key("name").value(shown_text(rec.port_name));
      w.key("class").value(static_cast<int>(rec.class_)).key("course").value(course_to(tree, n)).key("prices");
      offers_json(w, rec, side);
      w.end_object();
    }
    w.end_array().key("more").value(static_cast<int64_t>(limit.more(found.size()))).end_object();
    a.out = w.text() + "\n";
    return a;
  }
  // "class 9 port", "port that buys fuel", or their plurals.
  auto wanted = [&](bool many) {
    if (kind.port_class >= 0) return "class " + std::to_string(kind.port_class) + (many ? " ports" : " port");
    // The "s" belongs to the verb, so it goes with the singular: "port that buys fuel", but "ports
    // that buy fuel".
    return std::string(many ? "ports that " : "port that ") + (kind.direction > 0 ? "buy" : "sell") +
           (many ? " " : "s ") + product_name(kind.item);
  };
  if (ports.empty()) {
    a.out = "No " + wanted(false) + " is reachable from " + start_text(start, true) + " over known warps.\n";
    return a;
  }
  a.out = "Nearest " + wanted(ports.size() > 1) + " from " + start_text(start) + ":\n";
  for (int n : ports) {
    const sector& rec = *find_record(map, n);
    std::string prices;
    // What follows the name depends on the question: a product query shows that product and says
    // when no price was seen, a class query shows whatever the port trades, and a special port
    // gets a fixed phrase.
    if (kind.port_class < 0) {
      prices = offer_text(rec, kind.item, true, side);
    } else if (special_port(rec)) {
      prices = "special port (no goods traded)";
    } else {
      for (product p : {product::fuel, product::organics, product::equipment})
        if (std::string t = offer_text(rec, p, false, side); !t.empty()) prices += (prices.empty() ? "" : ", ") + t;
    }
    a.out += std::to_string(n) + " " + shown_text(rec.port_name) + " (class " + std::to_string(rec.class_) + "), " +
             plural(hops_of(n), "hop", "hops") + (prices.empty() ? "" : ": " + prices) + "\n  " +
             course_text(course_to(tree, n)) + "\n";
  }
  a.out += limit.more_text(found.size());
  return a;
}

}  // namespace queries
