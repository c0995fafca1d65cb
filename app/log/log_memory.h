// What one reading of a log carries from one part of it to the next
// besides the table, by value: a follow keeps it with its mark, so that
// the parts read with saves between them give what one reading gives.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "log/trade.h"

// A warp a hop put into `from`'s slot `slot`, which a later display of
// `from` takes back unless that display wrote the slot.
struct applied_hop {
  int16_t from = 0, to = 0;
  int8_t slot = 0;
  bool operator==(const applied_hop&) const = default;
};

// Where the screens beyond a sector's display stand: the screen builder's
// state, which a reading's memory carries as it is.
struct screen_state {
  struct flight {
    bool on = false;
    int16_t at = 0;  // where the probe is: the launch sector, then each one entered; 0 unknown
    bool operator==(const flight&) const = default;
  } probe;
  bool holo = false;  // a holo scan's displays are showing
  struct plotted_course {
    bool on = false;
    int16_t from = 0, to = 0, at = 0;  // at: the last sector of the course read; 0 none yet
    bool operator==(const plotted_course&) const = default;
  } course;
  struct commerce_report {
    bool on = false;  // rows go to `sector`
    int16_t sector = 0;
    std::string seen;
    bool operator==(const commerce_report&) const = default;
  } report;
  // The game time of the last report of the ship's port, for its trades.
  int16_t seen_sector = 0;
  std::string seen;
  bool offer_open = false;  // an offer made and no trade completed since
  bool operator==(const screen_state&) const = default;
};

struct log_memory {
  std::bitset<65536> shown;  // sectors whose own warp display or dump line was read
  std::vector<applied_hop> applied;
  std::vector<std::pair<int16_t, int16_t>> pending;  // hops named, not applied yet
  bool has_current = false, has_ship = false;
  int16_t current = 0, ship = 0;
  bool prompt_seen = false;  // from the first prompt on, only a prompt or a header moves the ship
  screen_state screens;
  trade_state trade;

  bool operator==(const log_memory& o) const;

  // A byte string for storing, and back; nullopt for bytes that are not one
  // (a damaged or planted store).
  std::string encode() const;
  static std::optional<log_memory> decode(std::string_view bytes);
};

// Where a reading stands at a mark, beyond the builder's memory: whether a
// warp dump is open, and how many bytes of the copy an unfinished line at
// the mark gave already (a follow's final save took it as it was). As text,
// for the mark a run or a follow keeps in the side database.
struct reading_state {
  bool in_dump = false;
  int64_t copied = 0;
  log_memory memory;

  std::string encode() const;
  // A text that is none gives a reading from the log's start.
  static reading_state decode(const std::string& text);
};
