// The map queries' command line: options, checks, and the answers as text or
// JSON. Usage errors end with status 2, every other failure with 1; a query
// never writes the database.
#include "cli/queries.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "map/export.h"
#include "map/json.h"
#include "map/map.h"
#include "store/map_lock.h"
#include "map/map_svg.h"
#include "store/new_file.h"
#include "core/run_state.h"
#include "cli/usage.h"

namespace {

constexpr const char* options_text =
    "\nAsking the map (GAME: a log name, or its database ending in .inf):\n"
    "  --route FROM TO GAME                    shortest course over known warps\n"
    "  --frontier [--from S] GAME              where the known map ends: sectors\n"
    "                                          with warps into sectors not in the\n"
    "                                          database, or with no warps known\n"
    "  --nearest WHAT --from S GAME            nearest ports of a kind; WHAT is a\n"
    "                                          class 0 to 9, or buys:PRODUCT or\n"
    "                                          sells:PRODUCT with PRODUCT fuel,\n"
    "                                          organics or equipment\n"
    "  --map OUT.svg [--around S --hops N] GAME  a picture of the map\n"
    "  --export OUT.sqlite GAME                the map as an SQLite database\n"
    "  --json                                  with --route, --frontier, --nearest:\n"
    "                                          the answer as one JSON document\n"
    "  -h, --help                              this text\n"
    "  --version                               the version\n";

// A failure that ends the query: the status and what is told.
struct stop {
  int status;
  std::string message;
};

stop usage_error(const std::string& message) { return {2, message + " (see talvore --help)"}; }
stop failure(const std::string& message) { return {1, message}; }

struct request {
  std::string command;  // route, frontier, nearest, map, export
  std::map<std::string, std::string> values;
  std::vector<std::string> route;  // FROM TO
  bool json = false;
  std::string game;
  bool has(const std::string& name) const { return values.count(name) != 0; }
};

// How many values each option takes.
const std::map<std::string, int> option_values = {
    {"route", 2}, {"frontier", 0}, {"nearest", 1}, {"map", 1}, {"export", 1},
    {"from", 1},  {"around", 1},   {"hops", 1},    {"json", 0}, {"help", 0},
};
const char* const commands[] = {"route", "frontier", "nearest", "map", "export"};

bool is_command(const std::string& name) {
  return std::find(std::begin(commands), std::end(commands), name) != std::end(commands);
}

std::optional<stop> parse(int argc, char** argv, request& req) {
  std::vector<std::string> positional;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    if (arg.compare(0, 2, "--") != 0) return usage_error("unknown option " + arg);
    std::string name = arg.substr(2);
    std::optional<std::string> inline_value;
    if (size_t eq = name.find('='); eq != std::string::npos) {
      inline_value = name.substr(eq + 1);
      name.resize(eq);
    }
    auto known = option_values.find(name);
    if (known == option_values.end()) return usage_error("unknown option --" + name);
    if (i > 1 && is_command(name)) return usage_error("only one of --route, --frontier, --nearest, --map, --export at a time");
    if (i == 1) req.command = name;
    int wanted = known->second;
    if (inline_value && wanted == 0) return usage_error("--" + name + " takes no value");
    if (inline_value && wanted == 2) return usage_error("--" + name + " takes FROM and TO as two arguments");
    if (req.has(name) || (name == "json" && req.json)) return usage_error("--" + name + " given twice");
    std::vector<std::string> values;
    if (inline_value) values.push_back(*inline_value);
    while (static_cast<int>(values.size()) < wanted) {
      if (i + 1 >= argc) return usage_error("--" + name + " needs " + (wanted == 2 ? "FROM and TO" : "a value"));
      values.push_back(argv[++i]);
    }
    if (name == "json")
      req.json = true;
    else if (name == "route")
      req.route = values;
    else
      req.values[name] = values.empty() ? "" : values[0];
  }
  if (req.command == "help") return std::nullopt;
  if (req.command.empty() || !is_command(req.command))
    return usage_error("the first option must be --route, --frontier, --nearest, --map or --export");
  if (positional.size() != 1)
    return usage_error(positional.empty() ? "GAME is missing" : "one GAME only, not also " + positional[1]);
  req.game = positional[0];
  const std::string& c = req.command;
  if (req.has("from") && c != "frontier" && c != "nearest") return usage_error("--from goes with --frontier or --nearest");
  if (c == "nearest" && !req.has("from")) return usage_error("--nearest needs --from S");
  if ((req.has("around") || req.has("hops")) && c != "map") return usage_error("--around and --hops go with --map");
  if (req.has("around") != req.has("hops")) return usage_error("--around and --hops go together");
  if (req.json && (c == "map" || c == "export")) return usage_error("--json goes with --route, --frontier or --nearest");
  if (req.has("help")) return usage_error("--help goes alone");
  return std::nullopt;
}

// A decimal number from `low` to `high`, nothing else.
std::optional<int> number_in(const std::string& text, int low, int high) {
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  int n = std::stoi(text);
  if (n < low || n > high) return std::nullopt;
  return n;
}

std::optional<stop> sector_arg(const std::string& what, const std::string& text, int& n) {
  auto v = number_in(text, 1, highest_sector);
  if (!v) return usage_error(what + " must be a sector number from 1 to " + std::to_string(highest_sector) + ", not \"" + text + "\"");
  n = *v;
  return std::nullopt;
}

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::optional<stop> port_kind_arg(const std::string& text, port_kind& kind) {
  if (auto c = number_in(text, 0, 9); c && text.size() == 1) {
    kind.port_class = *c;
    return std::nullopt;
  }
  std::string t = lower(text);
  size_t colon = t.find(':');
  std::string verb = t.substr(0, colon), item = colon == std::string::npos ? "" : t.substr(colon + 1);
  if (colon != std::string::npos && (verb == "buys" || verb == "sells")) {
    for (product p : {product::fuel, product::organics, product::equipment}) {
      if (item == product_name(p)) {
        kind.direction = verb == "buys" ? 1 : -1;
        kind.item = p;
        return std::nullopt;
      }
    }
  }
  return usage_error("WHAT must be a port class 0 to 9, or buys: or sells: with fuel, organics or equipment, not \"" + text + "\"");
}

std::string plural(int n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

std::string course_text(const std::vector<int>& course) {
  std::string out;
  for (int n : course) out += (out.empty() ? "" : " > ") + std::to_string(n);
  return out;
}

std::string json_string(const std::string& text) { return json::quoted(text); }

std::string json_list(const std::vector<int>& numbers) {
  std::string out = "[";
  for (size_t i = 0; i < numbers.size(); ++i) out += (i ? "," : "") + std::to_string(numbers[i]);
  return out + "]";
}

// The frontier sectors with the fewest hops from the tree's start, and those hops.
std::vector<int> nearest_frontier(const std::vector<frontier_sector>& edge, const course_tree& tree, int& hops) {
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

// What an answer prints, and its status.
struct answer {
  std::string text;
  int status = 0;
};

std::optional<stop> known_start(const known_map& map, int s) {
  if (!find_record(map, s)) return failure("sector " + std::to_string(s) + " is not in the database");
  return std::nullopt;
}

std::optional<stop> route(const request& req, const known_map& map, answer& a) {
  int from = 0, to = 0;
  if (auto e = sector_arg("FROM", req.route[0], from)) return e;
  if (auto e = sector_arg("TO", req.route[1], to)) return e;
  if (auto e = known_start(map, from)) return e;
  course_tree tree = courses_from(map, from);
  std::vector<int> course = course_to(tree, to);
  if (!course.empty()) {
    int hops = static_cast<int>(course.size()) - 1;
    a.text = req.json ? "{\"from\":" + std::to_string(from) + ",\"to\":" + std::to_string(to) +
                            ",\"hops\":" + std::to_string(hops) + ",\"course\":" + json_list(course) + "}\n"
                      : course_text(course) + "\n" + plural(hops, "hop", "hops") + "\n";
    return std::nullopt;
  }
  a.status = 1;
  int hops = -1;
  std::vector<int> ends = nearest_frontier(frontier(map), tree, hops);
  if (req.json) {
    a.text = "{\"from\":" + std::to_string(from) + ",\"to\":" + std::to_string(to) +
             ",\"hops\":null,\"course\":null,\"nearest_frontier\":" + json_list(ends) +
             ",\"frontier_hops\":" + (hops < 0 ? "null" : std::to_string(hops)) + "}\n";
    return std::nullopt;
  }
  a.text = "No known course from " + std::to_string(from) + " to " + std::to_string(to) + ".\n";
  if (ends.empty()) {
    a.text += "No sector reachable from " + std::to_string(from) + " leads anywhere unexplored.\n";
  } else {
    std::string list;
    for (int n : ends) list += (list.empty() ? "" : ", ") + std::to_string(n);
    a.text += "The map can be extended from " + list +
              (hops == 0 ? " itself" : ", " + plural(hops, "hop", "hops") + " from " + std::to_string(from)) + ".\n";
  }
  return std::nullopt;
}

std::optional<stop> frontier_query(const request& req, const known_map& map, answer& a) {
  std::vector<frontier_sector> edge = frontier(map);
  int total = static_cast<int>(edge.size());
  int from = 0;
  course_tree tree;
  if (req.has("from")) {
    if (auto e = sector_arg("S", req.values.at("from"), from)) return e;
    if (auto e = known_start(map, from)) return e;
    tree = courses_from(map, from);
    std::erase_if(edge, [&](const frontier_sector& f) { return tree.hops[static_cast<size_t>(f.number)] < 0; });
    std::stable_sort(edge.begin(), edge.end(), [&](const frontier_sector& x, const frontier_sector& y) {
      return tree.hops[static_cast<size_t>(x.number)] < tree.hops[static_cast<size_t>(y.number)];
    });
  }
  std::string text;
  for (const frontier_sector& f : edge) {
    int hops = from ? tree.hops[static_cast<size_t>(f.number)] : -1;
    if (req.json) {
      text += std::string(text.empty() ? "" : ",") + "{\"sector\":" + std::to_string(f.number) +
              (from ? ",\"hops\":" + std::to_string(hops) : "") +
              ",\"warps_known\":" + (f.warps_known ? "true" : "false") + ",\"unknown\":" + json_list(f.unknown) + "}";
      continue;
    }
    text += std::to_string(f.number);
    if (from) text += " (" + plural(hops, "hop", "hops") + ")";
    text += ":";
    if (!f.warps_known) text += " warps not known";
    for (int n : f.unknown) text += " " + std::to_string(n);
    text += "\n";
  }
  int count = static_cast<int>(edge.size());
  if (req.json) {
    a.text = "{\"from\":" + (from ? std::to_string(from) : "null") + ",\"frontier\":[" + text +
             "],\"count\":" + std::to_string(count) + ",\"total\":" + std::to_string(total) + "}\n";
  } else if (from) {
    a.text = text + std::to_string(count) + " of " + plural(total, "frontier sector", "frontier sectors") +
             " reachable from " + std::to_string(from) + "\n";
  } else {
    a.text = text + plural(count, "frontier sector", "frontier sectors") + "\n";
  }
  return std::nullopt;
}

// "buys fuel at 24"; without a price seen, "buys fuel", or with `say_unseen`
// "buys fuel (no price seen yet)".
std::string offer_text(const sector& rec, product p, bool say_unseen) {
  offer o = offer_of(rec, p);
  if (o.direction == 0) return "";
  std::string text = std::string(o.direction > 0 ? "buys " : "sells ") + product_name(p);
  if (o.per_unit) return text + " at " + std::to_string(o.per_unit);
  return say_unseen ? text + " (no price seen yet)" : text;
}

std::string offers_json(const sector& rec) {
  std::string out;
  for (product p : {product::fuel, product::organics, product::equipment}) {
    offer o = offer_of(rec, p);
    if (o.direction == 0) continue;
    out += std::string(out.empty() ? "" : ",") + "\"" + product_name(p) + "\":{\"port_buys\":" +
           (o.direction > 0 ? "true" : "false") + ",\"per_unit\":" + (o.per_unit ? std::to_string(o.per_unit) : "null") + "}";
  }
  return "{" + out + "}";
}

std::optional<stop> nearest(const request& req, const known_map& map, answer& a) {
  port_kind kind;
  int from = 0;
  const std::string& what = req.values.at("nearest");
  if (auto e = port_kind_arg(what, kind)) return e;
  if (auto e = sector_arg("S", req.values.at("from"), from)) return e;
  if (auto e = known_start(map, from)) return e;
  course_tree tree = courses_from(map, from);
  std::vector<int> ports = nearest_ports(map, tree, kind);
  // "class 9 port", "port that buys fuel", or their plurals.
  auto wanted = [&](bool many) {
    if (kind.port_class >= 0) return "class " + std::to_string(kind.port_class) + (many ? " ports" : " port");
    return std::string(many ? "ports that " : "port that ") + (kind.direction > 0 ? "buy" : "sell") +
           (many ? " " : "s ") + product_name(kind.item);
  };
  int hops = ports.empty() ? -1 : tree.hops[static_cast<size_t>(ports[0])];
  if (ports.empty()) a.status = 1;
  std::string text;
  for (int n : ports) {
    const sector& rec = *find_record(map, n);
    std::vector<int> course = course_to(tree, n);
    if (req.json) {
      text += std::string(text.empty() ? "" : ",") + "{\"sector\":" + std::to_string(n) +
              ",\"name\":" + json_string(shown_text(rec.port_name)) + ",\"class\":" + std::to_string(rec.class_) +
              ",\"course\":" + json_list(course) + ",\"prices\":" + offers_json(rec) + "}";
      continue;
    }
    std::string prices;
    if (kind.port_class < 0) {
      prices = offer_text(rec, kind.item, true);
    } else {
      for (product p : {product::fuel, product::organics, product::equipment})
        if (std::string t = offer_text(rec, p, false); !t.empty()) prices += (prices.empty() ? "" : ", ") + t;
    }
    text += std::to_string(n) + " " + shown_text(rec.port_name) + " (class " + std::to_string(rec.class_) + ")" +
            (prices.empty() ? "" : ": " + prices) + "\n  " + course_text(course) + "\n";
  }
  if (req.json) {
    a.text = "{\"from\":" + std::to_string(from) + ",\"what\":" + json_string(lower(what)) +
             ",\"hops\":" + (hops < 0 ? "null" : std::to_string(hops)) + ",\"ports\":[" + text + "]}\n";
  } else if (ports.empty()) {
    a.text = "No " + wanted(false) + " is reachable from " + std::to_string(from) + " over known warps.\n";
  } else {
    a.text = "Nearest " + wanted(ports.size() > 1) + ", " + plural(hops, "hop", "hops") + " from " +
             std::to_string(from) + ":\n" + text;
  }
  return std::nullopt;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat x{}, y{};
  return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// A picture or an export never replaces a file of the game: its log, its
// database, the processed copy, the report or the lock's side file.
std::optional<stop> check_out(const request& req, const std::string& out, const std::string& database) {
  if (out.empty()) return usage_error("--" + req.command + " needs a file name");
  std::string prefix = database.substr(0, database.size() - 4);
  for (const std::string& own : {req.game, database, prefix + "back.log", prefix + ".rep", database + ".lock"})
    if (same_file(out, own)) return failure("will not write over " + out + ", which is the game's own file");
  return std::nullopt;
}

std::optional<stop> draw(const request& req, const known_map& map, const std::string& database) {
  const std::string& out = req.values.at("map");
  map_request r;
  if (req.has("around")) {
    if (auto e = sector_arg("--around", req.values.at("around"), r.around)) return e;
    auto hops = number_in(req.values.at("hops"), 0, highest_sector);
    if (!hops) return usage_error("--hops must be a number of warps, not \"" + req.values.at("hops") + "\"");
    r.hops = *hops;
  }
  if (auto e = check_out(req, out, database)) return e;
  if (r.around)
    if (auto e = known_start(map, r.around)) return e;
  std::vector<int> drawn = drawn_sectors(map, r);
  if (static_cast<int>(drawn.size()) > most_drawn_sectors) {
    return failure("the map would hold " + std::to_string(drawn.size()) + " sectors, more than " +
                   std::to_string(most_drawn_sectors) + "; draw a part with " +
                   (r.around ? "fewer --hops" : "--around S --hops N"));
  }
  std::string why;
  std::string svg = map_svg(map, drawn, why);
  if (svg.empty()) return failure(why);
  new_file file;
  why = open_new_file(out, file);
  if (why.empty()) why = write_new_file(file, svg.data(), svg.size());
  if (why.empty()) why = finish_new_file(file);
  if (!why.empty()) {
    abandon_new_file(file);
    return failure(why);
  }
  return std::nullopt;
}

std::optional<stop> run(const request& req, answer& a) {
  std::string database = game_database(req.game);
  // Arguments are checked before the database is read.
  if (req.command == "route") {
    int n;
    if (auto e = sector_arg("FROM", req.route[0], n)) return e;
    if (auto e = sector_arg("TO", req.route[1], n)) return e;
  }
  struct stat st{};
  if (::stat(database.c_str(), &st) != 0 && errno == ENOENT)
    return failure("no database " + database + (database == req.game ? "" : " for " + req.game));
  known_map map;
  shared_lock lock;
  if (std::string why = lock_shared(database, lock); !why.empty()) return failure(why);
  std::string why = load_known_map(database, map);
  // The answer is worked out from the copy in memory, so a run may go on.
  unlock_shared(lock);
  if (!why.empty()) return failure(why);
  if (req.command == "route") return route(req, map, a);
  if (req.command == "frontier") return frontier_query(req, map, a);
  if (req.command == "nearest") return nearest(req, map, a);
  if (req.command == "map") return draw(req, map, database);
  if (auto e = check_out(req, req.values.at("export"), database)) return e;
  if (std::string why = export_sqlite(map, req.values.at("export")); !why.empty()) return failure(why);
  return std::nullopt;
}

bool print(const std::string& text) {
  errno = 0;
  bool ok = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  return std::fflush(stdout) == 0 && ok;
}

}  // namespace

bool is_query(const char* first) {
  if (!first) return false;
  std::string arg = first;
  return arg == "-h" || (arg.size() > 2 && arg.compare(0, 2, "--") == 0 && arg != "--version");
}

int queries_main(int argc, char** argv) {
  request req;
  bool short_help = std::string(argv[1]) == "-h";
  std::optional<stop> error = short_help ? std::nullopt : parse(argc, argv, req);
  answer a;
  if (!error && (short_help || req.command == "help")) {
    return print(std::string(usage_text()) + options_text) ? 0 : 1;
  }
  if (!error) error = run(req, a);
  if (!error && !print(a.text)) error = failure("cannot write the answer: " + reason(errno ? errno : ENOSPC));
  if (error) {
    run_failed(error->message);
    print_told();
    return error->status;
  }
  return a.status;
}
