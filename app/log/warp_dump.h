// The computer's warp dump: after its prompt, a line ": " on its own, the
// game lists every sector it knows with that sector's warps, one line each:
//
//       3     1     2     4  8008 12952
//    2142  8247 18964
//
// The sector stands right-aligned in five columns, each warp right-aligned
// in six. The dump ends at the first line of any other shape.
#pragma once

#include <cstdint>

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
