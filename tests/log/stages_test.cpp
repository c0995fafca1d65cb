// Each stage of the log reading alone, with no file: bytes in, then the
// text, pieces, events or records it must give.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernels.h"
#include "log/control_filter.h"
#include "log/line_cutter.h"
#include "log/line_readings.h"
#include "log/line_pipe.h"
#include "log/map_builder.h"
#include "log/trade.h"
#include "log_fixture.h"

namespace {

using namespace std::string_literals;

// ------------------------------------------------------------ control filter

// The filter's text for the input given in parts of `step` bytes (0: whole),
// and "|Z" once a Ctrl-Z ended it.
std::string filtered(const std::string& in, size_t step) {
  control_filter f;
  std::string out;
  for (size_t at = 0; at < in.size() && !f.ended();) {
    size_t n = step == 0 ? in.size() : std::min(step, in.size() - at);
    std::string buffer(n, '\0');
    char* end = f.filter(in.data() + at, in.data() + at + n, buffer.data(), false);
    out.append(buffer.data(), static_cast<size_t>(end - buffer.data()));
    at += n;
  }
  return out + (f.ended() ? "|Z" : "");
}

TEST(ControlFilter, BytesToText) {
  struct row {
    std::string in, out;
  };
  const row rows[] = {
      {"plain text\r\n", "plain text\r\n"},
      {"\x1b[1;32mSector\x1b[0m : 5", "Sector : 5"},
      {"a\x07" "b\0c"s, "abc"},
      {"\x1b]0;title\x07rest", "rest"},
      {"\x1b]0;title\x1b\\rest", "rest"},
      {"\x1b]0;broken\r\nnext", "\r\nnext"},          // a line end breaks the string off
      {"\x1b(Bx\x1b=y", "xy"},                          // intermediate, and a two-byte sequence
      {"\x1b[12\x01z", "\x01z"},                        // broken off: the breaking byte is text
      {"\x1b\x1b[mq", "q"},                             // an ESC that breaks one begins the next
      {"before\x1a after", "before|Z"},                 // Ctrl-Z ends the input
      {"\x1b[3\x1a", "|Z"},                             // also inside a sequence
  };
  for (const row& r : rows) {
    EXPECT_EQ(filtered(r.in, 0), r.out) << testing::PrintToString(r.in);
    // A sequence runs across the ends of the calls.
    EXPECT_EQ(filtered(r.in, 1), r.out) << "byte by byte: " << testing::PrintToString(r.in);
    EXPECT_EQ(filtered(r.in, 3), r.out) << "by threes: " << testing::PrintToString(r.in);
  }
}

TEST(ControlFilter, InPlaceAndWhereCtrlZStands) {
  std::string text = "\x1b[0mab\x1b[1mcd\x1a" "ef";
  control_filter f;
  char* end = f.filter(text.data(), text.data() + text.size(), text.data(), true);
  EXPECT_EQ(std::string(text.data(), end), "abcd");
  ASSERT_TRUE(f.ended());
  EXPECT_EQ(f.ctrl_z_seen() - text.data(), 12);
}

// ------------------------------------------------------------ line cutter

// Each piece as its characters, then "/" and how it ended (lf, crlf, -), or
// "*" for an edited one; the rest waiting is "~" and its bytes.
struct piece_log {
  std::vector<std::string> pieces;
  void piece(const char* text, int len, piece_end end) {
    pieces.push_back(std::string(text, static_cast<size_t>(len)) +
                     (end == piece_end::lf ? "/lf" : end == piece_end::cr_lf ? "/crlf" : "/-"));
  }
  void edited(const char* from, const char* past, const char* line, int len) {
    pieces.push_back(std::string(line, static_cast<size_t>(len)) + "*" + std::to_string(past - from));
  }
};

// Cuts the parts in turn, each after the rest the last left; the last part ends the input.
std::vector<std::string> cut(const std::vector<std::string>& parts, cut_path path) {
  line_cutter cutter(path);
  piece_log log;
  std::string waiting;
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string text = waiting + parts[i];
    bool last = i + 1 == parts.size();
    const char* rest = cutter.cut(text.data(), text.data() + text.size(), last, log);
    waiting.assign(rest, static_cast<size_t>(text.data() + text.size() - rest));
    if (!waiting.empty()) log.pieces.push_back("~" + waiting);
  }
  return log.pieces;
}

TEST(LineCutter, TextToPieces) {
  const std::string a255(255, 'a'), b45(45, 'b');
  struct row {
    std::vector<std::string> in;
    std::vector<std::string> out;
  };
  const row rows[] = {
      {{"one\r\ntwo\nthree"}, {"one/crlf", "two/lf", "three/-"}},
      {{"\n\r\n"}, {"/lf", "/crlf"}},
      {{"lone\rcr\n"}, {"lone\rcr/lf"}},
      {{a255 + b45 + "\n"}, {a255 + "/-", b45 + "/lf"}},
      {{a255 + "\r\n"}, {a255 + "/-", "/crlf"}},
      // A CR that ends the text may be the CR of CR LF: the piece waits.
      {{"ab\r", "\nc"}, {"~ab\r", "ab/crlf", "c/-"}},
      {{std::string(254, 'x') + "\r", "\n"}, {"~" + std::string(254, 'x') + "\r", std::string(254, 'x') + "/crlf"}},
      {{"par", "tial\n"}, {"~par", "partial/lf"}},
      // Backspace editing: the edited piece and the bytes it took in the text.
      {{"Secx\btor\r\nok\n"}, {"Sector\n*10", "ok/lf"}},
      {{"ab\b\b\n"}, {"\n*5"}},
      {{"x\by"}, {"y*3"}},
      // Line feeds and backspaces on both sides of a 64-byte block's edge.
      {{std::string(63, 'a') + "\nb\bc\n"}, {std::string(63, 'a') + "/lf", "c\n*4"}},
      {{std::string(64, 'a') + "\n"}, {std::string(64, 'a') + "/lf"}},
      {{"x\b" + std::string(70, 'y') + "\nz\n"}, {std::string(70, 'y') + "\n*73", "z/lf"}},
      {{"ab\n" + std::string(60, 'c') + "\bd\n"}, {"ab/lf", std::string(59, 'c') + "d\n*63"}},
      // A long line's pieces are edited each on its own.
      {{a255 + "b\bc\n"}, {a255 + "/-", "c\n*4"}},
      {{"q\b" + std::string(300, 'a') + "\n"}, {std::string(253, 'a') + "*255", std::string(47, 'a') + "/lf"}},
      // A backspace in the piece that waits, or in text with no line end.
      {{"ok\nab\b", "c\n"}, {"ok/lf", "~ab\b", "ac\n*5"}},
      {{std::string(100, 'a') + "\b"}, {std::string(99, 'a') + "*101"}},
  };
  testsupport::each_kernel("cutter", cut_kernels(), [&](const cut_kernel& k) {
    for (const row& r : rows) EXPECT_EQ(cut(r.in, k.way), r.out) << testing::PrintToString(r.in);
  });
}

// ------------------------------------------------------------ line readings

// The event a line gives, as a short text.
std::string reading(const std::string& line) {
  using namespace line_reading;
  kind k;
  std::string body = line.substr(0, line.find('\n'));
  int first = first_candidate(body.data(), static_cast<int>(body.size()));
  if (first < 0 || !kind_of(first, body.data(), static_cast<int>(body.size()), k)) return "none";
  auto warps = [](const int16_t* w, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += " " + std::to_string(w[i]);
    return s;
  };
  const char* l = line.c_str();
  switch (k) {
    case kind::sector: {
      sector_event e = read_sector_line(l);
      if (e.is == sector_event::what::header) return "header " + std::to_string(e.number) + " '" + e.region + "'";
      if (e.is == sector_event::what::has_warps) return "has-warps " + std::to_string(e.number) + ":" + warps(e.warps, e.warp_count);
      return "sector, nothing";
    }
    case kind::port: {
      port_event e = read_port_line(l);
      return e.read ? "port '" + std::string(e.name) + "' class " + std::to_string(e.class_) : "port, nothing";
    }
    case kind::planet: return "planet '" + std::string(read_planet_line(l).planet) + "'";
    case kind::warps: {
      warps_event e = read_warps_line(l);
      return "warps:" + warps(e.warps, e.count);
    }
    case kind::direction: return "buying " + std::to_string(read_direction_line(l).buying);
    case kind::product: return "item " + std::to_string(read_product_line(l).item);
    case kind::units: {
      units_event e = read_units_line(l);
      return e.read ? "units " + std::to_string(e.units) : "units, nothing";
    }
    case kind::offer: {
      offer_event e = read_offer_line(l);
      return e.read ? "offer " + std::to_string(e.price) : "offer, nothing";
    }
    case kind::credits: {
      credits_event e = read_credits_line(l);
      return e.read ? "credits " + std::to_string(e.amount) : "credits, nothing";
    }
    default: return "screen line";  // screens_test reads these
  }
  return "?";
}

TEST(LineReadings, LineToEvent) {
  struct row {
    const char* line;
    const char* event;
  };
  const row rows[] = {
      {"Sector  : 263 in uncharted space.\n", "header 263 'uncharted space'"},
      {"Sector  : 40000 in The Void (unexplored)\n", "header -25536 'The Void'"},
      {"Sector  : 7 in A region with a name\n", "header 7 'A region with a'"},  // four words
      {"Sector  : 8 in Averyveryveryverylongregionname\n", "header 8 'Averyveryveryverylongregio'"},
      // The region ends at its first "." or before the character in front of its first "(".
      {"Sector  : 3 in Ab(c) d\n", "header 3 'A'"},
      {"Sector  : 4 in A.b (c)\n", "header 4 'A'"},
      {"Sector  : 5 in (x) y\n", "header 5 ''"},
      {"Sector  : 6 in aaaaaaaaaaaaa bbbbbbbbbbbbb(c\n", "header 6 'aaaaaaaaaaaaa bbbbbbbbbbbb'"},
      {"Sector  : 7 in aaaaaaaaaaaaa bbbbbbbbbbbb.\n", "header 7 'aaaaaaaaaaaaa bbbbbbbbbbbb'"},
      {"Sector  : 9 in aaaaaaaaaaaaaaaaaaaaaaaaaaa(b\n", "header 9 'aaaaaaaaaaaaaaaaaaaaaaaaaa'"},  // a word the scan splits
      {"Sector 263 has warps to sector(s) :  612 - (806) - 1921\n", "has-warps 263: 612 806 1921"},
      {"Sector 9 has  warps to sector(s) : 1 - 2\n", "has-warps 9: 1 2"},  // the scan's way
      {"Sector scan complete\n", "sector, nothing"},
      {"Ports   : Alpha Centauri Depot, Class 2 (BBS)\n", "port 'Alpha Centauri D' class 2"},
      {"Ports   : Nowhere\n", "port, nothing"},
      {"Planets : (M) Terra\n", "planet '(M) Terra'"},
      {"Planets : \n", "planet ''"},
      {"Warps to Sector(s) :  951 - 1530 - (1987)\n", "warps: 951 1530 1987"},
      {"Warps lead nowhere\n", "warps:"},
      {"We are buying up to 2000.\n", "buying 1"},
      {"We are selling up to 30.\n", "buying 0"},
      {"How many holds of Fuel Ore do you want to sell [10]?\n", "item 2"},
      {"Agreed, 25 units.\n", "units 25"},
      {"Your offer [4,852] ? 4900\n", "offer 4900"},
      {"Your offer [4,852] ? \n", "offer 4852"},
      {"Your ship is ready\n", "offer, nothing"},
      {"You have 1,250,000 credits and 40 empty cargo holds.\n", "credits 1250000"},
      {"You have no ship\n", "credits, nothing"},
      {"Sectors", "sector, nothing"},
      {"Planet", "none"},
      // Prefixes longer than sixteen bytes, whole and one short.
      {"Please enter a destination for this probe : 5\n", "screen line"},
      {"Please enter a destination for this prob\n", "none"},
      {"Commerce report for X: 1\n", "screen line"},
      {"Commerce report fo\n", "none"},
      {"Ports", "port, nothing"},
      {"Other line\n", "none"},
  };
  for (const row& r : rows) EXPECT_EQ(reading(r.line), r.event) << r.line;
}

// Every line that begins with a prefix passes the first look; most that
// only share its first byte, and lines too short for any, do not.
TEST(LineReadings, FirstLookPassesEveryPrefix) {
  for (const line_reading::prefix& p : line_reading::prefixes) {
    std::string line = std::string(p.text) + " and more";
    EXPECT_TRUE(line_reading::may_have_kind(line.data(), static_cast<int>(p.len))) << p.text;
    EXPECT_TRUE(line_reading::may_have_kind(line.data(), static_cast<int>(line.size()))) << p.text;
  }
  for (const char* line : {"To which Sector [1] ? 55", "One turn deducted", " Items     Status", "Sec", "You"})
    EXPECT_FALSE(line_reading::may_have_kind(line, static_cast<int>(std::strlen(line)))) << line;
}

// A line whose first four bytes fall in a prefix's bucket by chance is
// compared with that prefix, is of no kind and changes nothing.
TEST_F(log_test, LineInAPrefixBucketByChanceIsOfNoKind) {
  std::string line;
  for (int a = 1; a < 256 && line.empty(); ++a)
    for (int b = 'a'; b <= 'z' && line.empty(); ++b) {
      std::string candidate = {'#', static_cast<char>(b), static_cast<char>(a), 'x', '\n'};
      if (line_reading::first_candidate(candidate.data(), 4) >= 0) line = candidate;
    }
  ASSERT_FALSE(line.empty()) << "no such line among the candidates";
  map_builder b{table};
  b.line(line.data(), 4, true);
  EXPECT_FALSE(b.read_any());
  EXPECT_EQ(table.sectors, 0);
}

// ------------------------------------------------------------ map builder

using builder_test = log_test;

// Gives each line to the builder through the pipe, which follows the warp
// dump, not running (as on one processor); then shows each record in table
// order: number, region, port and class, planet, prices, warps.
std::string built(const std::vector<std::string>& lines, map_builder& b, const sector_table& table) {
  line_pipe pipe{b};
  for (const std::string& line : lines) {
    bool has_lf = !line.empty() && line.back() == '\n';
    int len = static_cast<int>(line.size()) - (has_lf ? 1 : 0);
    pipe.take<false>(line.data(), len, has_lf, line.data());
  }
  std::string out;
  for (int i = 0; i < table.sectors; ++i) {
    const sector& s = *table.sector_info[i];
    out += std::to_string(s.sector) + " '" + s.region + "'";
    if (s.port_name[0]) out += " port '" + std::string(s.port_name) + "' " + std::to_string(s.class_);
    if (s.planet[0]) out += " planet '" + std::string(s.planet) + "'";
    if (s.organics_price || s.fuel_price || s.equipment_price)
      out += " prices " + std::to_string(s.organics_price) + "/" + std::to_string(s.fuel_price) + "/" +
             std::to_string(s.equipment_price);
    out += " warps";
    for (int w : s.warps) out += " " + std::to_string(w);
    out += "\n";
  }
  return out;
}

TEST_F(builder_test, EventsToRecords) {
  struct row {
    const char* what;
    std::vector<std::string> lines;
    const char* records;
  };
  const row rows[] = {
      {"a sector display",
       {"Sector  : 5 in Alpha.\n", "Ports   : Depot, Class 2 (BSB)\n", "Planets : Terra\n",
        "Warps to Sector(s) :  1 - (2)\n"},
       "5 'Alpha' port 'Depot' 2 planet 'Terra' prices -1/1/1 warps 1 2 0 0 0 0\n"},
      {"has-warps for a known sector, then an unknown one drops the current",
       {"Sector  : 5 in Alpha.\n", "Sector 5 has warps to sector(s) :  8 - 9\n",
        "Sector 6 has warps to sector(s) :  1\n", "Planets : Lost\n"},
       "5 'Alpha' warps 8 9 0 0 0 0\n"},
      {"a completed sale stores its per-unit price",
       {"Sector  : 3 in Beta.\n", "You have 1,000 credits and 10 empty cargo holds.\n", "We are buying up to 50.\n",
        "How many holds of Organics do you want to sell [10]?\n", "Agreed, 10 units.\n",
        "Your offer [200] ? 250\n", "You have 1,250 credits and 10 empty cargo holds.\n"},
       "3 'Beta' prices 25/0/0 warps 0 0 0 0 0 0\n"},
      {"a dump adds and sets warps until another line",
       {": \n", "    3     1     2\n", "    4     3\n", "Done\n", "    9     1\n"},
       "3 '' warps 1 2 0 0 0 0\n4 '' warps 3 0 0 0 0 0\n"},
      {"an odd line is skipped and the dump goes on; a blank line ends it",
       {": \n", "    3     1\n", "    x\n", "    4     1\n", "\n", "    5     1\n"},
       "3 '' warps 1 0 0 0 0 0\n4 '' warps 1 0 0 0 0 0\n"},
      {"a dump line needs its line end", {": \n", "    3     1"}, ""},
      {"a colon alone opens no dump", {":\n", "    3     1\n"}, ""},
  };
  for (const row& r : rows) {
    table.release();
    table.setup(0);
    map_builder b{table};
    EXPECT_EQ(built(r.lines, b, table), r.records) << r.what;
  }
}

// The builder reads a piece where it lies: the bytes behind its characters
// are not its own, and may be anything.
TEST_F(builder_test, UnterminatedPieceIsReadAsItsCharacters) {
  std::string text = "Sector  : 12 in Gamma.Sector  : 99 in Nowhere.";
  map_builder b{table};
  b.line(text.data(), 22, false);
  ASSERT_EQ(table.sectors, 1);
  EXPECT_EQ(table.sector_info[0]->sector, 12);
  EXPECT_STREQ(table.sector_info[0]->region, "Gamma");
}

}  // namespace
