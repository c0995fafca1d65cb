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

using fuzz::check;

namespace {

const char* const temp_name = "TMP\xff!";

// "%4d " of every number a sector can have, made once: a table holding a high
// number lists some 32,000, and formatting them anew for every input took
// about a third of the target's time.
const std::vector<std::string>& entry_texts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out(max_sectors + 1);
    for (int n = 1; n <= max_sectors; ++n) {
      char entry[16];
      std::snprintf(entry, sizeof entry, "%4d ", n);
      out[static_cast<size_t>(n)] = entry;
    }
    return out;
  }();
  return texts;
}

// The unexplored-sector file the walk over gaps gives; numbers below 1 are
// no sectors and never listed.
std::string expected_unexplored() {
  const std::vector<std::string>& texts = entry_texts();
  std::string out;
  size_t line_start = 0;
  auto add = [&](int n) {
    out += texts[static_cast<size_t>(n)];
    if (out.size() - line_start > 74) {
      out += "\r\n";
      line_start = out.size();
    }
  };
  int prev = 0;
  for (int i = 0; i < sectors; ++i) {
    for (int n = std::max(prev + 1, 1); n < sector_info[i]->sector; ++n) add(n);
    prev = sector_info[i]->sector;
  }
  for (int n = std::max(prev + 1, 1); n <= 1000; ++n) add(n);
  if (out.size() > line_start) out += "\r\n";
  return out;
}

// The first record with this number, as a linear search finds it.
const sector* linear_find(int16_t number) {
  for (int i = 0; i < sectors; ++i)
    if (sector_info[i]->sector == number) return sector_info[i];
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
  for (int i = 0; i < sectors; ++i) {
    const sector* a = sector_info[i];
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
  for (int i = 0; i < sectors; ++i)
    if (sector_info[i]->port_name[0] && sector_info[i]->class_ == port_class)
      entries.push_back(" " + std::to_string(sector_info[i]->sector) + " ");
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
  sort_type = 0;
  sort_table();
  std::vector<sector> before;
  for (int i = 0; i < sectors; ++i) before.push_back(*sector_info[i]);

  results_screen screen;
  display_data(screen);
  check(!fuzz::file_exists(temp_name), "the results screen left its temporary file");
  for (int i = 0; i < sectors; ++i)
    check(std::memcmp(&before[i], sector_info[i], sizeof(sector)) == 0,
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

  check(list_unexplored(screen.lists), "the unexplored list could not be written");
  check(fuzz::read_file(temp_name) == expected_unexplored(), "unexplored list differs");
  fuzz::remove_file(temp_name);
  table_release();
  return 0;
}
