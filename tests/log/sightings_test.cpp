// What a sector's display shows beyond its record, the density scan and a
// planet's display: each line shape read, in the spacing the game uses and
// in generated spacings; and the builder's sightings from whole logs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/line_readings.h"
#include "log/sighting_readings.h"
#include "log_fixture.h"

namespace {

using namespace testsupport;
using sighting_reading::display_event;

// A row without its kind (a continuation row's is the line's above).
std::string hazard_body(const hazard_row& h) {
  // The count is printed even when it is 0, as in beacon 0 'foo', while owner, detail and ship
  // appear only when they hold text. An expected string that leaves one out therefore also checks
  // that the field stayed empty.
  std::string out = std::to_string(h.count);
  if (!h.owner.empty()) out += " owner '" + h.owner + "'";
  if (!h.detail.empty()) out += " '" + h.detail + "'";
  if (!h.ship.empty()) out += " ship '" + h.ship + "'";
  return out;
}
std::string hazard_text(const hazard_row& h) { return std::string(hazard_name(h.kind)) + " " + hazard_body(h); }

// A number of 0 counts as not shown and is left out, since a display's planet rows carry none.
// Citadel and the four amounts use -1 for not read, so a real 0 there is still printed.
std::string planet_text(const planet_row& p) {
  std::string out = "planet";
  if (p.number) out += " #" + std::to_string(p.number);
  out += " (" + p.class_ + ") '" + p.name + "'" + (p.shielded ? " shielded" : "");
  if (p.citadel >= 0) out += " citadel " + std::to_string(p.citadel);
  // One known amount is enough to print all four, so the ones not read show as -1 in their fixed
  // places: fuel, organics, equipment, fighters.
  if (p.fuel >= 0 || p.organics >= 0 || p.equipment >= 0 || p.fighters >= 0)
    out += " stock " + std::to_string(p.fuel) + "/" + std::to_string(p.organics) + "/" + std::to_string(p.equipment) +
           "/" + std::to_string(p.fighters);
  return out;
}

// What one line of a display, a density scan or a planet's head gives.
std::string reading(const std::string& line) {
  // The prefix has no blank after it, so a header such as "Sector  : 2417 in Vega." also comes
  // this way and must be refused by the density reader to give none.
  if (line.starts_with("Sector")) {
    density_sighting d;
    if (!sighting_reading::read_density_line(line, d)) return "none";
    return "density " + std::to_string(d.sector) + (d.explored ? "" : " unexplored") + " " +
           std::to_string(d.density) + " warps " + std::to_string(d.warps) + " navhaz " + std::to_string(d.navhaz) +
           (d.anomaly ? " anomaly" : "");
  }
  // The blank in the prefix matters: it keeps "Planets : ..." out of this branch and leaves it for
  // the next one.
  if (line.starts_with("Planet ")) {
    planet_sighting p;
    if (!sighting_reading::read_planet_head(line, p)) return "none";
    return "in " + std::to_string(p.sector) + " " + planet_text(p.planet);
  }
  if (line.starts_with("Planets")) {
    std::string out;
    std::vector<planet_row> read;
    // The reader gets only the text after the colon and appends to the vector. An empty vector is
    // the sign that nothing was read, as for "Planets : Terra", which has no class in parentheses.
    sighting_reading::read_planets(line.substr(line.find(':') + 1), read);
    for (const planet_row& p : read) out += planet_text(p);
    return out.empty() ? "none" : out;
  }
  // Whatever is neither a sector nor a planet line is classified on its own, without the lines
  // above it. That is why a continuation row comes back as more and prints no kind: only the
  // builder, which sees whole logs, can supply it.
  display_event e = sighting_reading::read_display_line(line);
  switch (e.is) {
    case display_event::what::none: return "none";
    case display_event::what::hazard: return hazard_text(e.hazard);
    case display_event::what::more: return "more " + hazard_body(e.hazard);
    case display_event::what::in_ship: return "in ship '" + e.text + "'";
    case display_event::what::more_planets: return "more " + planet_text(e.planet);
  }
  // Reached only if the event holds a value that no case above names, so a new kind of event shows
  // up as a mismatch in the tests.
  return "?";
}

// The line with its blanks changed: around each colon, and each run of
// blanks made one or three, as the game pads its columns differently.
std::vector<std::string> spacings(const std::string& line) {
  // The line as written comes first, then one variant for each run length, so each row is tried
  // three times.
  std::vector<std::string> out = {line};
  // A planet's head is a line kind by its first eight characters.
  const size_t kept = line.starts_with("Planet #") ? 8 : 0;
  // Only runs that exist are resized; no blank is put in where there was none. "Mines   : 12"
  // becomes "Mines : 12" and "Mines   :   12", while the colon in "Federals:" stays tight against
  // its label.
  for (const char* run : {" ", "   "}) {
    std::string v = line.substr(0, kept);
    for (size_t i = kept; i < line.size(); ++i) {
      // A blank in the very first column is copied as it is, and the rest of its run is then
      // replaced. The eight blanks before a continuation row's colon so become two or four, and
      // the row still starts with a blank.
      if (line[i] == ' ' && i > 0) {
        size_t j = i;
        while (j < line.size() && line[j] == ' ') ++j;
        v += run;
        // Steps to the last blank of the run, because the loop's own increment then moves on to
        // the first character after it.
        i = j - 1;
        continue;
      }
      v += line[i];
    }
    // A continuation row keeps a leading blank.
    if (line[0] == ' ' && v[0] != ' ') v = " " + v;
    out.push_back(v);
  }
  return out;
}

// All three spacings of a row must give the same text. Names are stretched too, so "Fleet
// Admiral   Clausewitz" has to come back with single blanks, and a near miss has to stay none
// however it is padded.
TEST(SightingReadings, EachShapeInAnySpacing) {
  struct row {
    const char* line;
    const char* want;
  };
  // Expected texts hold values after reading: "50,000" gives 50000 without its comma, and a line
  // that shows no count gives 0. For a race the label itself becomes the owner, so "Jem'Hada:"
  // reads as aliens with that owner.
  const row rows[] = {
      // The real capture's display.
      {"Beacon  : foo", "beacon 0 'foo'"},
      {"Planets : (M) .", "planet (M) '.'"},
      {"          (K) .", "more planet (K) '.'"},
      {"Federals: Fleet Admiral Clausewitz, w/ 50,000 ftrs,",
       "federals 50000 'Fleet Admiral Clausewitz'"},
      {"           in The U.S.S. Valiant (Martin Ind Federation StarShip)",
       "in ship 'The U.S.S. Valiant (Martin Ind Federation StarShip)'"},
      {"Jem'Hada: Smuggler 2nd Class Gogu Jueceth, w/ 1,875 ftrs,",
       "aliens 1875 owner 'Jem'Hada' 'Smuggler 2nd Class Gogu Jueceth'"},
      {"Traders : Civilian rider, w/ 399,990 ftrs,", "traders 399990 'Civilian rider'"},
      {"Fighters: 1 (belong to your Corp) [Defensive]", "fighters 1 owner 'belong to your Corp' 'Defensive'"},
      {"Mines   : 3 (Type 1 Armid) (belong to your Corp)", "mines 3 owner 'belong to your Corp' 'Type 1 Armid'"},
      {"        : 3 (Type 2 Limpet) (belong to your Corp)",
       "more 3 owner 'belong to your Corp' 'Type 2 Limpet'"},
      // The shapes no capture holds.
      {"Fighters: 40 (Black Hand) [Toll]", "fighters 40 owner 'Black Hand' 'Toll'"},
      {"Fighters: 250 (yours) [Offensive]", "fighters 250 owner 'yours' 'Offensive'"},
      {"Fighters: 1,200 (belong to Rogue Mercenaries) [Defensive]",
       "fighters 1200 owner 'belong to Rogue Mercenaries' 'Defensive'"},
      {"NavHaz  :   3% (Space Debris/Asteroids)", "navhaz 3 'Space Debris/Asteroids'"},
      {"Mines   : 12 (Type 1 Armid)", "mines 12 'Type 1 Armid'"},
      {"        : 5 (Type 2 Limpet)", "more 5 'Type 2 Limpet'"},
      {"Planets : <<<< (M) Haven >>>> (Shielded)", "planet (M) 'Haven' shielded"},
      {"Planets : (L) New Hope Station", "planet (L) 'New Hope Station'"},
      {"          (O) Blue (Shielded)", "more planet (O) 'Blue' shielded"},
      {"Planet #12 in sector 4410: Homeworld", "in 4410 planet #12 () 'Homeworld'"},
      {"Sector   2417  ==>            125  Warps : 4    NavHaz :     0%    Anom : No",
       "density 2417 125 warps 4 navhaz 0"},
      {"Sector ( 8821) ==>              0  Warps : 2    NavHaz :     5%    Anom : Yes",
       "density 8821 unexplored 0 warps 2 navhaz 5 anomaly"},
      {"Sector   1234  ==>          1,500  Warps : 6    NavHaz :   100%    Anom : No",
       "density 1234 1500 warps 6 navhaz 100"},
      // Near misses: none.
      {"Traders : Civilian rider", "none"},                       // no fighters
      {"Two Words: Somebody, w/ 5 ftrs,", "none"},                // a label of two words is no race
      {"Fighters: many", "none"},
      {"NavHaz  : none", "none"},
      {"Sector   2417  ==>  125  Warps : 4", "none"},             // cut short
      {"Sector  : 2417 in Vega.", "none"},                         // a header
      {"Sector ( 40000) ==>  0  Warps : 2    NavHaz :  5%    Anom : No", "none"},  // no sector
      {"Planet #x in sector 4410: Homeworld", "none"},
      {"Planets : Terra", "none"},                                 // no class
      {"just text", "none"},
  };
  for (const row& r : rows)
    for (const std::string& line : spacings(r.line)) EXPECT_EQ(reading(line), r.want) << "'" << line << "'";
}

// Each body line is read alone into an empty row, so a case shows which single field its line
// fills and that a line cut short or of another shape is refused.
TEST(SightingReadings, PlanetDisplayBody) {
  struct row {
    const char* line;
    const char* want;
  };
  // The amount wanted is the fourth column after the label, and "N/A" has to count as a column. In
  // the fighters line N/A, N/A and 3 come before 800; skipping the N/A entries would pick a wrong
  // number.
  const row rows[] = {
      {"Class M, Earth Type", "planet () '' stock -1/-1/-1/-1 class M"},
      {"Planet has a level 3 Citadel, treasury contains 1,000 credits.", "citadel 3"},
      {"Fuel Ore        20        N/A         12     10,000          0    200,000", "stock 10000/-1/-1/-1"},
      {"Organics        20        N/A         10      5,000          0    200,000", "stock -1/5000/-1/-1"},
      {"Equipment       20        N/A          5      2,000          0    100,000", "stock -1/-1/2000/-1"},
      {"Fighters       N/A        N/A          3        800        N/A    100,000", "stock -1/-1/-1/800"},
      {"Fuel Ore        20        N/A", "none"},
      {"Claimed by: Nobody", "none"},
  };
  for (const row& r : rows) {
    // A new row for each line keeps a value read from one line from deciding the text of the next.
    planet_row p;
    bool read = sighting_reading::read_planet_body(r.line, p);
    // The first field found set decides the text: class, then citadel, then the stock. In the
    // class text all but the class itself is a fixed string, so only the class is compared there.
    std::string got = !read                ? "none"
                      : !p.class_.empty()  ? "planet () '' stock -1/-1/-1/-1 class " + p.class_
                      : p.citadel >= 0     ? "citadel " + std::to_string(p.citadel)
                                           : "stock " + std::to_string(p.fuel) + "/" + std::to_string(p.organics) + "/" +
                                           std::to_string(p.equipment) + "/" + std::to_string(p.fighters);
    EXPECT_EQ(got, r.want) << r.line;
  }
}

// The seed's line kinds take none of the new lines for theirs: a density
// line or a planet's display is never a header or a has-warps line.
TEST(SightingReadings, SeedKindsTakeNoneOfThem) {
  for (const char* line : {"Sector   2417  ==>            125  Warps : 4    NavHaz :     0%    Anom : No\n",
                           "Sector ( 8821) ==>              0  Warps : 2    NavHaz :     5%    Anom : Yes\n",
                           "Sector (8821) ==> 0 Warps : 2 NavHaz : 5% Anom : Yes\n"}) {
    EXPECT_EQ(line_reading::read_sector_line(line).is, line_reading::sector_event::what::none) << line;
  }
  const std::string head = "Planet #12 in sector 4410: Homeworld";
  // Left unset here, so it may be read only after kind_of has returned true. The ASSERT forms
  // below see to that by ending the test at once, and they also keep a negative candidate from
  // being passed on.
  line_reading::kind k;
  int first = line_reading::first_candidate(head.data(), static_cast<int>(head.size()));
  ASSERT_GE(first, 0);
  ASSERT_TRUE(line_reading::kind_of(first, head.data(), static_cast<int>(head.size()), k));
  EXPECT_EQ(k, line_reading::kind::planet_head);
  // This line shares its first six letters with the planet head above, yet must come out as a
  // different kind.
  const std::string planets = "Planets : (M) Terra";
  first = line_reading::first_candidate(planets.data(), static_cast<int>(planets.size()));
  ASSERT_GE(first, 0);
  ASSERT_TRUE(line_reading::kind_of(first, planets.data(), static_cast<int>(planets.size()), k));
  EXPECT_EQ(k, line_reading::kind::planet);
}

// ------------------------------------------------------------ builder

struct sightings_test : log_test {
  // Filled through the pointer that read() puts in the options, and read back by seen(). A test
  // that reads several logs has to reset it between them.
  screen_facts facts;
  void read(const std::vector<std::string>& lines) {
    std::string log;
    // Each line ends in two bytes, and the offsets in the expected texts count both.
    for (const std::string& l : lines) log += l + "\r\n";
    testsupport::write_file(in_fl_name, log);
    log_reader_options o{in_fl_name, back_fl_name, &table, &run_told, {}};
    // Has to be set before process_log runs, as this is how the sightings reach the fixture.
    o.facts = &facts;
    process_log(o);
  }
  // Each display, planet and density reading, with where it was seen.
  std::string seen() const {
    // The text is grouped by kind, not by place in the log: displays with their rows, bare
    // displays, planets, then density lines. Within a display the hazards come before the planets.
    // A time is printed for displays only; planets and density lines show just their offset.
    std::string out;
    for (const display_sighting& d : facts.sights.displays) {
      out += "display " + std::to_string(d.sector) + " @" + std::to_string(d.when.offset) +
             (d.when.time.empty() ? "" : " at '" + d.when.time + "'") + "\n";
      for (const hazard_row& h : d.hazards) out += "  " + hazard_text(h) + "\n";
      for (const planet_row& p : d.planets) out += "  " + planet_text(p) + "\n";
    }
    // These are kept apart as a sector and a place only, with no rows. They print in the same form
    // as the others, so an expected text need not tell which store a display came from.
    facts.sights.bare.each([&](int16_t sector, const seen_when& when) {
      out += "display " + std::to_string(sector) + " @" + std::to_string(when.offset) +
             (when.time.empty() ? "" : " at '" + when.time + "'") + "\n";
    });
    for (const planet_sighting& p : facts.sights.planets)
      out += "in " + std::to_string(p.sector) + " @" + std::to_string(p.when.offset) + " " + planet_text(p.planet) + "\n";
    for (const density_sighting& d : facts.sights.density)
      out += "density " + std::to_string(d.sector) + " @" + std::to_string(d.when.offset) + " " +
             std::to_string(d.density) + "\n";
    return out;
  }
  std::string warps_of(int16_t number) {
    // A sector without a record gives "missing", while a record without warps gives an empty
    // string; the density test relies on the difference.
    const sector* s = table.record(number);
    if (!s) return "missing";
    std::string out;
    // A 0 is an empty slot, not a sector, and is skipped.
    for (int16_t w : s->warps)
      if (w) out += (out.empty() ? "" : " ") + std::to_string(w);
    return out;
  }
};

TEST_F(sightings_test, TheRealDisplayWhole) {
  std::string path = shared_path("real-logs/screen-holoscan.txt");
  if (path.empty() || !file_exists(path)) GTEST_SKIP() << "no real captures";
  std::string capture = read_file(path);
  std::vector<std::string> lines;
  // Splits at each newline and drops it, since read() adds its own line ends. A last line without
  // a newline is still taken, and a newline at the very end adds no empty line.
  for (size_t at = 0; at < capture.size();) {
    size_t end = capture.find('\n', at);
    if (end == std::string::npos) end = capture.size();
    lines.push_back(capture.substr(at, end - at));
    at = end + 1;
  }
  read(lines);
  // Unlike the single-line readings, rows are joined here: each "in ..." line becomes the ship of
  // the group above it, and the Limpet continuation row has taken the kind mines.
  EXPECT_EQ(seen(),
            "display 13893 @0\n"
            "  beacon 0 'foo'\n"
            "  federals 50000 'Fleet Admiral Clausewitz' ship 'The U.S.S. Valiant (Martin Ind Federation StarShip)'\n"
            "  aliens 1875 owner 'Jem'Hada' 'Smuggler 2nd Class Gogu Jueceth' ship 'Oshaev Wushoshat (Martel Matra "
            "Merchant Cruiser)'\n"
            "  traders 399990 'Civilian rider' ship 'poof (Dominion Shipyards Attack Ship)'\n"
            "  fighters 1 owner 'belong to your Corp' 'Defensive'\n"
            "  mines 3 owner 'belong to your Corp' 'Type 1 Armid'\n"
            "  mines 3 owner 'belong to your Corp' 'Type 2 Limpet'\n"
            "  planet (M) '.'\n"
            "  planet (K) '.'\n");
  // The record keeps the seed's planet field.
  EXPECT_STREQ(table.record(13893)->planet, "(M) .");
}

TEST_F(sightings_test, DisplaysDensityAndPlanets) {
  struct row {
    const char* what;
    std::vector<std::string> lines;
    const char* want;
  };
  // This line is 55 characters long, and with its two end bytes the planet head after it begins at
  // offset 57.
  const std::string report = "Commerce report for Depot: 12:51:11 PM Sun Aug 03, 2053";
  // Offsets follow from the line lengths. The first case's second display begins after 22, 34, 25
  // and 41 bytes, so at 122, and it replaces the earlier one with its fighters. In the planet case
  // the prompt closes the display, so the later 99,999 does not overwrite the 10,000.
  const row rows[] = {
      {"a later display without a line: gone",
       {"Sector  : 5 in Vega.", "Fighters: 40 (Black Hand) [Toll]", "Warps to Sector(s) :  6",
        "Command [TL=00:00:00]:[5] (?=Help)? : D", "Sector  : 5 in Vega.", "Warps to Sector(s) :  6"},
       "display 5 @122\n"},
      {"group-shaped lines after the warps line are no display's",
       {"Sector  : 5 in Vega.", "Warps to Sector(s) :  6", "Traders : Civilian rider, w/ 399,990 ftrs,",
        "Fighters: 40 (Black Hand) [Toll]"},
       "display 5 @0\n"},
      {"a prompt ends a display without its warps line (a probe's)",
       {"Sector  : 5 in Vega.", "Mines   : 12 (Type 1 Armid)", "Command [TL=00:00:00]:[5] (?=Help)? : D",
        "NavHaz  :   3% (Space Debris/Asteroids)"},
       "display 5 @0\n  mines 12 'Type 1 Armid'\n"},
      {"a continuation row only under mines or fighters",
       {"Sector  : 5 in Vega.", "NavHaz  :   3% (Space Debris/Asteroids)", "        : 3 (Type 2 Limpet)",
        "Warps to Sector(s) :  6"},
       "display 5 @0\n  navhaz 3 'Space Debris/Asteroids'\n"},
      {"a planets line's continuation rows, the ports line between ends them",
       {"Sector  : 5 in Vega.", "Planets : <<<< (M) Haven >>>> (Shielded)", "          (K) Rock",
        "Ports   : Depot, Class 1 (BBS)", "          (L) Not one", "Warps to Sector(s) :  6"},
       "display 5 @0\n  planet (M) 'Haven' shielded\n  planet (K) 'Rock'\n"},
      {"a planet's display, with the report's time before it",
       {report, "Planet #12 in sector 4410: Homeworld", "Class M, Earth Type",
        "Fuel Ore        20        N/A         12     10,000          0    200,000",
        "Organics        20        N/A         10      5,000          0    200,000",
        "Equipment       20        N/A          5      2,000          0    100,000",
        "Fighters       N/A        N/A          3        800        N/A    100,000",
        "Planet has a level 3 Citadel, treasury contains 1,000 credits.", "Planet command (?=help) [D] Q",
        "Fuel Ore        20        N/A         12     99,999          0    200,000"},
       "in 4410 @57 planet #12 (M) 'Homeworld' citadel 3 stock 10000/5000/2000/800\n"},
      {"density lines: each kept where it begins",
       {"Command [TL=00:00:00]:[100] (?=Help)? : D",
        "Sector   2417  ==>            125  Warps : 4    NavHaz :     0%    Anom : No",
        "Sector ( 8821) ==>              0  Warps : 2    NavHaz :     5%    Anom : Yes"},
       "density 2417 @43 125\ndensity 8821 @121 0\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // Facts and table are both emptied before each case; otherwise sightings and records of an
    // earlier case, several of which use sector 5, would carry over into the next.
    facts = {};
    table.release();
    table.setup(0);
    read(r.lines);
    EXPECT_EQ(seen(), r.want);
  }
}

TEST_F(sightings_test, DensityLinesAreWarpsFromTheShip) {
  // The prompt's [100] tells where the ship is, and the scanned sectors become that sector's
  // warps. The second scan repeats 2417 to show that a known warp is not added twice.
  read({"Command [TL=00:00:00]:[100] (?=Help)? : D",
        "Sector   2417  ==>            125  Warps : 4    NavHaz :     0%    Anom : No",
        "Sector ( 8821) ==>              0  Warps : 2    NavHaz :     5%    Anom : Yes",
        "Command [TL=00:00:00]:[100] (?=Help)? : D", "Sector   2417  ==>  125  Warps : 4    NavHaz :  0%    Anom : No"});
  // Added where missing, the new sector with it, once each.
  EXPECT_EQ(warps_of(100), "2417 8821");
  // Empty rather than "missing": the scan made a record for each scanned sector but gave it no
  // warp back to 100. The "Warps : 2" on the line is a count and names no sector.
  EXPECT_EQ(warps_of(8821), "");
  EXPECT_EQ(warps_of(2417), "");
}

}  // namespace
