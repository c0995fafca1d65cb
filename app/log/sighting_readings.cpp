/*
 * Turns single lines of the game's text into small values by eating them from the front: a
 * `string_view` is trimmed, then `take` removes an expected word and `number_at` a number, each
 * moving the view past what it read. The line readers are built on these two, with `marks_of` for
 * the bracketed parts after a count and `text_of` for names. No state is kept between calls; a row
 * that continues an earlier line is only reported as such, and the caller decides what it belongs
 * to.
 */
#include "log/sighting_readings.h"

#include <cctype>

namespace sighting_reading {

namespace {

// Counts the line end as blank too, so trimming a line also removes its CR and line feed.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A name as text, its runs of blanks one blank: the game pads some of its
// columns, never a name.
std::string text_of(std::string_view s) {
  s = trimmed(s);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (blank(s[i])) {
      // Index i - 1 exists here: after trimming, the first character is never blank. Only the
      // first blank of a run is written, so "A   B" gives "A B".
      if (!blank(s[i - 1])) out += ' ';
      continue;
    }
    out += s[i];
  }
  return out;
}
bool digit(char c) { return c >= '0' && c <= '9'; }

// A number at the start of `s`, commas between its digits allowed; `s` moves
// past it. False when no digit begins it.
bool number_at(std::string_view& s, int64_t& out) {
  size_t i = 0;
  int64_t n = 0;
  bool any = false;
  // A comma is passed only after a digit and before another, so "1,875," reads 1875 and leaves the
  // last comma in `s`. Leading blanks are not skipped; callers trim first.
  while (i < s.size() && (digit(s[i]) || (any && s[i] == ',' && i + 1 < s.size() && digit(s[i + 1])))) {
    if (s[i] != ',') {
      // Tested before each further digit, so `n` stays below about 10^16 and cannot overflow. On
      // this and the other failure `s` and `out` are unchanged.
      if (n > 1'000'000'000'000'000) return false;
      n = n * 10 + (s[i] - '0');
      any = true;
    }
    ++i;
  }
  if (!any) return false;
  s.remove_prefix(i);
  out = n;
  return true;
}

// Takes `word` off the front of `s` (after its blanks); false when it is not there.
bool take(std::string_view& s, std::string_view word) {
  // `s` loses its blanks at both ends even when the word is missing. The word is matched as a
  // prefix, and blanks after it stay, so a number that follows needs another trim.
  s = trimmed(s);
  if (!s.starts_with(word)) return false;
  s.remove_prefix(word.size());
  return true;
}

// The parts of "(a) (b) [c]" after a count, in order.
struct marks {
  std::vector<std::string_view> parens;
  std::string_view bracket;
};
// Stops at the first text that is not in brackets or has no closing bracket, keeping the parts
// found so far. The parts are views into the line and live no longer than it does.
marks marks_of(std::string_view s) {
  marks m;
  for (;;) {
    s = trimmed(s);
    if (s.empty()) break;
    char open = s[0], close = open == '(' ? ')' : open == '[' ? ']' : 0;
    if (!close) break;
    size_t end = s.find(close);
    if (end == std::string_view::npos) break;
    std::string_view inside = trimmed(s.substr(1, end - 1));
    if (open == '(') m.parens.push_back(inside);
    else m.bracket = inside;
    s.remove_prefix(end + 1);
  }
  return m;
}

// "3 (Type 1 Armid) (belong to your Corp)" or "40 (Black Hand) [Toll]".
bool read_counted(std::string_view rest, hazard_row& h) {
  rest = trimmed(rest);
  if (!number_at(rest, h.count)) return false;
  marks m = marks_of(rest);
  // In the first example above, "Type 1 Armid" becomes the detail and "belong to your Corp" the
  // owner; in the second "Black Hand" is the owner and "Toll" the detail. The first parenthesis
  // that is no type wins as owner, and a bracket overrides a type.
  for (std::string_view p : m.parens) {
    if (p.starts_with("Type ")) h.detail = text_of(p);
    else if (h.owner.empty()) h.owner = text_of(p);
  }
  if (!m.bracket.empty()) h.detail = text_of(m.bracket);
  return true;
}

// "<name>, w/ 1,875 ftrs," after a group's label.
bool read_group(std::string_view rest, hazard_row& h) {
  size_t with = 0;
  // A name may itself hold "w/ ", so only one with a comma and at least one space before it
  // counts. For " Bob, w/ 1,875 ftrs," the comma is at 4, which makes `with` 4, the name "Bob" and
  // the count 1875.
  for (size_t at = rest.find("w/ "); at != std::string_view::npos; at = rest.find("w/ ", at + 1)) {
    size_t before = at;
    while (before > 0 && rest[before - 1] == ' ') --before;
    if (before > 0 && before < at && rest[before - 1] == ',') {
      with = before - 1;
      break;
    }
  }
  if (with == 0 || rest.find(" ftrs", with) == std::string_view::npos) return false;
  std::string_view count = rest.substr(rest.find("w/ ", with) + 3);
  count = trimmed(count);
  if (!number_at(count, h.count) || !take(count, "ftrs")) return false;
  h.detail = text_of(rest.substr(0, with));
  return true;
}

}  // namespace

bool same_words(std::string_view text, const char* record) {
  text = trimmed(text);
  size_t i = 0, r = 0;
  while (i < text.size()) {
    if (blank(text[i])) {
      while (i < text.size() && blank(text[i])) ++i;
      // A run of blanks in the text stands against exactly one space in the record, so a record
      // with two spaces in a row does not match.
      if (record[r++] != ' ') return false;
      continue;
    }
    if (record[r++] != text[i++]) return false;
  }
  // The text is used up; the record must end here too, or it says more than the text.
  return record[r] == '\0';
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

namespace {

bool read_planet(std::string_view line, planet_row& p) {
  std::string_view s = trimmed(line);
  p = {};
  if (take(s, "<<<<")) p.shielded = true;
  s = trimmed(s);
  // The class is exactly one character in parentheses, as in "(M) Homeworld". On failure `p` may
  // already be marked as shielded, so callers use it only when the result is true.
  if (s.size() < 3 || s[0] != '(' || s[2] != ')') return false;
  p.class_ = std::string(1, s[1]);
  s.remove_prefix(3);
  // The shield can show as arrows before the class, arrows after the name or the word
  // "(Shielded)"; each is cut off so that it does not end up in the name.
  if (size_t marks = s.find(">>>>"); marks != std::string_view::npos) {
    p.shielded = true;
    std::string_view after = trimmed(s.substr(marks + 4));
    s = s.substr(0, marks);
    if (after == "(Shielded)") p.shielded = true;
  }
  s = trimmed(s);
  if (s.ends_with("(Shielded)")) {
    p.shielded = true;
    s = trimmed(s.substr(0, s.size() - 10));
  }
  p.name = text_of(s);
  return true;
}

}  // namespace

bool read_planets(std::string_view line, std::vector<planet_row>& out) {
  planet_row p;
  if (!read_planet(line, p)) return false;
  out.push_back(std::move(p));
  return true;
}

display_event read_display_line(std::string_view line) {
  display_event e;
  std::string_view s = line;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  std::string_view body = trimmed(s);
  if (body.empty()) return e;
  size_t colon = s.find(':');
  std::string_view label = colon == std::string_view::npos ? std::string_view() : trimmed(s.substr(0, colon));
  if (colon == std::string_view::npos || (label.empty() && body[0] != ':')) {
    // A row under another: a group's ship, or one more planet.
    if (s[0] != ' ') return e;
    // Tested before the planet reader; both kinds of row are indented and have no colon.
    if (body.starts_with("in ")) {
      e.is = display_event::what::in_ship;
      e.text = text_of(body.substr(3));
    } else if (read_planet(body, e.planet)) {
      e.is = display_event::what::more_planets;
    }
    return e;
  }
  std::string_view rest = s.substr(colon + 1);
  hazard_row& h = e.hazard;
  // The kind is left as it was: only the caller knows which labelled line this row goes on from.
  if (label.empty()) {
    if (read_counted(rest, h)) e.is = display_event::what::more;
    return e;
  }
  if (label == "Fighters" || label == "Mines") {
    h.kind = label == "Fighters" ? hazard_kind::fighters : hazard_kind::mines;
    if (read_counted(rest, h)) e.is = display_event::what::hazard;
    return e;
  }
  if (label == "NavHaz") {
    h.kind = hazard_kind::navhaz;
    rest = trimmed(rest);
    if (!number_at(rest, h.count)) return e;
    // The result is ignored because the sign may be missing, but when present it has to go, or
    // `marks_of` would stop at it. "5% (Debris)" gives count 5 and detail "Debris".
    take(rest, "%");
    marks m = marks_of(rest);
    if (!m.parens.empty()) h.detail = text_of(m.parens[0]);
    e.is = display_event::what::hazard;
    return e;
  }
  if (label == "Beacon") {
    h.kind = hazard_kind::beacon;
    h.detail = text_of(rest);
    e.is = display_event::what::hazard;
    return e;
  }
  // A group's first line: its label one word, a name, its fighters.
  if (label.find(' ') != std::string_view::npos || !read_group(rest, h)) return e;
  if (label == "Federals") h.kind = hazard_kind::federals;
  else if (label == "Traders") h.kind = hazard_kind::traders;
  else {
    // Any other one-word label before a group is taken as the name of an alien race and kept as
    // the owner.
    h.kind = hazard_kind::aliens;
    h.owner = text_of(label);
  }
  e.is = display_event::what::hazard;
  return e;
}

bool read_density_line(std::string_view line, density_sighting& out) {
  std::string_view s = line;
  // Filled apart and copied to `out` only once the whole line has matched, so a refused line
  // leaves `out` untouched.
  density_sighting d;
  if (!take(s, "Sector")) return false;
  s = trimmed(s);
  if (take(s, "(")) d.explored = false;
  s = trimmed(s);
  int64_t n = 0;
  if (!number_at(s, n) || n < 1 || n > 32767) return false;
  d.sector = static_cast<int16_t>(n);
  if (!d.explored && !take(s, ")")) return false;
  if (!take(s, "==>")) return false;
  s = trimmed(s);
  if (!number_at(s, d.density)) return false;
  int64_t warps = 0, navhaz = 0;
  // The comma expression trims first, since `take` leaves the blanks after the colon and
  // `number_at` does not skip them.
  if (!take(s, "Warps") || !take(s, ":") || !(s = trimmed(s), number_at(s, warps))) return false;
  if (!take(s, "NavHaz") || !take(s, ":") || !(s = trimmed(s), number_at(s, navhaz)) || !take(s, "%")) return false;
  if (!take(s, "Anom") || !take(s, ":")) return false;
  s = trimmed(s);
  if (s == "Yes") d.anomaly = true;
  else if (s != "No") return false;
  d.warps = static_cast<int>(warps);
  d.navhaz = static_cast<int>(navhaz);
  out = d;
  return true;
}

bool read_planet_head(std::string_view line, planet_sighting& out) {
  std::string_view s = line;
  planet_sighting p;
  int64_t number = 0, sector = 0;
  if (!take(s, "Planet") || !take(s, "#") || !number_at(s, number) || !take(s, "in") || !take(s, "sector") ||
      !(s = trimmed(s), number_at(s, sector)) || !take(s, ":"))
    return false;
  // These limits also make the casts below exact: 2,000,000,000 fits in 32 bits signed and 32767
  // in 16.
  if (number < 1 || number > 2'000'000'000 || sector < 1 || sector > 32767) return false;
  p.sector = static_cast<int16_t>(sector);
  p.planet.number = static_cast<int32_t>(number);
  p.planet.name = text_of(s);
  out = std::move(p);
  return true;
}

bool read_planet_body(std::string_view line, planet_row& planet) {
  std::string_view s = trimmed(line);
  if (s.starts_with("Class ") && s.size() >= 7 && s[6] != ' ' && (s.size() == 7 || s[7] == ',' || s[7] == ' ')) {
    planet.class_ = std::string(1, s[6]);
    return true;
  }
  // Searching for "evel " finds both "level" and "Level" at once; the letter before it is then
  // checked. `at + 5` is the character after the blank, where the number must begin.
  if (size_t at = s.find("evel "); at != std::string_view::npos && at > 0 && (s[at - 1] == 'l' || s[at - 1] == 'L')) {
    std::string_view rest = s.substr(at + 5);
    int64_t level = 0;
    if (number_at(rest, level) && take(rest, "Citadel") && level <= 9) {
      planet.citadel = static_cast<int>(level);
      return true;
    }
  }
  // Points at the planet's field for the item that begins the row, so one loop serves all four
  // items.
  int64_t* item = nullptr;
  for (auto [name, field] : {std::pair<std::string_view, int64_t*>{"Fuel Ore", &planet.fuel},
                             {"Organics", &planet.organics},
                             {"Equipment", &planet.equipment},
                             {"Fighters", &planet.fighters}})
    if (take(s, name)) {
      item = field;
      break;
    }
  if (!item) return false;
  // Colonists, to build, daily product, the planet's amount, the ship's, the most.
  for (int column = 0; column < 4; ++column) {
    s = trimmed(s);
    int64_t n = 0;
    // The fourth number is the one stored and must be a number; the three before it may also be
    // "N/A". "Organics 100 N/A 20 5,000" stores 5000, and a shorter row leaves the planet
    // unchanged.
    if (column == 3) {
      if (!number_at(s, n)) return false;
      *item = n;
      return true;
    }
    if (!number_at(s, n) && !take(s, "N/A")) return false;
  }
  return false;
}

}  // namespace sighting_reading
