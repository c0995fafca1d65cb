// Arbitrary bytes as a database, and the map queries over it: the load
// refuses or takes it; every answer is sound (a course runs over known
// warps, each JSON document parses, the frontier holds what it says); the
// export holds one row per sector and is known as ours; a small picture
// is whole SVG with its mark and no stray ampersand.
//
// The first 6 bytes choose the query's arguments; the rest is the file.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "map/answers.h"
#include "map/export.h"
#include "map/map_svg.h"
#include "support.h"

using fuzz::check;

namespace {

// A strict JSON parser that only says whether `text` is one document.
struct json_check {
  // Held by reference: the text has to outlive the checker.
  const std::string& s;
  // The next unread byte. It never passes s.size(), which literal() needs, since compare throws on
  // a start beyond the end.
  size_t at = 0;
  int depth = 0;
  // Takes only blanks and line feeds, so a tab or a carriage return between tokens fails the
  // document.
  void space() {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\n')) ++at;
  }
  bool literal(const char* word) {
    size_t n = std::strlen(word);
    if (s.compare(at, n, word) != 0) return false;
    at += n;
    return true;
  }
  bool string() {
    if (at >= s.size() || s[at] != '"') return false;
    for (++at; at < s.size(); ++at) {
      auto c = static_cast<unsigned char>(s[at]);
      // Leaves `at` just past the closing quote, where the caller reads on.
      if (c == '"') return ++at, true;
      if (c < 0x20) return false;
      if (c == '\\') {
        if (++at >= s.size()) return false;
        if (s[at] == 'u') {
          // `at` is on the u, so the fourth digit is at + 4 and has to lie inside the text.
          if (at + 4 >= s.size()) return false;
          for (int i = 1; i <= 4; ++i)
            if (!std::isxdigit(static_cast<unsigned char>(s[at + i]))) return false;
          // Stops on the last hex digit; the loop's own ++at then steps off it.
          at += 4;
        } else if (!std::strchr("\"\\/bfnrt", s[at])) {
          return false;
        }
      }
    }
    return false;
  }
  // Whole numbers only: in [1.5] it stops at the point, which is neither a comma nor a bracket, so
  // value() fails the array.
  bool number() {
    size_t from = at;
    if (at < s.size() && s[at] == '-') ++at;
    while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at]))) ++at;
    return at > from && std::isdigit(static_cast<unsigned char>(s[at - 1]));
  }
  bool value() {
    // Caps the recursion. A scalar counts as a level too: 16 nested empty arrays pass, but 16
    // arrays around a number fail. Failing returns leave `depth` raised, which is harmless because
    // one failure fails the whole document.
    if (++depth > 16) return false;
    space();
    bool ok;
    if (at < s.size() && (s[at] == '{' || s[at] == '[')) {
      char close = s[at] == '{' ? '}' : ']';
      bool object = close == '}';
      ++at;
      space();
      ok = true;
      // Emptiness is settled here, before the loop, so a comma must be followed by another member:
      // [1,] fails when value() meets the bracket.
      if (at < s.size() && s[at] == close) {
        ++at;
      } else {
        for (;;) {
          space();
          // An object's member has a key and a colon before its value; the comma expression skips
          // blanks between the two, and s[at++] steps over the colon.
          if (object && (!string() || (space(), at >= s.size() || s[at++] != ':'))) return false;
          if (!value()) return false;
          space();
          if (at < s.size() && s[at] == ',') {
            ++at;
            continue;
          }
          if (at >= s.size() || s[at++] != close) return false;
          break;
        }
      }
    } else {
      ok = string() || literal("true") || literal("false") || literal("null") || number();
    }
    --depth;
    return ok;
  }
  bool whole() {
    bool ok = value();
    space();
    // Anything but blanks after the first value, such as a second document, fails.
    return ok && at == s.size();
  }
};

bool is_json(const std::string& text) {
  json_check c{text};
  return !text.empty() && text.back() == '\n' && c.whole();
}

queries::query_args args_of(const char* command, bool json) {
  queries::query_args a;
  a.command = command;
  a.json = json;
  a.game = a.database = fuzz::data_name;
  return a;
}

bool is_warp(const sector& rec, int to) {
  for (int w : warps_of(rec))
    if (w == to) return true;
  return false;
}

void check_route(const known_map& map, int from, int to) {
  for (bool json : {false, true}) {
    queries::query_args a = args_of("route", json);
    a.values["FROM"] = std::to_string(from);
    a.values["TO"] = std::to_string(to);
    queries::outcome o = queries::route(a, map);
    // The error has to come exactly when FROM has no record; an unknown TO alone must not cause
    // one.
    check(!find_record(map, from) == bool(o.error), "a route fails unless its start is unknown");
    if (o.error) continue;
    if (json) check(is_json(o.out), "a route's JSON does not parse");
    // The course is worked out apart from the query, so its presence can be held against the
    // query's status.
    std::vector<int> course = course_to(courses_from(map, from), to);
    check((o.status == 0) == !course.empty(), "a route's status does not say whether there is a course");
    // Written as i + 1 < size so that an empty course does not wrap around; a course of one sector
    // has no steps to check.
    for (size_t i = 0; i + 1 < course.size(); ++i) {
      const sector* rec = find_record(map, course[i]);
      check(rec && is_warp(*rec, course[i + 1]), "a course steps over a warp that is not known");
    }
    if (!course.empty()) check(course.front() == from && course.back() == to, "a course has the wrong ends");
  }
}

// A `from` of 0 leaves out --from, and then no error is accepted.
void check_frontier(const known_map& map, int from) {
  for (bool json : {false, true}) {
    queries::query_args a = args_of("frontier", json);
    if (from) a.values["--from"] = std::to_string(from);
    queries::outcome o = queries::frontier_of(a, map);
    if (o.error) {
      check(from && !find_record(map, from), "the frontier fails from a known sector");
      continue;
    }
    check(o.status == 0, "the frontier's status is not 0");
    if (json) check(is_json(o.out), "the frontier's JSON does not parse");
  }
  // This list takes no start, so one pass serves both output forms.
  for (const frontier_sector& f : frontier(map)) {
    const sector* rec = find_record(map, f.number);
    check(rec != nullptr, "a frontier sector is not known");
    for (int n : f.unknown) check(!find_record(map, n) && is_warp(*rec, n), "a frontier target is known or no warp");
  }
}

// The low bit of `pick` chooses JSON and the rest the kind: 7 gives JSON and 7 >> 1 = 3,
// buys:fuel. An error is accepted here; only the form of a JSON answer is checked.
void check_nearest(const known_map& map, int from, uint8_t pick) {
  static const char* const kinds[] = {"0", "5", "9", "buys:fuel", "sells:organics", "BUYS:Equipment"};
  queries::query_args a = args_of("nearest", pick & 1);
  a.values["WHAT"] = kinds[(pick >> 1) % std::size(kinds)];
  a.values["--from"] = std::to_string(from);
  queries::outcome o = queries::nearest(a, map);
  if (!o.error && a.json) check(is_json(o.out), "the nearest ports' JSON does not parse");
}

void check_export(const known_map& map) {
  std::string bytes;
  export_counts n;
  check(export_bytes(map, bytes, n).empty(), "the export failed");
  int sectors = 0;
  for (const sector& rec : map.records)
    if (find_record(map, rec.sector) == &rec) ++sectors;
  check(n.sectors == sectors, "the export does not hold one row per sector");
  // is_export takes a file name, so the bytes go through a scratch file, removed again below.
  fuzz::write_file("fz.sqlite", bytes.data(), bytes.size());
  check(is_export("fz.sqlite"), "the export is not known as ours");
  fuzz::remove_file("fz.sqlite");
}

void check_picture(const known_map& map, int around, int hops) {
  map_request r{around, hops};
  std::vector<int> drawn = drawn_sectors(map, r);
  // Layouts are slow; a small neighbourhood shows the markup as well.
  if (drawn.empty() || drawn.size() > 24) return;
  drawn_picture picture = map_svg(map, drawn, around);
  check(picture.why.ok(), "the picture failed");
  const std::string& svg = picture.text;
  // rfind from position 0 can match only at the very start, so this tests a prefix without
  // searching the text.
  check(svg.rfind("<?xml", 0) == 0 && svg.ends_with("</svg>\n"), "the picture is not whole SVG");
  check(is_map_svg(svg.substr(0, 1024)), "the picture lacks its mark");
  for (size_t at = svg.find('&'); at != std::string::npos; at = svg.find('&', at + 1)) {
    size_t end = svg.find(';', at);
    // Measured from ampersand to semicolon: the entity amp gives 4 and quot gives 5. A semicolon
    // much further on belongs to something else.
    check(end != std::string::npos && end - at <= 8, "an ampersand in the picture starts no entity");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly 6 bytes is a valid input: it makes an empty database file.
  if (size < 6) return 0;
  fuzz::begin_input();
  const uint8_t* pick = data;
  fuzz::write_file(fuzz::data_name, data + 6, size - 6);
  known_map map;
  failure why = load_known_map(fuzz::data_name, map);
  size_t file = size - 6;
  // Stays 0 for a file of one byte, which then matches none of the accepted shapes below.
  int16_t count = 0;
  if (file >= 2) std::memcpy(&count, data + 6, 2);
  // Accepted are an empty file, a lone zero count, or 16 bytes and exactly `count` records. The
  // sign is tested before the cast, which would turn a negative count into a huge size.
  bool shaped = file == 0 || (file == 2 && count == 0) ||
                (file >= 2 && count >= 0 && file == 16 + sizeof(sector) * static_cast<size_t>(count));
  check(why.ok() == shaped, "the load took a misshapen database or refused a sound one");
  if (why) return 0;

  // Sectors from the map, mostly; sometimes any number.
  auto sector_of = [&](uint8_t b) {
    // The remainder is taken before the 1 is added, so the result runs from 1 to highest_sector.
    // An empty map always comes this way, as there is no record to index.
    if (map.records.empty() || b >= 240) return 1 + b * 131 % highest_sector;
    return static_cast<int>(map.records[b % map.records.size()].sector);
  };
  // A record's number comes straight from the input and may be zero or negative, so it is clamped;
  // the clamped number may well have no record.
  int from = std::clamp(sector_of(pick[0]), 1, highest_sector);
  int to = std::clamp(sector_of(pick[1]), 1, highest_sector);
  check_route(map, from, to);
  check_frontier(map, pick[2] & 1 ? from : 0);
  check_nearest(map, from, pick[3]);
  if (pick[4] & 1) check_export(map);
  // Drawn only around a known sector, with 0 to 2 hops to keep the neighbourhood small.
  if (find_record(map, from)) check_picture(map, from, pick[5] % 3);
  return 0;
}
