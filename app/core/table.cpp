// The sector table: slots over blocks of zero-filled records, and an index
// from sector number to record and slot so that a lookup costs the same at
// any size.
#include "core/table.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <new>

void sector_table::free_index::operator()(index_entry* p) const { std::free(p); }

// calloc leaves the pages the system gave zero and untouched.
sector_table::sector_table() : index_(static_cast<index_entry*>(std::calloc(65536, sizeof(index_entry)))) {
  if (!index_) throw std::bad_alloc();
}

sector_table::~sector_table() { release(); }

bool sector_table::grow() {
  if (capacity_ >= max_sectors) return false;
  auto* block = static_cast<sector*>(std::calloc(block_records, sizeof(sector)));
  if (!block) return false;
  blocks_.push_back(block);
  for (int i = 0; i < block_records && capacity_ < max_sectors; ++i) sector_info[capacity_++] = &block[i];
  return true;
}

void sector_table::index_slot(uint16_t k, int slot) {
  if (index_[k].slot == 0) indexed_.push_back(k);
  index_[k] = {sector_info[slot], slot + 1};
}

void sector_table::clear_index() {
  for (uint16_t k : indexed_) index_[k] = {};
  indexed_.clear();
}

// The first slot holding a number wins, as a linear search would find it.
void sector_table::reindex() {
  clear_index();
  for (int i = sectors - 1; i >= 0; --i) index_slot(key(sector_info[i]->sector), i);
}

void sector_table::setup(int count) {
  release();
  int wanted = std::clamp(count, 4 * block_records, static_cast<int>(max_sectors));
  while (capacity_ < wanted && grow()) {
  }
}

void sector_table::release() {
  for (sector* b : blocks_) std::free(b);
  blocks_.clear();
  // Slots past the capacity never pointed anywhere.
  std::fill(sector_info, sector_info + capacity_, nullptr);
  capacity_ = 0;
  sectors = 0;
  clear_index();
}

int16_t comp(const void* sec1, const void* sec2, int16_t order) {
  const sector* a = *static_cast<const sector* const*>(sec1);
  const sector* b = *static_cast<const sector* const*>(sec2);
  if (order != 0) {
    int r = std::strncmp(a->region, b->region, sizeof a->region);
    if (r != 0) return static_cast<int16_t>(r < 0 ? -1 : 1);
  }
  if (a->sector < b->sector) return -1;
  if (a->sector > b->sector) return 1;
  return 0;
}

sector** sector_table::find(int16_t number) {
  int32_t slot = index_[key(number)].slot;
  return slot > 0 ? &sector_info[slot - 1] : nullptr;
}

const sector* const* sector_table::find(int16_t number) const {
  int32_t slot = index_[key(number)].slot;
  return slot > 0 ? &sector_info[slot - 1] : nullptr;
}

sector** sector_table::add(int16_t number) {
  if (sectors >= max_sectors) return nullptr;
  if (sectors >= capacity_ && !grow()) return nullptr;
  int slot = sectors++;
  sector* rec = sector_info[slot];
  rec->sector = number;
  if (index_[key(number)].slot == 0) index_slot(key(number), slot);
  return &sector_info[slot];
}

void sector_table::sort(int16_t order) {
  sort_type = order;
  std::sort(sector_info, sector_info + sectors,
            [order](const sector* a, const sector* b) { return comp(&a, &b, order) < 0; });
  reindex();
}
