// The sector record and the in-memory sector table.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// One sector as the log showed it; also its stored form in the database:
// 86 bytes, packed, little-endian. Text fields hold their terminator inside
// their width; bytes behind it carry no meaning but are kept as they are.
#pragma pack(push, 1)
struct sector {
  int16_t sector;          // the table's key
  char region[27];
  char port_name[17];      // empty: no port known
  int8_t class_;           // the port's class
  char planet[21];
  int16_t equipment_price; // 0 unknown, > 0 the port buys, < 0 it sells
  int16_t fuel_price;      // 0 also means: class directions not yet set
  int16_t organics_price;
  int16_t warps[6];        // ends at the first 0
};

// Carried through the database unchanged.
struct ship_info {
  int16_t holds;
  int16_t equipment;
  int16_t fuel;
  int16_t organics;
  int16_t equipment_price;
  int16_t fuel_price;
  int16_t organics_price;
};
#pragma pack(pop)

// Records are stored raw, and the file is little-endian.
static_assert(std::endian::native == std::endian::little);
static_assert(sizeof(sector) == 86);
static_assert(offsetof(sector, region) == 2);
static_assert(offsetof(sector, port_name) == 29);
static_assert(offsetof(sector, class_) == 46);
static_assert(offsetof(sector, planet) == 47);
static_assert(offsetof(sector, equipment_price) == 68);
static_assert(offsetof(sector, fuel_price) == 70);
static_assert(offsetof(sector, organics_price) == 72);
static_assert(offsetof(sector, warps) == 74);
static_assert(sizeof(ship_info) == 14);

// Records are allocated in zero-filled blocks of this many, as the table
// needs them, and never move afterwards.
inline constexpr int block_records = 250;
// The largest count the database's 16-bit count can hold.
inline constexpr int max_sectors = 32767;

// The sectors one run knows: slots over blocks of zero-filled records that
// never move, and an index from sector number to both the record and its
// slot, so that a look-up costs the same at any size and reaches the record
// with one load. Its owner passes it to what reads or fills it.
class sector_table {
 public:
  sector_table();
  ~sector_table();
  sector_table(const sector_table&) = delete;
  sector_table& operator=(const sector_table&) = delete;

  // The slot whose record has this number, or nullptr.
  sector** find(int16_t number);
  const sector* const* find(int16_t number) const;
  // The record with this number, or nullptr: the index holds it, so a large
  // table's look-up misses the cache once, on the record.
  sector* record(int16_t number) const { return index_[key(number)].record; }
  // Asks the cache for the record with this number, and for its slot,
  // ahead of their use.
  void prefetch(int16_t number) const {
    const index_entry& e = index_[key(number)];
    if (e.record == nullptr) return;
    __builtin_prefetch(e.record, 1);
    prefetch_slot(e);
  }
  // Asks the cache for the slot of this number, which find() reads: a
  // header's record is reached without it, and the prompt after the
  // display finds its sector through it.
  void prefetch_slot(int16_t number) const {
    const index_entry& e = index_[key(number)];
    if (e.slot > 0) prefetch_slot(e);
  }
  // Appends a zeroed record with this number and returns its slot; nullptr
  // when the table is full. The number must not be in the table yet.
  sector** add(int16_t number);
  // Sorts slots 0 to sectors - 1: by number (order 0), else by region, then number.
  void sort(int16_t order);
  // The slots in use, in table order.
  sector* const* records() const { return sector_info; }
  int16_t size() const { return sectors; }

  // Storage: makes the table empty with room for `count` records (zero-filled),
  // and releases it again.
  void setup(int count);
  void release();
  // Rebuilds the number index after records were loaded straight into slots.
  void reindex();
  // Slots that currently point at storage (at least 1000 after setup).
  int capacity() const { return capacity_; }

  // Slots 0 to sectors - 1 point at the records in use, in table order.
  sector* sector_info[max_sectors] = {};
  int16_t sectors = 0;
  ship_info ship_stat{};
  // 0: order by sector number; any other value: by region, then number.
  int16_t sort_type = 0;

 private:
  // What the index holds for one sector number (as an unsigned 16-bit value).
  struct index_entry {
    sector* record;  // nullptr: none
    int32_t slot;    // 1 + its slot
  };
  struct free_index {
    void operator()(index_entry* p) const;
  };
  static uint16_t key(int16_t number) { return static_cast<uint16_t>(number); }
  void prefetch_slot(const index_entry& e) const { __builtin_prefetch(&sector_info[e.slot - 1]); }
  bool grow();
  void index_slot(uint16_t key, int slot);
  void clear_index();

  std::vector<sector*> blocks_;
  int capacity_ = 0;
  // By sector number; zero pages from the system, so that only the numbers
  // a game uses take memory.
  std::unique_ptr<index_entry[], free_index> index_;
  // The numbers slot_of_ holds, so that clearing it costs what was used.
  std::vector<uint16_t> indexed_;
};

// Compares two slots (pointers to slot entries, as a generic sort passes
// them) under an order: 0 by number, else by region, then number.
int16_t comp(const void* sec1, const void* sec2, int16_t order);
