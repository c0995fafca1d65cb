// Reading words and numbers out of a log line by a scan format, as the
// standard formatted input does, without its cost.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <utility>

namespace line_scan {

// One directive of a format, taken apart once.
struct step {
  char kind = '!';        // ' ' white space, 'c' a literal, 's' %s, 'd' %d, 'l' %ld, '!' one not known
  bool suppress = false;  // %*...: read, but not stored
  char literal = 0;
  int width = -1;         // -1: no limit
};

// A format taken apart: its directives in order.
struct format {
  static constexpr int max_steps = 48;
  step steps[max_steps];
  int count = 0;
};

inline constexpr bool format_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Takes a format apart; at compile time for the fixed formats. A directive
// other than white space, a literal, %s, %d and %ld (each with an optional *
// and width) ends the scan where it stands, as does a format too long.
constexpr format compile(const char* text) {
  format f;
  auto add = [&f](step s) {
    if (f.count == format::max_steps - 1) s = step{};
    if (f.count < format::max_steps) f.steps[f.count++] = s;
  };
  while (*text != '\0') {
    if (format_space(*text)) {
      while (format_space(*text)) ++text;
      add({' ', false, 0, -1});
      continue;
    }
    if (*text != '%') {
      add({'c', false, *text++, -1});
      continue;
    }
    ++text;
    step s;
    if (*text == '*') {
      s.suppress = true;
      ++text;
    }
    if (*text >= '0' && *text <= '9') {
      s.width = 0;
      while (*text >= '0' && *text <= '9') s.width = s.width * 10 + (*text++ - '0');
      if (s.width == 0) s.width = -1;  // as the library takes it: no limit
    }
    bool is_long = *text == 'l';
    if (is_long) ++text;
    if (*text == 's' && !is_long) s.kind = 's';
    else if (*text == 'd') s.kind = is_long ? 'l' : 'd';
    else s.kind = '!';
    add(s);
    if (s.kind == '!') break;
    ++text;
  }
  return f;
}

// One place the scan stores to: an int for %Nd, a long for %Nld, a char
// array for %Ns (room for the width and a terminator).
struct target {
  char type;  // 'd', 'l' or 's'
  void* place;
};
inline target to(int* p) { return {'d', p}; }
inline target to(long* p) { return {'l', p}; }
inline target to(char* p) { return {'s', p}; }

namespace detail {

// Byte classes: white space, and the bytes that end a word (white space and
// the terminator).
inline constexpr unsigned char space = 1, word_end = 2;
inline constexpr std::array<unsigned char, 256> classes = [] {
  std::array<unsigned char, 256> t{};
  for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) t[c] = space | word_end;
  t[0] = word_end;
  return t;
}();

inline bool is_space(unsigned char c) { return classes[c] & space; }
inline bool ends_word(unsigned char c) { return classes[c] & word_end; }
inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Reads an optionally signed decimal number of at most `width` characters
// (sign included; negative: no limit) at `p`. Returns false when no digit
// came; `p` then is of no further use, since the scan stops.
inline bool read_number(const unsigned char*& p, int width, long& value) {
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


// Where a scan stands in its text.
struct cursor {
  const unsigned char* p;
  int stored = 0;
  bool skip_space = false;
};

// Applies one directive, storing to `out` (nullptr: the directive stores
// nothing). Returns false when the scan ends there, with its result.
[[gnu::always_inline]] inline bool apply(const step& s, cursor& c, const target* out, int& result) {
  auto& p = c.p;
  // The text ended where something had to be read.
  auto ended = [&] {
    result = c.stored == 0 ? -1 : c.stored;
    return false;
  };
  auto stop = [&] {
    result = c.stored;
    return false;
  };
  switch (s.kind) {
    case ' ':
      c.skip_space = true;
      return true;
    case 'c':
      if (c.skip_space) {
        while (is_space(*p)) ++p;
        c.skip_space = false;
      }
      if (*p == '\0') return ended();
      if (*p != static_cast<unsigned char>(s.literal)) return stop();
      ++p;
      return true;
    case 's':
    case 'd':
    case 'l':
      break;
    default:
      return stop();  // a directive this scanner does not know
  }

  c.skip_space = false;
  while (is_space(*p)) ++p;
  if (*p == '\0') return ended();
  if (!s.suppress && (out == nullptr || out->type != s.kind)) return stop();

  if (s.kind == 's') {
    // Words are short: copy them as they are read.
    int left = s.width;
    if (!s.suppress) {
      auto* dest = static_cast<char*>(out->place);
      for (; left != 0 && !ends_word(*p); --left) *dest++ = static_cast<char>(*p++);
      *dest = '\0';
      ++c.stored;
    } else {
      for (; left != 0 && !ends_word(*p); --left) ++p;
    }
    return true;
  }

  long value = 0;
  if (!read_number(p, s.width, value)) return stop();
  if (!s.suppress) {
    if (s.kind == 'l') *static_cast<long*>(out->place) = value;
    else *static_cast<int*>(out->place) = static_cast<int>(value);
    ++c.stored;
  }
  return true;
}

// The target of step `i`: the count of storing directives before it.
constexpr int target_index(const format& f, int i) {
  int k = 0;
  for (int j = 0; j < i; ++j)
    if (!f.steps[j].suppress && (f.steps[j].kind == 's' || f.steps[j].kind == 'd' || f.steps[j].kind == 'l')) ++k;
  return k;
}

}  // namespace detail

// Applies the format to `text` with the standard rules for its directives,
// laid out in line one after the other. Returns the count of values stored,
// or -1 when the text ended before the first one was stored.
template <const format& F>
int scan(const char* text, const target* targets, int count) {
  detail::cursor c{reinterpret_cast<const unsigned char*>(text)};
  int result = 0;
  bool going = true;
  [&]<int... I>(std::integer_sequence<int, I...>) {
    auto target_of = [&](int k) { return k < count ? &targets[k] : nullptr; };
    ((going = going && detail::apply(F.steps[I], c, target_of(detail::target_index(F, I)), result)), ...);
  }(std::make_integer_sequence<int, F.count>{});
  return going ? c.stored : result;
}

}  // namespace line_scan

// As sscanf(text, format, out...) for a format fixed at compile time.
template <const line_scan::format& F, class... T>
int scan_line(const char* text, T*... out) {
  const line_scan::target targets[] = {line_scan::to(out)..., {'\0', nullptr}};
  return line_scan::scan<F>(text, targets, static_cast<int>(sizeof...(T)));
}
