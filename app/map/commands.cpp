// The table of map queries. A query is a row: its operands, its options,
// whether --json applies, its lines in --help, and its handler.
#include "map/commands.h"

#include "map/answers.h"
#include "map/map_svg.h"
#include "map/hazards.h"
#include "map/outputs.h"
#include "map/shape_answers.h"
#include "map/trades.h"
#include "map/trades_query.h"
#include "map/sector_query.h"

namespace queries {

namespace {

// Arguments more than one query takes.
arg sector_operand(const char* name) { return {name, arg_kind::sector}; }
// An operand the ship's sector stands for when it is left out.
arg ship_start(arg a) {
  // The arg comes by value, so the mark lands on this row's own copy. usage_of then shows the
  // operand in brackets: route's pair reads "[FROM] TO".
  a.optional = true;
  return a;
}
// A required option is printed bare by usage_of, an optional one in brackets, so the flag changes
// the usage text as well as the rule.
arg from_option(bool required) {
  arg a{"--from", arg_kind::sector, "S"};
  a.required = required;
  return a;
}
// The name is "OUT" for each output, while `shown` is the meta text that usage_of prefers: the
// export row reads OUT.sqlite there.
arg output_operand(const char* shown, bool to_stdout) {
  arg a{"OUT", arg_kind::output, shown};
  a.to_stdout = to_stdout;
  return a;
}

// Starts from the plain output operand and narrows it: is_picture_name decides what is accepted
// and noun says the same in words, so a new picture format has to be added to both.
arg picture_operand() {
  arg a = output_operand("OUT", true);
  a.noun = "a file name ending in .svg, .png or .pdf, or - for SVG on standard output";
  a.valid = is_picture_name;
  return a;
}

// No meta text is given, so usage_of falls back on the name and prints WHAT.
arg what_operand() {
  arg a{"WHAT", arg_kind::text};
  a.noun = "a port class 0 to 9, buys: or sells: with fuel, organics or equipment, or planet, unexplored, deadend "
           "or fedspace";
  // The operand draws on two vocabularies, ports and places, and either may accept the text. A
  // kind added to one of them also belongs in the noun above and in the help lines of the nearest
  // row.
  a.valid = [](const std::string& text) { return is_port_kind(text) || is_place_kind(text); };
  return a;
}

// Shared by route and trades, so a change to the accepted list or its wording reaches both
// queries.
arg avoid_option() {
  arg a{"--avoid", arg_kind::text, "LIST"};
  a.noun = "fighters, mines, navhaz, navhaz:N or sector numbers, comma-separated";
  a.valid = is_avoid_list;
  return a;
}

// A sector option (--around, --near) and the --hops N it goes with.
arg sector_with_hops(const char* name) {
  // The link is by name and goes both ways: this option names --hops, and the row must also hold
  // hops_option(name) pointing back. usage_of relies on the pair to print them once, in one
  // bracket.
  arg a{name, arg_kind::sector, "S"};
  a.with = "--hops";
  return a;
}

arg hops_option(const char* with) {
  // The two numbers are the lowest and highest value accepted. Zero hops is allowed, and
  // highest_sector serves as the upper bound.
  arg a{"--hops", arg_kind::count, "N", "a number of warps", 0, highest_sector};
  a.with = with;
  return a;
}

// The braces fill arg by position, as name, kind, meta, noun, low, high, so reordering the fields
// of arg would quietly change what these values mean.
arg count_option(const char* name, const char* meta, const char* noun, int low, int high) {
  return {name, arg_kind::count, meta, noun, low, high};
}

}  // namespace

const std::vector<command>& commands() {
  // Built once, on the first call, and kept until the program ends, which lets find_command hand
  // out pointers into it. Each row gives, in order: name, operands, options, whether --json
  // applies, help lines, handler.
  static const std::vector<command> table = {
      {"route",
       {ship_start(sector_operand("FROM")), sector_operand("TO")},
       {avoid_option()},
       true,
       {"shortest course over known warps,", "with its turns; FROM: the ship's", "sector where it is known; --avoid:",
        "around foreign fighters, mines,", "NavHaz (of N% or more) or the", "sectors listed, where it can"},
       route},
      {"frontier",
       {},
       {from_option(false), limit_option("a number of sectors")},
       true,
       {"where the known map ends: sectors", "with warps into sectors not in the", "database, or with no warps known;",
        "nearest first from S, else from the", "ship's sector where it is known;", "at most N of them (20; 0 for all)"},
       frontier_of},
      {"nearest",
       {what_operand()},
       {from_option(false), limit_option("a number of ports")},
       true,
       {"the N nearest of a kind (20; 0 for", "all); WHAT is a port class 0 to 9,", "or buys:PRODUCT or sells:PRODUCT",
        "with PRODUCT fuel, organics or", "equipment; or planet, unexplored,", "deadend, fedspace; S: the ship's",
        "sector where it is known"},
       nearest},
      {"map",
       {picture_operand()},
       {sector_with_hops("--around"), hops_option("--around")},
       false,
       {"a picture of the map, as OUT ends:", ".svg, .png or .pdf; - for SVG on", "standard output"},
       draw},
      {"export", {output_operand("OUT.sqlite", false)}, {}, false, {"the map as an SQLite database"}, export_map},
      {"trades",
       {},
       {from_option(false), count_option("--max-hops", "N", "a number of warps", 1, most_trade_hops),
        count_option("--holds", "H", "a number of holds", 1, most_holds),
        count_option("--turns-per-warp", "T", "a number of turns", 1, most_turns_per_warp),
        {"--all", arg_kind::flag}, limit_option("a number of routes"), avoid_option()},
       true,
       {"pairs of ports with known courses", "both ways within N warps (3), best",
        "profit a turn first, for H holds", "and T turns a warp (the ship's,",
        "else 20 and 3); --all adds the", "routes with no leg's prices seen;",
        "--from: each starts at the port", "nearer S; --limit: at most that", "many routes (20; 0 for all);",
        "--avoid: no course enters those", "sectors, as for --route"},
       trades},
      {"bubbles",
       {},
       {{"--root", arg_kind::sector, "R"}, count_option("--max-size", "N", "a number of sectors", 1, highest_sector),
        count_option("--min-size", "K", "a number of sectors", 1, highest_sector), limit_option("a number of bubbles")},
       true,
       {"groups of K (1) to N sectors (25)", "entered only through one gate, as",
        "seen from R (1), largest first;", "--limit: at most that many (20; 0", "for all)"},
       bubbles},
      {"backdoors",
       {sector_operand("S")},
       {limit_option("a number of sectors")},
       true,
       {"sectors with a warp into S that S", "does not warp back to; at most N", "of them (20; 0 for all)"},
       backdoors},
      {"lanes",
       {},
       {limit_option("a number of lanes")},
       true,
       {"courses from sector 1 to each class", "9 and class 0 port, and back; at", "most N lanes and N of their",
        "sectors (20; 0 for all)"},
       lanes},
      {"sector",
       {sector_operand("S")},
       {},
       true,
       {"everything known of one sector:", "region, port, stock, prices, trades,", "warps out and in, planets"},
       sector_of},
      {"hazards",
       {},
       {sector_with_hops("--near"), hops_option("--near")},
       true,
       {"foreign fighters, mines, NavHaz and", "armed ships the displays showed;",
        "--near: those within N hops of S,", "nearest first"},
       hazards_of},
  };
  return table;
}

// The loop takes rows by reference, because the address returned must be that of the table's row
// and not of a copy that ends with the loop. The match is exact, case included.
const command* find_command(const std::string& name) {
  for (const command& c : commands())
    if (name == c.name) return &c;
  return nullptr;
}

// Builds the line from operands, then options, then the closing GAME. The map row gives "--map OUT
// [--around S --hops N] GAME".
std::string usage_of(const command& c) {
  std::string out = std::string("--") + c.name;
  for (const arg& a : c.operands) {
    // The first character of meta is read without a null check, so an arg with nothing to show
    // needs an empty string there, not a null pointer.
    std::string shown = *a.meta ? a.meta : a.name;
    out += " " + (a.optional ? "[" + shown + "]" : shown);
  }
  // A flag takes no value and shows its name alone, as --all does; other options are followed by
  // their meta text.
  auto shown = [](const arg& a) { return std::string(a.name) + (a.kind == arg_kind::flag ? "" : std::string(" ") + a.meta); };
  for (size_t i = 0; i < c.options.size(); ++i) {
    const arg& a = c.options[i];
    if (a.required) {
      out += " " + shown(a);
      continue;
    }
    // Options given together are shown in one pair of brackets, where the first comes.
    bool partner_first = false;
    // Only earlier options are searched. For map, --around finds no partner before it and prints
    // both; --hops then finds --around at index 0 and is skipped.
    for (size_t j = 0; j < i; ++j)
      if (a.with && std::string(c.options[j].name) == a.with) partner_first = true;
    if (partner_first) continue;
    std::string part = shown(a);
    // The partner is looked for among all the options, since at this point it can only stand later
    // in the row.
    for (const arg& b : c.options)
      if (a.with && std::string(b.name) == a.with) part += " " + shown(b);
    out += " [" + part + "]";
  }
  return out + " GAME";
}

}  // namespace queries
