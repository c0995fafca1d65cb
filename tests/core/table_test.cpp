#include <gtest/gtest.h>

#include <vector>

#include "db_image.h"
#include "core/table.h"

using testsupport::make_sector;

namespace {

struct Table : ::testing::Test {
  sector_table table;
  void SetUp() override {
    table.setup(0);
    table.sort_type = 0;
  }
  void TearDown() override {
    table.release();
    table.sort_type = 0;
  }
  // Appends a record with this number and region.
  sector* add(int16_t number, const char* region = "") {
    sector** slot = table.add(number);
    EXPECT_NE(slot, nullptr);
    std::strncpy((*slot)->region, region, sizeof(sector::region) - 1);
    return *slot;
  }
  std::vector<int16_t> numbers() const {
    std::vector<int16_t> out;
    for (int i = 0; i < table.sectors; ++i) out.push_back(table.sector_info[i]->sector);
    return out;
  }
};

bool all_zero(const sector* s) {
  static const sector zero{};
  return std::memcmp(s, &zero, sizeof zero) == 0;
}

TEST_F(Table, LookupInEmptyTableFindsNothing) {
  EXPECT_EQ(table.sectors, 0);
  EXPECT_EQ(table.find(1), nullptr);
  EXPECT_EQ(table.find(0), nullptr);
}

TEST_F(Table, AppendTakesTheNextSlotWithAZeroRecord) {
  add(7);
  add(3);
  sector** slot = table.add(-12);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot, &table.sector_info[2]);
  EXPECT_EQ(table.sectors, 3);
  sector expected{};
  expected.sector = -12;
  EXPECT_EQ(std::memcmp(*slot, &expected, sizeof expected), 0);
  EXPECT_EQ(table.find(-12), slot);
  EXPECT_EQ(table.find(3), &table.sector_info[1]);
  EXPECT_EQ(table.find(4), nullptr);
}

TEST_F(Table, CompOrdersByNumberOrByRegionThenNumber) {
  sector a = make_sector(-5, "Zeta"), b = make_sector(3, "Alpha"), c = make_sector(3, "Alpha");
  sector* pa = &a; sector* pb = &b; sector* pc = &c;
  EXPECT_LT(comp(&pa, &pb, 0), 0);  // signed numbers
  EXPECT_GT(comp(&pb, &pa, 0), 0);
  EXPECT_EQ(comp(&pb, &pc, 0), 0);
  EXPECT_GT(comp(&pa, &pb, 1), 0);  // region first
  EXPECT_EQ(comp(&pb, &pc, 1), 0);
}

TEST_F(Table, RegionSortIsCaseSensitiveWithTiesByNumberAndEmptyFirst) {
  add(5, "beta");
  add(3, "Alpha");
  add(40, "\xe9t\xe9");  // bytes above 127 compare as unsigned
  add(9, "");
  add(1, "alpha");
  add(2, "Alpha");
  add(-4, "beta");
  table.sort_type = 1;
  table.sort(table.sort_type);
  EXPECT_EQ(numbers(), (std::vector<int16_t>{9, 2, 3, 1, -4, 5, 40}));
  table.sort_type = 0;
  table.sort(table.sort_type);
  EXPECT_EQ(numbers(), (std::vector<int16_t>{-4, 1, 2, 3, 5, 9, 40}));
  EXPECT_EQ(table.find(5), &table.sector_info[4]);  // the index follows the sort
}

TEST_F(Table, SortLeavesFreeSlotsAndRecordsInPlace) {
  for (int16_t n : {50, 10, 40, 20, 30}) add(n, "R");
  std::vector<sector*> before(table.sector_info, table.sector_info + table.capacity());
  std::vector<sector> contents;
  for (int i = 0; i < table.sectors; ++i) contents.push_back(*table.sector_info[i]);
  table.sort(table.sort_type);
  EXPECT_EQ(numbers(), (std::vector<int16_t>{10, 20, 30, 40, 50}));
  for (int i = table.sectors; i < table.capacity(); ++i) {
    EXPECT_EQ(table.sector_info[i], before[i]) << "slot " << i;
    EXPECT_TRUE(all_zero(table.sector_info[i])) << "slot " << i;
  }
  // Only pointers moved: each record is where it was, unchanged.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(std::memcmp(before[i], &contents[i], sizeof(sector)), 0);
}

// However far the table grows, a record stays where it was made, and every
// slot not yet used holds a zero record; sorting moves only the pointers.
TEST_F(Table, RecordsNeverMoveAsTheTableGrows) {
  std::vector<sector*> made;
  for (int i = 0; i < 2600; ++i) {
    // Odd numbers upward, then negative ones downward, so a sort reorders them.
    auto number = static_cast<int16_t>(i < 1000 ? 2 * i + 1 : 999 - i);
    sector** slot = table.add(number);
    ASSERT_NE(slot, nullptr);
    sector zero_but_number{};
    zero_but_number.sector = number;
    ASSERT_EQ(std::memcmp(*slot, &zero_but_number, sizeof(sector)), 0) << "record " << i;
    std::strncpy((*slot)->region, "Made", sizeof(sector::region) - 1);
    made.push_back(*slot);
    ASSERT_GE(table.capacity(), table.sectors);
    for (int k = 0; k < i; k += 97) ASSERT_EQ(table.sector_info[k], made[k]) << "after " << i;
  }
  for (int i = table.sectors; i < table.capacity(); ++i) ASSERT_TRUE(all_zero(table.sector_info[i])) << i;
  for (int i = 0; i < table.sectors; ++i) ASSERT_EQ(table.sector_info[i], made[i]);
  table.sort(table.sort_type);
  for (sector* rec : made) {
    ASSERT_EQ(*table.find(rec->sector), rec);
    EXPECT_STREQ(rec->region, "Made");
  }
}

TEST_F(Table, FullAtTheLargest16BitCount) {
  for (int i = 0; i < max_sectors; ++i) ASSERT_NE(table.add(static_cast<int16_t>(max_sectors - i)), nullptr);
  EXPECT_EQ(table.sectors, max_sectors);
  EXPECT_EQ(table.capacity(), max_sectors);
  EXPECT_EQ(table.add(0), nullptr);
  EXPECT_EQ(table.add(-1), nullptr);
  EXPECT_EQ(table.sectors, max_sectors);
  table.sort(table.sort_type);
  for (int n = 1; n <= max_sectors; n += 997) {
    sector** slot = table.find(static_cast<int16_t>(n));
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot, &table.sector_info[n - 1]);
  }
  EXPECT_EQ(table.find(0), nullptr);
}

TEST_F(Table, SetupSizesTheTableForALoadAndReleaseEmptiesIt) {
  table.setup(5000);
  EXPECT_GE(table.capacity(), 5000);
  EXPECT_EQ(table.sectors, 0);
  for (int i = 0; i < table.capacity(); ++i) ASSERT_TRUE(all_zero(table.sector_info[i]));
  table.release();
  EXPECT_EQ(table.capacity(), 0);
  EXPECT_EQ(table.sectors, 0);
  EXPECT_EQ(table.find(0), nullptr);
}

TEST_F(Table, ReindexFindsTheFirstOfDuplicateNumbers) {
  // A damaged file may hold one number twice; lookups see the first, as a
  // linear search would.
  table.setup(3);
  *table.sector_info[0] = make_sector(8, "First");
  *table.sector_info[1] = make_sector(8, "Second");
  table.sectors = 2;
  table.reindex();
  ASSERT_NE(table.find(8), nullptr);
  EXPECT_STREQ((*table.find(8))->region, "First");
}

// The record a number reaches in one load is the one its slot holds, after
// every step that moves slots or empties the table.
TEST_F(Table, RecordByNumberFollowsItsSlot) {
  const int16_t probes[] = {-7, 0, 1, 4, 8, 12, 300, 32767, -32768};
  auto expect_agree = [&](const char* step) {
    for (int16_t n : probes) {
      sector** slot = table.find(n);
      EXPECT_EQ(table.record(n), slot ? *slot : nullptr) << step << ", number " << n;
    }
  };
  for (int16_t n : {300, 4, -7, 32767, 12}) add(n, n > 0 ? "B" : "A");
  expect_agree("after adding");
  table.sort(1);
  expect_agree("after the region sort");
  table.sort(0);
  expect_agree("after the number sort");
  // Two records of one number: the first slot's wins, and a sort that swaps
  // them changes which.
  table.release();
  table.setup(3);
  *table.sector_info[0] = make_sector(8, "Zed");
  *table.sector_info[1] = make_sector(8, "Abe");
  table.sectors = 2;
  table.reindex();
  ASSERT_NE(table.record(8), nullptr);
  EXPECT_STREQ(table.record(8)->region, "Zed");
  table.sort(1);
  EXPECT_STREQ(table.record(8)->region, "Abe");
  expect_agree("after sorting duplicates");
  table.release();
  for (int16_t n : probes) EXPECT_EQ(table.record(n), nullptr) << "released, number " << n;
}

}  // namespace
