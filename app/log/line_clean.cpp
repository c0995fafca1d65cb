// Backspace editing and thousands commas, both removed in place.
#include "log/line_clean.h"

#include <cstring>

// Each erase removes itself and the character the output holds in front of
// it; erases work left to right, so one pass over the text does them all.
void remove_backspace(char* string) {
  char* start = string;
  // Nothing before the first erase moves.
  char* out = std::strchr(string, '\b');
  if (out == nullptr) return;
  const char* in = out;
  while (*in != '\0') {
    if (*in != '\b') {
      *out++ = *in++;
      continue;
    }
    in += (in[1] == ' ' && in[2] == '\b') ? 3 : 1;
    if (out > start) --out;
  }
  *out = '\0';
}

// Removing in place needs no working copy, so no length can overrun it.
void norm_num(char* string) {
  char* out = string;
  for (const char* in = string; *in != '\0'; ++in)
    if (*in != ',') *out++ = *in;
  *out = '\0';
}
