// One word of a log line as the format scans take it (their "%27s"): at most
// word_width characters, in a buffer with room for the NUL.
#pragma once

inline constexpr int word_width = 27;
using word_buffer = char[word_width + 1];
