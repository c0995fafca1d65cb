// Code page 437, the PC's character set, as Unicode and UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

// The Unicode code point for a code page 437 byte (bytes 1 to 31 as their
// glyphs, 0 as a blank).
char32_t cp437_to_unicode(uint8_t byte);
// UTF-8 encoding of a code point, appended to `out`.
void append_utf8(std::string& out, char32_t code_point);
// Code page 437 characters as UTF-8, with the trailing blanks and NULs (which
// show as blanks) removed: a screen row as a reader sees it.
std::string trimmed_utf8(std::string_view cp437);

}  // namespace pc
