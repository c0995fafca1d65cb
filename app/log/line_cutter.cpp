#include "log/line_cutter.h"

#include "log/line_clean.h"

// Kept out of line: few pieces need it.
[[gnu::noinline]] int line_cutter::edit(const char* text, int len, piece_end end) {
  std::memcpy(line_, text, static_cast<size_t>(len));
  if (end != piece_end::none) line_[len++] = '\n';
  line_[len] = '\0';
  remove_backspace(line_);
  return static_cast<int>(std::strlen(line_));
}
