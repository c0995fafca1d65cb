// The computer's warp dump: after its prompt, a line ": " on its own, the
// game lists every sector it knows with that sector's warps, one line each:
//
//       3     1     2     4  8008 12952
//    2142  8247 18964
//
// The sector stands right-aligned in five columns, each warp right-aligned
// in six. A blank line, a prompt or a line that begins with a letter ends
// the dump; any other line inside it is an odd one, skipped.
#pragma once

#include <cstdint>
#include <string>

#include "core/run_state.h"

// The prompt that opens a dump: a colon and one blank, nothing else (a
// colon alone, as a capture cut short at the next prompt ends, opens none).
// `text` holds `len` characters, the line end not among them.
bool is_dump_prompt(const char* text, int len);

// A dump line: the sector in a field of five columns, then one to six warps
// in fields of six, each field blanks then one to five digits, every number
// 1 to 32767 without a leading zero; blanks may follow the last field.
// Stores the numbers, sector first, and returns their count (2 to 7), or 0
// for a line of any other shape. `len` as above.
int read_dump_line(const char* text, int len, int16_t* numbers);

// The length of a line without the CRs before its line end: CR CR LF ends
// a line as CR LF does.
inline int without_crs(const char* text, int len) {
  while (len > 0 && text[len - 1] == '\r') --len;
  return len;
}

// What a line inside a dump does to it: the dump goes on (a dump line, or an
// odd one), or the line ends it: a blank line or a prompt (the game's
// "Command [" and "Computer command [", or a line that begins with a colon)
// ends it as the game does; a line that begins with a letter and is no
// prompt ends it too, and is told. `len` without the CRs.
enum class dump_end : uint8_t { goes_on, quietly, told };
dump_end dump_end_of_other(const char* text, int len);
inline dump_end dump_end_at(const char* text, int len) {
  // A dump line's sector field ends in a digit: the usual line goes on at once.
  if (len >= 5 && text[4] >= '0' && text[4] <= '9') return dump_end::goes_on;
  return dump_end_of_other(text, len);
}

// What the dumps of one log gave, for the note after the run.
struct dump_tally {
  int64_t lines = 0;            // dump lines read
  int64_t odd = 0;              // odd lines inside a dump, skipped
  int64_t told_ends = 0;        // dumps ended on a line that was neither blank nor a prompt
  int64_t first_told_at = -1;   // where the first of them begins in the log's text
};

// Tells, after the run, what the dumps of `log_name` gave, when they held
// odd lines or one ended on a line neither blank nor a prompt; `log_bytes`:
// the text's offsets are the log's own (nothing was taken out of it).
void tell_dump_note(told_lines& told, const std::string& log_name, const dump_tally& tally, bool log_bytes);
