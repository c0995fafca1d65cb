// Reading words and numbers out of a log line by a scan format, as the
// standard formatted input does, without its cost.
#pragma once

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

// Applies the format to `text` with the standard rules for its directives.
// Returns the count of values stored, or -1 when the text ended before the
// first one was stored.
int scan(const char* text, const format& f, const target* targets, int count);

}  // namespace line_scan

// As sscanf(text, format, out...) for the formats above.
template <class... T>
int scan_line(const char* text, const line_scan::format& format, T*... out) {
  const line_scan::target targets[] = {line_scan::to(out)..., {'\0', nullptr}};
  return line_scan::scan(text, format, targets, static_cast<int>(sizeof...(T)));
}
