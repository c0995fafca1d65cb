// Arbitrary tables (bytes cut into records, sorted by number as the driver
// does) through the results screen, then the listings and the pair finder
// checked against plain models of them.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "run/listings.h"
#include "run/pairs.h"
#include "run/results.h"
#include "support.h"

namespace {
sector_table& table = fuzz::table();
}  // namespace

using fuzz::check;

namespace {

const char* const temp_name = "TMP\xff!";

// "%4d " of every number a sector can have, made once: a table holding a high
// number lists some 32,000, and formatting them anew for every input took
// about a third of the target's time.
// One listed number: "%4d " up to 1000 sectors, else one wider than the
// highest number's digits.
std::string entry_text(int n, int width) {
  char entry[16];
  std::snprintf(entry, sizeof entry, "%*d ", width, n);
  return entry;
}

// The unexplored-sector file the walk over gaps gives; numbers below 1 are
// no sectors and never listed.
std::string expected_unexplored() {
  int highest = 0;
  for (int i = 0; i < table.sectors; ++i) highest = std::max<int>(highest, table.sector_info[i]->sector);
  const int width = highest <= 1000 ? 4 : static_cast<int>(std::to_string(highest).size()) + 1;
  std::string out;
  size_t line_start = 0;
  auto add = [&](int n) {
    out += entry_text(n, width);
    if (out.size() - line_start > 74) {
      out += "\r\n";
      line_start = out.size();
    }
  };
  int prev = 0;
  for (int i = 0; i < table.sectors; ++i) {
    for (int n = std::max(prev + 1, 1); n < table.sector_info[i]->sector; ++n) add(n);
    prev = table.sector_info[i]->sector;
  }
  for (int n = std::max(prev + 1, 1); n <= 1000; ++n) add(n);
  if (out.size() > line_start) out += "\r\n";
  return out;
}

// The first record with this number, as a linear search finds it.
const sector* linear_find(int16_t number) {
  for (int i = 0; i < table.sectors; ++i)
    if (table.sector_info[i]->sector == number) return table.sector_info[i];
  return nullptr;
}

struct pair_entry {
  const sector* first;
  const sector* neighbour;
  int16_t profit;
};

// Every qualifying pair in table and warp order; best first, ties in the
// order found, only positive profits, at most seven.
std::vector<pair_entry> expected_pairs() {
  std::vector<pair_entry> all;
  for (int i = 0; i < table.sectors; ++i) {
    const sector* a = table.sector_info[i];
    if (!(a->organics_price > 0 && a->equipment_price < 0)) continue;
    for (int w = 0; w < 6 && a->warps[w] > 0; ++w) {
      const sector* b = linear_find(a->warps[w]);
      if (!b || !(b->organics_price < 0 && b->equipment_price > 0)) continue;
      // Summed wide and held to 16 bits, so no gain wraps into a loss.
      int sum = a->equipment_price + b->equipment_price + a->organics_price + b->organics_price;
      int16_t p = static_cast<int16_t>(std::clamp(sum, -32768, 32767));
      if (p > 0) all.push_back({a, b, p});
    }
  }
  std::stable_sort(all.begin(), all.end(),
                   [](const pair_entry& x, const pair_entry& y) { return x.profit > y.profit; });
  if (all.size() > ranked_pairs) all.resize(ranked_pairs);
  return all;
}

// A port list is whole " %d " entries of ports of that class, in table
// order, within its width.
void check_port_list(const std::string& list, int port_class, size_t width) {
  check(list.size() <= width, "port list wider than its columns");
  std::vector<std::string> entries;
  for (int i = 0; i < table.sectors; ++i)
    if (table.sector_info[i]->port_name[0] && table.sector_info[i]->class_ == port_class)
      entries.push_back(" " + std::to_string(table.sector_info[i]->sector) + " ");
  size_t at = 0, next = 0;
  while (at < list.size()) {
    while (next < entries.size() && list.compare(at, entries[next].size(), entries[next]) != 0)
      ++next;
    check(next < entries.size(), "port list holds an entry of no such port");
    at += entries[next++].size();
  }
}

void ensure_template() {
  static bool written = false;
  if (written) return;
  std::string image;
  for (int i = 0; i < 2000; ++i) image += std::string{'.', '\x1e'};
  fuzz::write_file("talvore.dta", image.data(), image.size());
  written = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::begin_input();
  ensure_template();
  fuzz::load_records(data, size);
  table.sort_type = 0;
  table.sort(table.sort_type);
  std::vector<sector> before;
  for (int i = 0; i < table.sectors; ++i) before.push_back(*table.sector_info[i]);

  results_screen screen;
  display_data(table, screen, fuzz::told());
  check(!fuzz::file_exists(temp_name), "the results screen left its temporary file");
  for (int i = 0; i < table.sectors; ++i)
    check(std::memcmp(&before[i], table.sector_info[i], sizeof(sector)) == 0,
          "the results screen changed the table");

  check_port_list(screen.lists.ports0, 0, 40);
  check_port_list(screen.lists.stardock, 9, 20);

  std::vector<pair_entry> pairs = expected_pairs();
  for (int i = 0; i < ranked_pairs; ++i) {
    if (static_cast<size_t>(i) < pairs.size()) {
      check(screen.pairs.profit[i] == pairs[i].profit, "pair ranking differs");
      check(std::memcmp(&screen.pairs.good_secs[0][i], pairs[i].first, sizeof(sector)) == 0 &&
                std::memcmp(&screen.pairs.good_secs[1][i], pairs[i].neighbour, sizeof(sector)) == 0,
            "ranked pair is not a copy of its records");
    } else {
      sector zero{};
      check(screen.pairs.profit[i] == 0, "an empty ranking slot has a profit");
      check(std::memcmp(&screen.pairs.good_secs[0][i], &zero, sizeof zero) == 0 &&
                std::memcmp(&screen.pairs.good_secs[1][i], &zero, sizeof zero) == 0,
            "an empty ranking slot is not zero");
    }
  }

  check(list_unexplored(table, screen.lists, fuzz::told()), "the unexplored list could not be written");
  check(fuzz::read_file(temp_name) == expected_unexplored(), "unexplored list differs");
  fuzz::remove_file(temp_name);
  table.release();
  return 0;
}
