// What the follow tells of the displays it reads beyond their records, and
// its alerts: danger first seen near the ship.
#include "run/follower.h"

#include <bitset>
#include <vector>

#include "core/sightings.h"

namespace follow_parts {

// Told already: all the reader's sightings, or (false) none.
void follower::sightings_told(bool all) {
  const sightings& s = reading_->builder().facts().sights;
  displays_told_ = all ? s.displays.reported() : 0;
  planets_told_ = all ? s.planets.reported() : 0;
  density_told_ = all ? s.density.reported() : 0;
}

// The hops from the ship's sector to `sector` over the table's warps, or
// -1 when it is more than `most` away or the ship's place is not known.
int follower::hops_from_ship(int sector, int most) const {
  const ::sector* at = reading_->builder().ship();
  int ship = at ? at->sector : 0;
  if (ship < 1) return -1;
  std::vector<int> level = {ship};
  std::bitset<65536> seen;
  seen.set(static_cast<uint16_t>(ship));
  for (int hops = 0; hops <= most && !level.empty(); ++hops) {
    std::vector<int> next;
    for (int n : level) {
      if (n == sector) return hops;
      const ::sector* rec = table_.record(static_cast<int16_t>(n));
      if (!rec) continue;
      for (int16_t w : rec->warps)
        if (w > 0 && !seen.test(static_cast<uint16_t>(w))) {
          seen.set(static_cast<uint16_t>(w));
          next.push_back(w);
        }
    }
    level = std::move(next);
  }
  return -1;
}

void follower::tell_sightings() {
  const sightings& s = reading_->builder().facts().sights;
  s.displays.each_since(displays_told_, [this](const display_sighting& d) {
    teller_.display(d);
    std::string danger;
    for (const hazard_row& h : d.hazards)
      if (dangerous(h) && h.kind != hazard_kind::navhaz) danger += (danger.empty() ? "" : "; ") + hazard_words(h);
    auto at = static_cast<uint16_t>(d.sector);
    bool first = !danger.empty() && !dangerous_.test(at);
    dangerous_.set(at, !danger.empty());
    if (!first || options_.alert < 0) return;
    int hops = hops_from_ship(d.sector, options_.alert);
    if (hops >= 0) teller_.alert(d, hops, danger);
  });
  s.planets.each_since(planets_told_, [this](const planet_sighting& p) { teller_.planet(p); });
  s.density.each_since(density_told_, [this](const density_sighting& d) { teller_.density(d); });
}

}  // namespace follow_parts
