/*
 * Compares the sector table as it stood before a log was read with the table afterwards, and words
 * the difference as one line. The constructor has to run before the log changes the table: it
 * copies the fields it needs and keeps no pointer to a record. line() then looks up each later
 * record in that sorted copy by its sector number.
 */
#include "run/summary.h"

#include <algorithm>

namespace {

// A count and its noun, "1 new sector", "12 new sectors".
std::string counted(int64_t n, const char* noun) {
  return with_thousands(n) + " " + noun + (n == 1 ? "" : "s");
}

// A price field that holds a price seen, not only a class's sign.
bool seen_price(int16_t v) { return v > 1 || v < -1; }

}  // namespace

std::string with_thousands(int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: for 9090, three are left at i
    // = 1, giving 9,090.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

table_summary::table_summary(const sector_table& before) {
  before_.reserve(static_cast<size_t>(before.sectors));
  for (int i = 0; i < before.sectors; ++i) {
    const sector& s = *before.sector_info[i];
    kept k{s.sector, s.port_name[0] != '\0', {}, {s.organics_price, s.fuel_price, s.equipment_price}};
    std::copy(std::begin(s.warps), std::end(s.warps), k.warps);
    before_.push_back(k);
  }
  // line() finds records by binary search, which needs them in order of number.
  std::sort(before_.begin(), before_.end(), [](const kept& a, const kept& b) { return a.number < b.number; });
}

std::string table_summary::line(const sector_table& after, const std::string& log, const std::string& database,
                                size_t trades, int64_t game_sectors) const {
  int64_t sectors = 0, warps = 0, ports = 0, prices = 0;
  for (int i = 0; i < after.sectors; ++i) {
    const sector& s = *after.sector_info[i];
    auto it = std::lower_bound(before_.begin(), before_.end(), s.sector,
                               [](const kept& k, int16_t n) { return k.number < n; });
    const kept* was = it != before_.end() && it->number == s.sector ? &*it : nullptr;
    if (!was) ++sectors;
    for (int w = 0; w < 6 && s.warps[w] != 0; ++w) {
      bool known = false;
      // Without an earlier record this loop never runs, so each warp of a new sector counts as
      // new. A warp that only moved within the list does not.
      for (int v = 0; was && v < 6 && was->warps[v] != 0 && !known; ++v) known = was->warps[v] == s.warps[w];
      if (!known) ++warps;
    }
    if (s.port_name[0] != '\0' && !(was && was->port)) ++ports;
    const int16_t now[3] = {s.organics_price, s.fuel_price, s.equipment_price};
    // A price that changed counts as well as one seen for the first time.
    for (int p = 0; p < 3; ++p)
      if (seen_price(now[p]) && (!was || was->prices[p] != now[p])) ++prices;
  }
  std::string learnt;
  if (sectors + warps + ports + prices + static_cast<int64_t>(trades) == 0) {
    learnt = "nothing new";
  } else {
    learnt = counted(sectors, "new sector") + ", " + counted(warps, "new warp") + ", " + counted(ports, "new port") +
             ", " + counted(prices, "price") + ", " + counted(static_cast<int64_t>(trades), "trade");
  }
  std::string held = game_sectors > 0 ? with_thousands(after.sectors) + " of " + counted(game_sectors, "sector")
                                      : counted(after.sectors, "sector");
  return "read " + log + ": " + learnt + "; " + database + ": " + held;
}
