/*
 * Scans the whole text in one pass, checks the fields, and rebuilds them with the year first and a
 * 24-hour clock.
 */
#include "core/game_time.h"

#include <cstdio>
#include <cstring>

std::string iso_time(const std::string& game_text) {
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  unsigned hour = 0, minute = 0, second = 0, day = 0, year = 0;
  char half[3] = {}, weekday[4] = {}, month[4] = {};
  int used = 0;
  // %n is not counted among the eight fields; it stores how far the scan got, so text left over
  // after the year is refused.
  if (std::sscanf(game_text.c_str(), "%2u:%2u:%2u %2[APM] %3s %3s %2u, %4u%n", &hour, &minute, &second, half, weekday,
                  month, &day, &year, &used) != 8 ||
      static_cast<size_t>(used) != game_text.size())
    return "";
  int m = 0;
  while (m < 12 && std::strcmp(month, months[m]) != 0) ++m;
  bool pm = std::strcmp(half, "PM") == 0;
  if (m == 12 || (!pm && std::strcmp(half, "AM") != 0) || hour < 1 || hour > 12 || minute > 59 || second > 60 ||
      day < 1 || day > 31)
    return "";
  // 12 becomes 0 before the half day is added: 12 AM gives 0, 12 PM gives 12, 1 PM gives 13.
  hour = hour % 12 + (pm ? 12 : 0);
  char out[32];
  std::snprintf(out, sizeof out, "%04u-%02d-%02uT%02u:%02u:%02u", year, m + 1, day, hour, minute, second);
  return out;
}
