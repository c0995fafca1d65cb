// The computer's warp dump, read straight from the line's bytes: every
// field has a fixed width, so a line is checked and read in one pass.
#include "log/warp_dump.h"

#include <cstring>

#include "core/run_state.h"

namespace {

constexpr int sector_field = 5;
constexpr int warp_field = 6;
constexpr int max_warps = 6;
constexpr int largest = 32767;

// Reads one right-aligned field of `width` columns at `p`: blanks, then one
// to five digits, the first not 0, up to the field's end. Returns the
// number, or 0 when the field is not of that shape or the number too large.
int field(const char* p, int width) {
  int i = 0;
  while (i < width && p[i] == ' ') ++i;
  if (i == width || p[i] < '1' || p[i] > '9' || width - i > 5) return 0;
  int value = 0;
  for (; i < width; ++i) {
    if (p[i] < '0' || p[i] > '9') return 0;
    value = value * 10 + (p[i] - '0');
  }
  return value <= largest ? value : 0;
}

}  // namespace

bool is_dump_prompt(const char* text, int len) { return len == 2 && text[0] == ':' && text[1] == ' '; }

int read_dump_line(const char* text, int len, int16_t* numbers) {
  if (len < sector_field + warp_field) return 0;
  int sector = field(text, sector_field);
  if (sector == 0) return 0;
  numbers[0] = static_cast<int16_t>(sector);
  int count = 1;
  int at = sector_field;
  // A field that begins with a blank and holds a digit is one more warp;
  // anything else after the first warp must be trailing blanks.
  while (len - at >= warp_field && text[at] == ' ' && count <= max_warps) {
    int warp = field(text + at, warp_field);
    if (warp == 0) break;
    numbers[count++] = static_cast<int16_t>(warp);
    at += warp_field;
  }
  if (count == 1) return 0;
  for (; at < len; ++at)
    if (text[at] != ' ') return 0;
  return count;
}

// Any line but the usual dump line.
dump_end dump_end_of_other(const char* text, int len) {
  int i = 0;
  while (i < len && text[i] == ' ') ++i;
  if (i == len) return dump_end::quietly;
  char c = text[0];
  if (c == ':') return dump_end::quietly;
  if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return dump_end::goes_on;
  auto begins = [&](const char* prompt) {
    size_t n = std::strlen(prompt);
    return static_cast<size_t>(len) >= n && std::memcmp(text, prompt, n) == 0;
  };
  return begins("Command [") || begins("Computer command [") ? dump_end::quietly : dump_end::told;
}

void tell_dump_note(told_lines& told, const std::string& log_name, const dump_tally& tally, bool log_bytes) {
  if (tally.odd == 0 && tally.told_ends == 0) return;
  std::string note = "talvore: " + log_name + ": " + std::to_string(tally.lines) + " warp dump line(s) read, " +
                     std::to_string(tally.odd) + " odd line(s) inside a dump skipped";
  if (tally.told_ends > 0) {
    std::string at = "byte offset " + std::to_string(tally.first_told_at) +
                     (log_bytes ? "" : " of the log's text (terminal control not counted)");
    if (tally.told_ends == 1) note += "; a dump ended at " + at + " on a line that is neither blank nor a prompt";
    else
      note += "; " + std::to_string(tally.told_ends) +
              " dumps ended on a line that is neither blank nor a prompt, the first at " + at;
  }
  told.tell(note);
}
