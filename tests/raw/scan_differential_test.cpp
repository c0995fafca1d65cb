// The line scanner against the standard library's sscanf, which stays here
// as the oracle: the same count and the same stores, on every format the
// reader uses, over generated, real, hand-made and random lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "log/log_formats.h"
#include "log/line_scan.h"
#include "plain_text.h"
#include "run.h"

namespace {

using namespace testsupport;

// A small seeded generator, so every run draws the same lines.
struct seeded {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
};

// Room for any one store, pre-filled so that untouched bytes show.
union slot {
  int i;
  long l;
  char s[64];
};

// The types the format stores, in order: 'd', 'l' or 's'.
std::string store_types(const char* format) {
  std::string types;
  for (const char* f = format; *f; ++f) {
    if (*f != '%') continue;
    ++f;
    bool suppress = *f == '*';
    while (*f == '*' || (*f >= '0' && *f <= '9')) ++f;
    bool is_long = *f == 'l';
    if (is_long) ++f;
    if (!suppress) types += *f == 's' ? 's' : (is_long ? 'l' : 'd');
  }
  return types;
}

struct outcome {
  int count;
  std::vector<std::string> slots;  // each slot's bytes
};

outcome by_library(const char* line, const char* format, const std::string& types) {
  std::vector<slot> s(9);
  std::memset(s.data(), 0x5A, s.size() * sizeof(slot));
  int n = std::sscanf(line, format, &s[0], &s[1], &s[2], &s[3], &s[4], &s[5], &s[6], &s[7], &s[8]);
  outcome o{n, {}};
  for (size_t i = 0; i < types.size(); ++i) o.slots.emplace_back(reinterpret_cast<const char*>(&s[i]), sizeof(slot));
  return o;
}

using fixed_scan = int (*)(const char*, const line_scan::target*, int);

// A format text taken apart at compile time.
template <const char* Text>
struct compiled_text {
  static constexpr line_scan::format format = line_scan::compile(Text);
};

// A few more formats of the same directives, for the scanner's corners.
constexpr char extra0[] = "%*s %*s %27s %27s %27s %27s %27s";
constexpr char extra1[] = "%d%s";
constexpr char extra2[] = "%3ld %ld x%2s";
constexpr char extra3[] = "%*d:%5s";
constexpr char extra4[] = " %5s:%5d";
constexpr char extra5[] = "a%d";
constexpr char extra6[] = "%5d %5d %5d";
constexpr char extra7[] = "%s %0d";

struct scan_case {
  const char* format;
  fixed_scan scan;
};

// Every format the reader uses, and the extras.
std::vector<scan_case> formats() {
  using namespace log_format;
  namespace c = log_format::compiled;
  std::vector<scan_case> f = {
      {has_warps, line_scan::scan<c::has_warps>}, {header, line_scan::scan<c::header>},
      {planet, line_scan::scan<c::planet>},       {warps, line_scan::scan<c::warps>},
      {direction, line_scan::scan<c::direction>}, {product, line_scan::scan<c::product>},
      {units, line_scan::scan<c::units>},         {offer, line_scan::scan<c::offer>},
      {offer_word, line_scan::scan<c::offer_word>}, {credits, line_scan::scan<c::credits>},
  };
  EXPECT_EQ(f.size(), std::size(log_format::all));
  for (const scan_case& extra : std::initializer_list<scan_case>{
           {extra0, line_scan::scan<compiled_text<extra0>::format>},
           {extra1, line_scan::scan<compiled_text<extra1>::format>},
           {extra2, line_scan::scan<compiled_text<extra2>::format>},
           {extra3, line_scan::scan<compiled_text<extra3>::format>},
           {extra4, line_scan::scan<compiled_text<extra4>::format>},
           {extra5, line_scan::scan<compiled_text<extra5>::format>},
           {extra6, line_scan::scan<compiled_text<extra6>::format>},
           {extra7, line_scan::scan<compiled_text<extra7>::format>}})
    f.push_back(extra);
  return f;
}

outcome by_scanner(const char* line, const std::string& types, fixed_scan scan) {
  std::vector<slot> s(9);
  std::memset(s.data(), 0x5A, s.size() * sizeof(slot));
  std::vector<line_scan::target> targets;
  for (size_t i = 0; i < types.size(); ++i) {
    if (types[i] == 'd') targets.push_back(line_scan::to(&s[i].i));
    else if (types[i] == 'l') targets.push_back(line_scan::to(&s[i].l));
    else targets.push_back(line_scan::to(s[i].s));
  }
  int n = scan(line, targets.data(), static_cast<int>(targets.size()));
  outcome o{n, {}};
  for (size_t i = 0; i < types.size(); ++i) o.slots.emplace_back(reinterpret_cast<const char*>(&s[i]), sizeof(slot));
  return o;
}

// Compares the two on each line; returns how many lines differed.
int differences(const std::vector<std::string>& lines, const char* source) {
  int bad = 0;
  for (const scan_case& c : formats()) {
    std::string types = store_types(c.format);
    for (const std::string& line : lines) {
      outcome want = by_library(line.c_str(), c.format, types);
      outcome got = by_scanner(line.c_str(), types, c.scan);
      if (want.count != got.count || want.slots != got.slots) {
        if (++bad <= 10)
          ADD_FAILURE() << source << ": format \"" << c.format << "\" line " << testing::PrintToString(line)
                        << ": sscanf " << want.count << ", scanner " << got.count;
      }
    }
  }
  return bad;
}

// The direct readings of the usual line shapes against sscanf on the same
// line: wherever one takes a line, it must give what the format gives.

// One line through a direct reading and through sscanf.
struct both_ways {
  int direct = 0;      // the direct reading's count; 0: it does not take the line
  int library = 0;     // sscanf's count (left 0 where the direct reading does not take the line)
  bool same = false;   // the same count and the same stores
  std::string detail;  // anything else a failure should show
};

// The usual warps line; sscanf reads it with its parentheses taken off, as
// the reader scans it.
both_ways warps_both_ways(const std::string& line) {
  both_ways b;
  int fast[6];
  std::memset(fast, 0x5A, sizeof fast);
  if ((b.direct = log_format::plain_warps(line.c_str(), fast)) == 0) return b;
  std::vector<char> unparened(line.size() + 1);
  int want[6];
  std::memset(want, 0x5A, sizeof want);
  b.library = std::sscanf(log_format::unparen_warps(line.c_str(), unparened.data()), log_format::warps, &want[0],
                          &want[1], &want[2], &want[3], &want[4], &want[5]);
  b.same = b.library == b.direct && std::memcmp(fast, want, sizeof fast) == 0;
  return b;
}

// The usual header, against the header format, and against the has-warps
// format, which must not take a line it takes.
both_ways header_both_ways(const std::string& line) {
  both_ways b;
  int number = 0x5A5A5A5A;
  word_buffer words[4];
  std::memset(words, 0x5A, sizeof words);
  if ((b.direct = log_format::plain_header(line.c_str(), &number, words)) == 0) return b;
  char colon[64];
  int want_number = 0x5A5A5A5A;
  char want[4][64];
  std::memset(want, 0x5A, sizeof want);
  b.library = std::sscanf(line.c_str(), log_format::header, colon, &want_number, want[0], want[1], want[2], want[3]);
  b.same = b.library == b.direct && std::strcmp(colon, ":") == 0 && want_number == number;
  for (int w = 0; b.same && w < b.direct - 2; ++w) b.same = std::strcmp(want[w], words[w]) == 0;
  std::vector<char> unparened(line.size() + 1);
  int warp[6];
  char third[64] = "", fourth[64] = "";
  int h = std::sscanf(log_format::unparen_warps(line.c_str(), unparened.data()), log_format::has_warps, &want_number,
                      third, fourth, &warp[0], &warp[1], &warp[2], &warp[3], &warp[4], &warp[5]);
  if (h >= 3 && std::strcmp(third, "has") == 0 && std::strcmp(fourth, "warps") == 0) b.same = false;
  b.detail = ", has-warps " + std::to_string(h);
  return b;
}

both_ways offer_both_ways(const std::string& line) {
  both_ways b;
  long offer = 0x5A5A5A5A;
  if ((b.direct = log_format::plain_offer(line.c_str(), &offer)) == 0) return b;
  long want = 0x5A5A5A5A;
  b.library = std::sscanf(line.c_str(), log_format::offer, &want);
  b.same = b.library == b.direct && offer == want;
  b.detail = "; sscanf gave " + std::to_string(want) + ", the direct reading " + std::to_string(offer);
  return b;
}

both_ways credits_both_ways(const std::string& line) {
  both_ways b;
  word_buffer amount, unit;
  std::memset(amount, 0x5A, sizeof amount);
  std::memset(unit, 0x5A, sizeof unit);
  if ((b.direct = log_format::plain_credits(line.c_str(), amount, unit)) == 0) return b;
  char want[2][64];
  b.library = std::sscanf(line.c_str(), log_format::credits, want[0], want[1]);
  b.same = b.library == b.direct && std::strcmp(amount, want[0]) == 0 && std::strcmp(unit, want[1]) == 0;
  return b;
}

// A direct reading of one word the format stores.
both_ways one_word_both_ways(const std::string& line, int (*read)(const char*, word_buffer), const char* format) {
  both_ways b;
  word_buffer word;
  std::memset(word, 0x5A, sizeof word);
  if ((b.direct = read(line.c_str(), word)) == 0) return b;
  char want[64];
  b.library = std::sscanf(line.c_str(), format, want);
  b.same = b.library == b.direct && std::strcmp(word, want) == 0;
  return b;
}
both_ways direction_both_ways(const std::string& line) {
  return one_word_both_ways(line, log_format::plain_direction, log_format::direction);
}
both_ways product_both_ways(const std::string& line) {
  return one_word_both_ways(line, log_format::plain_product, log_format::product);
}

both_ways units_both_ways(const std::string& line) {
  both_ways b;
  int units = 0x5A5A5A5A;
  if ((b.direct = log_format::plain_units(line.c_str(), &units)) == 0) return b;
  int want = 0x5A5A5A5A;
  b.library = std::sscanf(line.c_str(), log_format::units, &want);
  b.same = b.library == b.direct && units == want;
  b.detail = "; sscanf gave " + std::to_string(want) + ", the direct reading " + std::to_string(units);
  return b;
}

both_ways planet_both_ways(const std::string& line) {
  both_ways b;
  word_buffer words[3];
  std::memset(words, 0x5A, sizeof words);
  if ((b.direct = log_format::plain_planet(line.c_str(), words)) == 0) return b;
  char want[3][64];
  b.library = std::sscanf(line.c_str(), log_format::planet, want[0], want[1], want[2]);
  b.same = b.library == b.direct;
  for (int w = 0; b.same && w < b.direct; ++w) b.same = std::strcmp(words[w], want[w]) == 0;
  return b;
}

// The usual has-warps line; sscanf reads it with its parentheses taken off.
both_ways has_warps_both_ways(const std::string& line) {
  both_ways b;
  int number = 0x5A5A5A5A, warp[6];
  std::memset(warp, 0x5A, sizeof warp);
  if ((b.direct = log_format::plain_has_warps(line.c_str(), &number, warp)) == 0) return b;
  std::vector<char> unparened(line.size() + 1);
  int want_number = 0x5A5A5A5A, want[6];
  std::memset(want, 0x5A, sizeof want);
  char third[64] = "", fourth[64] = "";
  b.library = std::sscanf(log_format::unparen_warps(line.c_str(), unparened.data()), log_format::has_warps,
                          &want_number, third, fourth, &want[0], &want[1], &want[2], &want[3], &want[4], &want[5]);
  b.same = b.library == b.direct + 3 && want_number == number && std::strcmp(third, "has") == 0 &&
           std::strcmp(fourth, "warps") == 0 && std::memcmp(warp, want, sizeof warp) == 0;
  return b;
}

// The port line read by sscanf: two words passed over, then "%27s" pieces
// to the line's end; the name and class word as the port reading takes
// them, or false where the pieces reach no class word.
constexpr int port_name_width = 16;

bool port_by_pieces(const std::string& line, std::string& name, std::string& class_word) {
  std::vector<std::string> pieces;
  const char* p = line.c_str();
  int used = -1;
  std::sscanf(p, "%*s %*s%n", &used);
  char piece[64];
  for (int n = 0; used >= 0 && std::sscanf(p += used, "%27s%n", piece, &n) == 1; used = n) pieces.emplace_back(piece);
  size_t comma = 0;
  while (comma < pieces.size() && pieces[comma].find(',') == std::string::npos) ++comma;
  if (comma + 2 >= pieces.size()) return false;
  name.clear();
  for (size_t i = 0; i < comma; ++i) name += pieces[i] + " ";
  name = (name + pieces[comma].substr(0, pieces[comma].find(','))).substr(0, port_name_width);
  class_word = pieces[comma + 2];
  return true;
}

// A port reading against the pieces. `every_line`: the reading has no other
// to fall back on, so where it stores nothing, the pieces must give nothing.
both_ways port_against_pieces(const std::string& line, int (*read)(const char*, char*, int, word_buffer),
                              bool every_line) {
  both_ways b;
  char name[port_name_width + 1];
  word_buffer class_word;
  std::memset(name, 0x5A, sizeof name);
  std::memset(class_word, 0x5A, sizeof class_word);
  b.direct = read(line.c_str(), name, port_name_width, class_word);
  if (b.direct == 0 && !every_line) return b;
  std::string want_name, want_class;
  if (!port_by_pieces(line, want_name, want_class)) {
    b.same = b.direct == 0;
    if (b.direct != 0) b.detail = "; the pieces reach no class word";
    return b;
  }
  b.library = 1;
  b.same = b.direct == 1 && want_name == name && want_class == class_word;
  b.detail = "; sscanf's pieces give \"" + want_name + "\", class word \"" + want_class + "\"";
  return b;
}

// Every line, since the reader has no other port reading; and the usual shape.
both_ways port_both_ways(const std::string& line) { return port_against_pieces(line, log_format::port_fields, true); }
both_ways usual_port_both_ways(const std::string& line) {
  return port_against_pieces(line, log_format::plain_port, false);
}

struct direct_reading {
  const char* kind;
  both_ways (*read)(const std::string& line);
  int generated_min;  // lines of the generated logs it must take at least
};

const direct_reading direct_readings[] = {
    {"warps", warps_both_ways, 500},   {"header", header_both_ways, 500},     {"offer", offer_both_ways, 100},
    {"planet", planet_both_ways, 20},  {"has-warps", has_warps_both_ways, 20}, {"port", port_both_ways, 100},
    {"usual port", usual_port_both_ways, 100}, {"credits", credits_both_ways, 100},
    {"direction", direction_both_ways, 50}, {"product", product_both_ways, 50}, {"units", units_both_ways, 50},
};

const direct_reading& direct(const std::string& kind) {
  for (const direct_reading& r : direct_readings)
    if (kind == r.kind) return r;
  throw std::logic_error("no direct reading of " + kind);
}

struct fast_check {
  int taken = 0;  // lines the direct reading took
  int bad = 0;
};

// One direct reading over the lines; the first few differences fail the test.
fast_check held_to_sscanf(const direct_reading& r, const std::vector<std::string>& lines, const char* source) {
  fast_check c;
  for (const std::string& line : lines) {
    both_ways b = r.read(line);
    if (b.direct == 0 && b.library == 0) continue;
    ++c.taken;
    if (!b.same && ++c.bad <= 10)
      ADD_FAILURE() << source << ": " << r.kind << " line " << testing::PrintToString(line) << ": sscanf " << b.library
                    << ", direct reading " << b.direct << b.detail;
  }
  return c;
}

// Every direct reading agrees with sscanf on every line it takes.
void expect_direct_readings_agree(const std::vector<std::string>& lines, const char* source) {
  for (const direct_reading& r : direct_readings) EXPECT_EQ(held_to_sscanf(r, lines, source).bad, 0) << r.kind;
}

// A log's lines as the reader hands them on: cut at LF (kept), at most 255
// characters and the LF, no NUL inside.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    size_t end = lf == std::string::npos ? text.size() : lf + 1;
    std::string line = text.substr(start, end - start);
    line.erase(std::remove(line.begin(), line.end(), '\0'), line.end());
    for (size_t at = 0; at < line.size(); at += 255) out.push_back(line.substr(at, 255));
    start = end;
  }
  return out;
}

TEST(ScanAgainstLibrary, HandMadeLines) {
  const std::vector<std::string> lines = {
      "", "\n", " ", " \t\v\f\r\n", "Sector", "Sector\n", "Sector  : 7 in Alpha Reach.\n",
      "Sector  : -7 in A.\n", "Sector  : +7 in A.\n", "Sector  : - in A.\n", "Sector  : + in A.\n", "Sector  : -\n",
      "Sector  : 123456 in Far Out.\n", "Sector  : 00000012 in Z.\n", "Sector  :\n", "Sector  : x7 in A.\n",
      "Sector 12 has warps to sector(s) :  3 - 8\n", "Sector 12has warps to sector(s) :  3 - 8 - 9 - 10 - 11 - 12 - 13\n",
      "Sector 12 has warps to sector(s) :  3 -\n", "Sector 12 has warps to sector(s) :  3 - x\n",
      "Sector 12 has warps to sector(s) :  (3) - 8 - (99999)\n", "Sector 123456 has warps to sector(s) :  3\n",
      "Sector 12 has warps to sector(s) :  1 - 2 - 3 - 4 - 5 - 6 - 7\n", "Sector 12 has warps to sector(s) :3\n",
      "Sector -12 has warps to sector(s) :  3\n", "Sector 12  has warps to sector(s) :  3\n",
      "Sector 12 has warps to sector(s) :  3 - 8 x\n",
      "Sector -99999 has warps to sector(s) :  -1 - +2 - 3\n", "Warps to Sector(s) :  1 - 2 - 4 - 5 - 6 - 7 - 9\n",
      "Warps to Sector(s) :  (8247) - 18964\n", "Warps to Sector(s) :  8247 - 18964\n", "Warps to\n",
      "Planets : (M) Terrabellissima Gloriosa Magna\n", "Planets :\n",
      "Planets : (M) Terra", "Planets : (M) Terra \n", "Planets : (M)  Terra\n", "Planets : (M)\tTerra\n",
      "Planets :  (M) Terra\n", "Planets : A B C D\n", "Planets : A B C\n", "Planets : " + std::string(28, 'p') + "\n",
      "Planets : " + std::string(word_width, 'p') + " q\n", "Planets : \n", "Planets : A\r\n", "We are buying up to 2780.\n", "We are\n",
      "How many holds of Fuel Ore do you want to sell [75]? \n", "How many holds of\n", "Agreed, 75 units.\n",
      "Agreed,\n", "Agreed, -\n", "Agreed, +\n", "Agreed, -5\n", "Agreed, 123456 units.\n", "Agreed, x\n",
      "Your offer [4,852] ? \n", "Your offer [2,765] ? 2900\n", "Your offer [1] ? 1,300\n",
      "Your offer [1] ? 1234567\n", "Your offer [1] ?  12\n", "Your offer [1]  ? 12\n", "Your offer  [1] ? 12\n",
      "Your offer [1] ? +12\n", "Your offer [1] ?? 12\n", "Your offer ? 12\n", "Your offer [1] ? 7", "Your offer x ? 0x1",
      "Your offer [1] ? -99999\n", "Your offer [1] ? +\n", "You have 1,234,567 credits and 0 empty cargo holds.\n",
      "You have\n", "You have 5\n", "You have 5 credits", "You have  5 credits\n", "You have 5  credits\n",
      "You have 5\tcredits\n", "You have " + std::string(word_width, '9') + " credits\n",
      "You have " + std::string(word_width + 1, '9') + " credits\n", "You have 5 " + std::string(word_width + 1, 'c') + "\n", "You have 5 \n", "a", "a1", "a 1", "1:abc", ":x", " x:1", "5", "99999999999999999999 x",
      "-9223372036854775808 -9223372036854775809 9223372036854775807 9223372036854775808",
      std::string(300, 'w'), std::string(40, '9'), "Sector\t:\v7\fin\rA.\n", "\xff\xfe 12 \x80\x81",
      "12 \xa0 34", "x +-3 y", "x -+3 y", "x 0x1A y", "x 07 y",
      "Ports   : Alpha Depot, Class 3 (BSB)\n", "Ports   : One Two Three Four Five, Class 4\n",
      "Ports   : Abcdefghijklmnopqrstuvwxyz0123,4 Class 6\n", "Ports   : Abcdefghijklmnopqrstuvwxyz0123,4 x Class 6\n",
      "Ports   : " + std::string(2 * word_width, 'n') + ", Class 5\n", "Ports   : A, Class", "Ports   : A,\n",
      "Ports   : ,, ,\n", "Ports   : A , Class 3\n", "Ports   :A, Class 3\n", "Ports\t:\vA,\fClass\r3\n", "Ports",
      "Ports   : \xff\xa0, Class 2\n", "Ports   : , Class 2\n", "Ports   : A ,  Class 2\n", "Ports   : A,  Class 2\n",
      "Ports   : A  B, Class 2\n", "Ports   : A, Class " + std::string(30, '7') + "\n", "Ports   : A, Class -3",
      "Ports   : A, Class\t3\n", "Ports   : A, Class \n", "Ports   : A,B Class 3\n", "Ports   : A,, Class 3\n",
      "Ports   :  A, Class 3\n", "We are  buying\n", "We are buying", "We are " + std::string(word_width + 1, 'b') + "\n",
      "We are\tbuying\n", "How many holds of  Fuel\n", "How many holds of Fuel", "How many holds of\n",
      "How many holds of " + std::string(word_width, 'f') + " x\n", "Agreed, 1234567 units.\n", "Agreed, 0\n",
      "Agreed,  5 units.\n", "Agreed, +5\n", "Agreed, 5", "Agreed,5\n",
      "Ports   : " + std::string(word_width - 1, 'n') + ", Class 5\n", "Ports   : " + std::string(word_width, 'n') + ", Class 5\n",
      "Ports   : a " + std::string(word_width, 'n') + " b, Class 5\n",
      "Ports   : a " + std::string(word_width + 1, 'n') + " b, Class 5\n",
  };
  EXPECT_EQ(differences(lines, "hand-made"), 0);
  expect_direct_readings_agree(lines, "hand-made");
}

TEST(ScanAgainstLibrary, GeneratedLogLines) {
  scratch_dir dir;
  std::vector<std::string> lines;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--sectors", "200", "--seed", "41", "--nasty"},
        std::vector<std::string>{"--sectors", "200", "--seed", "42", "--raw", "--nasty"},
        std::vector<std::string>{"--sectors", "200", "--seed", "43", "--lf"}}) {
    std::vector<std::string> argv = {bin_path("loggen")};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(), {"-o", dir.file("g.log")});
    ASSERT_EQ(run(argv, dir.path).status, 0);
    std::string log = read_file(dir.file("g.log"));
    for (const std::string& text : {log, rawtest::plain_text(log)})
      for (std::string& l : lines_of(text)) lines.push_back(std::move(l));
  }
  ASSERT_GT(lines.size(), 5000u);
  EXPECT_EQ(differences(lines, "generated"), 0);
  for (const direct_reading& r : direct_readings) {
    fast_check k = held_to_sscanf(r, lines, "generated");
    EXPECT_EQ(k.bad, 0) << r.kind;
    EXPECT_GT(k.taken, r.generated_min) << "the usual " << r.kind << " lines should be read directly";
  }
}

TEST(ScanAgainstLibrary, RealCaptureLines) {
  std::string dir = shared_path("real-logs");
  if (dir.empty() || !file_exists(dir + "/raw-trade.log")) GTEST_SKIP() << no_real_captures();
  std::vector<std::string> lines;
  for (const char* name : {"raw-computer-warp-dump.log", "raw-moves.log", "raw-port-buy.log", "raw-probe.log",
                           "raw-quick-stats.log", "raw-redisplay.log", "raw-sector-move.log", "raw-stardock-info.log",
                           "raw-trade.log", "screen-port-trade.txt", "screens-move-prompt.txt"}) {
    std::string log = read_file(dir + "/" + name);
    for (const std::string& text : {log, rawtest::plain_text(log)})
      for (std::string& l : lines_of(text)) lines.push_back(std::move(l));
  }
  EXPECT_EQ(differences(lines, "real"), 0);
  expect_direct_readings_agree(lines, "real");
}

// Random lines built from the pieces that trip scanners: words of the
// formats, signs, digit runs long and short, blanks of every kind, high
// bytes, and nothing at all.
TEST(ScanAgainstLibrary, RandomLines) {
  seeded rng{12345};
  auto below = [&](int n) { return rng.below(n); };
  const char* const words[] = {"Sector", "has", "warps", ":", "-", "+", "(", ")", "[4,852]", "credits", "x", "You have", "Your offer", "?", "Planets :",
                               "Your", "buying", "Fuel", "a:", ":1", "0x", "00", "has warps", "hass",
                               "Ports   :", ",", "Class", "Depot,"};
  const char blanks[] = {' ', '\t', '\v', '\f', '\r', '\n'};
  std::vector<std::string> lines;
  for (int n = 0; n < 40000; ++n) {
    std::string line;
    int parts = below(14);
    for (int p = 0; p < parts; ++p) {
      switch (below(8)) {
        case 0: line += words[below(std::size(words))]; break;
        case 1: line += std::string(1, "+-"[below(2)]); [[fallthrough]];
        case 2: {
          int digits = below(4) == 0 ? below(25) : below(7);
          for (int d = 0; d < digits; ++d) line += static_cast<char>('0' + below(10));
          break;
        }
        case 3: line += std::string(static_cast<size_t>(below(40)), 'w'); break;
        case 4: line += static_cast<char>(0x80 + below(128)); break;
        case 5: line += static_cast<char>(1 + below(31)); break;
        default: line += std::string(static_cast<size_t>(below(3)), blanks[below(6)]);
      }
      if (below(3) != 0) line += blanks[below(3) == 0 ? below(6) : 0];
    }
    lines.push_back(line);
  }
  EXPECT_EQ(differences(lines, "random"), 0);
  expect_direct_readings_agree(lines, "random");
}

// Lines near the usual warps shape, each one small step from it, where a
// direct reading would go wrong: parentheses unmatched or doubled, digit
// runs too long, signs, other blanks, missing or doubled dashes, a seventh
// warp, text behind the last one.
TEST(ScanAgainstLibrary, NearWarpLines) {
  seeded rng{777};
  auto below = [&](int n) { return rng.below(n); };
  const char* const heads[] = {"Warps to Sector(s) :", "Warps to Sector(s) :", "Warps to Sector(s) :",
                               "Warps to Sector(s):", "Warps to Sector(s) ", "Warps  to Sector(s) :"};
  const char* const gaps[] = {" ", "  ", "   ", "\t", " \t", ""};
  const char* const joins[] = {" - ", " - ", " - ", " -", "- ", "-", " -- ", " + ", " x ", "  -  ", " - - "};
  const char* const ends[] = {"", "\n", "\n", " ", " \n", "\r\n", "x", " -", ")", "\t\n"};
  std::vector<std::string> lines;
  for (int n = 0; n < 40000; ++n) {
    bool plain = below(4) == 0;  // a quarter in the usual shape, so the direct reading is taken
    std::string line = plain ? heads[0] : heads[below(std::size(heads))];
    line += plain ? "  " : gaps[below(std::size(gaps))];
    int warps = plain ? 1 + below(6) : below(9);
    for (int w = 0; w < warps; ++w) {
      if (w > 0) line += plain ? " - " : joins[below(std::size(joins))];
      int shape = plain ? below(2) : below(8);
      std::string digits;
      int count = plain ? 1 + below(5) : below(8);
      for (int d = 0; d < count; ++d) digits += static_cast<char>('0' + below(10));
      switch (shape) {
        case 0: line += digits; break;
        case 1: line += "(" + digits + ")"; break;
        case 2: line += "(" + digits; break;
        case 3: line += digits + ")"; break;
        case 4: line += "((" + digits + "))"; break;
        case 5: line += std::string(1, "+-"[below(2)]) + digits; break;
        case 6: line += "(" + digits + ")" + digits; break;
        default: line += digits + "(" + digits + ")";
      }
    }
    line += plain ? (below(2) ? "\n" : "") : ends[below(std::size(ends))];
    lines.push_back(line);
  }
  fast_check fast = held_to_sscanf(direct("warps"), lines, "near");
  EXPECT_EQ(fast.bad, 0);
  EXPECT_GT(fast.taken, 9000);
  EXPECT_EQ(differences(lines, "near"), 0);
}

// Lines near the usual header shape: other blanks, signs, long numbers,
// words too long for one store, "has warps" where the region goes, and text
// glued to the number or the colon.
TEST(ScanAgainstLibrary, NearHeaderLines) {
  seeded rng{4242};
  auto below = [&](int n) { return rng.below(n); };
  const char* const heads[] = {"Sector  :", "Sector  :", "Sector :", "Sector:", "Sector\t:", "Sectors :",
                               "Sector  ::", "Sector  :x", "Sector", "Sector  : "};
  const char* const gaps[] = {" ", " ", "  ", "\t", "", " \v"};
  const std::string words[] = {"in", "The", "Federation.", "Norma", "Nebula", "(Safe", "Zone).", "has", "warps",
                               "to", "sector(s)", "-", "(12)", "x", std::string(word_width, 'w'), "a.b", "(", ")"};
  const std::string long_word(28 + 10, 'L');
  std::vector<std::string> lines;
  for (int n = 0; n < 30000; ++n) {
    bool plain = below(3) == 0;  // a third in the usual shape, so the direct reading is taken
    std::string line = plain ? heads[0] : heads[below(std::size(heads))];
    line += plain ? " " : gaps[below(std::size(gaps))];
    int digits = plain ? 1 + below(5) : below(8);
    if (!plain && below(6) == 0) line += "+-"[below(2)];
    for (int d = 0; d < digits; ++d) line += static_cast<char>('0' + below(10));
    if (!plain && below(6) == 0) line += "x:("[below(3)];
    int count = below(8);
    for (int w = 0; w < count; ++w) {
      line += plain ? " " : gaps[below(std::size(gaps))];
      line += !plain && below(10) == 0 ? long_word.substr(0, 20 + below(18)) : words[below(std::size(words))];
    }
    line += below(3) ? "\n" : (plain ? "" : " \r\n");
    lines.push_back(line);
  }
  fast_check headers = held_to_sscanf(direct("header"), lines, "near");
  EXPECT_EQ(headers.bad, 0);
  EXPECT_GT(headers.taken, 8000);
  EXPECT_EQ(differences(lines, "near header"), 0);
}

}  // namespace
