// A scanner for the few directives the log formats use, with the standard
// library's results: the same stores, the same count, -1 in the same cases.
#include "line_scan.h"

#include <array>
#include <climits>
#include <cstdint>

namespace line_scan {

namespace {

// Byte classes: white space, and the bytes that end a word (white space and
// the terminator).
constexpr unsigned char space = 1, word_end = 2;
constexpr std::array<unsigned char, 256> classes = [] {
  std::array<unsigned char, 256> t{};
  for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) t[c] = space | word_end;
  t[0] = word_end;
  return t;
}();

bool is_space(unsigned char c) { return classes[c] & space; }
bool ends_word(unsigned char c) { return classes[c] & word_end; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Reads an optionally signed decimal number of at most `width` characters
// (sign included; negative: no limit) at `p`. Returns false when no digit
// came; `p` then is of no further use, since the scan stops.
bool read_number(const unsigned char*& p, int width, long& value) {
  bool negative = false;
  if (*p == '-' || *p == '+') {
    negative = *p == '-';
    ++p;
    if (width > 0) --width;
  }
  // Beyond LONG_MAX + 1 the value saturates, as strtol's does.
  constexpr uint64_t limit = static_cast<uint64_t>(LONG_MAX) + 1;
  uint64_t magnitude = 0;
  bool digits = false;
  for (; width != 0 && is_digit(*p); ++p, --width) {
    digits = true;
    magnitude = magnitude > limit / 10 ? limit + 1 : magnitude * 10 + (*p - '0');
  }
  if (!digits) return false;
  if (negative) value = magnitude >= limit ? LONG_MIN : -static_cast<long>(magnitude);
  else value = magnitude >= limit ? LONG_MAX : static_cast<long>(magnitude);
  return true;
}

}  // namespace

int scan(const char* text, const format& f, const target* targets, int count) {
  auto p = reinterpret_cast<const unsigned char*>(text);
  int stored = 0;
  int next = 0;  // the next target
  // The text ended where something had to be read.
  auto ended = [&] { return stored == 0 ? -1 : stored; };
  bool skip_space = false;

  for (int i = 0; i < f.count; ++i) {
    const step& s = f.steps[i];
    switch (s.kind) {
      case ' ':
        skip_space = true;
        continue;
      case 'c':
        if (skip_space) {
          while (is_space(*p)) ++p;
          skip_space = false;
        }
        if (*p == '\0') return ended();
        if (*p != static_cast<unsigned char>(s.literal)) return stored;
        ++p;
        continue;
      case 's':
      case 'd':
      case 'l':
        break;
      default:
        return stored;  // a directive this scanner does not know
    }

    skip_space = false;
    while (is_space(*p)) ++p;
    if (*p == '\0') return ended();

    const target* out = nullptr;
    if (!s.suppress) {
      if (next >= count) return stored;
      out = &targets[next++];
      if (out->type != s.kind) return stored;
    }

    if (s.kind == 's') {
      // Words are short: copy them as they are read.
      int left = s.width;
      if (out) {
        auto* dest = static_cast<char*>(out->place);
        for (; left != 0 && !ends_word(*p); --left) *dest++ = static_cast<char>(*p++);
        *dest = '\0';
        ++stored;
      } else {
        for (; left != 0 && !ends_word(*p); --left) ++p;
      }
      continue;
    }

    long value = 0;
    if (!read_number(p, s.width, value)) return stored;
    if (out) {
      if (s.kind == 'l') *static_cast<long*>(out->place) = value;
      else *static_cast<int*>(out->place) = static_cast<int>(value);
      ++stored;
    }
  }
  return stored;
}

}  // namespace line_scan
