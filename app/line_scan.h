// Reading words and numbers out of a log line by a scan format, as the
// standard formatted input does, without its cost.
#pragma once

namespace line_scan {

// One place the scan stores to: an int for %Nd, a long for %Nld, a char
// array for %Ns (room for the width and a terminator).
struct target {
  char type;  // 'd', 'l' or 's'
  void* place;
};
inline target to(int* p) { return {'d', p}; }
inline target to(long* p) { return {'l', p}; }
inline target to(char* p) { return {'s', p}; }

// Applies `format` to `text` with the standard rules for the directives it
// knows: white space, literal characters, %s, %d and %ld, each with an
// optional * and width. Returns the count of values stored, or -1 when the
// text ended before the first one was stored.
int scan(const char* text, const char* format, const target* targets, int count);

}  // namespace line_scan

// As sscanf(text, format, out...) for the formats above.
template <class... T>
int scan_line(const char* text, const char* format, T*... out) {
  const line_scan::target targets[] = {line_scan::to(out)..., {'\0', nullptr}};
  return line_scan::scan(text, format, targets, static_cast<int>(sizeof...(T)));
}
