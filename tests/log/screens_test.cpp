// The screens beyond a sector's display: their lines read into events, the
// builder's records and facts from a few lines, and the real captures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/map_builder.h"
#include "log/screen_readings.h"
#include "log_fixture.h"

namespace {

using namespace testsupport;

// The spool's trades, read back in the order made.
std::vector<trade_row> trades_of(const trade_spool& spool) {
  // The rows are copied out one by one, so a test can index and count them after the spool is
  // gone.
  std::vector<trade_row> out;
  // The callback returns true to ask for the next row. A result other than 0 from each fails the
  // calling test, but since EXPECT does not stop it, the rows gathered so far are still returned.
  EXPECT_EQ(spool.each([&out](const trade_row& r) {
    out.push_back(r);
    return true;
  }), 0);
  return out;
}

// ------------------------------------------------------------ readings

// The event a line gives, as a short text; "none" when its kind is another.
std::string reading(const std::string& line) {
  using line_reading::kind;
  using namespace screen_reading;
  kind k;
  std::string body = line.substr(0, line.find('\n'));
  int first = line_reading::first_candidate(body.data(), static_cast<int>(body.size()));
  if (first < 0 || !line_reading::kind_of(first, body.data(), static_cast<int>(body.size()), k)) return "none";
  const char* l = line.c_str();
  auto number = [](const char* what, bool read, int n) { return read ? std::string(what) + " " + std::to_string(n) : std::string(what) + ", nothing"; };
  switch (k) {
    case kind::prompt: {
      prompt_event e = read_prompt_line(l);
      return number("prompt", e.read, e.sector);
    }
    case kind::probe_launch: {
      probe_event e = read_launch_line(l);
      return number("launch", e.read, e.sector);
    }
    case kind::probe_enter: {
      probe_event e = read_entering_line(l);
      return number("entering", e.read, e.sector);
    }
    case kind::probe_end: return "probe end";
    case kind::holo_scan: return read_holo_line(l) ? "holo" : "holo, nothing";
    case kind::course_head: {
      course_head_event e = read_course_head_line(l);
      return e.read ? "course " + std::to_string(e.from) + " to " + std::to_string(e.to) : "course, nothing";
    }
    case kind::game_size: {
      game_size_event e = read_game_size_line(l);
      return number("sectors", e.read, e.sectors);
    }
    case kind::commerce_head: {
      commerce_head_event e = read_commerce_head_line(l);
      return e.read ? "report '" + std::string(e.port) + "' at '" + e.seen + "'" : "report, nothing";
    }
    case kind::stock: {
      stock_event e = read_stock_line(l);
      if (!e.read) return "stock, nothing";
      return std::string("stock ") + item_name(e.item) + (e.buying ? " buying " : " selling ") +
             std::to_string(e.amount) + " " + std::to_string(e.percent) + "%";
    }
    case kind::ship_turns: return number("turns", read_ship_line(l).read, read_ship_line(l).value);
    case kind::ship_holds: return number("holds", read_ship_line(l).read, read_ship_line(l).value);
    default: return "other kind";
  }
}

TEST(ScreenReadings, LineToEvent) {
  struct row {
    const char* line;
    const char* event;
  };
  const row rows[] = {
      {"Command [TL=00:00:00]:[190] (?=Help)? : E\n", "prompt 190"},
      {"Command [TL=00:00:00]:[21068] (?=Help)? :", "prompt 21068"},
      {"Command [TL=00:00:00]:[32767] (?=Help)? :", "prompt 32767"},
      // Past the game's largest sector number: no sector, the line is not read.
      {"Command [TL=00:00:00]:[40000] (?=Help)? :", "prompt, nothing"},
      {"Command [TL=00:00:00]:[70000] (?=Help)? :", "prompt, nothing"},
      {"Command [TL=00:00:00]:[436123456] (?=Help)? :", "prompt, nothing"},
      {"Command [TL=00:00:00]:[0] (?=Help)? :", "prompt, nothing"},
      {"Command [TL=00:00:00]:[] (?=Help)? :", "prompt, nothing"},
      {"Command [TL=00:00:00]:[12x] (?=Help)? :", "prompt, nothing"},
      {"Command [TL=00:00:00]", "prompt, nothing"},
      {"Command [TL=1]2]:[33] (?=Help)? :", "prompt 33"},  // the first "]" is not the sector's
      {"Command [TL=1]]:[]:[44]", "prompt, nothing"},
      {"Command [TL=00:00:00]:", "prompt, nothing"},
      {"Computer command [TL=00:00:00]:[190] (?=Help)? F", "none"},
      {"Please enter a destination for this probe :  493\n", "launch 493"},
      {"Please enter a destination for this probe : ", "launch, nothing"},
      {"Probe entering sector : 274\n", "entering 274"},
      {"Probe entering sector : ", "entering, nothing"},
      {"Probe entering sector : 252123456\n", "entering, nothing"},
      {"Please enter a destination for this probe : 32768", "launch, nothing"},
      {"Select (H)olo Scan or (D)ensity Scan or (Q)uit? [D] H\n", "holo"},
      {"Select (H)olo Scan or (D)ensity Scan or (Q)uit? [D] h\r\n", "holo"},
      {"Select (H)olo Scan or (D)ensity Scan or (Q)uit? [D] D", "holo, nothing"},
      {"Select (H)olo Scan or (D)ensity Scan or (Q)uit? [D] ", "holo, nothing"},
      {"Probe Self Destructs\n", "probe end"},
      {"The shortest path (6 hops, 18 turns) from sector 300 to sector 600 is:", "course 300 to 600"},
      {"The shortest path (2 hops) from sector 4 to sector 9 is:", "course 4 to 9"},
      {"The shortest path (6 hops, 18 turns) from sector 300 is:", "course, nothing"},
      {"The shortest path (6 hops, 18 turns) from sector 300 to sector 60000 is:", "course, nothing"},
      {" Maximum players 200, sectors 20000, ports 8000, planets 4000.\n", "sectors 20000"},
      {"Maximum players 10, sectors 1000, ports 400, planets 20.", "sectors 1000"},
      {" Maximum players 200, ports 8000.", "sectors, nothing"},
      {"Commerce report for Ranger Annex: 12:51:11 PM Sun Aug 03, 2053\n",
       "report 'Ranger Annex' at '12:51:11 PM Sun Aug 03, 2053'"},
      {"Commerce report for : 12:51:11 PM", "report, nothing"},
      {"Commerce report for Raven", "report, nothing"},
      {"Fuel Ore   Buying    2780    100%      75\n", "stock fuel buying 2780 100%"},
      {"Organics   Buying     790     45%       0", "stock organics buying 790 45%"},
      {"Equipment  Selling   1100    100%       0", "stock equipment selling 1100 100%"},
      {"Equipment  Selling   1,100    100%       0", "stock equipment selling 1100 100%"},
      {"Equipment  Trading   1100    100%       0", "stock, nothing"},
      {"Fuel Ore   Buying    2780", "stock, nothing"},
      {"Fuel Ore=2 Organics=3", "stock, nothing"},
      {"Turns to Warp  : 3\n", "turns 3"},
      {"Total Holds    : 20 - Fuel Ore=2 Organics=3 Empty=15\n", "holds 20"},
      {"Total Holds    : many", "holds, nothing"},
  };
  for (const row& r : rows) EXPECT_EQ(reading(r.line), r.event) << r.line;
}

TEST(ScreenReadings, CourseLines) {
  struct row {
    const char* line;
    const char* sectors;  // "" when the line is no course line
  };
  const row rows[] = {
      {"300 > (248) > (753) > 359 > 892 > (598) > (600)", "300 248 753 359 892 598 600"},
      {"300 > 248 >", "300 248"},     // a wrapped line ends in the arrow
      {"> 359 > 892", "359 892"},     // or the next begins with it
      {"600", "600"},
      {"300 >> 248", ""},
      {"300 > (248 > 753", ""},
      {"300 > abc", ""},
      {"0 > 5", ""},
      {"300 > 40000 > 5", ""},  // no sector of a game
      {"12 ships are here", ""},
      {"300 > 248\r\n", "300 248"},  // CRs end a line only at its end
      {"300 > 2\r48 > 5", ""},        // a lone CR inside it is a character like any other
  };
  for (const row& r : rows) {
    screen_reading::course_line_event e =
        screen_reading::read_course_line(r.line, static_cast<int>(std::strlen(r.line)));
    std::string got;
    for (int i = 0; i < e.count; ++i) got += (i ? " " : "") + std::to_string(e.sectors[i]);
    EXPECT_EQ(e.read ? got : "", r.sectors) << r.line;
  }
}

// ------------------------------------------------------------ the builder

// The lines through a builder, then the records as text (number, region,
// port, prices, warps) and the facts.
struct built_game {
  // All three are plain text, so a row can state its whole outcome and a failure prints both sides
  // in full. An empty string means nothing of that sort was produced.
  std::string records, facts, told;
};
// Runs one builder over a fresh table, so rows cannot affect one another. The result is copied
// into strings before the table is released.
built_game build(const std::vector<std::string>& lines) {
  told_lines run_told;
  sector_table table;
  table.setup(0);
  built_game out;
  {
    // The inner block ends the builder's life, and that of the facts taken from it, before the
    // table they were made with is released.
    map_builder b{table};
    for (const std::string& line : lines) {
      // The line feed is put in the text but left out of the length passed on; the final true
      // tells the builder that the piece did end with one.
      std::string text = line + "\n";
      b.line<true>(text.data(), static_cast<int>(line.size()), true);
    }
    // Must follow the last line and come before the notes, records and facts are taken: a plotted
    // hop may be contradicted by a display that comes later in the log.
    b.finish();
    b.tell_notes(run_told);
    // Puts the records in order of sector number, which the expected texts rely on. One row shows
    // sector 5 before sector 3, yet expects 3, 4, 5.
    table.sort(0);
    for (int i = 0; i < table.sectors; ++i) {
      const sector& s = *table.sector_info[i];
      out.records += std::to_string(s.sector) + " '" + s.region + "'";
      if (s.port_name[0]) out.records += " '" + std::string(s.port_name) + "'";
      // Prices are printed as organics/fuel/equipment, while the letters of a port's class stand
      // for fuel, organics, equipment. "BSB" therefore shows as -1/1/1: the S in the middle is the
      // organics price in front. A record with three zeros shows no prices.
      if (s.organics_price || s.fuel_price || s.equipment_price)
        out.records += " prices " + std::to_string(s.organics_price) + "/" + std::to_string(s.fuel_price) + "/" +
                       std::to_string(s.equipment_price);
      out.records += " >";
      // A zero is an empty slot in the warps array and is skipped.
      for (int w : s.warps)
        if (w) out.records += " " + std::to_string(w);
      out.records += "\n";
    }
    screen_facts f = b.take_facts();
    // Zero stands for a value the log never gave, so its line is left out and a row without facts
    // can expect "".
    if (f.game_sectors) out.facts += "sectors " + std::to_string(f.game_sectors) + "\n";
    if (f.holds) out.facts += "holds " + std::to_string(f.holds) + "\n";
    if (f.turns_per_warp) out.facts += "turns " + std::to_string(f.turns_per_warp) + "\n";
    for (const stock_row& r : f.stock)
      out.facts += "stock " + std::to_string(r.sector) + " " + item_name(r.item) + (r.buying ? " buying " : " selling ") +
                   std::to_string(r.amount) + " " + std::to_string(r.percent) + "% '" + r.seen + "'\n";
    for (const trade_row& r : trades_of(f.trades))
      out.facts += "trade " + std::to_string(r.sector) + " " + (r.sold ? "sold " : "bought ") + std::to_string(r.units) +
                   " " + item_name(r.item) + " for " + std::to_string(r.total) + " (" + std::to_string(r.per_unit) +
                   ") '" + r.seen + "'\n";
  }
  for (const std::string& line : run_told.lines()) out.told += line + "\n";
  // Comes last, since the loop above reads sectors that belong to the table.
  table.release();
  return out;
}

// One complete sale, meant to follow a credits line of 734,471: the rise to 737,311 is 2840, the
// offer typed, not the 2,765 in brackets. The unit price is a whole-number division, 2840 / 75 =
// 37.
const std::vector<std::string> sell_fuel = {
    "We are buying up to 2780.  You have 75 in your holds.", "How many holds of Fuel Ore do you want to sell [75]?",
    "Agreed, 75 units.", "Your offer [2,765] ? 2840", "You have 737,311 credits and 75 empty cargo holds."};

// The left list is taken by value, so appending never alters shared lists such as home. One
// operand must already be a vector, which is why the rows write std::vector<std::string>{...}
// around their braces.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ScreenBuilder, LinesToRecordsAndFacts) {
  const std::vector<std::string> home = {"You have 734,471 credits and 0 empty cargo holds.",
                                         "Sector  : 5 in Vega.", "Ports   : Depot, Class 1 (BBS)",
                                         "Warps to Sector(s) :  6 - 7"};
  struct row {
    const char* what;
    std::vector<std::string> lines;
    built_game want;
  };
  const row rows[] = {
      {"a probe's hops are warps; its displays move neither the ship nor its trades",
       home + std::vector<std::string>{"Command [TL=00:00:00]:[5] (?=Help)? : E",
                                       "Please enter a destination for this probe : 9", "Probe entering sector : 6",
                                       "Sector  : 6 in Lyra.", "Ports   : Far, Class 2 (BSB)", "Probe entering sector : 9",
                                       "Sector  : 9 in Lyra.", "Probe Self Destructs"} +
           sell_fuel,
       {"5 'Vega' 'Depot' prices 1/37/-1 > 6 7\n6 'Lyra' 'Far' prices -1/1/1 > 9\n9 'Lyra' >\n",
        "trade 5 sold 75 fuel for 2840 (37) ''\n", ""}},
      {"the prompt files a trade under the ship's sector, not the one looked at last",
       home + std::vector<std::string>{"Sector 6 has warps to sector(s) :  5", "Command [TL=00:00:00]:[5] (?=Help)? : P"} +
           sell_fuel,
       {"5 'Vega' 'Depot' prices 1/37/-1 > 6 7\n", "trade 5 sold 75 fuel for 2840 (37) ''\n",
        "talvore: 1 has-warps line(s) named sectors not seen yet, whose warps were skipped: 6\n"}},
      {"a prompt names a sector not seen yet: it is added",
       {"Command [TL=00:00:00]:[190] (?=Help)? : "}, {"190 '' >\n", "", ""}},
      {"a plotted course over lines: each step a warp, the sectors added",
       {"The shortest path (4 hops, 12 turns) from sector 5 to sector 12 is:", "5 > (8) >", "(10) > 11", "> 12",
        "Sector  : 8 in Orion."},
       {"5 '' > 8\n8 'Orion' > 10\n10 '' > 11\n11 '' > 12\n12 '' >\n", "", ""}},
      {"a course not from its heading's start is none",
       {"The shortest path (1 hops) from sector 5 to sector 6 is:", "7 > 6"}, {"", "", ""}},
      {"a line of some kind between heading and course ends it",
       {"The shortest path (1 hops) from sector 5 to sector 6 is:", "Sector  : 9 in Orion.", "5 > 6"},
       {"9 'Orion' >\n", "", ""}},
      {"a sector's own display decides: a hop it does not list is counted, before or after it",
       {"The shortest path (1 hops) from sector 5 to sector 9 is:", "5 > 9", "Sector  : 5 in Vega.",
        "Warps to Sector(s) :  6 - 7", "Sector  : 3 in Vega.", "Warps to Sector(s) :  4",
        "The shortest path (1 hops) from sector 3 to sector 8 is:", "3 > 8",
        "The shortest path (1 hops) from sector 3 to sector 4 is:", "3 > 4"},
       {"3 'Vega' > 4\n4 '' >\n5 'Vega' > 6 7\n8 '' >\n9 '' >\n", "",
        "talvore: 2 warp(s) from probe flights or plotted courses were not added: 2 not among the warps the sector's "
        "own display showed, 0 into a sector whose six warps are known\n"}},
      {"the move prompt's warps are the ship's, after a look-up of another sector",
       {"Sector  : 5 in Vega.", "Warps to Sector(s) :  6 - 7", "Sector  : 6 in Lyra.", "Warps to Sector(s) :  5 - 8",
        "Command [TL=00:00:00]:[6] (?=Help)? : M", "<Move>", "Warps to Sector(s) :  5 - 8", "To which Sector [6] ? 5",
        "Sector  : 5 in Vega.", "Warps to Sector(s) :  6 - 7", "Command [TL=00:00:00]:[5] (?=Help)? : C",
        "Sector 6 has warps to sector(s) :  5 - 8", "Command [TL=00:00:00]:[5] (?=Help)? : M", "<Move>",
        "Warps to Sector(s) :  6 - 7"},
       {"5 'Vega' > 6 7\n6 'Lyra' > 5 8\n", "", ""}},
      {"the move prompt's warps are the ship's, after a probe's last display",
       home + std::vector<std::string>{"Command [TL=00:00:00]:[5] (?=Help)? : E",
                                       "Please enter a destination for this probe : 9", "Probe entering sector : 6",
                                       "Sector  : 6 in Lyra.", "Probe entering sector : 9", "Sector  : 9 in Lyra.",
                                       "Command [TL=00:00:00]:[5] (?=Help)? : M", "<Move>", "Warps to Sector(s) :  6 - 7"},
       {"5 'Vega' 'Depot' prices 1/1/-1 > 6 7\n6 'Lyra' > 9\n9 'Lyra' >\n", "", ""}},
      {"a holo scan's displays are their sectors'; the ship, its trades and the move prompt stay home",
       home + std::vector<std::string>{"Command [TL=00:00:00]:[5] (?=Help)? : S", "<Long Range Scan>",
                                       "Select (H)olo Scan or (D)ensity Scan or (Q)uit? [D] H", "Sector  : 6 in Lyra.",
                                       "Ports   : Far, Class 2 (BSB)", "Warps to Sector(s) :  5 - 8",
                                       "Sector  : 7 in Lyra.", "Warps to Sector(s) :  5"} +
           sell_fuel +
           std::vector<std::string>{"Command [TL=00:00:00]:[5] (?=Help)? : M", "<Move>", "Warps to Sector(s) :  6 - 7"},
       {"5 'Vega' 'Depot' prices 1/37/-1 > 6 7\n6 'Lyra' 'Far' prices -1/1/1 > 5 8\n7 'Lyra' > 5\n",
        "trade 5 sold 75 fuel for 2840 (37) ''\n", ""}},
      {"a hop applied at its screen's end is taken back by a later display that does not list it",
       {"Command [TL=00:00:00]:[5] (?=Help)? : C", "The shortest path (1 hops) from sector 5 to sector 9 is:", "5 > 9",
        "Command [TL=00:00:00]:[5] (?=Help)? : C", "The shortest path (1 hops) from sector 5 to sector 8 is:", "5 > 8",
        "Command [TL=00:00:00]:[5] (?=Help)? : D", "Sector  : 5 in Vega.", "Warps to Sector(s) :  9"},
       {"5 'Vega' > 9\n8 '' >\n9 '' >\n", "",
        "talvore: 1 warp(s) from probe flights or plotted courses were not added: 1 not among the warps the sector's "
        "own display showed, 0 into a sector whose six warps are known\n"}},
      {"a course's sectors are known from the next prompt on: a look-up of one finds it",
       {"Command [TL=00:00:00]:[5] (?=Help)? : C", "The shortest path (1 hops) from sector 5 to sector 12 is:",
        "5 > (12)", "Command [TL=00:00:00]:[5] (?=Help)? : C", "Sector 12 has warps to sector(s) :  13"},
       {"5 '' > 12\n12 '' > 13\n", "", ""}},
      {"a prompt ends the trade dialogue: a change of the credits after it is no trade",
       home + std::vector<std::string>{"Command [TL=00:00:00]:[5] (?=Help)? : P",
                                       "We are buying up to 2780.  You have 75 in your holds.",
                                       "How many holds of Fuel Ore do you want to sell [75]?", "Agreed, 75 units.",
                                       "Your offer [2,765] ? 2840", "Command [TL=00:00:00]:[5] (?=Help)? : I",
                                       "You have 737,311 credits and 75 empty cargo holds."},
       {"5 'Vega' 'Depot' prices 1/1/-1 > 6 7\n", "", ""}},
      {"a has-warps look-up of a sector not known leaves the ship where the prompt said",
       home + std::vector<std::string>{"Command [TL=00:00:00]:[5] (?=Help)? : P", "Sector 6 has warps to sector(s) :  5"} +
           sell_fuel,
       {"5 'Vega' 'Depot' prices 1/37/-1 > 6 7\n", "trade 5 sold 75 fuel for 2840 (37) ''\n",
        "talvore: 1 has-warps line(s) named sectors not seen yet, whose warps were skipped: 6\n"}},
      {"without any prompt a has-warps line moves the ship as its sector line always did",
       std::vector<std::string>{"Sector  : 5 in Vega.", "Ports   : Depot, Class 1 (BBS)", "Warps to Sector(s) :  6",
                                "Sector  : 6 in Lyra.", "Sector 5 has warps to sector(s) :  6 - 7"} +
           sell_fuel,
       {"5 'Vega' 'Depot' prices 1/37/-1 > 6 7\n6 'Lyra' >\n", "trade 5 sold 75 fuel for 2840 (37) ''\n", ""}},
      {"numbers past the game's sectors add and change nothing",
       {"Command [TL=00:00:00]:[70000] (?=Help)? :", "Command [TL=00:00:00]:[436123456] (?=Help)? :",
        "Please enter a destination for this probe : 252123456", "Probe entering sector : 252123456",
        "Probe entering sector : 6464"},
       {"", "", ""}},
      {"a probe's step to no sector joins no hop across it",
       {"Command [TL=00:00:00]:[5] (?=Help)? : E", "Please enter a destination for this probe : 9",
        "Probe entering sector : 6", "Probe entering sector : 252123456", "Probe entering sector : 9",
        "Command [TL=00:00:00]:[5] (?=Help)? :"},
       {"5 '' > 6\n6 '' >\n", "", ""}},
      {"the game's size, the ship, and the commerce report of the ship's port",
       home + std::vector<std::string>{" Maximum players 200, sectors 20000, ports 8000, planets 4000.",
                                       "Turns to Warp  : 3", "Total Holds    : 20 - Fuel Ore=2 Empty=18",
                                       "Command [TL=00:00:00]:[5] (?=Help)? : P",
                                       "Commerce report for Depot: 12:51:11 PM Sun Aug 03, 2053", " Items     Status",
                                       "Fuel Ore   Buying    2780    100%      75",
                                       "Organics   Buying     790     90%       0",
                                       "Equipment  Selling   1100    100%       0"} +
           sell_fuel + std::vector<std::string>{"Fuel Ore   Buying    1   1%  0"},
       {"5 'Vega' 'Depot' prices 1/37/-1 > 6 7\n",
        "sectors 20000\nholds 20\nturns 3\nstock 5 fuel buying 2780 100% '12:51:11 PM Sun Aug 03, 2053'\n"
        "stock 5 organics buying 790 90% '12:51:11 PM Sun Aug 03, 2053'\n"
        "stock 5 equipment selling 1100 100% '12:51:11 PM Sun Aug 03, 2053'\n"
        "trade 5 sold 75 fuel for 2840 (37) '12:51:11 PM Sun Aug 03, 2053'\n",
        ""}},
      {"a report of another port than the ship's stores nothing, and is counted",
       home + std::vector<std::string>{"Commerce report for Raven: 02:40:44 PM Sat Jul 25, 2054",
                                       "Fuel Ore   Buying    2030    100%       0"},
       {"5 'Vega' 'Depot' prices 1/1/-1 > 6 7\n", "",
        "talvore: 1 commerce report(s) were not stored: the port they name is not the one known in the ship's sector\n"}},
      {"a change of the credits with no offer since the last trade is no trade (the log read again after itself)",
       home + sell_fuel + home + std::vector<std::string>{"You have 737,000 credits and 75 empty cargo holds."},
       {"5 'Vega' 'Depot' prices 1/0/-1 > 6 7\n", "trade 5 sold 75 fuel for 2840 (37) ''\n", ""}},
      {"rows without a report, or after its end, are nobody's", home + std::vector<std::string>{"Fuel Ore   Buying    2030    100%       0"},
       {"5 'Vega' 'Depot' prices 1/1/-1 > 6 7\n", "", ""}},
  };
  for (const row& r : rows) {
    built_game got = build(r.lines);
    EXPECT_EQ(got.records, r.want.records) << r.what;
    EXPECT_EQ(got.facts, r.want.facts) << r.what;
    EXPECT_EQ(got.told, r.want.told) << r.what;
  }
}

TEST(ScreenBuilder, HopsFillNoFullListAndNoFullTable) {
  std::vector<std::string> lines = {"Sector  : 5 in Vega.", "Warps to Sector(s) :  1 - 2 - 3 - 4 - 6 - 7"};
  // Known from an earlier run (no display in this log), six warps: no room.
  sector_table table;
  table.setup(0);
  sector* s = *table.add(5);
  for (int i = 0; i < 6; ++i) s->warps[i] = static_cast<int16_t>(i + 1);
  told_lines run_told;
  {
    map_builder b{table};
    for (std::string line : {"The shortest path (1 hops) from sector 5 to sector 9 is:", "5 > 9"}) {
      line += "\n";
      b.line<true>(line.data(), static_cast<int>(line.size()) - 1, true);
    }
    b.finish();
    b.tell_notes(run_told);
  }
  EXPECT_EQ(s->warps[5], 6);
  // The sector the hop named is known, though the hop had no room.
  EXPECT_EQ(table.sectors, 2);
  EXPECT_NE(table.find(9), nullptr);
  ASSERT_EQ(run_told.lines().size(), 1u);
  EXPECT_NE(run_told.lines()[0].find("0 not among the warps the sector's own display showed, 1 into a sector whose six"),
            std::string::npos);
  table.release();
}

// A save in the middle of a screen settles into a copy: the copy holds what
// a reading ended there gives, the reading goes on as one reading of the
// whole goes on (a course's sector is not known to a look-up in the same
// computer session), and the memory carries what a settled reading would.
TEST(ScreenBuilder, SettlingIntoACopyLeavesTheReadingAsItWas) {
  sector_table table, copy;
  table.setup(0);
  told_lines run_told;
  {
    map_builder b{table};
    auto feed = [&b](std::string line) {
      line += "\n";
      b.line<true>(line.data(), static_cast<int>(line.size()) - 1, true);
    };
    for (const char* line : {"Command [TL=00:00:00]:[5] (?=Help)? : C",
                             "The shortest path (1 hops) from sector 5 to sector 12 is:", "5 > (12)"})
      feed(line);
    copy.setup(0);
    for (int i = 0; i < table.sectors; ++i) **copy.add(table.sector_info[i]->sector) = *table.sector_info[i];
    log_memory settled = b.settled_into(copy);
    ASSERT_NE(copy.record(12), nullptr);
    EXPECT_EQ(copy.record(5)->warps[0], 12);
    EXPECT_EQ(table.record(12), nullptr);
    EXPECT_EQ(table.record(5)->warps[0], 0);
    EXPECT_TRUE(settled.pending.empty());
    EXPECT_EQ(settled.applied, (std::vector<applied_hop>{{5, 12, 0}}));
    EXPECT_EQ(b.memory().pending.size(), 1u);
    // Still in the computer's session: the look-up finds no sector 12.
    b.warn_on_console(false);
    feed("Sector 12 has warps to sector(s) :  13");
    feed("Command [TL=00:00:00]:[5] (?=Help)? :");
    b.finish();
    b.tell_notes(run_told);
  }
  EXPECT_EQ(table.record(12)->warps[0], 0);
  EXPECT_EQ(table.record(5)->warps[0], 12);
  ASSERT_EQ(run_told.lines().size(), 1u);
  EXPECT_NE(run_told.lines()[0].find("has-warps line(s) named sectors not seen yet"), std::string::npos);
  table.release();
  copy.release();
}

// A whole reading, where only lines of some kind reach the builder: a
// course still ends at a line of another shape.
struct course_reading : log_test {
  std::string records() {
    table.sort(0);
    std::string out;
    for (int i = 0; i < table.sectors; ++i) {
      const sector& s = *table.sector_info[i];
      out += std::to_string(s.sector) + " >";
      for (int w : s.warps)
        if (w) out += " " + std::to_string(w);
      out += "\n";
    }
    return out;
  }
};

TEST_F(course_reading, CourseEndsAtALineOfAnotherShape) {
  struct row {
    const char* what;
    const char* log;
    const char* records;
  };
  const row rows[] = {
      {"a stray line inside a course ends it: no hop joins across it",
       "The shortest path (3 hops) from sector 5 to sector 12 is:\n5 > 8 >\nstray words\n(10) > 12\n", "5 > 8\n8 >\n"},
      {"a blank line ends it too", "The shortest path (3 hops) from sector 5 to sector 12 is:\n5 > 8 >\n\n10 > 12\n",
       "5 > 8\n8 >\n"},
      {"a lone CR inside a course line is no line end: the line is no course",
       "The shortest path (2 hops) from sector 5 to sector 10 is:\r\n5 > 8\r > 10\r\n", ""},
      {"a course over lines in CR LF", "The shortest path (2 hops) from sector 5 to sector 10 is:\r\n5 > 8 >\r\n10\r\n",
       "5 > 8\n8 > 10\n10 >\n"},
  };
  for (const row& r : rows) {
    table.release();
    table.setup(0);
    read_log(r.log);
    EXPECT_EQ(records(), r.records) << r.what;
  }
}

// ------------------------------------------------------------ real captures

struct capture_screens : log_test {
  // Filled by process_log through the pointer passed in read_capture; it stays at its empty state
  // if the capture is not there.
  screen_facts facts;
  // Returns false when the capture is not available, which the tests turn into a skip, not a
  // failure.
  bool read_capture(const std::string& name) {
    std::string path = shared_path("real-logs/" + name);
    if (path.empty() || !file_exists(path)) return false;
    // The capture is copied to the fixture's input name and processed from there, so the run works
    // on the copy and not on the shared file.
    write_file(in_fl_name, read_file(path));
    process_log({in_fl_name, back_fl_name, &table, &run_told, {}, &facts});
    return true;
  }
  // The non-zero warps in slot order. An unknown sector and a known one without warps both give an
  // empty list.
  std::vector<int> warps(int16_t number) {
    std::vector<int> out;
    if (sector* s = rec(number))
      for (int w : s->warps)
        if (w) out.push_back(w);
    return out;
  }
};

TEST_F(capture_screens, ProbeFlightGivesItsWarpsAndLeavesTheShipHome) {
  if (!read_capture("raw-probe.log")) GTEST_SKIP() << no_real_captures();
  const int flight[] = {190, 274, 174, 66, 177, 946, 403, 328, 510, 493};
  for (size_t i = 0; i + 1 < std::size(flight); ++i) EXPECT_EQ(warps(static_cast<int16_t>(flight[i])), std::vector<int>{flight[i + 1]}) << flight[i];
  EXPECT_TRUE(warps(493).empty());
  EXPECT_EQ(told(), "");
  // The ship stayed where the prompts say it is; nothing else of the screens.
  EXPECT_EQ(facts.ship_sector, 190);
  facts.ship_sector = 0;
  EXPECT_FALSE(facts.beyond_bare_displays()) << "the probe's displays list nothing beyond their records";
}

TEST_F(capture_screens, TradeCaptureGivesStockTradesAndTheGamesSize) {
  if (!read_capture("raw-trade.log")) GTEST_SKIP() << no_real_captures();
  EXPECT_EQ(facts.game_sectors, 20000);
  // Must hold before the loop below indexes three rows.
  ASSERT_EQ(facts.stock.size(), 3u);
  const char* const when = "12:51:11 PM Sun Aug 03, 2053";
  struct want_stock {
    trade_item item;
    bool buying;
    int amount;
  };
  // In the order the report lists its items, as rows are compared by position.
  const want_stock stock[] = {
      {trade_item::fuel, true, 2780}, {trade_item::organics, true, 790}, {trade_item::equipment, false, 1100}};
  for (size_t i = 0; i < std::size(stock); ++i) {
    const stock_row& r = facts.stock[i];
    EXPECT_EQ(r.sector, 2142);
    EXPECT_EQ(r.item, stock[i].item);
    EXPECT_EQ(r.buying, stock[i].buying);
    EXPECT_EQ(r.amount, stock[i].amount);
    EXPECT_EQ(r.percent, 100);
    EXPECT_EQ(r.seen, when);
  }
  const std::vector<trade_row> trades = trades_of(facts.trades);
  // Stops the test here if the count differs, since both trades are indexed below.
  ASSERT_EQ(trades.size(), 2u);
  EXPECT_TRUE(trades[0].sold);
  EXPECT_EQ(trades[0].item, trade_item::fuel);
  EXPECT_EQ(trades[0].units, 75);
  EXPECT_EQ(trades[0].total, 2840);
  // 2840 / 75 is about 37.9; the fraction is dropped, not rounded.
  EXPECT_EQ(trades[0].per_unit, 37);
  EXPECT_FALSE(trades[1].sold);
  EXPECT_EQ(trades[1].item, trade_item::equipment);
  EXPECT_EQ(trades[1].total, 4852);  // accepted with Enter: the bracketed figure
  EXPECT_EQ(trades[1].per_unit, 64);
  // The trade carries the time of the port's report, the same text its stock rows have.
  EXPECT_EQ(trades[1].seen, when);
}

TEST_F(capture_screens, InfoScreenGivesTheShip) {
  if (!read_capture("raw-stardock-info.log")) GTEST_SKIP() << no_real_captures();
  EXPECT_EQ(facts.holds, 20);
  EXPECT_EQ(facts.turns_per_warp, 3);
  // Zero because this capture gives no game size; the ship's values must be stored without one.
  EXPECT_EQ(facts.game_sectors, 0);
}

}  // namespace
