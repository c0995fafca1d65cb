// What a sector's display shows beyond its record (fighters, mines, NavHaz,
// the beacon, the ships present, every planet), what a density scan shows
// of the ship's neighbours, and what a planet's own display shows. The log
// reader fills it; the side database keeps it. Bounded by the universe: a
// sector keeps its latest display and density reading, a planet its latest
// display.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// When a line was seen: where in the log's text, and the game's time of the
// latest commerce report before it ("" where none was read).
struct seen_when {
  int64_t offset = 0;
  std::string time;
  std::string log;  // as read back from the side database; a reading's own are its sightings' `log`
  int64_t save = 0;  // the save that kept it, as read back: a later save saw it later
};

enum class hazard_kind : uint8_t { fighters, mines, navhaz, beacon, federals, aliens, traders };

inline const char* hazard_name(hazard_kind k) {
  switch (k) {
    case hazard_kind::fighters: return "fighters";
    case hazard_kind::mines: return "mines";
    case hazard_kind::navhaz: return "navhaz";
    case hazard_kind::beacon: return "beacon";
    case hazard_kind::federals: return "federals";
    case hazard_kind::aliens: return "aliens";
    case hazard_kind::traders: return "traders";
  }
  return "";
}

inline bool hazard_of(std::string_view text, hazard_kind& out) {
  for (hazard_kind k : {hazard_kind::fighters, hazard_kind::mines, hazard_kind::navhaz, hazard_kind::beacon,
                        hazard_kind::federals, hazard_kind::aliens, hazard_kind::traders})
    if (text == hazard_name(k)) {
      out = k;
      return true;
    }
  return false;
}

// One thing a display lists. fighters: `count`, `owner` (as the game words
// it: "yours", "belong to your Corp", "Black Hand"), `detail` the mode;
// mines: `count`, `owner`, `detail` the type; navhaz: `count` the percent,
// `detail` the cause; beacon: `detail` the text; a group of ships:
// `detail` the leader's name, `count` its fighters, `ship` "name (type)",
// `owner` an alien group's race.
struct hazard_row {
  hazard_kind kind = hazard_kind::fighters;
  int64_t count = 0;
  std::string owner, detail, ship;
  bool operator==(const hazard_row&) const = default;
};

// Fighters or mines of the player or the player's corporation.
inline bool own_owner(std::string_view owner) {
  return owner == "yours" || owner == "belong to you" || owner == "belong to your Corp" || owner == "your Corp";
}

// Whether a row is a danger to the ship: fighters or mines not its own,
// NavHaz, or a group of ships with fighters.
inline bool dangerous(const hazard_row& h) {
  switch (h.kind) {
    case hazard_kind::fighters:
    case hazard_kind::mines: return h.count > 0 && !own_owner(h.owner);
    case hazard_kind::navhaz: return h.count > 0;
    case hazard_kind::beacon: return false;
    default: return h.count > 0;
  }
}

// A planet: from a display's planets line (`number` 0, no stock known), or
// from its own display. -1: not known.
struct planet_row {
  int32_t number = 0;
  std::string class_, name;
  bool shielded = false;
  int citadel = -1;
  int64_t fuel = -1, organics = -1, equipment = -1, fighters = -1;
  bool operator==(const planet_row&) const = default;
};

// A sector's display, whole: what it did not list is gone.
struct display_sighting {
  int16_t sector = 0;
  seen_when when;
  std::vector<hazard_row> hazards;
  std::vector<planet_row> planets;
};

// A density scan's line: the neighbour `sector` of the ship's sector.
struct density_sighting {
  int16_t sector = 0;
  int64_t density = 0;
  int warps = 0;
  int navhaz = 0;  // percent
  bool anomaly = false;
  bool explored = true;  // false: shown in parentheses
  seen_when when;
};

// A planet's own display.
struct planet_sighting {
  int16_t sector = 0;
  planet_row planet;
  seen_when when;
};

// The latest of each, in the order each was first seen; and a count of
// everything seen, with the last few, for a follow that tells them.
template <class Row, class Key>
class latest_rows {
 public:
  // More than a part of the log a follow reads at a time can hold.
  static constexpr size_t news_kept = 4096;

  void add(Key key, Row r) {
    auto [it, fresh] = at_.try_emplace(key, rows_.size());
    if (fresh) rows_.push_back(std::move(r));
    else rows_[it->second] = std::move(r);
    if (news_.empty()) news_.resize(news_kept);
    news_[reported_ % news_kept] = key;
    ++reported_;
  }
  // Calls `f` with the latest row of each key added since `told` rows, in
  // the order added, and moves `told` on; keys too old to be kept are
  // passed over.
  template <class F>
  void each_since(uint64_t& told, F f) const {
    if (reported_ - told > news_kept) told = reported_ - news_kept;
    for (; told < reported_; ++told) f(*find(news_[told % news_kept]));
  }
  const Row* find(Key key) const {
    auto it = at_.find(key);
    return it == at_.end() ? nullptr : &rows_[it->second];
  }
  bool empty() const { return rows_.empty(); }
  size_t size() const { return rows_.size(); }
  std::vector<Row>::const_iterator begin() const { return rows_.begin(); }
  std::vector<Row>::const_iterator end() const { return rows_.end(); }
  uint64_t reported() const { return reported_; }

 private:
  std::vector<Row> rows_;
  std::unordered_map<Key, size_t> at_;
  std::vector<Key> news_;  // a ring, made with the first row
  uint64_t reported_ = 0;
};

struct sightings {
  std::string log;  // the log they were read from, as the run names it
  latest_rows<display_sighting, int16_t> displays;
  latest_rows<density_sighting, int16_t> density;
  latest_rows<planet_sighting, int32_t> planets;
  bool empty() const { return displays.empty() && density.empty() && planets.empty(); }
};
