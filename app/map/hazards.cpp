/*
 * Answers the queries about danger and nearby places by joining the map's records with the side
 * database's sightings. For a route, the avoid list becomes one reason string per sector, and a
 * search then counts the sectors entered that have a reason; the plain shortest course is worked
 * out too, so the answer can say what was gone round. The hazard list and the nearest places take
 * their distances from a breadth-first tree instead. Each query ends by writing either JSON or
 * plain text from the same results.
 */
#include "map/hazards.h"

#include <algorithm>
#include <cctype>
#include <queue>

#include "core/text.h"
#include "map/json.h"
#include "map/side_facts.h"
#include "map/sighting_text.h"

namespace queries {

namespace {

// The length is checked before the digits, so n stays at or below 999999 and cannot overflow. A
// sign or a space is refused, leading zeros pass ("007" is 7), and `out` is left alone on failure.
bool whole_number(const std::string& s, int low, int high, int& out) {
  if (s.empty() || s.size() > 6) return false;
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < low || n > high) return false;
  out = n;
  return true;
}

// The first display of the sector in stored order, or null. The pointer goes into side.displays,
// so it holds only while that vector is unchanged.
const display_sighting* display_of(const side_contents& side, int sector) {
  for (const display_sighting& d : side.displays)
    if (d.sector == sector) return &d;
  return nullptr;
}

}  // namespace

// `out` is cleared first and filled item by item, so a false return can leave part of the list in
// it: "fighters,bogus" fails with fighters already set. An empty item fails as well, so "mines,,"
// and "mines," are both refused.
bool avoid_list_of(const std::string& text, avoid_list& out) {
  out = {};
  std::string t = ascii_lower(text);
  if (t.empty()) return false;
  size_t at = 0;
  for (;;) {
    size_t comma = t.find(',', at);
    std::string item = t.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    int n = 0;
    // Repeated NavHaz items keep the lowest limit, the one that avoids the most:
    // "navhaz:5,navhaz:3" gives 3. The bare word counts as 1, and -1 has to be tested apart
    // because min would otherwise keep it.
    if (item == "fighters") out.fighters = true;
    else if (item == "mines") out.mines = true;
    else if (item == "navhaz") out.navhaz = out.navhaz < 0 ? 1 : std::min(out.navhaz, 1);
    else if (item.starts_with("navhaz:") && whole_number(item.substr(7), 0, 100, n))
      out.navhaz = out.navhaz < 0 ? n : std::min(out.navhaz, n);
    else if (whole_number(item, 1, highest_sector, n)) out.sectors.push_back(n);
    else return false;
    if (comma == std::string::npos) return true;
    // After a trailing comma `at` equals the length; substr still accepts that and gives an empty
    // item, which the next turn refuses.
    at = comma + 1;
  }
}

// The result is indexed by sector number, with slot 0 unused. An empty string means the sector may
// be entered freely, and course_avoiding tests just that.
std::vector<std::string> avoided_sectors(const avoid_list& avoid, const side_contents& side) {
  std::vector<std::string> why(highest_sector + 1);
  // Joins reasons as "fighters, mines" and drops one already there, so NavHaz seen by both a
  // display and a scan is told once. Numbers outside the game are ignored, which keeps the index
  // in range.
  auto add = [&](int sector, const std::string& reason) {
    if (sector < 1 || sector > highest_sector) return;
    std::string& w = why[static_cast<size_t>(sector)];
    if (w.find(reason) == std::string::npos) w += (w.empty() ? "" : ", ") + reason;
  };
  for (const display_sighting& d : side.displays)
    for (const hazard_row& h : d.hazards) {
      if (!dangerous(h)) continue;
      if (h.kind == hazard_kind::fighters && avoid.fighters) add(d.sector, "fighters");
      if (h.kind == hazard_kind::mines && avoid.mines) add(d.sector, "mines");
      if (h.kind == hazard_kind::navhaz && avoid.navhaz >= 0 && h.count >= avoid.navhaz) add(d.sector, "NavHaz");
    }
  // A density scan tells a sector's NavHaz too, where it is the later word.
  if (avoid.navhaz >= 0)
    for (const density_sighting& d : side.density) {
      // A display later than the scan has the last word, even when it shows no NavHaz at all.
      const display_sighting* shown = display_of(side, d.sector);
      if (shown && later(shown->when, d.when)) continue;
      // The test above zero matters for "navhaz:0", which would otherwise mark each scanned sector
      // that has none.
      if (d.navhaz > 0 && d.navhaz >= avoid.navhaz) add(d.sector, "NavHaz");
    }
  for (int n : avoid.sectors) add(n, "named");
  return why;
}

// Dijkstra's search with a pair as cost, compared by its first number and then its second: five
// hops through no avoided sector, {0, 5}, beat two hops through one, {1, 2}. `why` needs an entry
// for each sector number, as avoided_sectors makes it.
std::vector<int> course_avoiding(const known_map& map, int from, int to, const std::vector<std::string>& why) {
  // By (avoided sectors entered, hops): the fewest avoided first.
  using cost = std::pair<int, int>;
  // A negative first number marks a sector not reached yet.
  std::vector<cost> best(highest_sector + 1, {-1, -1});
  std::vector<int16_t> parent(highest_sector + 1, 0);
  if (from < 1 || from > highest_sector || to < 1 || to > highest_sector) return {};
  // std::greater turns the queue round, so the cheapest entry comes out first.
  std::priority_queue<std::pair<cost, int>, std::vector<std::pair<cost, int>>, std::greater<>> open;
  best[static_cast<size_t>(from)] = {0, 0};
  open.push({{0, 0}, from});
  while (!open.empty()) {
    auto [c, here] = open.top();
    open.pop();
    // The queue cannot lower an entry in place, so a better cost is pushed as a second one; the
    // dearer one is recognised here and skipped.
    if (c != best[static_cast<size_t>(here)]) continue;
    // Each hop raises the cost, so nothing still queued can improve on `to` once it comes out.
    if (here == to) break;
    const sector* rec = find_record(map, here);
    if (!rec) continue;
    for (int16_t w : rec->warps) {
      if (w < 1) break;
      // The charge is for entering w, so `from` costs nothing even when it has a reason itself.
      cost next = {c.first + (why[static_cast<size_t>(w)].empty() ? 0 : 1), c.second + 1};
      cost& known = best[static_cast<size_t>(w)];
      // On equal cost the course found first keeps its parent.
      if (known.first >= 0 && known <= next) continue;
      known = next;
      parent[static_cast<size_t>(w)] = static_cast<int16_t>(here);
      open.push({next, w});
    }
  }
  if (best[static_cast<size_t>(to)].first < 0) return {};
  std::vector<int> course;
  // Walks the parents back from `to`, then adds `from`, which has none. When both are the same
  // sector the loop does not run and the course is that one sector, 0 hops.
  for (int at = to; at != from; at = parent[static_cast<size_t>(at)]) course.push_back(at);
  course.push_back(from);
  std::reverse(course.begin(), course.end());
  return course;
}

// Runs two searches over the same warps, one weighing the reasons and one blind to them, and
// compares the courses to tell what was avoided and what had to be entered.
outcome route_avoiding(const query_args& args, const known_map& map, int from, int to) {
  avoid_list avoid;
  avoid_list_of(args.text("--avoid"), avoid);
  side_contents side;
  outcome a;
  a.note = read_side(args.database, side, side_part::sights);
  std::vector<std::string> why = avoided_sectors(avoid, side);
  std::vector<int> course = course_avoiding(map, from, to, why);
  std::vector<int> plain = course_to(courses_from(map, from), to);
  // What the shortest course would have entered that this one does not, and
  // what this one enters all the same.
  std::vector<int> avoided, entered;
  // Both loops start at 1 because index 0 is the start, which is not entered. With sector 5 mined,
  // a plain course 1, 5, 9 and a chosen one 1, 2, 3, 9 give avoided 5. Were 9 mined too, it would
  // be on both courses and so count as entered.
  for (size_t i = 1; i < plain.size(); ++i)
    if (!why[static_cast<size_t>(plain[i])].empty() && std::find(course.begin(), course.end(), plain[i]) == course.end())
      avoided.push_back(plain[i]);
  for (size_t i = 1; i < course.size(); ++i)
    if (!why[static_cast<size_t>(course[i])].empty()) entered.push_back(course[i]);
  if (course.empty()) a.status = 1;
  // This is -1 for an empty course, so each use below first makes sure there is one.
  int hops = static_cast<int>(course.size()) - 1;
  if (args.json) {
    json::writer w;
    w.begin_object().key("from").value(from).key("to").value(to);
    w.key("hops").value(course.empty() ? std::nullopt : std::optional<int64_t>(hops));
    const warp_turns turns = warp_turns_of(side);
    w.key("turns").value(course.empty() ? std::nullopt : std::optional<int64_t>(hops * turns.per_warp));
    if (course.empty()) w.key("course").value(std::nullopt);
    else w.key("course").value(course);
    // Both arrays are written even when empty, while the plain text leaves out a line with nothing
    // to list.
    for (auto [name, list] : {std::pair<const char*, const std::vector<int>*>{"avoided", &avoided},
                              {"not_avoided", &entered}}) {
      w.key(name).begin_array();
      for (int n : *list)
        w.begin_object().key("sector").value(n).key("why").value(why[static_cast<size_t>(n)]).end_object();
      w.end_array();
    }
    w.end_object();
    a.out = w.text() + "\n";
    return a;
  }
  if (course.empty()) {
    a.out = "No known course from " + std::to_string(from) + " to " + std::to_string(to) + ".\n";
    return a;
  }
  auto listed = [&](const std::vector<int>& list) {
    std::vector<std::string> words;
    for (int n : list) words.push_back(std::to_string(n) + " (" + why[static_cast<size_t>(n)] + ")");
    return word_list(words);
  };
  a.out = course_text(course) + "\n" + course_cost(hops, warp_turns_of(side)) + "\n";
  if (!avoided.empty()) a.out += "Avoided: " + listed(avoided) + "\n";
  if (!entered.empty()) a.out += "Could not avoid: " + listed(entered) + "\n";
  return a;
}

// Gathers the dangerous rows of each display, keeps the sectors within reach when --near is given,
// and sorts them by distance. --hops has no effect without --near.
outcome hazards_of(const query_args& args, const known_map& map) {
  side_contents side;
  outcome a;
  a.note = read_side(args.database, side, side_part::sights);
  std::optional<int> near = args.number_if("--near"), most = args.number_if("--hops");
  course_tree tree;
  if (near) {
    if (!find_record(map, *near)) return failed("sector " + std::to_string(*near) + " is not in the database");
    tree = courses_from(map, *near);
  }
  // Without --near the tree is empty and must not be indexed, so each sector gets -1. With it, -1
  // means no known course leads there.
  auto hops_to = [&](int sector) { return near ? tree.hops[static_cast<size_t>(sector)] : -1; };
  // Holds pointers into `side`, which must stay unchanged until the answer is written.
  struct listed {
    const display_sighting* display;
    std::vector<const hazard_row*> rows;
    int hops;
  };
  std::vector<listed> list;
  for (const display_sighting& d : side.displays) {
    listed l{&d, {}, hops_to(d.sector)};
    for (const hazard_row& h : d.hazards)
      if (dangerous(h)) l.rows.push_back(&h);
    if (l.rows.empty()) continue;
    if (near && (l.hops < 0 || (most && l.hops > *most))) continue;
    list.push_back(std::move(l));
  }
  // Without --near the hops are all -1, so the order is by sector number alone.
  std::stable_sort(list.begin(), list.end(), [&](const listed& x, const listed& y) {
    return x.hops != y.hops ? x.hops < y.hops : x.display->sector < y.display->sector;
  });
  if (args.json) {
    json::writer w;
    w.begin_object().key("near").value(near ? std::optional<int64_t>(*near) : std::nullopt);
    w.key("sectors").begin_array();
    for (const listed& l : list) {
      w.begin_object().key("sector").value(l.display->sector);
      w.key("hops").value(near ? std::optional<int64_t>(l.hops) : std::nullopt);
      when_json(w, l.display->when);
      w.key("hazards").begin_array();
      for (const hazard_row* h : l.rows) {
        w.begin_object();
        hazard_json(w, *h);
        w.end_object();
      }
      w.end_array().end_object();
    }
    w.end_array().end_object();
    a.out = w.text() + "\n";
    return a;
  }
  for (const listed& l : list) {
    a.out += "Sector " + std::to_string(l.display->sector);
    if (near) a.out += " (" + plural(l.hops, "hop", "hops") + ")";
    a.out += ", seen at " + when_text(l.display->when) + ":\n";
    for (const hazard_row* h : l.rows) a.out += "  " + hazard_text(*h) + "\n";
  }
  // The closing line is written for an empty list too. After the count it ends in "within 3 hops
  // of 17", "within reach of 17" without --hops, or nothing more without --near.
  a.out += plural(static_cast<int>(list.size()), "sector", "sectors") + " with hazards known" +
           (near ? " within " + (most ? plural(*most, "hop", "hops") + " of " : std::string("reach of ")) +
                       std::to_string(*near)
                 : std::string()) +
           "\n";
  return a;
}

namespace {

// The values index place_names, and place_of casts an index back, so the two lists must keep the
// same order.
enum class place { planet, unexplored, deadend, fedspace };
const char* const place_names[] = {"planet", "unexplored", "deadend", "fedspace"};

// Ignores ASCII case; `out` keeps its value when no name matches.
bool place_of(const std::string& text, place& out) {
  std::string t = ascii_lower(text);
  for (size_t i = 0; i < std::size(place_names); ++i)
    if (t == place_names[i]) {
      out = static_cast<place>(i);
      return true;
    }
  return false;
}

// Matches anywhere in the text and in either case, so "The Federation" counts.
bool names_federation(std::string text) {
  text = ascii_lower(text);
  return text.find("federation") != std::string::npos || text.find("fedspace") != std::string::npos;
}

// Why `sector` is a place of the kind, or "" when it is not.
std::string place_reason(place kind, const known_map& map, const side_contents& side, int number) {
  const sector* rec = find_record(map, number);
  switch (kind) {
    // The map's own record is asked first; a side sighting counts only where the record names no
    // planet or there is no record.
    case place::planet: {
      if (rec && rec->planet[0] != '\0') return "planets: " + shown_text(rec->planet);
      for (const planet_sighting& p : side.planets)
        if (p.sector == number) return "planet " + planet_text(p.planet);
      return "";
    }
    case place::unexplored:
      // A sector can be reached without a record, since a neighbour's warp is enough to give it a
      // distance.
      if (!rec) return "not in the database";
      return warps_of(*rec).empty() ? "no warps known" : "";
    // Counts the warps leading out; how many lead in plays no part.
    case place::deadend: return rec && warps_of(*rec).size() == 1 ? "one warp out" : "";
    // The region decides first, and a beacon is looked for only when it does not name the
    // Federation.
    case place::fedspace: {
      if (rec && names_federation(shown_text(rec->region))) return "in " + shown_text(rec->region);
      if (const display_sighting* d = display_of(side, number))
        for (const hazard_row& h : d->hazards)
          if (h.kind == hazard_kind::beacon && names_federation(h.detail)) return "beacon: " + shown_text(h.detail.c_str(), h.detail.size() + 1);
      return "";
    }
  }
  return "";
}

}  // namespace

bool is_place_kind(const std::string& text) {
  place p;
  return place_of(text, p);
}

// Goes through the sectors by number in one pass, keeping those tied for the least distance so
// far. The start itself can be the answer, at 0 hops.
outcome nearest_place(const query_args& args, const known_map& map) {
  place kind = place::planet;
  place_of(args.text("WHAT"), kind);
  int from = args.number("--from");
  if (!find_record(map, from)) return failed("sector " + std::to_string(from) + " is not in the database");
  side_contents side;
  outcome a;
  a.note = read_side(args.database, side, side_part::sights);
  course_tree tree = courses_from(map, from);
  int hops = -1;
  std::vector<std::pair<int, std::string>> found;
  for (int n = 1; n <= highest_sector; ++n) {
    int h = tree.hops[static_cast<size_t>(n)];
    // Sectors out of reach or farther than the best so far are dropped before the costlier search
    // for a reason.
    if (h < 0 || (hops >= 0 && h > hops)) continue;
    std::string why = place_reason(kind, map, side, n);
    if (why.empty()) continue;
    // A nearer sector throws out the earlier finds: 12 at 4 hops is dropped when 40 turns up at 2,
    // and 77 at 2 then joins 40.
    if (hops < 0 || h < hops) found.clear();
    hops = h;
    found.emplace_back(n, why);
  }
  const char* name = place_names[static_cast<size_t>(kind)];
  // Finding nothing is still a full answer, told apart by the status.
  if (found.empty()) a.status = 1;
  if (args.json) {
    json::writer w;
    w.begin_object().key("from").value(from).key("what").value(name);
    w.key("hops").value(hops < 0 ? std::nullopt : std::optional<int64_t>(hops)).key("sectors").begin_array();
    for (const auto& [n, why] : found)
      w.begin_object().key("sector").value(n).key("why").value(why).key("course").value(course_to(tree, n)).end_object();
    w.end_array().end_object();
    a.out = w.text() + "\n";
    return a;
  }
  const char* words = kind == place::planet       ? "sector with a planet"
                      : kind == place::unexplored ? "unexplored sector"
                      : kind == place::deadend    ? "dead end"
                                                  : "sector of FedSpace";
  if (found.empty()) {
    a.out = std::string("No ") + words + " is reachable from " + std::to_string(from) + " over known warps.\n";
    return a;
  }
  a.out = std::string("Nearest ") + words + (found.size() > 1 ? " (" + std::to_string(found.size()) + ")" : "") + ", " +
          plural(hops, "hop", "hops") + " from " + std::to_string(from) + ":\n";
  for (const auto& [n, why] : found) a.out += std::to_string(n) + ": " + why + "\n  " + course_text(course_to(tree, n)) + "\n";
  return a;
}

}  // namespace queries
