// An independent reading of what terminal control a raw capture holds: each
// escape sequence is measured by looking ahead from its ESC, rather than by
// the reader's byte-at-a-time state, so the two can be checked one by the
// other.
#pragma once

#include <string>

namespace rawtest {

inline bool between(char c, int lo, int hi) {
  auto u = static_cast<unsigned char>(c);
  return u >= lo && u <= hi;
}

// How many bytes the sequence beginning with the ESC at `at` takes: all of
// it when complete, else the bytes before the one that breaks it off.
inline size_t sequence_length(const std::string& s, size_t at) {
  size_t j = at + 1;
  size_t end = s.size();
  if (j == end) return 1;
  if (s[j] == '[') {
    ++j;
    while (j < end && between(s[j], 0x30, 0x3F)) ++j;
    while (j < end && between(s[j], 0x20, 0x2F)) ++j;
    if (j < end && between(s[j], 0x40, 0x7E)) ++j;
    return j - at;
  }
  if (s[j] == ']') {
    for (++j; j < end; ++j) {
      if (s[j] == '\x07') return j + 1 - at;
      if (s[j] == '\r' || s[j] == '\n') return j - at;
      if (s[j] == '\x1b') return j + 1 < end && s[j + 1] == '\\' ? j + 2 - at : j - at;
    }
    return j - at;
  }
  if (between(s[j], 0x20, 0x2F)) {
    while (j < end && between(s[j], 0x20, 0x2F)) ++j;
    if (j < end && between(s[j], 0x30, 0x7E)) ++j;
    return j - at;
  }
  if (between(s[j], 0x30, 0x7E)) return 2;
  return 1;
}

// The log as its reader should see it: nothing after the first Ctrl-Z, no
// NUL, no BEL and no escape sequence.
inline std::string plain_text(const std::string& raw) {
  std::string s;
  for (char c : raw.substr(0, raw.find('\x1a')))
    if (c != '\0') s += c;
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '\x1b') i += sequence_length(s, i);
    else if (s[i] == '\x07') ++i;
    else out += s[i++];
  }
  return out;
}

}  // namespace rawtest
