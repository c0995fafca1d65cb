// The third stage: a line to what it shows. The first prefix that begins a
// line decides its kind; each kind has one reader, which gives a small
// event and changes nothing. The usual shapes are read directly where the
// line-readings benchmark shows that pays, the rest by the compiled scans
// of log_formats.h, both held to sscanf by the differential test.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "core/table.h"
#include "log/trade.h"

namespace line_reading {

enum class kind : uint8_t { sector, port, planet, warps, direction, product, units, offer, credits,
  // Read by screen_readings.h.
  prompt, holo_scan, probe_launch, probe_enter, probe_end, course_head, game_size, commerce_head, stock, ship_turns, ship_holds,
  // Read by sighting_readings.h.
  planet_head };

struct prefix {
  const char* text;
  size_t len;
  line_reading::kind kind;
};

// Order matters: the first match wins. Kinds whose prefixes share a first
// byte stand together, so a line's candidates are one run of the table.
inline constexpr prefix prefixes[] = {
    {"Sector", 6, kind::sector},       {"Select (H)olo Scan", 18, kind::holo_scan},
    {"Ports", 5, kind::port},          {"Planets", 7, kind::planet},      {"Planet #", 8, kind::planet_head},
    {"Please enter a destination for this probe", 41, kind::probe_launch},
    {"Probe entering sector", 21, kind::probe_enter}, {"Probe Self Destructs", 20, kind::probe_end},
    {"Warps", 5, kind::warps},         {"We are", 6, kind::direction},    {"How many", 8, kind::product},
    {"Agreed", 6, kind::units},        {"Your", 4, kind::offer},          {"You have", 8, kind::credits},
    {"Command [", 9, kind::prompt},    {"Commerce report for", 19, kind::commerce_head},
    {"The shortest path", 17, kind::course_head}, {"Turns to Warp", 13, kind::ship_turns},
    {"Total Holds", 11, kind::ship_holds},
    {" Maximum players", 16, kind::game_size}, {"Maximum players", 15, kind::game_size},
    {"Fuel Ore", 8, kind::stock},      {"Organics", 8, kind::stock},      {"Equipment", 9, kind::stock},
};

constexpr bool prefixes_grouped() {
  for (size_t i = 0; i < std::size(prefixes); ++i)
    for (size_t j = i + 2; j < std::size(prefixes); ++j)
      if (prefixes[i].text[0] == prefixes[j].text[0] && prefixes[j - 1].text[0] != prefixes[i].text[0]) return false;
  return true;
}
static_assert(prefixes_grouped());

// A line's first four bytes (little-endian) hashed to one of 4096 buckets.
inline constexpr uint32_t head_hash(uint32_t head) { return (head * 0x9E3779B1u) >> 20; }
inline constexpr uint32_t prefix_head_hash(const prefix& p) {
  uint32_t head = 0;
  for (int i = 0; i < 4; ++i) head |= uint32_t{static_cast<unsigned char>(p.text[i])} << (8 * i);
  return head_hash(head);
}
static_assert([] {
  for (const prefix& p : prefixes)
    if (p.len < 4) return false;
  return true;
}(), "a prefix's first four bytes choose the prefixes a line is compared with");

// For each bucket, the first prefix whose first four bytes fall in it, or -1.
inline constexpr auto prefix_of_bucket = [] {
  std::array<int8_t, 4096> t{};
  t.fill(-1);
  for (int k = static_cast<int>(std::size(prefixes)) - 1; k >= 0; --k)
    t[prefix_head_hash(prefixes[k])] = static_cast<int8_t>(k);
  return t;
}();
// For each prefix, one past the last of the run of prefixes in its bucket.
inline constexpr auto bucket_end = [] {
  std::array<int8_t, std::size(prefixes)> t{};
  for (size_t k = 0; k < std::size(prefixes); ++k) {
    size_t e = k;
    while (e < std::size(prefixes) && prefix_head_hash(prefixes[e]) == prefix_head_hash(prefixes[k])) ++e;
    t[k] = static_cast<int8_t>(e);
  }
  return t;
}();
// The prefixes of one bucket stand together, so a line's candidates are one
// run of the table (and the first of them that matches wins, as in order).
static_assert([] {
  for (size_t i = 0; i < std::size(prefixes); ++i)
    for (size_t j = i + 2; j < std::size(prefixes); ++j)
      if (prefix_head_hash(prefixes[i]) == prefix_head_hash(prefixes[j]) &&
          prefix_head_hash(prefixes[j - 1]) != prefix_head_hash(prefixes[i]))
        return false;
  return true;
}());

// The first prefix the `len` characters at `text` may begin with, or -1.
// Most lines begin with none and cost this look-up and no more, as do most
// that share a prefix's first byte, such as "To which Sector".
inline int first_candidate(const char* text, int len) {
  if (len < 4) return -1;
  uint32_t head;
  std::memcpy(&head, text, 4);
  return prefix_of_bucket[head_hash(head)];
}
inline bool may_have_kind(const char* text, int len) { return first_candidate(text, len) >= 0; }

// Each prefix as the sixteen bytes a line would begin with, in two words,
// little-endian, and the masks of its bytes; kept apart from the table, so
// that a look at a line reads no prefix's text.
struct prefix_word {
  uint64_t word[2];
  uint64_t mask[2];
  uint8_t len;
  line_reading::kind kind;
};
inline constexpr auto prefix_words = [] {
  std::array<prefix_word, std::size(prefixes)> w{};
  for (size_t k = 0; k < std::size(prefixes); ++k) {
    w[k].len = static_cast<uint8_t>(prefixes[k].len);
    w[k].kind = prefixes[k].kind;
    for (size_t i = 0; i < prefixes[k].len && i < 16; ++i) {
      w[k].word[i / 8] |= uint64_t{static_cast<unsigned char>(prefixes[k].text[i])} << (8 * (i % 8));
      w[k].mask[i / 8] |= uint64_t{0xff} << (8 * (i % 8));
    }
  }
  return w;
}();
static_assert(std::endian::native == std::endian::little);

// The kind of the `len` characters at `text` (the line end not among them),
// looking from prefix `first` on, their first candidate; false when none
// begins them.
inline bool kind_of(int first, const char* text, int len, kind& out) {
  int last = bucket_end[static_cast<size_t>(first)];
  if (len >= 16) {
    // Sixteen bytes at once, and any longer prefix's rest after them.
    uint64_t head[2];
    std::memcpy(head, text, 16);
    for (int k = first; k < last; ++k) {
      const prefix_word& w = prefix_words[k];
      if (((head[0] ^ w.word[0]) & w.mask[0]) != 0 || ((head[1] ^ w.word[1]) & w.mask[1]) != 0) continue;
      if (w.len > 16 &&
          (w.len > static_cast<size_t>(len) || std::memcmp(text + 16, prefixes[k].text + 16, w.len - 16u) != 0))
        continue;
      out = w.kind;
      return true;
    }
    return false;
  }
  for (int k = first; k < last; ++k) {
    const prefix& p = prefixes[k];
    // A prefix holds no line feed, so it must lie within the characters.
    if (p.len > static_cast<size_t>(len)) continue;
    size_t i = 1;
    while (i < p.len && text[i] == p.text[i]) ++i;
    if (i == p.len) {
      out = p.kind;
      return true;
    }
  }
  return false;
}

// "Sector ...": a header that makes its sector current, or a has-warps line.
struct sector_event {
  enum class what : uint8_t { none, header, has_warps } is = what::none;
  int16_t number = 0;  // wrapped to 16 bits as the store does
  int8_t warp_count = 0;
  int16_t warps[6];  // the first warp_count
  char region[sizeof(sector::region)];  // the header's region, cut to fit
  int8_t region_len = 0;  // its characters
};
// "Ports ...": the port name and class; `read` false when the line ends
// before the class word.
struct port_event {
  bool read = false;
  char name[sizeof(sector::port_name)];
  int8_t class_ = 0;
};
// "Planets ...": the planet, cut to fit.
struct planet_event {
  char planet[sizeof(sector::planet)];
};
// "Warps ...": the warps read, in order (a count below 1: none).
struct warps_event {
  int count = 0;
  int16_t warps[6];  // the first count
};

// Each reads a terminated line of its kind (its line feed, if any, kept).
sector_event read_sector_line(const char* line);
port_event read_port_line(const char* line);
planet_event read_planet_line(const char* line);
warps_event read_warps_line(const char* line);

}  // namespace line_reading
