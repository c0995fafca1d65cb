// loggen: writes a captured game log of any size, the same one for the same
// seed: a random universe, a player moving through it, looking at sectors
// and trading at ports, with the noise of a real session around it. With
// --expect it also writes what a reader of the log should then know of each
// sector, worked out from the play itself rather than from the text.
// With --raw it writes the log as a terminal program's raw capture holds it:
// colour codes, screen and cursor codes, the warp progress bar, and echoed
// typing with its backspace edits. The play is the same as without --raw.
// With --dumps N the player asks the ship's computer for its warp dump N
// times, spread over the session; each lists some of the sectors visited so
// far and some never visited. The log is then the log without --dumps with
// the dumps put in: they draw on randomness of their own.
// With --screens KINDS (a comma-separated list of probe, course, settings,
// info and holo) the player now and then fires a probe, has the computer
// plot a course (short ones and ones wrapped over lines), looks at the
// game's settings or at the ship's info, or holo-scans the neighbours just
// before a move; these too draw on randomness of their own, so the play
// around them stays the same. The kinds hazards, density and planet put
// foreign fighters, mines and NavHaz into some sectors' displays, scan the
// neighbours' density, and look at a planet's own display.
// With --port-pairs the player, once at sea, runs a port pair: two ports
// a warp apart, each buying what the other sells, docked at in turn
// with a trade or two at each (about 1,000 trades a megabyte).
//
//   loggen [--seed N] [--sectors N] [--bytes N | --steps N] [--lf] [--nasty]
//          [--ctrl-z] [--raw] [--dumps N] [--screens KINDS] [--port-pairs]
//          [--expect FILE] [-o FILE] | --help
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// ------------------------------------------------------------ randomness

// splitmix64: the same numbers on every platform and library.
struct rng {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
  int between(int lo, int hi) { return lo + below(hi - lo + 1); }
  bool chance(int percent) { return below(100) < percent; }
  template <class T>
  const T& pick(const std::vector<T>& v) { return v[static_cast<size_t>(below(static_cast<int>(v.size())))]; }
};

// ------------------------------------------------------------ the universe

const std::vector<std::string> region_first = {"Alpha", "Triskelion", "Orion", "Cygnus", "Draco", "Lyra", "Vega",
                                               "Hydra", "Perseus", "Carina", "Serpens", "Aquila", "Norma", "Crux"};
const std::vector<std::string> region_second = {"Reach", "Spur", "Expanse", "Cluster", "Drift", "Nebula", "Arm",
                                                "Rift", "Deep", "Marches"};
const std::vector<std::string> name_words = {
    "New",    "Gelugon", "Ranger", "Annex",  "Adipocere", "Primus", "Raven",   "Grand",  "Central",
    "Exchange", "Outpost", "Depot", "Station", "Harbor",   "Prime",  "Tau",     "Ceti",   "Gorram",
    "Bolt",   "Iron",    "Hollow", "Market", "Landing",   "Yard",   "Trading", "Post",   "Ansible"};
const std::vector<std::string> planet_names = {"Terra", "New Hope", "Kessel", "Dust", "Arrakis Minor", "Blue Ice",
                                               "Haven", "Cinder", "Ophir", "Luna Nova"};

struct product {
  const char* report;  // as the commerce report and the questions name it
  int item;            // 1 organics, 2 fuel, 3 equipment
  int low, high;       // per-unit price range
};
const product products[3] = {{"Fuel Ore", 2, 18, 32}, {"Organics", 1, 35, 60}, {"Equipment", 3, 65, 110}};

// The directions of each port class for fuel, organics, equipment: +1 the
// port buys, -1 it sells.
const int class_dirs[10][3] = {{0, 0, 0},    {1, 1, -1},  {1, -1, 1}, {-1, 1, 1},  {-1, -1, 1},
                               {-1, 1, -1},  {1, -1, -1}, {-1, -1, -1}, {1, 1, 1}, {1, 1, 1}};

struct world_sector {
  int number;
  std::string region;  // as the game writes it after "in"
  std::string port;    // "" when there is none
  int port_class = 0;
  int unit_price[3] = {0, 0, 0};
  std::string planet;  // the planet line's text after "Planets : "
  std::string planet2; // a second planet, on a line of its own
  std::vector<std::string> hazards;  // display lines of fighters, mines and NavHaz (--screens hazards)
  int navhaz = 0;
  std::vector<int> warps;
  bool visited = false;
};

// ------------------------------------------------------------ what a reader knows

// One sector record as the log's reader builds it.
struct known {
  std::string region, port, planet;
  int port_class = 0;
  int16_t equipment = 0, fuel = 0, organics = 0;
  int16_t warps[6] = {0, 0, 0, 0, 0, 0};
};

int16_t wrap16(long v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned long>(v))); }

// Follows the play as the reader will see it: the current sector (where the
// display lines go) and the ship's sector (where trades go) apart, the trade
// dialogue, the warps probe flights and plotted courses name, and every
// record.
struct model {
  std::map<int16_t, known> records;
  std::set<int16_t> displayed;  // the records a header made; a dump makes others
  known* current = nullptr;
  int16_t current_no = 0;  // the number of `current`
  known* ship = nullptr;
  int16_t ship_no = 0;
  bool prompted = false;  // a command prompt was read: from then on only prompts and headers move the ship
  bool probing = false, holo = false;  // their displays do not move the ship
  int buying = 0, item = 0, units = 0;
  int32_t price = 0, credits = 0;
  // The sectors whose own display or dump line set their warps.
  std::set<int16_t> shown;
  // The hops of the screen showing, applied when it ends; and those applied,
  // by the sector they start from: the slot each filled, and the sector put
  // there, taken back by a later display of that sector that does not list it.
  std::vector<std::pair<int16_t, int16_t>> hops;
  std::map<int16_t, std::vector<std::pair<int, int16_t>>> applied;

  void header(int16_t number, const std::string& region) {
    known& k = records[number];
    displayed.insert(number);
    current = &k;
    current_no = number;
    if (!probing && !holo) move_ship();
    k.region = region;
    price = 0;
  }
  void has_warps(int16_t number, const std::vector<int>& listed) {
    auto it = records.find(number);
    current = it == records.end() ? nullptr : &it->second;
    current_no = number;
    // Until the log's first prompt, the ship follows the current sector.
    if (!prompted && !probing) move_ship();
    if (current) set_warps(number, listed);
  }
  // A display's warps line, filed under the current sector.
  void warps_line(const std::vector<int>& listed) {
    if (current) set_warps(current_no, listed);
  }
  // The prompt names the ship's sector, adding it when new; it makes it
  // current and ends whatever screen was showing.
  void prompt(int number) {
    if (number < 1 || number > 32767) return;
    known& k = records[static_cast<int16_t>(number)];
    current = ship = &k;
    current_no = ship_no = static_cast<int16_t>(number);
    prompted = true;
    probing = holo = false;
    buying = item = units = 0;
    price = 0;
    add_hops();
  }
  void probe_over() {
    probing = false;
    current = ship;
    current_no = ship_no;
  }
  void hop(int16_t from, int16_t to) {
    if (from != to) hops.emplace_back(from, to);
  }
  void add_hops() {
    for (auto [from, to] : hops) {
      auto it = records.find(from);
      bool listed = false;
      int free_slot = -1;
      if (it != records.end())
        for (int i = 0; i < 6 && free_slot < 0 && !listed; ++i) {
          if (it->second.warps[i] == 0) free_slot = i;
          else if (it->second.warps[i] == to) listed = true;
        }
      // Left out, the hop still makes the sector it reaches known.
      if (listed || shown.count(from) || (it != records.end() && free_slot < 0)) {
        records[to];
        continue;
      }
      known& k = records[from];
      records[to];
      for (int i = 0; i < 6; ++i)
        if (k.warps[i] == 0) {
          k.warps[i] = to;
          applied[from].emplace_back(i, to);
          break;
        }
    }
    hops.clear();
  }
  // A dump line: the sector's warps, the rest 0, the sector added when new;
  // the current sector stays.
  void dump(int16_t number, const std::vector<int>& listed) {
    known& k = records[number];
    for (size_t i = 0; i < 6; ++i) k.warps[i] = i < listed.size() ? wrap16(listed[i]) : 0;
    take_back(number, listed, 6);
    shown.insert(number);
  }
  // A display's warps: the first slots, as many as it lists.
  void set_warps(int16_t number, const std::vector<int>& listed) {
    if (listed.empty()) return;
    known& k = records[number];
    size_t written = std::min<size_t>(listed.size(), 6);
    for (size_t i = 0; i < written; ++i) k.warps[i] = wrap16(listed[i]);
    take_back(number, listed, written);
    shown.insert(number);
  }
  // The hops from `number` its display does not list are taken back: their
  // slots return to 0 where the display did not write them.
  void take_back(int16_t number, const std::vector<int>& listed, size_t written) {
    auto it = applied.find(number);
    if (it == applied.end()) return;
    known& k = records[number];
    std::erase_if(it->second, [&](std::pair<int, int16_t> a) {
      size_t n = std::min<size_t>(listed.size(), 6);
      for (size_t i = 0; i < n; ++i)
        if (wrap16(listed[i]) == a.second) return false;
      if (static_cast<size_t>(a.first) >= written && k.warps[a.first] == a.second) k.warps[a.first] = 0;
      return true;
    });
  }
  void port(const std::string& name, int cls) {
    if (!current) return;
    current->port = name.substr(0, 16);
    current->port_class = cls;
    if (current->fuel == 0 && cls >= 1 && cls <= 9) {
      current->fuel = static_cast<int16_t>(class_dirs[cls][0]);
      current->organics = static_cast<int16_t>(class_dirs[cls][1]);
      current->equipment = static_cast<int16_t>(class_dirs[cls][2]);
    }
  }
  void planet(const std::string& text) {
    if (current) current->planet = text.substr(0, 20);
  }
  // A change of the credits completes a trade at the ship.
  void credit_line(int32_t amount) {
    if (amount != credits && ship && item != 0 && units != 0) {
      long per = (buying ? long{price} : -long{price}) / units;
      per = std::clamp(per, -32767L, 32767L);
      int16_t v = static_cast<int16_t>(per);
      if (item == 1) ship->organics = v;
      if (item == 2) ship->fuel = v;
      if (item == 3) ship->equipment = v;
    }
    credits = amount;
  }

 private:
  void move_ship() {
    ship = current;
    ship_no = current_no;
  }
};

// ------------------------------------------------------------ output

struct options {
  uint64_t seed = 1;
  int sectors = 1000;
  long long bytes = 0;
  long long steps = 0;
  bool lf_only = false;
  bool nasty = false;
  bool ctrl_z = false;
  bool raw = false;
  int dumps = 0;
  bool port_pairs = false;
  std::set<std::string> screens;  // of screen_kinds
  std::string out, expect;
};

struct writer {
  FILE* file = nullptr;
  std::string buf;
  long long written = 0;
  const char* eol = "\r\n";
  bool nasty = false;
  bool raw_mode = false;
  rng* random = nullptr;
  rng* deco = nullptr;  // draws for the raw capture's dress only, so the play stays the same

  void raw(const std::string& bytes) {
    buf += bytes;
    written += static_cast<long long>(bytes.size());
    if (buf.size() > (1u << 20)) flush();
  }
  // One line and its line end; in nasty mode now and then with a NUL inside,
  // which a reader drops.
  void line(const std::string& text = "") {
    if (nasty && random->chance(3)) {
      std::string t = text;
      t.insert(static_cast<size_t>(random->below(static_cast<int>(t.size()) + 1)), 1, '\0');
      raw(t + eol);
      return;
    }
    raw(dressed(text) + eol);
  }

  // Colour codes as a game server sends them: one before the line, more
  // between words and around numbers, now and then an erase to line end.
  std::string dressed(const std::string& text) {
    if (!raw_mode) return text;
    static const char* const colours[] = {"\x1b[1;32m", "\x1b[33m", "\x1b[36m", "\x1b[0;32m", "\x1b[34m",
                                          "\x1b[1;36m", "\x1b[0;35m", "\x1b[1;33m", "\x1b[0m", "\x1b[1;31m"};
    auto colour = [&] { return std::string(colours[deco->below(10)]); };
    std::string out = deco->chance(10) ? "\x1b[K" : "";
    out += colour();
    for (size_t i = 0; i < text.size(); ++i) {
      bool digit = text[i] >= '0' && text[i] <= '9';
      bool starts_word = i > 0 && text[i - 1] == ' ' && text[i] != ' ';
      bool starts_number = i > 0 && digit && !(text[i - 1] >= '0' && text[i - 1] <= '9');
      if ((starts_word || starts_number) && deco->chance(40)) out += colour();
      out += text[i];
    }
    return out;
  }
  // A line only a raw capture holds; it draws nothing from the play's
  // randomness, so the play stays the same.
  void extra(const std::string& text) { raw(dressed(text) + eol); }
  void bare(const std::string& text) { raw(text + eol); }
  void flush() {
    if (!buf.empty()) std::fwrite(buf.data(), 1, buf.size(), file);
    buf.clear();
  }
};

std::string with_commas(long long v) {
  std::string digits = std::to_string(v < 0 ? -v : v);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return v < 0 ? "-" + out : out;
}

// The region the reader keeps of a header's words: up to four words after the
// number's word, joined, cut at "." and in front of the character before "(".
std::string region_kept(const std::string& text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size() && words.size() < 4) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t j = i;
    while (j < text.size() && text[j] != ' ') ++j;
    if (j > i) words.push_back(text.substr(i, std::min<size_t>(j - i, 27)));
    i = j;
  }
  std::string r;
  for (size_t w = 0; w < words.size(); ++w) r += (w ? " " : "") + words[w];
  if (size_t dot = r.find('.'); dot != std::string::npos) r.resize(dot);
  if (size_t p = r.find('('); p != std::string::npos) r.resize(p == 0 ? 0 : p - 1);
  return r.substr(0, 26);
}

struct game {
  options opt;
  rng random;
  rng deco;  // the raw capture's dress
  rng dump_random;  // what the warp dumps list
  rng dump_deco;    // their typing and dress, so a raw capture lists the same
  int dumps_written = 0;
  long long dump_bytes = 0;  // not counted against --bytes, so the play stays the same
  rng screen_random;  // when and what the other screens show
  rng screen_deco;    // their typing and dress
  rng hazard_random;  // which sectors hold hazards, and what the scans show
  writer out;
  model seen;
  std::vector<world_sector> world;  // index = number - 1
  std::vector<int> unvisited;
  int here = 1;
  long long credits = 1000000;
  int holds = 75;
  int cargo_item = -1;  // index into products, or -1
  int cargo = 0;
  int turns = 25000;
  std::string clock = "00:00:00";

  world_sector& at(int number) { return world[static_cast<size_t>(number - 1)]; }

  // ---------------------------------------------------------- building

  void build_universe() {
    int n = opt.sectors;
    std::vector<std::string> regions = {"uncharted space.", "The Federation."};
    int region_count = std::max(4, n / 25);
    for (int i = 0; i < region_count; ++i) {
      // Drawn in this order so that the kept logs stay the same.
      const std::string& second = random.pick(region_second);
      std::string base = random.pick(region_first) + " " + second;
      switch (random.below(6)) {
        case 0: regions.push_back(base + " (Safe Zone)."); break;
        case 1: regions.push_back(base); break;  // no full stop
        case 2: regions.push_back(base + "(Deep)."); break;
        default: regions.push_back(base + ".");
      }
    }
    world.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      world_sector& s = world[static_cast<size_t>(i)];
      s.number = i + 1;
      s.region = i < 10 ? "The Federation." : random.pick(regions);
      if (i == 0) {
        s.port = "Sol";
        s.port_class = 0;
        s.planet = "(M) Terra";
      } else if (random.chance(45)) {
        int words = random.between(1, 4);
        std::string last;
        for (int w = 0; w < words; ++w) {
          std::string word = random.pick(name_words);
          if (word == last) word = name_words[(static_cast<size_t>(random.below(5)) + 1 + static_cast<size_t>(std::find(name_words.begin(), name_words.end(), word) - name_words.begin())) % name_words.size()];
          s.port += (w ? " " : "") + word;
          last = word;
        }
        s.port_class = random.chance(4) ? (random.chance(50) ? 0 : 9) : random.between(1, 8);
        for (int p = 0; p < 3; ++p) s.unit_price[p] = random.between(products[p].low, products[p].high);
      }
      if (i > 0 && random.chance(12)) {
        const std::string& name = random.pick(planet_names);
        s.planet = std::string("(") + "MKLOHU"[random.below(6)] + ") " + name;
        if (random.chance(20)) s.planet2 = std::string("(") + "MKL"[random.below(3)] + ") .";
      }
      int warps = n == 1 ? 0 : random.between(1, std::min(6, n - 1));
      while (static_cast<int>(s.warps.size()) < warps) {
        int to = random.between(1, n);
        if (to != s.number && std::find(s.warps.begin(), s.warps.end(), to) == s.warps.end()) s.warps.push_back(to);
      }
    }
    for (int i = n; i >= 2; --i) unvisited.push_back(i);
    for (size_t i = unvisited.size(); i > 1; --i) std::swap(unvisited[i - 1], unvisited[static_cast<size_t>(random.below(static_cast<int>(i)))]);
  }

  // ---------------------------------------------------------- pieces of play

  // What the player typed, as the game echoed it: in a raw capture now and
  // then with a mistyped character taken back by backspace, blank, backspace.
  std::string echoed(const std::string& typed) {
    if (!opt.raw || !deco.chance(30)) return typed;
    size_t at = static_cast<size_t>(deco.below(static_cast<int>(typed.size()) + 1));
    return typed.substr(0, at) + static_cast<char>('0' + deco.below(10)) + "\b \b" + typed.substr(at);
  }

  // The bar a raw capture shows while the ship warps: drawn, redrawn over a
  // carriage return, rubbed out with backspaces, and the cursor sent up.
  void warp_bar(int to) {
    out.extra("Warping to Sector " + std::to_string(to));
    out.extra("");
    const std::string edge = "\xb3", block = "\xdb";
    std::string bar = "\r" + edge + std::string(20, ' ') + edge;
    for (int filled = 5; filled <= 20; filled += 5) {
      std::string blocks;
      for (int i = 0; i < filled; ++i) blocks += block;
      bar += "\r" + edge + blocks + std::string(static_cast<size_t>(20 - filled), ' ') + edge;
    }
    bar += std::string(22, '\b') + std::string(22, ' ');
    out.bare(bar);
    out.bare("\x1b[3A");
    out.extra("");
  }

  // The command prompt. The reader takes the ship's sector from it, so the
  // model notes it as it is written.
  std::string prompt() {
    seen.prompt(here);
    return "Command [TL=" + clock + "]:[" + std::to_string(here) + "] (?=Help)? : ";
  }

  void tick() {
    int secs = static_cast<int>((random.next() % 40) + 1);
    int h = 0, m = 0, s = 0;
    std::sscanf(clock.c_str(), "%d:%d:%d", &h, &m, &s);
    s += secs;
    m += s / 60; s %= 60;
    h += m / 60; m %= 60;
    h %= 24;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", h, m, s);
    clock = text;
  }

  // One line of play (writer::line) or of a screen with randomness of its
  // own (writer::extra).
  using emit = void (writer::*)(const std::string&);

  // The warps as the game shows them: sectors not yet visited in parentheses,
  // which the reader takes as well.
  void warp_line(const world_sector& s, emit put) {
    std::string text = "Warps to Sector(s) :  ";
    for (size_t i = 0; i < s.warps.size(); ++i) {
      bool plain = at(s.warps[i]).visited;
      text += (i ? " - " : "") + (plain ? std::to_string(s.warps[i]) : "(" + std::to_string(s.warps[i]) + ")");
    }
    (out.*put)(text);
    seen.warps_line(s.warps);
  }

  // A display's lines after its header, through its warps line; `r` draws
  // who else is there.
  void display_rest(const world_sector& s, rng& r, emit put) {
    if (s.number <= 10) (out.*put)("Beacon  : FedSpace, FedLaw Enforced");
    if (!s.port.empty()) {
      std::string tail;
      if (s.port_class == 0) tail = " (Special)";
      else if (s.port_class == 9) tail = " (Special) (StarDock)";
      else {
        tail = " (";
        for (int p = 0; p < 3; ++p) tail += class_dirs[s.port_class][p] > 0 ? 'B' : 'S';
        tail += ")";
      }
      (out.*put)("Ports   : " + s.port + ", Class " + std::to_string(s.port_class) + tail);
      seen.port(s.port, s.port_class);
    }
    if (!s.planet.empty()) {
      (out.*put)("Planets : " + s.planet);
      seen.planet(s.planet);
      if (!s.planet2.empty()) (out.*put)("          " + s.planet2);
    }
    if (r.chance(8)) {
      int fighters = r.between(10, 50000);
      (out.*put)("Traders : Civilian bot0" + std::to_string(r.between(10, 99)) + ", w/ " + with_commas(fighters) +
                 " ftrs,");
      (out.*put)("           in Bbot's Ship (Mainstay Ltd Merchant Cruiser)");
    }
    if (r.chance(5)) (out.*put)("Fighters: " + std::to_string(r.between(1, 500)) + " (belong to your Corp) [Defensive]");
    for (const std::string& line : s.hazards) (out.*put)(line);
    warp_line(s, put);
  }

  void sector_display(world_sector& s) {
    out.line();
    std::string header = "Sector  : " + std::to_string(s.number) + " in " + s.region;
    if (opt.nasty && random.chance(2)) {
      // Typed over: the reader sees it only once the backspaces are applied.
      out.line("Sx\bec\b \bctor  : " + std::to_string(s.number) + " in " + s.region);
    } else {
      out.line(header);
    }
    seen.header(wrap16(s.number), region_kept(s.region));
    display_rest(s, random, &writer::line);
    s.visited = true;
    out.line();
    here = s.number;
  }

  void move_to(int next) {
    out.line(prompt() + echoed("M"));
    out.line("<Move>");
    warp_line(at(here), &writer::line);
    out.line("To which Sector [" + std::to_string(here) + "] ? " + echoed(std::to_string(next)));
    if (std::find(at(here).warps.begin(), at(here).warps.end(), next) == at(here).warps.end()) {
      out.line();
      out.line("<Auto Pilot Engaged>");
      out.line();
      out.line("The shortest path (" + std::to_string(random.between(2, 9)) + " hops) from sector " +
               std::to_string(here) + " to sector " + std::to_string(next) + " is:");
    }
    turns -= 1;
    tick();
    if (opt.raw) warp_bar(next);
    sector_display(at(next));
  }

  void credits_line() {
    out.line("You have " + with_commas(credits) + " credits and " + std::to_string(holds - cargo) + " empty cargo holds.");
    seen.credit_line(static_cast<int32_t>(credits));
  }

  // An offer typed by the player; sometimes corrected with backspaces.
  std::string typed(long long value) {
    std::string digits = std::to_string(value);
    if (digits.size() > 1 && random.chance(10)) return digits.substr(0, 1) + "9\b \b" + digits.substr(1);
    return digits;
  }

  // One trade of `units` of product p: the port buys it when `port_buys`.
  void trade_one(const world_sector& s, int p, int units, bool port_buys) {
    const product& pr = products[p];
    out.line(std::string("We are ") + (port_buys ? "buying" : "selling") + " up to " +
             std::to_string(random.between(units, 3000)) + ".  You have " + std::to_string(cargo_item == p ? cargo : 0) +
             " in your holds.");
    seen.buying = port_buys ? 1 : 0;
    out.line(std::string("How many holds of ") + pr.report + " do you want to " + (port_buys ? "sell" : "buy") + " [" +
             std::to_string(units) + "]? ");
    seen.item = pr.item;
    out.line("Agreed, " + std::to_string(units) + " units.");
    seen.units = units;
    out.line();

    long long fair = static_cast<long long>(s.unit_price[p]) * units;
    long long asked = fair;
    long long paid = fair;
    int rounds = random.between(1, 3);
    for (int round = 0; round < rounds; ++round) {
      out.line(std::string("We'll ") + (port_buys ? "buy" : "sell") + " them for " + with_commas(asked) + " credits.");
      bool accept = round == rounds - 1 && random.chance(25);
      if (accept) {
        // Enter takes the port's figure; the line then holds no number, and
        // the reader takes the bracketed figure.
        out.line("Your offer [" + with_commas(asked) + "] ? ");
        seen.price = static_cast<int32_t>(static_cast<uint32_t>(asked));
        paid = asked;
        break;
      }
      long long offer = port_buys ? asked + asked * random.between(1, 6) / 100 : asked - asked * random.between(1, 6) / 100;
      out.line("Your offer [" + with_commas(asked) + "] ? " + echoed(typed(offer)));
      seen.price = static_cast<int32_t>(offer);
      paid = offer;
      if (round < rounds - 1) {
        out.line();
        asked = port_buys ? asked + (offer - asked) / 3 : asked - (asked - offer) / 3;
      }
    }
    out.line(port_buys ? "Agreed! We'll purchase them!" : "SOLD!  Come back anytime!");
    if (random.chance(30)) out.line("For your good trading you receive 1 experience point(s).");
    out.line();
    credits += port_buys ? paid : -paid;
    if (port_buys) {
      cargo = 0;
      cargo_item = -1;
    } else {
      cargo = units;
      cargo_item = p;
    }
    credits_line();
    out.line();
  }

  void port_visit(world_sector& s) {
    out.line(prompt() + echoed("P"));
    out.line("<Port>");
    out.line();
    out.line("Docking...");
    out.line("One turn deducted, " + std::to_string(--turns) + " turns left.");
    out.line();
    out.line("Commerce report for " + s.port + ": 12:51:11 PM Sun Aug 03, 2053");
    out.line();
    out.line(" Items     Status  Trading % of max OnBoard");
    out.line(" -----     ------  ------- -------- -------");
    char row[96];
    for (int p = 0; p < 3; ++p) {
      std::snprintf(row, sizeof row, "%-10s %-7s %6d    100%%    %4d", products[p].report,
                    class_dirs[s.port_class][p] > 0 ? "Buying" : "Selling", random.between(300, 3000),
                    cargo_item == p ? cargo : 0);
      out.line(row);
    }
    out.line();
    credits_line();
    out.line();
    bool traded = false;
    if (cargo_item >= 0 && class_dirs[s.port_class][cargo_item] > 0) {
      trade_one(s, cargo_item, cargo, true);
      traded = true;
    }
    if (cargo == 0) {
      std::vector<int> sells;
      for (int p = 0; p < 3; ++p)
        if (class_dirs[s.port_class][p] < 0) sells.push_back(p);
      if (!sells.empty()) {
        trade_one(s, random.pick(sells), holds, false);
        traded = true;
      }
    }
    if (!traded) out.line("You don't have anything they want, and they don't have anything you can buy.");
    out.line(prompt());
  }

  void computer_warps() {
    // Only sectors the reader already knows from their display; the others
    // would only warn. (Sectors only a dump listed do not count, so that the
    // play stays the same with dumps.)
    const world_sector& s = at(random.between(1, opt.sectors));
    if (seen.displayed.count(wrap16(s.number)) == 0) return;
    out.line(prompt() + echoed("C"));
    out.line();
    out.line("<Computer activated>");
    out.line();
    out.line("Computer command [TL=" + clock + "]:[" + std::to_string(here) + "] (?=Help)? I");
    out.line();
    out.line("What sector do you want to look at? " + echoed(std::to_string(s.number)));
    out.line();
    std::string text = "Sector " + std::to_string(s.number) + " has warps to sector(s) :  ";
    for (size_t i = 0; i < s.warps.size(); ++i) text += (i ? " - " : "") + std::to_string(s.warps[i]);
    out.line(text);
    seen.has_warps(wrap16(s.number), s.warps);
    out.line();
    out.line("Computer command [TL=" + clock + "]:[" + std::to_string(here) + "] (?=Help)? Q");
    out.line();
  }

  // Whether the next warp dump is due: they stand evenly over the session.
  bool dump_due(long long step) const {
    if (dumps_written >= opt.dumps) return false;
    long long k = dumps_written + 1;
    if (opt.bytes > 0) return (out.written - dump_bytes) * (opt.dumps + 1) >= k * opt.bytes;
    return step * (opt.dumps + 1) >= k * opt.steps;
  }

  // The computer's warp dump: every sector it lists in ascending order, the
  // sector in five columns and each warp in six. It ends on a blank line and
  // the next prompt, or on the prompt alone.
  void computer_dump() {
    std::swap(deco, dump_deco);  // typing and dress drawn from the dumps' own randomness
    long long before = out.written;
    out.extra(prompt() + echoed("C"));
    out.extra("");
    out.extra("<Computer activated>");
    out.extra("");
    out.extra("Computer command [TL=" + clock + "]:[" + std::to_string(here) + "] (?=Help)? " + echoed("V"));
    out.extra("");
    out.extra(": ");
    for (const world_sector& s : world) {
      if (s.warps.empty() || !dump_random.chance(s.visited ? 60 : 8)) continue;
      char text[8];
      std::snprintf(text, sizeof text, "%5d", s.number);
      std::string line = text;
      for (int w : s.warps) {
        std::snprintf(text, sizeof text, "%6d", w);
        line += text;
      }
      out.extra(line);
      seen.dump(wrap16(s.number), s.warps);
    }
    if (dump_random.chance(50)) out.extra("");
    out.extra(": ");
    out.extra("Computer command [TL=" + clock + "]:[" + std::to_string(here) + "] (?=Help)? " + echoed("Q"));
    out.extra("");
    dump_bytes += out.written - before;
    ++dumps_written;
    std::swap(deco, dump_deco);
  }

  void noise() {
    switch (random.below(6)) {
      case 0:
        out.line(prompt());
        out.line("You have " + std::to_string(turns) + " turns this Stardate.");
        break;
      case 1:
        out.line(prompt() + "D");
        out.line("<Re-Display>");
        break;
      case 2:
        out.line("INACTIVITY WARNING:");
        out.line("  Your session will be terminated in Sixty seconds.");
        break;
      case 3:
        out.line("The Ferrengi are on the move!");
        break;
      case 4:
        out.line("You have been promoted to Sergeant!");
        break;
      default:
        out.line(prompt() + "Q");
        out.line("<Quit>");
        out.line("Confirmed? (Y/N)? No");
    }
  }


  // ---------------------------------------------------------- the other screens

  // A shortest course over the universe's warps, from and to included;
  // empty when there is none.
  std::vector<int> course(int from, int to) const {
    std::vector<int> parent(world.size() + 1, 0);
    std::vector<int> queue = {from};
    parent[static_cast<size_t>(from)] = from;
    for (size_t i = 0; i < queue.size() && parent[static_cast<size_t>(to)] == 0; ++i)
      for (int w : world[static_cast<size_t>(queue[i] - 1)].warps)
        if (parent[static_cast<size_t>(w)] == 0) {
          parent[static_cast<size_t>(w)] = queue[i];
          queue.push_back(w);
        }
    if (parent[static_cast<size_t>(to)] == 0) return {};
    std::vector<int> out = {to};
    while (out.back() != from) out.push_back(parent[static_cast<size_t>(out.back())]);
    std::reverse(out.begin(), out.end());
    return out;
  }

  // A display as the probe sends it back: no warps, and the ship stays.
  void probe_display(const world_sector& s) {
    out.extra("");
    out.extra("Sector  : " + std::to_string(s.number) + " in " + s.region);
    seen.header(wrap16(s.number), region_kept(s.region));
    if (!s.port.empty()) {
      out.extra("Ports   : " + s.port + ", Class " + std::to_string(s.port_class));
      seen.port(s.port, s.port_class);
    }
    if (!s.planet.empty()) {
      out.extra("Planets : " + s.planet);
      seen.planet(s.planet);
    }
    out.extra("");
  }

  void probe_flight() {
    std::vector<int> path = course(here, screen_random.between(1, opt.sectors));
    if (path.size() < 2) return;
    out.extra(prompt() + echoed("E"));
    out.extra("SubSpace Ether Probe loaded in launch tube, " + std::to_string(screen_random.between(1, 25)) +
              " remaining.");
    out.extra("Please enter a destination for this probe : " + echoed(std::to_string(path.back())));
    seen.probing = true;
    for (size_t i = 1; i < path.size(); ++i) {
      out.extra("");
      out.extra("Probe entering sector : " + std::to_string(path[i]));
      seen.hop(wrap16(path[i - 1]), wrap16(path[i]));
      probe_display(at(path[i]));
    }
    out.extra("Probe Self Destructs");
    out.extra("");
    seen.probe_over();
  }

  // The computer's plot of a course, wrapped as the game wraps it: at most
  // 78 columns, each full line ending in the arrow.
  void course_plot() {
    int to = screen_random.between(1, opt.sectors);
    std::vector<int> path = course(here, to);
    if (path.size() < 2) return;
    out.extra(prompt() + echoed("C"));
    out.extra("");
    out.extra("<Computer activated>");
    out.extra("");
    out.extra("Computer command [TL=" + clock + "]:[" + std::to_string(here) + "] (?=Help)? F");
    out.extra("What is the starting sector ? " + std::to_string(here));
    out.extra("What is the destination sector ? " + echoed(std::to_string(to)));
    out.extra("");
    int hops = static_cast<int>(path.size()) - 1;
    out.extra("The shortest path (" + std::to_string(hops) + " hops, " + std::to_string(hops * 3) +
              " turns) from sector " + std::to_string(here) + " to sector " + std::to_string(to) + " is:");
    std::string line;
    for (size_t i = 0; i < path.size(); ++i) {
      std::string word = at(path[i]).visited || i == 0 ? std::to_string(path[i]) : "(" + std::to_string(path[i]) + ")";
      if (i > 0) {
        seen.hop(wrap16(path[i - 1]), wrap16(path[i]));
        if (line.size() + 3 + word.size() > 78) {
          out.extra(line + " >");
          line.clear();
        } else {
          line += " > ";
        }
      }
      line += word;
    }
    out.extra(line);
    out.extra("");
    out.extra("Computer command [TL=" + clock + "]:[" + std::to_string(here) + "] (?=Help)? Q");
    out.extra("");
  }

  // A long range scan's holo view: the full display of each neighbour, while
  // the ship stays where it is.
  void holo_scan() {
    const world_sector& s = at(here);
    if (s.warps.empty()) return;
    out.extra(prompt() + echoed("S"));
    out.extra("<Long Range Scan>");
    out.extra("");
    out.extra("Select (H)olo Scan or (D)ensity Scan or (Q)uit? [D] " + echoed(deco.chance(20) ? "h" : "H"));
    seen.holo = true;
    for (int w : s.warps) {
      const world_sector& n = at(w);
      out.extra("");
      out.extra("Sector  : " + std::to_string(n.number) + " in " + n.region);
      seen.header(wrap16(n.number), region_kept(n.region));
      display_rest(n, screen_random, &writer::extra);
    }
    out.extra("");
  }

  void settings_screen() {
    out.extra(prompt() + echoed("V"));
    out.extra("");
    out.extra(" Maximum players 200, sectors " + std::to_string(opt.sectors) + ", ports " +
              std::to_string(opt.sectors * 2 / 5) + ", planets " + std::to_string(opt.sectors / 5) + ".");
    out.extra(" The Maximum number of Planets per sector: 6,  Traders on a Corp: 5,");
    out.extra("");
  }

  void info_screen() {
    out.extra(prompt() + echoed("I"));
    out.extra("<Info>");
    out.extra("");
    out.extra("Trader Name    : Private 1st Class player");
    out.extra("Turns to Warp  : 2");
    out.extra("Current Sector : " + std::to_string(here));
    out.extra("Turns left     : " + std::to_string(turns));
    std::string holds_text = "Total Holds    : " + std::to_string(holds) + " -";
    if (cargo > 0) holds_text += std::string(" ") + products[cargo_item].report + "=" + std::to_string(cargo);
    if (holds > cargo) holds_text += " Empty=" + std::to_string(holds - cargo);
    out.extra(holds_text);
    out.extra("Credits        : " + with_commas(credits));
    out.extra("");
  }

  // Foreign fighters, mines and NavHaz in some sectors, out of FedSpace.
  void place_hazards() {
    static const char* const owners[] = {"Black Hand", "belong to Rogue Mercenaries", "belong to the Cabal"};
    static const char* const modes[] = {"Toll", "Offensive", "Defensive"};
    for (world_sector& s : world) {
      if (s.number <= 10) continue;
      if (hazard_random.chance(12))
        s.hazards.push_back("Fighters: " + with_commas(hazard_random.between(1, 3000)) + " (" +
                            owners[hazard_random.below(3)] + ") [" + modes[hazard_random.below(3)] + "]");
      if (hazard_random.chance(7)) {
        s.hazards.push_back("Mines   : " + std::to_string(hazard_random.between(1, 250)) + " (Type 1 Armid)");
        if (hazard_random.chance(50))
          s.hazards.push_back("        : " + std::to_string(hazard_random.between(1, 50)) + " (Type 2 Limpet)");
      }
      if (hazard_random.chance(6)) {
        s.navhaz = hazard_random.between(1, 40);
        s.hazards.push_back("NavHaz  : " + std::string(s.navhaz < 10 ? "  " : " ") + std::to_string(s.navhaz) +
                            "% (Space Debris/Asteroids)");
      }
    }
  }

  // A density scan of the ship's neighbours: each a warp from here, as the
  // reader takes it.
  void density_scan() {
    const world_sector& s = at(here);
    if (s.warps.empty()) return;
    out.extra(prompt() + echoed("S"));
    out.extra("<Long Range Scan>");
    out.extra("");
    out.extra("Select (H)olo Scan or (D)ensity Scan or (Q)uit? [D] " + echoed("D"));
    out.extra("");
    out.extra("                          Relative Density Scan");
    out.extra("-----------------------------------------------------------------------------");
    for (int w : s.warps) {
      const world_sector& n = at(w);
      std::string number = std::to_string(n.number);
      std::string shown = n.visited ? "  " + std::string(5 - std::min<size_t>(5, number.size()), ' ') + number + " "
                                    : " (" + std::string(5 - std::min<size_t>(5, number.size()), ' ') + number + ")";
      std::string density = with_commas(hazard_random.between(0, 40) * 25 + (n.port.empty() ? 0 : 100));
      std::string navhaz = std::to_string(n.navhaz);
      out.extra("Sector" + shown + " ==>" + std::string(15 - std::min<size_t>(15, density.size()), ' ') + density +
                "  Warps : " + std::to_string(n.warps.size()) + "    NavHaz : " +
                std::string(5 - std::min<size_t>(5, navhaz.size()), ' ') + navhaz + "%    Anom : " +
                (hazard_random.chance(5) ? "Yes" : "No"));
      seen.hop(wrap16(here), wrap16(w));
    }
    out.extra("");
  }

  // Landing on the sector's planet: its own display, then back.
  void planet_display() {
    const world_sector& s = at(here);
    if (s.planet.empty()) return;
    out.extra(prompt() + echoed("L"));
    out.extra("<Preparing ship to land on planet surface>");
    out.extra("");
    std::string name = s.planet.size() > 4 ? s.planet.substr(4) : s.planet;
    out.extra("Planet #" + std::to_string(s.number * 3 + 1) + " in sector " + std::to_string(s.number) + ": " + name);
    out.extra("Class " + s.planet.substr(1, 1) + ", Earth Type");
    out.extra("Created by: player");
    out.extra("Claimed by: player");
    out.extra("");
    out.extra("Item    Colonists  Colonists    Daily     Planet      Ship      Planet");
    out.extra("          (1000s)   2 Build    Product    Amount     Amount     Maximum");
    out.extra(" ------- ---------  ---------  ---------  ---------  ---------  ---------");
    for (const char* item : {"Fuel Ore", "Organics", "Equipment"})
      out.extra(std::string(item) + std::string(10 - std::strlen(item), ' ') + "      20        N/A         12     " +
                with_commas(hazard_random.between(0, 9000)) + "          0    200,000");
    out.extra("Fighters       N/A        N/A          3      " + with_commas(hazard_random.between(0, 900)) +
              "        N/A    100,000");
    out.extra("");
    out.extra("Planet has a level " + std::to_string(hazard_random.between(0, 6)) +
              " Citadel, treasury contains 0 credits.");
    out.extra("");
    out.extra("Planet command (?=help) [D] " + echoed("Q"));
    out.extra("");
  }

  // Now and then one of the screens asked for; what they draw and how they
  // are dressed comes from randomness of their own.
  void other_screens() {
    std::swap(deco, screen_deco);
    long long before = out.written;
    auto wanted = [&](const char* kind, int percent) {
      return opt.screens.count(kind) && screen_random.chance(percent);
    };
    if (wanted("probe", 4)) probe_flight();
    if (wanted("course", 4)) course_plot();
    if (wanted("settings", 2)) settings_screen();
    if (wanted("info", 3)) info_screen();
    if (wanted("density", 5)) density_scan();
    if (wanted("planet", 10)) planet_display();
    // Last, so that the move comes next: its prompt ends the scan.
    if (wanted("holo", 5)) holo_scan();
    dump_bytes += out.written - before;
    std::swap(deco, screen_deco);
  }

  // ---------------------------------------------------------- the nasty cases

  void long_line(size_t length) {
    std::string text;
    while (text.size() < length) text += "=-";
    text.resize(length);
    out.line(text);
  }

  void nasty_case() {
    switch (random.below(9)) {
      case 0: {  // code page 437 art, high bytes all of it
        std::string art;
        for (int i = 0; i < 70; ++i) art += static_cast<char>("\xdb\xdc\xdf\xb0\xb1\xb2\xfe"[random.below(7)]);
        out.line(art);
        break;
      }
      case 1: {  // binary junk; no line feed, CR, Ctrl-Z or letters in it
        std::string junk;
        int n = random.between(1, 600);
        for (int i = 0; i < n; ++i) {
          int b = random.chance(50) ? random.between(0x80, 0xFF) : random.between(0, 0x19);
          if (b == '\n' || b == '\r' || b == 0x1A) b = 0xFF;
          junk += static_cast<char>(b);
        }
        out.line(junk);
        break;
      }
      case 2: long_line(static_cast<size_t>(std::vector<int>{255, 256, 510, 100000}[static_cast<size_t>(random.below(4))])); break;
      case 3: {  // a sector that is not in the table: only a warning
        int number = random.between(30000, 32000);
        out.line("Sector " + std::to_string(number) + " has warps to sector(s) :  1 - 2");
        seen.has_warps(wrap16(number), {1, 2});
        break;
      }
      case 4: out.line("A lone\rCR inside a line, and\r\r two more."); break;
      default: {  // odd sector numbers, as the reader takes them
        struct odd {
          const char* line;
          int16_t number;
          const char* region;
        };
        static const odd odds[] = {
            {"Sector  : 0 in Null Point.", 0, "Null Point"},
            {"Sector  : -12 in Minus Drift.", -12, "Minus Drift"},
            {"Sector  : 123456 in Far Out.", 12345, "in Far Out"},
            {"Sector  : 40000 in Wrap Zone.", -25536, "Wrap Zone"},
        };
        const odd& o = odds[random.below(4)];
        out.line(o.line);
        seen.header(o.number, o.region);
      }
    }
  }

  // ---------------------------------------------------------- the session

  // Two ports, the first warping to the second, where each buys a product
  // the other sells; {0, 0} when the universe has none. The way back may
  // take the auto pilot.
  std::pair<int, int> port_pair() const {
    auto trades = [](const world_sector& s) { return !s.port.empty() && s.port_class >= 1 && s.port_class <= 8; };
    auto feeds = [](const world_sector& from, const world_sector& to) {
      for (int p = 0; p < 3; ++p)
        if (class_dirs[from.port_class][p] < 0 && class_dirs[to.port_class][p] > 0) return true;
      return false;
    };
    for (const world_sector& a : world) {
      if (!trades(a)) continue;
      for (int w : a.warps) {
        const world_sector& b = world[static_cast<size_t>(w - 1)];
        if (trades(b) && feeds(a, b) && feeds(b, a)) return {a.number, w};
      }
    }
    return {0, 0};
  }

  // Docks at each port of the pair in turn, moving between them, with the
  // session's noise now and then.
  void run_port_pair(int a, int b) {
    if (here != a) move_to(a);
    for (long long step = 0; !done(step); ++step) {
      port_visit(at(here));
      if (random.chance(5)) noise();
      move_to(here == a ? b : a);
    }
  }

  bool done(long long step) const {
    if (opt.bytes > 0) return out.written - dump_bytes >= opt.bytes;
    return step >= opt.steps;
  }

  void play() {
    if (opt.nasty || opt.raw) out.raw(std::string(1, '\0'));
    if (opt.nasty)
      for (size_t n : {255u, 256u, 510u, 100000u}) long_line(n);
    out.line("Telnet connection detected.");
    out.line();
    out.line("Please enter your name (ENTER for none): player");
    out.line("Initializing...");
    if (opt.raw) out.bare("\x1b[2J\x1b[H\x1b]0;Star Trader\x07");
    out.line();
    out.line("You have " + std::to_string(turns) + " turns this Stardate.");
    sector_display(at(1));
    at(1).visited = true;
    if (opt.port_pairs)
      if (auto [a, b] = port_pair(); a != 0) run_port_pair(a, b);
    for (long long step = 0; !done(step); ++step) {
      while (dump_due(step)) computer_dump();
      world_sector& s = at(here);
      if (!s.port.empty() && s.port_class >= 1 && s.port_class <= 8 && random.chance(60)) port_visit(s);
      if (random.chance(10)) computer_warps();
      if (random.chance(15)) noise();
      if (!opt.screens.empty()) other_screens();
      if (opt.nasty && random.chance(8)) nasty_case();
      int next;
      while (!unvisited.empty() && at(unvisited.back()).visited) unvisited.pop_back();
      if (!unvisited.empty() && (s.warps.empty() || random.chance(35))) {
        next = unvisited.back();
        unvisited.pop_back();
      } else if (!s.warps.empty()) {
        next = random.pick(s.warps);
      } else {
        next = random.between(1, opt.sectors);
      }
      move_to(next);
    }
    out.line(prompt());
    if (opt.ctrl_z) {
      // Nothing behind the Ctrl-Z is input; the reader must not see this.
      out.raw("\x1a");
      out.raw("Sector  : 7 in Behind The End." + std::string(out.eol) + "Ports   : Ghost, Class 7" + out.eol);
    } else if (opt.nasty) {
      out.raw(prompt());  // no line end
    }
  }

  bool write_expectation(const std::string& path) {
    seen.add_hops();
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fprintf(f, "count %zu\n", seen.records.size());
    for (const auto& [number, k] : seen.records) {
      std::fprintf(f, "%d\t%s\t%s\t%d\t%s\t%d\t%d\t%d\t%d %d %d %d %d %d\n", number, k.region.c_str(), k.port.c_str(),
                   k.port_class, k.planet.c_str(), k.equipment, k.fuel, k.organics, k.warps[0], k.warps[1],
                   k.warps[2], k.warps[3], k.warps[4], k.warps[5]);
    }
    return std::fclose(f) == 0;
  }
};

const char usage_text[] =
    "usage: loggen [--seed N] [--sectors N] [--bytes N | --steps N] [--lf] [--nasty] [--ctrl-z]\n"
    "              [--raw] [--dumps N] [--screens KINDS] [--port-pairs] [--expect FILE] [-o FILE]\n"
    "       loggen --help\n";

const char* const screen_kinds[] = {"probe", "course", "settings", "info", "holo", "hazards", "density", "planet"};

int usage() {
  std::fputs(usage_text, stderr);
  return 2;
}

int help() {
  std::fputs(usage_text, stdout);
  std::fputs("\n"
             "Writes a captured game log: a random universe and a player moving through it.\n"
             "The same options give the same log.\n"
             "\n"
             "  -o FILE          write the log to FILE (standard output unless told)\n"
             "  --seed N         which game (1 unless told)\n"
             "  --sectors N      the universe's size, 1 to 32767 (1000 unless told)\n"
             "  --steps N        how many moves the player makes (twice the sectors unless told)\n"
             "  --bytes N        or play until the log is about N bytes long\n"
             "  --raw            as a terminal program's raw capture: colour and cursor codes, typing\n"
             "                   with its corrections\n"
             "  --dumps N        ask the ship's computer for its warp dump N times\n"
             "  --screens KINDS  now and then show other screens, a comma-separated list of:\n"
             "                     probe     fire a probe, which shows each sector it enters\n"
             "                     course    have the computer plot a course\n"
             "                     settings  look at the game's settings\n"
             "                     info      look at the ship's info\n"
             "                     holo      a long range holo scan of the neighbours, then a move\n"
             "                     hazards   foreign fighters, mines and NavHaz in some sectors' displays\n"
             "                     density   a density scan of the neighbours\n"
             "                     planet    land on the sector's planet and look at its display\n"
             "  --port-pairs     run a port pair: two ports a warp apart, each buying what the other\n"
             "                   sells, docked at in turn (about 1,000 trades a megabyte)\n"
             "  --lf             end lines with a line feed alone\n"
             "  --nasty          add NUL bytes, typed-over lines, long lines, high bytes, odd sectors\n"
             "  --ctrl-z         end the log with a Ctrl-Z and text behind it\n"
             "  --expect FILE    also write what a reader of the log should know of each sector\n"
             "  --help           show this and exit\n",
             stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  game g;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--seed" && (v = value())) g.opt.seed = std::strtoull(v, nullptr, 10);
    else if (a == "--sectors" && (v = value())) g.opt.sectors = std::atoi(v);
    else if (a == "--bytes" && (v = value())) g.opt.bytes = std::atoll(v);
    else if (a == "--steps" && (v = value())) g.opt.steps = std::atoll(v);
    else if (a == "--dumps" && (v = value())) g.opt.dumps = std::atoi(v);
    else if (a == "--expect" && (v = value())) g.opt.expect = v;
    else if (a == "--screens" && (v = value())) {
      std::string list = v;
      for (size_t at = 0; at <= list.size();) {
        size_t comma = std::min(list.find(',', at), list.size());
        std::string kind = list.substr(at, comma - at);
        if (std::find(std::begin(screen_kinds), std::end(screen_kinds), kind) == std::end(screen_kinds)) return usage();
        g.opt.screens.insert(kind);
        at = comma + 1;
      }
    }
    else if (a == "-o" && (v = value())) g.opt.out = v;
    else if (a == "--lf") g.opt.lf_only = true;
    else if (a == "--nasty") g.opt.nasty = true;
    else if (a == "--ctrl-z") g.opt.ctrl_z = true;
    else if (a == "--raw") g.opt.raw = true;
    else if (a == "--port-pairs") g.opt.port_pairs = true;
    else if (a == "--help") return help();
    else return usage();
  }
  if (g.opt.sectors < 1 || g.opt.sectors > 32767 || g.opt.dumps < 0) return usage();
  if (g.opt.bytes <= 0 && g.opt.steps <= 0) g.opt.steps = 2LL * g.opt.sectors;

  g.random.state = g.opt.seed;
  g.out.file = g.opt.out.empty() ? stdout : std::fopen(g.opt.out.c_str(), "wb");
  if (!g.out.file) {
    std::perror(g.opt.out.c_str());
    return 1;
  }
  g.out.eol = g.opt.lf_only ? "\n" : "\r\n";
  if (g.opt.raw) g.out.eol = g.opt.lf_only ? "\x1b[0m\n" : "\r\x1b[0m\n";
  g.out.nasty = g.opt.nasty;
  g.out.raw_mode = g.opt.raw;
  g.out.random = &g.random;
  g.deco.state = g.opt.seed ^ 0x5DEECE66Dull;
  g.out.deco = &g.deco;
  g.dump_random.state = g.opt.seed ^ 0x2545F4914F6CDD1Dull;
  g.dump_deco.state = g.opt.seed ^ 0x9FB21C651E98DF25ull;
  g.screen_random.state = g.opt.seed ^ 0xD1B54A32D192ED03ull;
  g.hazard_random.state = g.opt.seed ^ 0x8CB92BA72F3D8DD7ull;
  g.screen_deco.state = g.opt.seed ^ 0x8CB92BA72F3D8DD7ull;

  g.build_universe();
  if (g.opt.screens.count("hazards")) g.place_hazards();
  g.play();
  g.out.flush();
  bool ok = std::fflush(g.out.file) == 0 && !std::ferror(g.out.file);
  if (g.out.file != stdout) ok = std::fclose(g.out.file) == 0 && ok;
  if (!g.opt.expect.empty() && !g.write_expectation(g.opt.expect)) ok = false;
  if (!ok) std::fputs("loggen: could not write everything\n", stderr);
  return ok ? 0 : 1;
}
