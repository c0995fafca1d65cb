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
#include <type_traits>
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
  uint64_t shape = 0;  // a hash of the lines it was read from; 0: not known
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
// everything seen, with the last few, for a follow that tells them. A row
// seen again is copied over the one kept, into the room it has: a log
// shows the same sectors again and again.
template <class Row, class Key>
class latest_rows {
 public:
  // More than a part of the log a follow reads at a time can hold.
  static constexpr size_t news_kept = 4096;

  void add(Key key, const Row& r) {
    size_t at = place(key, true);
    if (at == absent) rows_.push_back(r);
    else rows_[at] = r;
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
  // The row kept, to be changed in place; seen again (a follow tells it).
  Row* seen_again(Key key) {
    size_t at = find_at(key);
    if (at == absent) return nullptr;
    news_[reported_ % news_kept] = key;
    ++reported_;
    return &rows_[at];
  }
  const Row* find(Key key) const {
    size_t at = find_at(key);
    return at == absent ? nullptr : &rows_[at];
  }
  // Asks for a sector's place ahead of its use (a display's end).
  void prefetch(Key key) const {
    if constexpr (small_keys)
      if (!index_.empty()) __builtin_prefetch(&index_[static_cast<uint16_t>(key)]);
  }
  size_t find_at(Key key) const {
    if constexpr (small_keys) {
      if (index_.empty()) return absent;
      uint32_t at = index_[static_cast<uint16_t>(key)];
      return at == small_absent ? absent : at;
    } else {
      auto it = at_.find(key);
      return it == at_.end() ? absent : it->second;
    }
  }
  bool empty() const { return rows_.empty(); }
  size_t size() const { return rows_.size(); }
  typename std::vector<Row>::const_iterator begin() const { return rows_.begin(); }
  typename std::vector<Row>::const_iterator end() const { return rows_.end(); }
  uint64_t reported() const { return reported_; }

 private:
  static constexpr size_t absent = SIZE_MAX;
  // Sector numbers index a table of their own, made with the first row.
  static constexpr bool small_keys = std::is_same_v<Key, int16_t>;
  static constexpr uint32_t small_absent = UINT32_MAX;
  // The place of `key`'s row, or absent; `make`: a new one's, at the end.
  size_t place(Key key, bool make) {
    if constexpr (small_keys) {
      if (index_.empty()) index_.assign(65536, small_absent);
      uint32_t& at = index_[static_cast<uint16_t>(key)];
      if (at == small_absent) {
        if (!make) return absent;
        at = static_cast<uint32_t>(rows_.size());
        return absent;
      }
      return at;
    } else {
      auto [it, fresh] = at_.try_emplace(key, rows_.size());
      if (fresh) {
        if (!make) at_.erase(it);
        return absent;
      }
      return it->second;
    }
  }
  std::vector<Row> rows_;
  std::vector<uint32_t> index_;  // by sector number (small_keys)
  std::unordered_map<Key, size_t> at_;
  std::vector<Key> news_;  // a ring, made with the first row
  uint64_t reported_ = 0;
};

// The latest display of each sector that listed nothing, where no display
// of it that listed something was read before: most displays are such,
// and they matter only where the side database holds an earlier one that
// listed something. Kept as a place and the game time's number.
class bare_displays {
 public:
  struct bare {
    int16_t sector;
    int64_t offset;
    uint32_t time;  // in times()
  };
  // `count` tells one game time from another, as the reports came.
  void add(int16_t sector, int64_t offset, uint64_t count, const std::string& time) {
    if (index_.empty()) index_.assign(65536, absent);
    if (times_.empty() || count != count_) {
      times_.push_back(time);
      count_ = count;
    }
    bare b{sector, offset, static_cast<uint32_t>(times_.size() - 1)};
    uint32_t& at = index_[static_cast<uint16_t>(sector)];
    if (at == absent) {
      at = static_cast<uint32_t>(rows_.size());
      rows_.push_back(b);
    } else {
      rows_[at] = b;
    }
  }
  // A display of the sector that listed something came later.
  void drop(int16_t sector) {
    if (index_.empty()) return;
    uint32_t& at = index_[static_cast<uint16_t>(sector)];
    if (at != absent) rows_[at].sector = 0;
    at = absent;
  }
  void prefetch(int16_t sector) const {
    if (!index_.empty()) __builtin_prefetch(&index_[static_cast<uint16_t>(sector)]);
  }
  bool empty() const { return rows_.empty(); }
  // Each kept (a dropped one has sector 0), with its game time.
  template <class F>
  void each(F f) const {
    for (const bare& b : rows_)
      if (b.sector != 0) f(b.sector, seen_when{b.offset, times_[b.time], {}});
  }

 private:
  static constexpr uint32_t absent = UINT32_MAX;
  std::vector<bare> rows_;
  std::vector<uint32_t> index_;
  std::vector<std::string> times_;
  uint64_t count_ = 0;
};

struct sightings {
  std::string log;  // the log they were read from, as the run names it
  // Each sector's latest display: in `displays` once one of them listed
  // something (a later one that lists nothing replaces it there), else in `bare`.
  latest_rows<display_sighting, int16_t> displays;
  bare_displays bare;
  latest_rows<density_sighting, int16_t> density;
  latest_rows<planet_sighting, int32_t> planets;
  bool empty() const { return displays.empty() && bare.empty() && density.empty() && planets.empty(); }
};
