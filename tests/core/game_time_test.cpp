// The game's clock to ISO 8601.
#include <gtest/gtest.h>

#include "core/game_time.h"

namespace {

// Turns the game's 12-hour screen times into 24-hour ISO text: 12 PM stays 12, 12 AM becomes 00
// and 02 PM becomes 14.
TEST(GameTime, ScreensTextToIso) {
  struct row {
    const char* text;
    const char* iso;
  };
  const row rows[] = {
      {"12:51:11 PM Sun Aug 03, 2053", "2053-08-03T12:51:11"},
      {"02:40:44 PM Sat Jul 25, 2054", "2054-07-25T14:40:44"},
      {"12:05:00 AM Mon Jan 01, 2053", "2053-01-01T00:05:00"},
      {"11:59:59 PM Tue Dec 31, 2052", "2052-12-31T23:59:59"},
      {"", ""},
      {"then", ""},
      {"13:00:00 PM Sun Aug 03, 2053", ""},
      {"12:51:11 XM Sun Aug 03, 2053", ""},
      {"12:51:11 PM Sun Foo 03, 2053", ""},
      {"12:51:11 PM Sun Aug 03, 2053 and more", ""},
  };
  // Text that does not fit whole, such as hour 13 or trailing words, must give an empty string.
  for (const row& r : rows) EXPECT_EQ(iso_time(r.text), r.iso) << r.text;
}

}  // namespace
