// The sector table: slots over blocks of zero-filled records, and an index
// from sector number to slot so that a lookup costs the same at any size.
#include "core/table.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

sector* sector_info[max_sectors];
int16_t sectors = 0;
ship_info ship_stat;
int16_t sort_type = 0;

namespace {

std::vector<sector*> blocks;
int capacity = 0;  // slots that point at storage

// 1 + the slot of each sector number (as an unsigned 16-bit value); 0 for none.
int32_t slot_of[65536];
// The numbers slot_of holds, so that clearing it costs what was used, not
// all 65536 entries.
std::vector<uint16_t> indexed;

bool grow() {
  if (capacity >= max_sectors) return false;
  auto* block = static_cast<sector*>(std::calloc(block_records, sizeof(sector)));
  if (!block) return false;
  blocks.push_back(block);
  for (int i = 0; i < block_records && capacity < max_sectors; ++i)
    sector_info[capacity++] = &block[i];
  return true;
}

uint16_t key(int16_t number) { return static_cast<uint16_t>(number); }

void index_slot(uint16_t k, int slot) {
  if (slot_of[k] == 0) indexed.push_back(k);
  slot_of[k] = slot + 1;
}

void clear_index() {
  for (uint16_t k : indexed) slot_of[k] = 0;
  indexed.clear();
}

}  // namespace

// The first slot holding a number wins, as a linear search would find it.
void table_reindex() {
  clear_index();
  for (int i = sectors - 1; i >= 0; --i) index_slot(key(sector_info[i]->sector), i);
}

void table_setup(int count) {
  table_release();
  int wanted = std::clamp(count, 4 * block_records, static_cast<int>(max_sectors));
  while (capacity < wanted && grow()) {
  }
}

void table_release() {
  for (sector* b : blocks) std::free(b);
  blocks.clear();
  // Slots past the capacity never pointed anywhere.
  std::fill(sector_info, sector_info + capacity, nullptr);
  capacity = 0;
  sectors = 0;
  clear_index();
}

int table_capacity() { return capacity; }

int16_t comp(const void* sec1, const void* sec2) {
  const sector* a = *static_cast<const sector* const*>(sec1);
  const sector* b = *static_cast<const sector* const*>(sec2);
  if (sort_type != 0) {
    int r = std::strncmp(a->region, b->region, sizeof a->region);
    if (r != 0) return static_cast<int16_t>(r < 0 ? -1 : 1);
  }
  if (a->sector < b->sector) return -1;
  if (a->sector > b->sector) return 1;
  return 0;
}

sector** find_sector(int16_t number) {
  int32_t slot = slot_of[key(number)];
  return slot > 0 ? &sector_info[slot - 1] : nullptr;
}

sector** add_sector(int16_t number) {
  if (sectors >= max_sectors) return nullptr;
  if (sectors >= capacity && !grow()) return nullptr;
  int slot = sectors++;
  sector* rec = sector_info[slot];
  rec->sector = number;
  if (slot_of[key(number)] == 0) index_slot(key(number), slot);
  return &sector_info[slot];
}

void sort_table() {
  std::sort(sector_info, sector_info + sectors, [](const sector* a, const sector* b) {
    return comp(&a, &b) < 0;
  });
  table_reindex();
}
