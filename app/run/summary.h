// The line a normal run ends on: what the log taught, where it went, and
// how much of the game the database now holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/table.h"

class table_summary {
 public:
  // What the table holds before the log is read: a few bytes a record.
  explicit table_summary(const sector_table& before);

  // "read game.log: 12 new sectors, 30 new warps, 3 new ports, 4 prices,
  // 2 trades; game.inf: 9,090 of 20,000 sectors". `game_sectors` 0: the
  // game's size is not known.
  std::string line(const sector_table& after, const std::string& log, const std::string& database, size_t trades,
                   int64_t game_sectors) const;

 private:
  struct kept {
    int16_t number;
    bool port;
    int16_t warps[6];
    int16_t prices[3];
  };
  std::vector<kept> before_;  // by number
};

// 9090 as "9,090".
std::string with_thousands(int64_t n);
