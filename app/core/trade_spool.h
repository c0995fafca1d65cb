// A run's trades, kept out of memory: a log of a year holds hundreds of
// thousands. They go in fixed-size records, through a small buffer, to a
// temporary file that has no name (made in TMPDIR, else /tmp), so a killed
// run leaves nothing behind. Where no such file can be made or written,
// the trades stay in memory, and the notes say so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/product.h"

// The product of a trade or a stock row.
using trade_item = product;
inline const char* item_name(trade_item item) { return product_name(item); }

// One completed trade at the port of `sector`, as the player made it.
struct trade_row {
  int16_t sector = 0;
  trade_item item = trade_item::fuel;
  bool sold = false;    // the player sold (the port bought); else bought
  int32_t units = 0;
  int64_t total = 0;    // credits
  int64_t per_unit = 0; // total / units, toward zero
  std::string seen;     // the game time of the port's commerce report, or ""
};

class trade_spool {
 public:
  // The game time a record holds: as long as the commerce report's reading keeps.
  static constexpr size_t seen_max = 47;
  // Records held before they are written.
  static constexpr size_t buffered = 256;

  // `folder`: where the file is made; "" for TMPDIR, else /tmp.
  trade_spool() = default;
  explicit trade_spool(std::string folder) : folder_(std::move(folder)) {}
  trade_spool(trade_spool&& other) noexcept;
  trade_spool& operator=(trade_spool&& other) noexcept;
  trade_spool(const trade_spool&) = delete;
  trade_spool& operator=(const trade_spool&) = delete;
  ~trade_spool();

  // A trade made; its game time is cut to seen_max characters.
  void add(const trade_row& r);
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  // Calls `f` with each trade in the order made, until it gives false.
  // 0, else the errno value of a failed read of the file.
  int each(const std::function<bool(const trade_row&)>& f) const;

  // Why the trades could not go to a file (an errno value), or 0.
  int kept_in_memory() const { return memory_error_; }
  const std::string& folder() const { return folder_; }

 private:
  struct record {
    int64_t total;
    int64_t per_unit;
    int32_t units;
    int16_t sector;
    int8_t item;
    uint8_t sold;
    uint8_t seen_length;
    char seen[seen_max];
  };
  static record record_of(const trade_row& r);
  static void row_of(const record& rec, trade_row& r);
  // Writes the held records to the file; false when they stay held.
  bool write_held();
  void close();

  std::string folder_;
  std::vector<record> held_;  // the records after those in the file
  int fd_ = -1;
  size_t in_file_ = 0;  // records written to the file
  size_t count_ = 0;
  int memory_error_ = 0;
};
