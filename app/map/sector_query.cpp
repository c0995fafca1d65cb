/*
 * Answers for one sector out of two sources: the map's records give its region, port, planets and
 * warps, and the side database adds stock, trades and sightings. sector_of looks the record up
 * first, then reads the side database once and hands the sector's rows to either the JSON or the
 * text branch. Both branches make the same choices about ports and products, so a change to one
 * usually needs its match in the other. The lists built on the way hold pointers into the side
 * contents, which must live until the answer is written.
 */
#include "map/sector_query.h"

#include <algorithm>

#include "map/json.h"
#include "map/side_facts.h"
#include "map/sighting_text.h"

namespace queries {

namespace {

// Joined by single spaces, so 2, 3 and 7 give "2 3 7"; an empty list gives "none known" rather
// than a blank.
std::string numbers(const std::vector<int>& list) {
  std::string out;
  for (int n : list) out += (out.empty() ? "" : " ") + std::to_string(n);
  return out.empty() ? "none known" : out;
}

// The known sectors with a warp into `number`, ascending.
std::vector<int> warps_into(const known_map& map, int number) {
  std::vector<int> out;
  for (const sector& rec : map.records) {
    // Compared by address: where a sector number is stored more than once, only the record
    // find_record settles on counts, so a sector is listed once.
    if (find_record(map, rec.sector) != &rec) continue;
    for (int w : warps_of(rec))
      if (w == number) {
        out.push_back(rec.sector);
        // One match is enough; going on would list the sector again if the warp were stored twice.
        break;
      }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The size passed counts the terminating zero that c_str() supplies, hence the + 1.
std::string seen_text(const std::string& seen) { return shown_text(seen.c_str(), seen.size() + 1); }

// The price a unit comes from the row and is not worked out here: 20 units with a total of 400 and
// a stored 20 read "sold 20 ... for 400 (20 a unit)". Without a time seen, the " at" part is left
// off.
std::string trade_text(const trade_row& t) {
  std::string out = std::string(t.sold ? "sold " : "bought ") + std::to_string(t.units) + " " + item_name(t.item) +
                    " for " + std::to_string(t.total) + " (" + std::to_string(t.per_unit) + " a unit)";
  return t.seen.empty() ? out : out + " at " + seen_text(t.seen);
}

// What the sector's display, its density reading and its planets' own
// displays showed, latest first.
struct sighting_item {
  // Points into the same row as whichever one of the three pointers below is set, so sorting needs
  // no case for the kind.
  const seen_when* when;
  const display_sighting* display = nullptr;
  const planet_sighting* planet = nullptr;
  const density_sighting* density = nullptr;
};
// The items point into the vectors of `side`, so it must outlive them and its vectors must not
// grow or shrink meanwhile.
std::vector<sighting_item> sightings_of(const side_contents& side, int number) {
  std::vector<sighting_item> out;
  for (const display_sighting& d : side.displays)
    if (d.sector == number) out.push_back({&d.when, &d, nullptr, nullptr});
  for (const planet_sighting& p : side.planets)
    if (p.sector == number) out.push_back({&p.when, nullptr, &p, nullptr});
  for (const density_sighting& d : side.density)
    if (d.sector == number) out.push_back({&d.when, nullptr, nullptr, &d});
  // The later save wins, then the higher offset within a save: save 2 at byte 10 comes before save
  // 1 at byte 900. Being stable, the sort keeps ties in the order gathered above: displays,
  // planets, density.
  std::stable_sort(out.begin(), out.end(),
                   [](const sighting_item& a, const sighting_item& b) { return later(*a.when, *b.when); });
  return out;
}

std::string sightings_text(const std::vector<sighting_item>& items) {
  std::string out;
  for (const sighting_item& s : items) {
    if (s.display) {
      // A display with neither hazards nor planets gets a closing phrase on the same line;
      // otherwise the colon introduces the indented rows that follow.
      out += "Display seen at " + when_text(*s.when) + (s.display->hazards.empty() && s.display->planets.empty()
                                                             ? ": nothing beyond the sector's record\n"
                                                             : ":\n");
      for (const hazard_row& h : s.display->hazards) out += "  " + hazard_text(h) + "\n";
      for (const planet_row& p : s.display->planets) out += "  Planet: " + planet_text(p) + "\n";
    } else if (s.planet) {
      out += "Planet " + planet_text(s.planet->planet) + ", its display seen at " + when_text(*s.when) + "\n";
    } else {
      out += "Density scan: " + density_text(*s.density) + ", seen at " + when_text(*s.when) + "\n";
    }
  }
  return out;
}

// Adds a member to an object the caller has already opened and leaves that object open.
void sightings_json(json::writer& w, const std::vector<sighting_item>& items) {
  w.key("sightings").begin_array();
  for (const sighting_item& s : items) {
    w.begin_object().key("what").value(s.display ? "display" : s.planet ? "planet" : "density");
    when_json(w, *s.when);
    if (s.display) {
      w.key("hazards").begin_array();
      // The comma keeps both calls in the loop body: begin_object runs as the argument,
      // hazard_json fills the object, and end_object then closes it.
      for (const hazard_row& h : s.display->hazards) hazard_json(w.begin_object(), h), w.end_object();
      w.end_array().key("planets").begin_array();
      for (const planet_row& p : s.display->planets) planet_json(w.begin_object(), p), w.end_object();
      w.end_array();
    } else if (s.planet) {
      w.key("planet").begin_object();
      planet_json(w, s.planet->planet);
      w.end_object();
    } else {
      const density_sighting& d = *s.density;
      w.key("density").value(d.density).key("warps").value(d.warps).key("navhaz").value(d.navhaz);
      w.key("anomaly").value(d.anomaly).key("explored").value(d.explored);
    }
    w.end_object();
  }
  w.end_array();
}

}  // namespace

outcome sector_of(const query_args& args, const known_map& map) {
  int number = args.number("S");
  const sector* rec = find_record(map, number);
  // Settled before the side database is read; past this line `rec` can be dereferenced freely.
  if (rec == nullptr) return failed("sector " + std::to_string(number) + " is not in the database");
  side_contents side;
  outcome a;
  // A side database that cannot be read does not fail the query: read_side empties `side` and
  // returns the line for standard error, and the answer goes on from the map alone with status 0.
  a.note = read_side(args.database, side);
  std::vector<const trade_row*> trades;
  for (const trade_row& t : side.trades)
    if (t.sector == number) trades.push_back(&t);
  std::vector<int> out = warps_of(*rec), in = warps_into(map, number);
  const std::string region = shown_text(rec->region), planet = shown_text(rec->planet);
  const product products[] = {product::fuel, product::organics, product::equipment};

  if (args.json) {
    json::writer w;
    w.begin_object().key("sector").value(number).key("region");
    if (region.empty()) w.value(std::nullopt); else w.value(region);
    w.key("port");
    if (!has_port(*rec)) {
      w.value(std::nullopt);
    } else {
      w.begin_object().key("name").value(shown_text(rec->port_name)).key("class").value(static_cast<int>(rec->class_));
      w.key("special").value(special_port(*rec)).key("products").begin_object();
      for (product p : products) {
        // A special port still gets its "products" object, left empty, so the JSON keeps its
        // shape.
        if (special_port(*rec)) break;
        offer o = offer_of(*rec, p);
        const stock_row* s = stock_of(side, number, p);
        // A product is left out only when the port's offer has no direction and no stock row
        // exists; either one alone is enough to list it.
        if (o.direction == 0 && s == nullptr) continue;
        w.key(product_name(p)).begin_object().key("port_buys");
        // The stock row decides whether the port buys when there is one; otherwise the sign of the
        // offer's direction does, above zero meaning it buys.
        if (s) w.value(s->buying); else w.value(o.direction > 0);
        // A price of 0 stands for none seen and becomes null, as amount, percent and seen do
        // without a stock row.
        w.key("per_unit").value(o.per_unit ? std::optional<int64_t>(o.per_unit) : std::nullopt);
        w.key("amount").value(s ? std::optional<int64_t>(s->amount) : std::nullopt);
        w.key("percent").value(s ? std::optional<int64_t>(s->percent) : std::nullopt);
        w.key("seen");
        if (s) w.value(seen_text(s->seen)); else w.value(std::nullopt);
        w.end_object();
      }
      w.end_object().end_object();
    }
    w.key("planets");
    if (planet.empty()) w.value(std::nullopt); else w.value(planet);
    w.key("warps_out").value(out).key("warps_in").value(in).key("trades").begin_array();
    for (const trade_row* t : trades) {
      w.begin_object().key("product").value(item_name(t->item)).key("action").value(t->sold ? "sold" : "bought");
      w.key("units").value(static_cast<int64_t>(t->units)).key("total").value(t->total);
      w.key("per_unit").value(t->per_unit).key("seen");
      if (t->seen.empty()) w.value(std::nullopt); else w.value(seen_text(t->seen));
      w.end_object();
    }
    w.end_array();
    sightings_json(w, sightings_of(side, number));
    w.end_object();
    a.out = w.text() + "\n";
    return a;
  }

  a.out = "Sector " + std::to_string(number) + (region.empty() ? "" : " in " + region) + "\n";
  if (has_port(*rec)) {
    a.out += "Port: " + shown_text(rec->port_name) + " (class " + std::to_string(rec->class_) + ")" +
             (special_port(*rec) ? ": special port (no goods traded)" : "") + "\n";
    for (product p : products) {
      if (special_port(*rec)) break;
      offer o = offer_of(*rec, p);
      const stock_row* s = stock_of(side, number, p);
      if (o.direction == 0 && s == nullptr) continue;
      // Same precedence as in the JSON branch: the stock row over the offer's direction.
      bool buys = s ? s->buying : o.direction > 0;
      a.out += std::string("  ") + (buys ? "buys " : "sells ") + product_name(p);
      a.out += o.per_unit ? " at " + std::to_string(o.per_unit) : std::string(" (no price seen yet)");
      if (s)
        a.out += ", trading " + std::to_string(s->amount) + " (" + std::to_string(s->percent) + "%) at " +
                 seen_text(s->seen);
      a.out += "\n";
    }
  }
  if (!planet.empty()) a.out += "Planets: " + planet + "\n";
  a.out += "Warps out: " + numbers(out) + "\n";
  a.out += "Warps in: " + numbers(in) + "\n";
  for (const trade_row* t : trades) a.out += "Trade: " + trade_text(*t) + "\n";
  a.out += sightings_text(sightings_of(side, number));
  return a;
}

}  // namespace queries
