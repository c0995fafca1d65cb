// Bubbles from the dominator tree of the known warps. The tree is built by
// the iterative method of Cooper, Harvey and Kennedy over a reverse
// postorder: simple, and quick on maps as sparse as a game's.
#include "map/bubbles.h"

#include <algorithm>
#include <utility>

#include "map/json.h"
#include "map/query.h"
#include "map/shape.h"

using queries::number_list;
using queries::plural;

namespace {

// The i-th known warp of `number`, 0 past the last.
int warp_of(const known_map& map, int number, int i) {
  // The walks in this file count i up from 0 until they get 0, so a list ends at its first entry
  // below 1 or after six warps. A sector without a record ends at once and is a leaf of the
  // search.
  const sector* rec = find_record(map, number);
  if (!rec || i >= 6) return 0;
  return rec->warps[i] < 1 ? 0 : rec->warps[i];
}

// The sectors the root reaches, in postorder (the root last), and each
// one's place in that order (-1: not reached).
struct postorder {
  // The two vectors are inverses: order[place[s]] is s for each reached sector. The dominator code
  // works on places, and sector numbers come back in through `order`.
  std::vector<int> order;
  std::vector<int> place;
};

// `root` must lie within 1 to highest_sector, since it is used as an index unchecked. If 1 warps
// to 2 and 3, and 2 warps to 3, the search finishes 3, then 2, then 1, which get places 0, 1 and
// 2.
postorder depth_first(const known_map& map, int root) {
  postorder p;
  p.place.assign(highest_sector + 1, -1);
  std::vector<bool> seen(highest_sector + 1, false);
  // An explicit stack: a chain of thousands of sectors must not use the call stack.
  std::vector<std::pair<int, int>> stack{{root, 0}};
  seen[static_cast<size_t>(root)] = true;
  while (!stack.empty()) {
    // A copy, not a reference: the push below may move the stack's storage.
    auto [v, i] = stack.back();
    int w = warp_of(map, v, i);
    // With no warp left, all that was first found through v is already numbered, so v takes the
    // next place. The root finishes last and gets the highest.
    if (w == 0) {
      p.place[static_cast<size_t>(v)] = static_cast<int>(p.order.size());
      p.order.push_back(v);
      stack.pop_back();
      continue;
    }
    // The position is saved before the push, because afterwards back() is the new sector.
    stack.back().second = i + 1;
    if (!seen[static_cast<size_t>(w)]) {
      // Marked when pushed, not when finished, so a sector enters the stack once even if loops
      // lead back to it.
      seen[static_cast<size_t>(w)] = true;
      stack.emplace_back(w, 0);
    }
  }
  return p;
}

// Immediate dominators by place in the postorder.
std::vector<int> dominators_by_place(const known_map& map, const postorder& p) {
  const int n = static_cast<int>(p.order.size());
  // Predecessors of each place, packed.
  std::vector<int> first(static_cast<size_t>(n) + 1, 0), preds;
  // Each count goes one slot too high, so that the running sum below turns counts into starts.
  // Counts 2, 0, 1 become 0, 2, 2, 3, and the predecessors of place v lie from first[v] up to
  // first[v + 1]. A warp of a reached sector leads to a reached one, so its place is never -1.
  for (int v : p.order)
    for (int i = 0, w; (w = warp_of(map, v, i)) != 0; ++i) ++first[static_cast<size_t>(p.place[static_cast<size_t>(w)]) + 1];
  for (int i = 0; i < n; ++i) first[static_cast<size_t>(i) + 1] += first[static_cast<size_t>(i)];
  preds.resize(static_cast<size_t>(first[static_cast<size_t>(n)]));
  // A moving copy of the starts: filling advances these while `first` keeps the bounds that are
  // read later.
  std::vector<int> fill(first.begin(), first.end() - 1);
  for (int v : p.order)
    for (int i = 0, w; (w = warp_of(map, v, i)) != 0; ++i)
      preds[static_cast<size_t>(fill[static_cast<size_t>(p.place[static_cast<size_t>(w)])]++)] = p.place[static_cast<size_t>(v)];

  // -1 marks a dominator not worked out yet.
  std::vector<int> dom(static_cast<size_t>(n), -1);
  const int root = n - 1;
  // The root is its own dominator, which gives each climb in `intersect` a place to stop.
  dom[static_cast<size_t>(root)] = root;
  // Finds the nearest common dominator of two places. A dominator has a higher place than what it
  // dominates, so the lower of the two climbs until they meet. If 0 and 1 both have dominator 2, a
  // goes from 0 to 2, then b from 1 to 2. Both must already have a dominator, or the climb would
  // index with -1.
  auto intersect = [&](int a, int b) {
    while (a != b) {
      while (a < b) a = dom[static_cast<size_t>(a)];
      while (b < a) b = dom[static_cast<size_t>(b)];
    }
    return a;
  };
  // Loops in the map can make a dominator change after others were worked out from it, so the
  // passes repeat until one changes nothing.
  for (bool changed = true; changed;) {
    changed = false;
    // Going down the places is reverse postorder: the sector from which v was first found has a
    // higher place and comes earlier. So v has at least one usable predecessor even in the first
    // pass, and `best` ends up at 0 or more.
    for (int v = root - 1; v >= 0; --v) {
      int best = -1;
      for (int k = first[static_cast<size_t>(v)]; k < first[static_cast<size_t>(v) + 1]; ++k) {
        int q = preds[static_cast<size_t>(k)];
        // On the first pass a warp from a sector not handled yet, such as one that closes a loop,
        // has nothing to offer; a later pass takes it in.
        if (dom[static_cast<size_t>(q)] < 0) continue;
        best = best < 0 ? q : intersect(q, best);
      }
      if (dom[static_cast<size_t>(v)] != best) {
        dom[static_cast<size_t>(v)] = best;
        changed = true;
      }
    }
  }
  return dom;
}

// Dead end, tunnel, closed or open, given the members flagged in `inside`.
bubble_kind kind_of(const known_map& map, const bubble& b, const std::vector<int>& inside, int mark) {
  // An exit decides the kind before the shape is looked at, so the tests below deal with bubbles
  // that lead out through the gate alone.
  if (!b.exits.empty()) return bubble_kind::open;
  // The gate is tested by itself because it does not carry its own bubble's mark. Marks of other
  // bubbles may still be in `inside`, hence the comparison with `mark`.
  auto member = [&](int s) { return s == b.gate || inside[static_cast<size_t>(s)] == mark; };
  if (b.sectors.size() == 1) {
    const sector* rec = find_record(map, b.sectors[0]);
    // A lone sector is a dead end when it has at least one known warp and all of them lead to the
    // gate. With no warps known, or a warp to itself, it counts as closed.
    bool only_back = rec && rec->warps[0] >= 1;
    for (int i = 0, w; only_back && (w = warp_of(map, b.sectors[0], i)) != 0; ++i) only_back = w == b.gate;
    return only_back ? bubble_kind::dead_end : bubble_kind::closed;
  }
  // A tunnel: the links among the gate and the members, either way, form
  // a path with the gate at one end.
  std::vector<std::pair<int, int>> links;
  std::vector<int> ends = b.sectors;
  ends.push_back(b.gate);
  for (int s : ends)
    for (int i = 0, w; (w = warp_of(map, s, i)) != 0; ++i)
      if (w != s && member(w)) links.emplace_back(std::min(s, w), std::max(s, w));
  // Each link was stored with the lower sector first, so a two-way connection gives two equal
  // pairs and becomes one here.
  std::sort(links.begin(), links.end());
  links.erase(std::unique(links.begin(), links.end()), links.end());
  // The members all hang together through the gate, so n members and the gate need at least n
  // links, and exactly n means no ring. Gate 10 with 11 and 12 behind it in a row has links 10-11
  // and 11-12; a further link 10-12 makes three, and the bubble is closed.
  if (links.size() != b.sectors.size()) return bubble_kind::closed;
  int gate_links = 0;
  std::vector<std::pair<int, int>> degree;  // (sector, links) for the members
  for (auto [x, y] : links) {
    for (int s : {x, y}) {
      if (s == b.gate) ++gate_links;
      else degree.emplace_back(s, 1);
    }
  }
  std::sort(degree.begin(), degree.end());
  // After the sort a sector's entries stand together, and the length of the run is its number of
  // links. More than two is a fork, which no path has.
  for (size_t i = 0, j; i < degree.size(); i = j) {
    for (j = i; j < degree.size() && degree[j].first == degree[i].first; ++j) {}
    if (j - i > 2) return bubble_kind::closed;
  }
  // Without rings or forks the shape is a path; two links at the gate would put it in the middle,
  // with an arm on either side.
  return gate_links == 1 ? bubble_kind::tunnel : bubble_kind::closed;
}

}  // namespace

dominator_tree dominators(const known_map& map, int root) {
  dominator_tree t;
  t.root = root;
  // 0 stays for sectors the root does not reach, and for all of them when the root is out of
  // range. The root itself gets its own number.
  t.idom.assign(highest_sector + 1, 0);
  if (root < 1 || root > highest_sector) return t;
  postorder p = depth_first(map, root);
  std::vector<int> dom = dominators_by_place(map, p);
  for (size_t i = 0; i < p.order.size(); ++i)
    t.idom[static_cast<size_t>(p.order[i])] = static_cast<int16_t>(p.order[static_cast<size_t>(dom[i])]);
  return t;
}

// Both the text and the JSON print these names, so a change here also changes what scripts read.
const char* bubble_kind_name(bubble_kind kind) {
  switch (kind) {
    case bubble_kind::dead_end: return "dead end";
    case bubble_kind::tunnel: return "tunnel";
    case bubble_kind::closed: return "closed";
    case bubble_kind::open: return "open";
  }
  return "";
}

// Each sector but the root is tried as a gate, with the sectors it dominates as its bubble: every
// known course to them from the root passes through it. The largest that fit are kept, described,
// filtered by the smallest size and sorted. When an option is refused, `result` is left as it was.
failure find_bubbles(const known_map& map, const bubbles_options& options, bubbles_result& result) {
  if (failure why = known_sector(map, options.root, "root sector")) return why;
  if (options.max_size < 1)
    return failure::said("the largest bubble must be at least 1 sector, not " + std::to_string(options.max_size));
  if (options.min_size < 1 || options.min_size > options.max_size)
    return failure::said("the smallest bubble must be from 1 to " + plural(options.max_size, "sector", "sectors") +
                         ", not " + std::to_string(options.min_size));
  result = bubbles_result{};
  result.root = options.root;
  result.max_size = options.max_size;
  result.min_size = options.min_size;
  result.limit = options.limit;

  postorder p = depth_first(map, options.root);
  std::vector<int> dom = dominators_by_place(map, p);
  const int n = static_cast<int>(p.order.size()), root = n - 1;
  // Each place's subtree size; a dominator comes later in postorder.
  std::vector<int> size(static_cast<size_t>(n), 1);
  // Going up the places, size[v] is complete by the time it is added to its dominator. In a chain
  // with dominators 0 to 1 to 2 the sizes become 1, 2 and 3.
  for (int v = 0; v < root; ++v) size[static_cast<size_t>(dom[static_cast<size_t>(v)])] += size[static_cast<size_t>(v)];
  // Children are packed as the predecessors were above. The root is left out of both loops, since
  // as its own dominator it would become its own child.
  std::vector<int> first(static_cast<size_t>(n) + 1, 0), children(static_cast<size_t>(n));
  for (int v = 0; v < root; ++v) ++first[static_cast<size_t>(dom[static_cast<size_t>(v)]) + 1];
  for (int i = 0; i < n; ++i) first[static_cast<size_t>(i) + 1] += first[static_cast<size_t>(i)];
  std::vector<int> fill(first.begin(), first.end() - 1);
  for (int v = 0; v < root; ++v) children[static_cast<size_t>(fill[static_cast<size_t>(dom[static_cast<size_t>(v)])]++)] = v;

  std::vector<int> inside(highest_sector + 1, -1);
  std::vector<int16_t> hops(highest_sector + 1, -1);
  // The root dominates all that it reaches, so it is not tried as a gate.
  for (int g = 0; g < root; ++g) {
    int members = size[static_cast<size_t>(g)] - 1;
    int up = dom[static_cast<size_t>(g)];
    // A gate is passed over when its dominator's bubble fits too, since that one contains it. With
    // a maximum of 25, a gate of 10 members is dropped if its dominator has 24 and kept if it has
    // 26. So the bubbles reported never overlap; the root is exempt because it is no gate.
    if (members < 1 || members > options.max_size || (up != root && size[static_cast<size_t>(up)] - 1 <= options.max_size))
      continue;
    bubble b;
    b.gate = p.order[static_cast<size_t>(g)];
    // The stack holds places, not sector numbers. It starts with the gate's children, so the gate
    // does not end up among its own members.
    std::vector<int> stack(children.begin() + first[static_cast<size_t>(g)], children.begin() + first[static_cast<size_t>(g) + 1]);
    while (!stack.empty()) {
      int v = stack.back();
      stack.pop_back();
      b.sectors.push_back(p.order[static_cast<size_t>(v)]);
      stack.insert(stack.end(), children.begin() + first[static_cast<size_t>(v)], children.begin() + first[static_cast<size_t>(v) + 1]);
    }
    std::sort(b.sectors.begin(), b.sectors.end());
    // All members must be marked before their warps are read, or a warp to a member later in the
    // list would look like an exit. The gate's place serves as the mark, which makes clearing
    // between bubbles needless.
    for (int s : b.sectors) inside[static_cast<size_t>(s)] = g;
    for (int s : b.sectors) {
      if (warps_unknown(map, s)) b.unknown_inside.push_back(s);
      for (int i = 0, w; (w = warp_of(map, s, i)) != 0; ++i)
        if (w != b.gate && inside[static_cast<size_t>(w)] != g) b.exits.push_back(w);
    }
    std::sort(b.exits.begin(), b.exits.end());
    b.exits.erase(std::unique(b.exits.begin(), b.exits.end()), b.exits.end());
    // The deepest member by a search from the gate that stays inside.
    std::vector<int> queue{b.gate};
    hops[static_cast<size_t>(b.gate)] = 0;
    // The queue grows while it is walked, so it is read by index. Sectors come off it in order of
    // distance, and the first visit therefore sets the fewest hops.
    for (size_t at = 0; at < queue.size(); ++at)
      for (int i = 0, w; (w = warp_of(map, queue[at], i)) != 0; ++i)
        if (inside[static_cast<size_t>(w)] == g && hops[static_cast<size_t>(w)] < 0) {
          hops[static_cast<size_t>(w)] = static_cast<int16_t>(hops[static_cast<size_t>(queue[at])] + 1);
          queue.push_back(w);
        }
    for (int s : b.sectors) {
      int h = hops[static_cast<size_t>(s)];
      // At equal depth the lower sector number wins, which keeps the answer the same from run to
      // run.
      if (h > b.deepest_hops || (h == b.deepest_hops && (b.deepest == 0 || s < b.deepest))) {
        b.deepest = s;
        b.deepest_hops = h;
      }
    }
    // Just the entries this search touched are reset, which spares a pass over the whole array for
    // each bubble.
    for (int s : queue) hops[static_cast<size_t>(s)] = -1;
    b.kind = kind_of(map, b, inside, g);
    result.bubbles.push_back(std::move(b));
  }
  // The smallest size is applied after the largest bubbles were chosen, so it hides small ones
  // without changing which gates were picked.
  std::erase_if(result.bubbles, [&](const bubble& b) { return static_cast<int>(b.sectors.size()) < options.min_size; });
  std::sort(result.bubbles.begin(), result.bubbles.end(), [](const bubble& x, const bubble& y) {
    return x.sectors.size() != y.sectors.size() ? x.sectors.size() > y.sectors.size() : x.gate < y.gate;
  });

  // Flags rather than a counter: a sector without a record may be the target of many warps and
  // must count once.
  std::vector<bool> counted_unknown(highest_sector + 1, false);
  for (int s = 1; s <= highest_sector; ++s) {
    const sector* rec = find_record(map, s);
    if (!rec) continue;
    // Sectors with a record alone count as unreached; one known just as the target of a warp goes
    // into the unknown count instead.
    if (p.place[static_cast<size_t>(s)] < 0) ++result.unreached;
    if (rec->warps[0] < 1) counted_unknown[static_cast<size_t>(s)] = true;
    for (int i = 0, w; (w = warp_of(map, s, i)) != 0; ++i)
      if (!find_record(map, w)) counted_unknown[static_cast<size_t>(w)] = true;
  }
  result.unknown_warps = static_cast<int>(std::count(counted_unknown.begin(), counted_unknown.end(), true));
  return {};
}

std::string bubbles_text(const bubbles_result& r) {
  std::string out;
  // "at most 25 sectors", or "3 to 25 sectors"
  std::string sizes = r.min_size > 1 ? std::to_string(r.min_size) + " to " + plural(r.max_size, "sector", "sectors")
                                     : "at most " + plural(r.max_size, "sector", "sectors");
  if (r.bubbles.empty()) {
    out = "No bubble of " + sizes + " is entered through one gate from " + std::to_string(r.root) + ".\n";
  } else {
    out = "Bubbles of " + sizes + " entered through one gate, from " + std::to_string(r.root) + ", largest first:\n";
  }
  // The limit shortens the listing alone; the total printed further down still counts all the
  // bubbles found.
  queries::list_limit shown{r.limit};
  for (size_t i = 0; i < shown.shown(r.bubbles.size()); ++i) {
    const bubble& b = r.bubbles[i];
    out += "gate " + std::to_string(b.gate) + ", " + plural(static_cast<int>(b.sectors.size()), "sector", "sectors") +
           ", " + bubble_kind_name(b.kind) + (b.exits.empty() ? "" : " (exits " + number_list(b.exits) + ")") + "\n";
    out += "  " + number_list(b.sectors) + "\n";
    out += "  deepest " + std::to_string(b.deepest) + ", " + plural(b.deepest_hops, "hop", "hops") + " from " +
           std::to_string(b.gate) + "\n";
    if (!b.unknown_inside.empty()) out += "  may extend: warps not known at " + number_list(b.unknown_inside) + "\n";
  }
  out += shown.more_text(r.bubbles.size());
  if (!r.bubbles.empty()) out += plural(static_cast<int>(r.bubbles.size()), "bubble", "bubbles") + ".\n";
  if (r.unknown_warps)
    out += plural(r.unknown_warps, "sector", "sectors") + " of the map " + (r.unknown_warps == 1 ? "has" : "have") +
           " warps not known: possible back doors into any bubble.\n";
  if (r.unreached)
    out += plural(r.unreached, "known sector has", "known sectors have") + " no known course from " +
           std::to_string(r.root) + " and " + (r.unreached == 1 ? "is" : "are") + " in no bubble.\n";
  return out;
}

// The same facts as the text, under the same limit, but empty lists and zero counts are written
// out, where the text leaves those lines away.
std::string bubbles_json(const bubbles_result& r) {
  json::writer w;
  w.begin_object().key("root").value(r.root).key("max_size").value(r.max_size).key("min_size").value(r.min_size);
  w.key("bubbles").begin_array();
  queries::list_limit shown{r.limit};
  for (size_t i = 0; i < shown.shown(r.bubbles.size()); ++i) {
    const bubble& b = r.bubbles[i];
    w.begin_object().key("gate").value(b.gate).key("sectors").value(b.sectors).key("kind").value(bubble_kind_name(b.kind));
    w.key("exits").value(b.exits).key("deepest").value(b.deepest).key("deepest_hops").value(b.deepest_hops);
    w.key("unknown_inside").value(b.unknown_inside).end_object();
  }
  w.end_array().key("more").value(static_cast<int64_t>(shown.more(r.bubbles.size())));
  w.key("unknown_warps").value(r.unknown_warps).key("unreached").value(r.unreached).end_object();
  return w.text() + "\n";
}
