// The scan formats of the log's line kinds, in one place, so that a test can
// hold the scanner to the standard library on every one of them.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>

#include "log/line_scan.h"
#include "log/word_width.h"

namespace log_format {

inline constexpr char has_warps[] = "%*s %5d %5s %10s %*s %*s %*s%5d %*s %5d %*s %5d %*s %5d %*s %5d %*s %5d";
inline constexpr char header[] = "%*s %5s %5d %*s %27s %27s %27s %27s";
inline constexpr char planet[] = "%*s %*s %27s %27s %27s";
inline constexpr char warps[] = "%*s%*s%*s%*s%5d%*s%5d%*s%5d%*s%5d%*s%5d%*s%5d";
inline constexpr char direction[] = "%*s %*s %27s";
inline constexpr char product[] = "%*s %*s %*s %*s %27s";
inline constexpr char units[] = "%*s %5d";
inline constexpr char offer[] = "%*s %*s %*s %*s %5ld";
inline constexpr char offer_word[] = "%*s %*s %27s";
inline constexpr char credits[] = "%*s %*s %27s %27s";

inline constexpr const char* all[] = {has_warps, header, planet, warps, direction, product, units, offer,
                                      offer_word, credits};

// The same, taken apart once, at compile time.
namespace compiled {
inline constexpr line_scan::format has_warps = line_scan::compile(log_format::has_warps);
inline constexpr line_scan::format header = line_scan::compile(log_format::header);
inline constexpr line_scan::format planet = line_scan::compile(log_format::planet);
inline constexpr line_scan::format warps = line_scan::compile(log_format::warps);
inline constexpr line_scan::format direction = line_scan::compile(log_format::direction);
inline constexpr line_scan::format product = line_scan::compile(log_format::product);
inline constexpr line_scan::format units = line_scan::compile(log_format::units);
inline constexpr line_scan::format offer = line_scan::compile(log_format::offer);
inline constexpr line_scan::format offer_word = line_scan::compile(log_format::offer_word);
inline constexpr line_scan::format credits = line_scan::compile(log_format::credits);
}  // namespace compiled

// Unexplored warps are shown in parentheses: each "(" digits ")" becomes its
// digits, so the scan reads them as numbers. Returns `line` when there is
// none, else `out` (room for the line).
inline const char* unparen_warps(const char* line, char* out) {
  const char* paren = std::strchr(line, '(');
  if (paren == nullptr) return line;
  char* o = out;
  const char* p = line;
  for (; paren != nullptr; paren = std::strchr(p, '(')) {
    std::memcpy(o, p, static_cast<size_t>(paren - p));
    o += paren - p;
    const char* d = paren + 1;
    while (*d >= '0' && *d <= '9') ++d;
    if (d > paren + 1 && *d == ')') {
      std::memcpy(o, paren + 1, static_cast<size_t>(d - paren - 1));
      o += d - paren - 1;
      p = d + 1;
    } else {
      *o++ = '(';
      p = paren + 1;
    }
  }
  std::strcpy(o, p);
  return out;
}

// Reads one to five digits at `p` as a number, moving `p` past them; -1 when
// there are none or more.
inline int short_number(const char*& p) {
  // Unrolled: each byte is read only once the one before it was a digit.
  auto digit = [](char c) { return static_cast<unsigned>(static_cast<unsigned char>(c) - '0'); };
  unsigned value = digit(p[0]);
  if (value > 9) return -1;
  for (int n = 1; n <= 5; ++n) {
    unsigned d = digit(p[n]);
    if (d > 9) {
      p += n;
      return static_cast<int>(value);
    }
    value = value * 10 + d;
  }
  return -1;
}

// A list of warps as the usual lines show them: one to six numbers of one
// to five digits, each bare or in parentheses, blanks before each and " - "
// between, and the line's end. Stores them and returns their count; returns
// 0 for any other shape, which the general scan then reads.
inline int plain_warp_list(const char* p, int* warp) {
  for (int n = 0;;) {
    if (*p != ' ') return 0;
    while (*p == ' ') ++p;
    bool paren = *p == '(';
    if (paren) ++p;
    int value = short_number(p);
    if (value < 0) return 0;
    if (paren && *p++ != ')') return 0;
    if (n == 6) return 0;  // a seventh is past what the scan reads; leave it to the scan
    warp[n++] = value;
    // The usual " - " between warps, at once; else any blanks around the "-".
    if (p[0] == ' ' && p[1] == '-' && p[2] == ' ') {
      p += 2;
      continue;
    }
    if (*p == '\0' || (*p == '\n' && p[1] == '\0')) return n;
    if (*p != ' ') return 0;
    while (*p == ' ') ++p;
    if (*p++ != '-') return 0;
  }
}

// The usual warps line read directly: "Warps to Sector(s) :", then a list.
inline int plain_warps(const char* line, int* warp) {
  static constexpr char head[] = "Warps to Sector(s) :";
  if (std::strncmp(line, head, sizeof head - 1) != 0) return 0;
  return plain_warp_list(line + sizeof head - 1, warp);
}

// The usual has-warps line read directly: "Sector ", one to five digits,
// " has warps to sector(s) :", then warps as on the usual warps line. Stores
// the sector number and the warps and returns the warps' count (the format's
// count less three); returns 0 for any other shape.
inline int plain_has_warps(const char* line, int* number, int* warp) {
  static constexpr char middle[] = " has warps to sector(s) :";
  if (std::strncmp(line, "Sector ", 7) != 0) return 0;
  const char* p = line + 7;
  int value = short_number(p);
  if (value < 0 || std::strncmp(p, middle, sizeof middle - 1) != 0) return 0;
  int n = plain_warp_list(p + sizeof middle - 1, warp);
  if (n > 0) *number = value;
  return n;
}

// The usual sector header read directly: "Sector", blanks, ":", blanks, one
// to five digits, a blank, then words of at most 27 characters. Stores the
// number and the first four words after the one behind it, as the header
// format does, and returns that format's count. Returns 0 for any other
// shape (the general scans then read it); such a line is never a has-warps
// line, since its second word is no number.
//
// usual_header_number reads the part up to the number: it returns where the
// number ends, storing it, or nullptr for any other shape.
inline const char* usual_header_number(const char* line, int* number) {
  if (std::strncmp(line, "Sector ", 7) != 0) return nullptr;
  const char* p = line + 7;
  while (*p == ' ') ++p;
  if (*p++ != ':' || *p != ' ') return nullptr;
  while (*p == ' ') ++p;
  int value = short_number(p);
  if (value < 0 || *p != ' ') return nullptr;
  *number = value;
  return p;
}
inline int plain_header(const char* line, int* number, word_buffer* words) {
  using line_scan::detail::ends_word;
  using line_scan::detail::is_space;
  const char* p = usual_header_number(line, number);
  if (p == nullptr) return 0;
  int count = 2;
  while (is_space(static_cast<unsigned char>(*p))) ++p;
  while (!ends_word(static_cast<unsigned char>(*p))) ++p;  // "in"
  for (int w = 0; w < 4; ++w) {
    while (is_space(static_cast<unsigned char>(*p))) ++p;
    if (*p == '\0') break;
    const char* start = p;
    while (!ends_word(static_cast<unsigned char>(*p))) ++p;
    if (p - start > word_width) return 0;  // the scan splits it; leave that to the scan
    std::memcpy(words[w], start, static_cast<size_t>(p - start));
    words[w][p - start] = '\0';
    ++count;
  }
  return count;
}

// The usual offer line read directly: "Your offer ", a word, " ? ", then one
// or more digits, of which the offer format reads the first five. Stores
// that number and returns 1; returns 0 for any other shape (an offer taken
// with Enter among them), which the general scans then read.
inline int plain_offer(const char* line, long* offer) {
  using line_scan::detail::ends_word;
  if (std::strncmp(line, "Your offer ", 11) != 0) return 0;
  const char* p = line + 11;
  if (ends_word(static_cast<unsigned char>(*p))) return 0;
  while (!ends_word(static_cast<unsigned char>(*p))) ++p;
  if (p[0] != ' ' || p[1] != '?' || p[2] != ' ') return 0;
  p += 3;
  long value = 0;
  int digits = 0;
  for (; digits < 5 && *p >= '0' && *p <= '9'; ++p, ++digits) value = value * 10 + (*p - '0');
  if (digits == 0) return 0;
  *offer = value;
  return 1;
}

// The usual credits line read directly: "You have ", an amount word of at
// most 27 characters, one blank, and "credits" as a word of its own. Stores
// the credits format's two words (the amount and "credits") and returns 2;
// returns 0 for any other shape, which the general scan then reads.
inline int plain_credits(const char* line, word_buffer amount, word_buffer unit) {
  using line_scan::detail::ends_word;
  if (std::strncmp(line, "You have ", 9) != 0) return 0;
  const char* p = line + 9;
  const char* start = p;
  while (!ends_word(static_cast<unsigned char>(*p))) ++p;
  size_t len = static_cast<size_t>(p - start);
  if (len == 0 || len > word_width || std::strncmp(p, " credits", 8) != 0 ||
      !ends_word(static_cast<unsigned char>(p[8])))
    return 0;
  std::memcpy(amount, start, len);
  amount[len] = '\0';
  std::memcpy(unit, "credits", 8);
  return 2;
}

// The trade dialogue's usual lines read directly: the words the format
// passes over as the line shows them, each with one blank behind it, then
// the word the format stores (at most 27 characters). Stores it and returns
// 1; returns 0 for any other shape, which the general scan then reads.
// `head`: the words passed over with their blanks, as "We are ".
inline int plain_word_after(const char* line, const char* head, size_t head_len, word_buffer word) {
  using line_scan::detail::ends_word;
  if (std::strncmp(line, head, head_len) != 0) return 0;
  const char* start = line + head_len;
  const char* p = start;
  while (!ends_word(static_cast<unsigned char>(*p))) ++p;
  size_t len = static_cast<size_t>(p - start);
  if (len == 0 || len > word_width) return 0;
  std::memcpy(word, start, len);
  word[len] = '\0';
  return 1;
}
// "We are buying up to 2780.": the direction format's word.
inline int plain_direction(const char* line, word_buffer word) { return plain_word_after(line, "We are ", 7, word); }
// "How many holds of Fuel Ore do you want to sell [75]?": the product format's word.
inline int plain_product(const char* line, word_buffer word) {
  return plain_word_after(line, "How many holds of ", 18, word);
}

// "Agreed, 75 units.": "Agreed, " then a digit; the first five digits are
// the units format's number. Stores it and returns 1; returns 0 for any
// other shape (a sign among them), which the general scan then reads.
inline int plain_units(const char* line, int* units) {
  if (std::strncmp(line, "Agreed, ", 8) != 0) return 0;
  const char* p = line + 8;
  int value = 0;
  int digits = 0;
  for (; digits < 5 && *p >= '0' && *p <= '9'; ++p, ++digits) value = value * 10 + (*p - '0');
  if (digits == 0) return 0;
  *units = value;
  return 1;
}

// The usual planet line read directly: "Planets : ", then one to three
// words of at most 27 characters, one blank between, and after fewer than
// three the line's end. Stores them and returns their count, as the planet
// format does; returns 0 for any other shape, which the general scan reads.
inline int plain_planet(const char* line, word_buffer* words) {
  using line_scan::detail::ends_word;
  if (std::strncmp(line, "Planets : ", 10) != 0) return 0;
  const char* p = line + 10;
  for (int n = 0;;) {
    const char* start = p;
    while (!ends_word(static_cast<unsigned char>(*p))) ++p;
    size_t len = static_cast<size_t>(p - start);
    if (len == 0 || len > word_width) return 0;
    std::memcpy(words[n], start, len);
    words[n][len] = '\0';
    if (++n == 3) return n;
    if (*p == '\0' || (*p == '\n' && p[1] == '\0')) return n;
    if (*p != ' ' || ends_word(static_cast<unsigned char>(p[1]))) return 0;
    ++p;
  }
}

// The usual port line read directly: "Ports   : ", a name of words of at
// most 27 characters with single blanks between, up to its first ",",
// which ends a word, then " Class " and the class word. Stores what
// port_fields stores and returns 1; returns 0 for any other shape, which
// port_fields then reads.
inline int plain_port(const char* line, char* name, int name_max, word_buffer class_word) {
  using line_scan::detail::ends_word;
  if (std::strncmp(line, "Ports   : ", 10) != 0) return 0;
  // The bytes a name's word stops at: white space, the terminator and ",".
  static constexpr auto stops = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r', '\0', ','}) t[c] = true;
    return t;
  }();
  const char* p = line + 10;
  const char* q = p;
  for (const char* word = p;; word = ++q) {
    while (!stops[static_cast<unsigned char>(*q)]) ++q;
    if (*q == ',') {
      if (q - word >= word_width) return 0;  // the comma word, with its comma, fits one piece too
      break;
    }
    if (*q != ' ' || q == word || q - word > word_width) return 0;
  }
  if (std::strncmp(q + 1, " Class ", 7) != 0 || ends_word(static_cast<unsigned char>(q[8]))) return 0;
  size_t name_len = std::min<size_t>(static_cast<size_t>(q - p), static_cast<size_t>(name_max));
  std::memcpy(name, p, name_len);
  name[name_len] = '\0';
  const char* c = q + 8;
  size_t len = 0;
  while (len < word_width && !ends_word(static_cast<unsigned char>(c[len]))) ++len;
  std::memcpy(class_word, c, len);
  class_word[len] = '\0';
  return 1;
}

// The port line's name and class word. Past the first two words, the words
// are taken in pieces of at most 27 characters, as "%27s" takes them, and on
// past the five the port format reads, as far as the piece two places
// behind the first piece that holds a ",". The name is the pieces before
// that one, a blank behind each, then that piece up to its ",", all cut to
// `name_max` characters; the class word is the piece two places behind.
// Stores both and returns 1; returns 0 when the line ends before the class
// word (also when it holds no ","), storing nothing.
inline int port_fields(const char* line, char* name, int name_max, word_buffer class_word) {
  using line_scan::detail::ends_word;
  using line_scan::detail::is_space;
  int name_len = 0;
  auto append = [&](const char* text, size_t len) {
    size_t room = static_cast<size_t>(name_max - name_len);
    if (len > room) len = room;
    std::memcpy(name + name_len, text, len);
    name_len += static_cast<int>(len);
  };
  int passed = 0;
  int behind_comma = -1;  // pieces since the one with the comma; -1 before it
  for (const char* p = line;;) {
    while (is_space(static_cast<unsigned char>(*p))) ++p;
    if (*p == '\0') return 0;
    const char* end = p;
    while (!ends_word(static_cast<unsigned char>(*end))) ++end;
    if (passed < 2) {
      ++passed;
      p = end;
      continue;
    }
    for (const char* piece = p; piece < end; piece += word_width) {
      size_t len = std::min<size_t>(static_cast<size_t>(end - piece), word_width);
      if (behind_comma < 0) {
        if (const void* comma = std::memchr(piece, ',', len)) {
          append(piece, static_cast<size_t>(static_cast<const char*>(comma) - piece));
          behind_comma = 0;
        } else {
          append(piece, len);
          append(" ", 1);
        }
      } else if (++behind_comma == 2) {
        std::memcpy(class_word, piece, len);
        class_word[len] = '\0';
        name[name_len] = '\0';
        return 1;
      }
    }
    p = end;
  }
}

}  // namespace log_format
