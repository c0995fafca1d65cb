#include <gtest/gtest.h>

#include <string>

#include "log/line_clean.h"

namespace {

struct clean_case {
  const char* in;
  const char* out;
};

std::string cleaned(void (*fn)(char*), const char* text) {
  char buf[300];
  std::snprintf(buf, sizeof buf, "%s", text);
  fn(buf);
  return buf;
}

TEST(RemoveBackspace, AppliesErasesLeftToRight) {
  const clean_case cases[] = {
      {"Sector  : 1 in A.\n", "Sector  : 1 in A.\n"},
      {"", ""},
      {"ab\bc", "ac"},
      {"abc\b \bd", "abd"},
      {"abc\b\b", "a"},
      {"abc\b\b \b", "a"},
      {"\bxy", "xy"},
      {"\b \bxy", "xy"},
      {"ab\b ", "a "},           // a blank not followed by a backspace stays
      {"ab\b\b\b\b\n", "\n"},    // only erases: the line feed is left
      {"\b\b \b\b\n", "\n"},
      {"6\b \b58", "58"},
      {"Sx\bec\b \bctor", "Sector"},
  };
  for (const clean_case& c : cases) EXPECT_EQ(cleaned(remove_backspace, c.in), c.out) << c.in;
}

TEST(NormNum, RemovesEveryComma) {
  const clean_case cases[] = {
      {"1,234,567", "1234567"}, {"1234", "1234"}, {",", ""}, {",12", "12"}, {"", ""},
      // Longer than any working copy would hold: removed in place, no overrun.
      {"1,2,3,4,5,6,7,8,9,0,1,2,3,4", "12345678901234"},
  };
  for (const clean_case& c : cases) EXPECT_EQ(cleaned(norm_num, c.in), c.out) << c.in;
}

}  // namespace
