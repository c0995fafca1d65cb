#include "log/line_readings.h"

#include <array>

#include "core/text.h"
#include "log/line_cutter.h"
#include "log/line_scan.h"
#include "log/log_formats.h"
#include "log/word_width.h"

namespace line_reading {

namespace {

constexpr int region_max = sizeof(sector::region) - 1;
constexpr int port_name_max = sizeof(sector::port_name) - 1;
constexpr int planet_max = sizeof(sector::planet) - 1;

// A value read by "%5d" stored in a 16-bit field wraps as the store does.
int16_t wrap16(int value) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned>(value))); }

// Joins `count` words by single blanks into `out` (room for all of them).
void join_words(char* out, const word_buffer* words, int count) {
  char* o = out;
  for (int i = 0; i < count; ++i) {
    if (i > 0) *o++ = ' ';
    size_t n = std::strlen(words[i]);
    std::memcpy(o, words[i], n);
    o += n;
  }
  *o = '\0';
}

// The region as the words joined by single blanks give it: up to the
// first ".", and before the first "(" less the character in front of it,
// cut to fit. Joins no more than can reach the field, in one pass.
int region_of(const word_buffer* words, int count, char* region) {
  char joined[region_max + 2];
  int n = 0;
  int end = -1;  // where a "." or "(" ended it
  for (int i = 0; i < count && end < 0 && n <= region_max; ++i) {
    if (i > 0) joined[n++] = ' ';
    for (const char* c = words[i]; *c != '\0' && n <= region_max; ++c) {
      if (*c == '.' || *c == '(') {
        end = *c == '.' || n == 0 ? n : n - 1;
        break;
      }
      joined[n++] = *c;
    }
  }
  if (end < 0 || end > region_max) end = n < region_max ? n : region_max;
  std::memcpy(region, joined, static_cast<size_t>(end));
  region[end] = '\0';
  return end;
}

// The usual header's region, read where it lies: after the number and the
// word behind it, words with one blank between them, as far as the region
// can reach. Only the first 27 characters of the joined words can count,
// and a word the general reading would split, a longer one, splits only past
// them, so the region is theirs. Returns the region's length, or -1 for a
// line of another shape (blanks of another kind or more of them between
// words), which the general reading takes.
int usual_region(const char* line, int* number, char* region) {
  using line_scan::detail::ends_word;
  using line_scan::detail::is_space;
  const char* p = log_format::usual_header_number(line, number);
  if (p == nullptr) return -1;
  while (is_space(static_cast<unsigned char>(*p))) ++p;
  while (!ends_word(static_cast<unsigned char>(*p))) ++p;  // "in"
  while (is_space(static_cast<unsigned char>(*p))) ++p;
  // The bytes a region's run of letters stops at: white space, the
  // terminator, "." and "(".
  static constexpr auto stops = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r', '\0', '.', '('}) t[c] = true;
    return t;
  }();
  const char* start = p;
  int words = 1;
  int n = 0;
  for (; n <= region_max; ++n) {
    char c = start[n];
    if (!stops[static_cast<unsigned char>(c)]) continue;
    if (c == '.' || c == '(') {
      if (c == '(' && n > 0) --n;
      break;
    }
    // A blank run: the region's end when nothing follows it; one blank
    // between words, else the general reading.
    const char* q = start + n;
    while (is_space(static_cast<unsigned char>(*q))) ++q;
    if (*q == '\0') break;
    if (c != ' ' || q != start + n + 1) return -1;
    if (++words > 4) break;
  }
  if (n > region_max) n = region_max;
  std::memcpy(region, start, static_cast<size_t>(n));
  region[n] = '\0';
  return n;
}

sector_event has_warps(int number, const int* warp, int n) {
  sector_event e;
  e.is = sector_event::what::has_warps;
  e.number = wrap16(number);
  e.warp_count = static_cast<int8_t>(n);
  for (int i = 0; i < n; ++i) e.warps[i] = wrap16(warp[i]);
  return e;
}

}  // namespace

sector_event read_sector_line(const char* line) {
  int number;
  sector_event e;
  if (int len = usual_region(line, &number, e.region); len >= 0) {
    e.is = sector_event::what::header;
    e.number = wrap16(number);
    e.region_len = static_cast<int8_t>(len);
    return e;
  }
  word_buffer words[4];
  int n = log_format::plain_header(line, &number, words);
  if (n == 0) {
    int warp[6];
    if (int w = log_format::plain_has_warps(line, &number, warp)) return has_warps(number, warp, w);
    char third[6], fourth[11];
    char unparened[line_max + 1];
    // Without "has" anywhere the third word cannot be it: spare the scan.
    n = std::strstr(line, "has") == nullptr
            ? 0
            : scan_line<log_format::compiled::has_warps>(log_format::unparen_warps(line, unparened), &number, third,
                                                         fourth, &warp[0], &warp[1], &warp[2], &warp[3], &warp[4],
                                                         &warp[5]);
    if (n >= 3 && std::strcmp(third, "has") == 0 && std::strcmp(fourth, "warps") == 0)
      return has_warps(number, warp, n - 3);

    char colon[6];
    n = scan_line<log_format::compiled::header>(line, colon, &number, words[0], words[1], words[2], words[3]);
    if (n < 2 || std::strcmp(colon, ":") != 0) return {};
  }
  e.is = sector_event::what::header;
  e.number = wrap16(number);
  e.region_len = static_cast<int8_t>(region_of(words, n - 2, e.region));
  return e;
}

port_event read_port_line(const char* line) {
  port_event e;
  word_buffer class_word;
  if (log_format::plain_port(line, e.name, port_name_max, class_word) == 0 &&
      (std::strstr(line, "Class") == nullptr || std::strchr(line, ',') == nullptr ||
       log_format::port_fields(line, e.name, port_name_max, class_word) == 0))
    return {};
  e.read = true;
  e.class_ = static_cast<int8_t>(leading_number(class_word));
  return e;
}

planet_event read_planet_line(const char* line) {
  word_buffer words[3];
  int n = log_format::plain_planet(line, words);
  if (n == 0) n = scan_line<log_format::compiled::planet>(line, words[0], words[1], words[2]);
  char planet[3 * sizeof(word_buffer) + 3];
  join_words(planet, words, n > 0 ? n : 0);
  planet_event e;
  cut_text(e.planet, planet, planet_max);
  return e;
}

warps_event read_warps_line(const char* line) {
  int warp[6];
  char unparened[line_max + 1];
  int n = log_format::plain_warps(line, warp);
  if (n == 0)
    n = scan_line<log_format::compiled::warps>(log_format::unparen_warps(line, unparened), &warp[0], &warp[1], &warp[2],
                                               &warp[3], &warp[4], &warp[5]);
  warps_event e;
  e.count = n;
  for (int i = 0; i < n; ++i) e.warps[i] = wrap16(warp[i]);
  return e;
}

}  // namespace line_reading
