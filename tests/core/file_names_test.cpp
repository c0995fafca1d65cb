/*
 * Checks how file_prefix cuts a log's path down to its folder part and at most four characters of
 * the file's name.
 */
#include <gtest/gtest.h>

#include "core/run_state.h"

namespace {

// Dots and the four-letter limit count only after the last separator, so C:\GAME.DIR\LOG comes
// back whole while X.Y.Z gives X.
TEST(FilePrefix, DirectoryPartAndAtMostFourLettersBeforeTheFirstDot) {
  struct name_case {
    const char* log;
    const char* prefix;
  } cases[] = {
      {"C:\\LOGS\\JOURNEY.TXT", "C:\\LOGS\\JOUR"},
      {"LOG.TXT", "LOG"},
      {"ABCDEFGH", "ABCD"},
      {"X.Y.Z", "X"},
      {"C:\\GAME.DIR\\LOG", "C:\\GAME.DIR\\LOG"},
      {"C:LOGFILE.TXT", "C:LO"},  // the drive colon belongs to the file part
      {".TXT", ""},
      {"", ""},
      {"logs/journey.txt", "logs/jour"},
      {"/var/games/run.d/LOGFILE", "/var/games/run.d/LOGF"},
      {"a.b/c.d\\efghij.k", "a.b/c.d\\efgh"},  // the last separator of either kind
      {"logs\\sub/x", "logs\\sub/x"},
      {"logs/", "logs/"},
      {"JOURNEY1.TXT", "JOUR"},
      {"JOURNEY2.TXT", "JOUR"},
      {"journey1.txt", "jour"},  // no case folding
  };
  for (const auto& c : cases) EXPECT_EQ(file_prefix(c.log), c.prefix) << c.log;
}

// 300 letters of folder, the slash and four f's make 305 characters, so no shorter path limit may
// apply.
TEST(FilePrefix, LongNamesAreKeptWhole) {
  std::string dir(300, 'd');
  EXPECT_EQ(file_prefix(dir + "/" + std::string(200, 'f') + ".log"), dir + "/ffff");
}

}  // namespace
