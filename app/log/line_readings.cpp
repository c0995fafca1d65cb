#include "log/line_readings.h"

#include "log/line_scan.h"
#include "log/log_formats.h"
#include "log/word_width.h"

namespace line_reading {

namespace {

constexpr int line_max = 255;
constexpr int region_max = sizeof(sector::region) - 1;
constexpr int port_name_max = sizeof(sector::port_name) - 1;
constexpr int planet_max = sizeof(sector::planet) - 1;

// Each prefix as the eight bytes a line would begin with, little-endian, and
// the mask of its bytes.
constexpr auto prefix_words = [] {
  std::array<uint64_t, std::size(prefixes)> w{};
  for (size_t k = 0; k < std::size(prefixes); ++k)
    for (size_t i = 0; i < prefixes[k].len && i < 8; ++i)
      w[k] |= uint64_t{static_cast<unsigned char>(prefixes[k].text[i])} << (8 * i);
  return w;
}();
constexpr auto prefix_masks = [] {
  std::array<uint64_t, std::size(prefixes)> m{};
  for (size_t k = 0; k < std::size(prefixes); ++k)
    m[k] = prefixes[k].len >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * prefixes[k].len)) - 1;
  return m;
}();
static_assert(std::endian::native == std::endian::little);

// A value read by "%5d" stored in a 16-bit field wraps as the store does.
int16_t wrap16(int value) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned>(value))); }

// Copies at most `max` characters of a text and a terminator.
void cut_text(char* field, const char* text, int max) {
  size_t n = std::strlen(text);
  if (n > static_cast<size_t>(max)) n = static_cast<size_t>(max);
  std::memcpy(field, text, n);
  field[n] = '\0';
}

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

sector_event has_warps(int number, const int* warp, int n) {
  sector_event e;
  e.is = sector_event::what::has_warps;
  e.number = wrap16(number);
  e.warp_count = static_cast<int8_t>(n);
  for (int i = 0; i < n; ++i) e.warps[i] = wrap16(warp[i]);
  return e;
}

}  // namespace

bool kind_of(int first, const char* text, int len, kind& out) {
  for (size_t k = static_cast<size_t>(first); k < std::size(prefixes) && prefixes[k].text[0] == text[0]; ++k) {
    const prefix& p = prefixes[k];
    // A prefix holds no line feed, so it must lie within the characters.
    if (p.len > static_cast<size_t>(len)) continue;
    bool match;
    if (len >= 8) {
      // Eight bytes at once, and any longer prefix's rest after them.
      uint64_t head;
      std::memcpy(&head, text, 8);
      match = ((head ^ prefix_words[k]) & prefix_masks[k]) == 0 &&
              (p.len <= 8 || std::memcmp(text + 8, p.text + 8, p.len - 8) == 0);
    } else {
      size_t i = 1;
      while (i < p.len && text[i] == p.text[i]) ++i;
      match = i == p.len;
    }
    if (match) {
      out = p.kind;
      return true;
    }
  }
  return false;
}

sector_event read_sector_line(const char* line) {
  int number;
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
  sector_event e;
  e.is = sector_event::what::header;
  e.number = wrap16(number);
  char region[4 * sizeof(word_buffer) + 4];
  join_words(region, words, n - 2);
  if (char* stop = std::strchr(region, '.')) *stop = '\0';
  if (char* paren = std::strchr(region, '(')) *(paren == region ? paren : paren - 1) = '\0';
  cut_text(e.region, region, region_max);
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
