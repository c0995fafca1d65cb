#include "log/screen_readings.h"

#include <cstring>

namespace screen_reading {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }
bool blank(char c) { return c == ' ' || c == '\t'; }

// The sector numbers a game can have; a prompt, probe or course number
// outside them is no sector.
bool in_game(int64_t n) { return n >= 1 && n <= 32767; }

// Reads the digits at `p` (commas between them allowed when `commas`) into
// `value`, no more than 12 of them; the first character after them, or
// nullptr when there was no digit.
const char* number_at(const char* p, int64_t& value, bool commas = false) {
  value = 0;
  int n = 0;
  for (; digit(*p) || (commas && *p == ',' && n > 0 && digit(p[1])); ++p) {
    if (*p == ',') continue;
    if (++n > 12) return nullptr;
    value = value * 10 + (*p - '0');
  }
  return n ? p : nullptr;
}

const char* skip_blanks(const char* p) {
  while (blank(*p)) ++p;
  return p;
}

// The first number after the text `after` in the line, or nullptr.
const char* number_after(const char* line, const char* after, int64_t& value) {
  const char* at = std::strstr(line, after);
  if (!at) return nullptr;
  return number_at(skip_blanks(at + std::strlen(after)), value);
}

// Whether the text begins with the literal, read no further than a
// difference (so never past the text's end).
template <size_t N>
bool begins(const char* text, const char (&literal)[N]) {
  for (size_t i = 0; i + 1 < N; ++i)
    if (text[i] != literal[i]) return false;
  return true;
}

// Copies the characters from `from` to `to` into a field, blanks at both
// ends dropped and the text cut to fit.
void copy_trimmed(char* field, size_t size, const char* from, const char* to) {
  while (from < to && blank(*from)) ++from;
  while (to > from && (blank(to[-1]) || to[-1] == '\n' || to[-1] == '\r')) --to;
  size_t n = static_cast<size_t>(to - from);
  if (n > size - 1) n = size - 1;
  std::memcpy(field, from, n);
  field[n] = '\0';
}

}  // namespace

prompt_event read_prompt_line(const char* line) {
  // The time may be shown otherwise; the sector stands in "]:[" and "]".
  // Usually the first "]" begins it.
  const char* at = std::strchr(line, ']');
  if (at && !(at[1] == ':' && at[2] == '[')) at = std::strstr(at + 1, "]:[");
  prompt_event e;
  int64_t n;
  const char* end = at ? number_at(at + 3, n) : nullptr;
  if (!end || *end != ']' || !in_game(n)) return e;
  e.read = true;
  e.sector = static_cast<int16_t>(n);
  return e;
}

probe_event read_launch_line(const char* line) {
  probe_event e;
  int64_t n;
  const char* colon = std::strchr(line, ':');
  if (!colon || !number_at(skip_blanks(colon + 1), n) || !in_game(n)) return e;
  e.read = true;
  e.sector = static_cast<int16_t>(n);
  return e;
}

probe_event read_entering_line(const char* line) { return read_launch_line(line); }

course_head_event read_course_head_line(const char* line) {
  course_head_event e;
  int64_t from, to;
  const char* p = number_after(line, "from sector", from);
  if (!p || !number_after(p, "to sector", to) || !in_game(from) || !in_game(to)) return e;
  e.read = true;
  e.from = static_cast<int16_t>(from);
  e.to = static_cast<int16_t>(to);
  return e;
}

course_line_event read_course_line(const char* text, int len) {
  course_line_event e;
  // The piece may lie unterminated in the cutter's buffer.
  char line[256];
  if (len > 255) len = 255;
  std::memcpy(line, text, static_cast<size_t>(len));
  line[len] = '\0';
  // Only the line's end may be CRs and the line feed; a CR inside the line
  // is a character like any other, and no course has it.
  while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) --len;
  const char* p = line;
  const char* end = line + len;
  bool want_number = true;
  while (p < end) {
    p = skip_blanks(p);
    if (p >= end) break;
    if (*p == '>') {
      if (want_number && e.count > 0) return {};  // two arrows in a row
      want_number = true;
      ++p;
      continue;
    }
    if (!want_number || e.count == course_line_event::most) return {};
    bool paren = *p == '(';
    if (paren) ++p;
    int64_t n;
    const char* after = number_at(p, n);
    if (!after || !in_game(n)) return {};
    p = after;
    if (paren) {
      if (*p != ')') return {};
      ++p;
    }
    e.sectors[e.count++] = static_cast<int16_t>(n);
    want_number = false;
  }
  e.read = e.count > 0;
  return e;
}

bool read_holo_line(const char* line) {
  const char* end = line + std::strlen(line);
  while (end > line && (blank(end[-1]) || end[-1] == '\n' || end[-1] == '\r')) --end;
  return end > line + 18 && (end[-1] == 'H' || end[-1] == 'h') && blank(end[-2]);
}

game_size_event read_game_size_line(const char* line) {
  game_size_event e;
  int64_t n;
  if (!number_after(line, ", sectors", n) || n < 1) return e;
  e.read = true;
  e.sectors = static_cast<int32_t>(n);
  return e;
}

commerce_head_event read_commerce_head_line(const char* line) {
  commerce_head_event e;
  const char* name = line + std::strlen("Commerce report for");
  const char* colon = std::strstr(name, ": ");
  if (!colon) return e;
  copy_trimmed(e.port, sizeof e.port, name, colon);
  copy_trimmed(e.seen, sizeof e.seen, colon + 2, colon + std::strlen(colon));
  e.read = e.port[0] != '\0';
  return e;
}

stock_event read_stock_line(const char* line) {
  stock_event e;
  struct named {
    const char* text;
    trade_item item;
  };
  // The names begin with three bytes of their own.
  static const named items[] = {
      {"Fuel Ore", trade_item::fuel}, {"Organics", trade_item::organics}, {"Equipment", trade_item::equipment}};
  const named* n = line[0] == 'F' ? &items[0] : line[0] == 'O' ? &items[1] : line[0] == 'E' ? &items[2] : nullptr;
  if (!n) return {};
  size_t len = 0;
  while (n->text[len] != '\0' && line[len] == n->text[len]) ++len;
  if (n->text[len] != '\0' || !blank(line[len])) return {};
  e.item = n->item;
  const char* p = skip_blanks(line + len);
  if (begins(p, "Buying")) e.buying = true;
  else if (!begins(p, "Selling")) return {};
  p = skip_blanks(p + (e.buying ? 6 : 7));
  int64_t amount, percent;
  p = number_at(p, amount, true);
  if (!p || !blank(*p)) return {};
  p = number_at(skip_blanks(p), percent);
  if (!p || *p != '%' || percent > 1000 || amount > INT32_MAX) return {};
  e.read = true;
  e.amount = static_cast<int32_t>(amount);
  e.percent = static_cast<int16_t>(percent);
  return e;
}

ship_event read_ship_line(const char* line) {
  ship_event e;
  int64_t n;
  const char* colon = std::strchr(line, ':');
  if (!colon || !number_at(skip_blanks(colon + 1), n, true) || n > 32767) return e;
  e.read = true;
  e.value = static_cast<int16_t>(n);
  return e;
}

}  // namespace screen_reading
