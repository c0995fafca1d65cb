// Shared set-up of the results-screen tests: a fresh test-double PC, an
// empty sector table, and a scratch folder as the current directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <unistd.h>

#include "run/listings.h"
#include "mox.h"
#include "run/pairs.h"
#include "run/results.h"
#include "run.h"
#include "core/table.h"
#include "test_double.h"

namespace results_test {

using testsupport::listing_file;

// What a test needs to say about one record.
struct record {
  int number;
  const char* port = "";
  int class_ = 0;
  const char* planet = "";
  int equipment = 0;
  int fuel = 0;
  int organics = 0;
  std::initializer_list<int> warps = {};
};

inline sector& add(sector_table& table, const record& r) {
  sector** slot = table.add(static_cast<int16_t>(r.number));
  EXPECT_NE(slot, nullptr);
  sector& rec = **slot;
  std::snprintf(rec.port_name, sizeof rec.port_name, "%s", r.port);
  rec.class_ = static_cast<int8_t>(r.class_);
  std::snprintf(rec.planet, sizeof rec.planet, "%s", r.planet);
  rec.equipment_price = static_cast<int16_t>(r.equipment);
  rec.fuel_price = static_cast<int16_t>(r.fuel);
  rec.organics_price = static_cast<int16_t>(r.organics);
  int i = 0;
  for (int w : r.warps) rec.warps[i++] = static_cast<int16_t>(w);
  return rec;
}

// Records first..last, nothing else known about them.
inline void add_range(sector_table& table, int first, int last) {
  for (int n = first; n <= last; ++n) add(table, {n});
}

// "%d"-style formatting for expected texts.
template <typename... Args>
std::string format(const char* fmt, Args... args) {
  char text[256];
  std::snprintf(text, sizeof text, fmt, args...);
  return text;
}

// Cells [col, col + len) of a row of the visible page, raw code page 437.
inline std::string cells(int row, int col, int len) {
  return pc::test::row_bytes(row).substr(static_cast<size_t>(col), static_cast<size_t>(len));
}

struct screen_fixture : ::testing::Test {
  void SetUp() override {
    pc::test::install();
    table.setup(0);
    table.sort_type = 0;
    mox_snow_control = 0;  // the pager's stores wait for no retrace
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    old_dir = here;
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
  }
  void TearDown() override {
    EXPECT_EQ(chdir(old_dir.c_str()), 0);
    table.release();
  }
  // The table as the driver hands it over: sorted by sector number.
  void sorted() { table.sort(table.sort_type); }

  testsupport::scratch_dir dir;
  std::string old_dir;
  sector_table table;
  told_lines told;  // what the screen tells once it is down
  results_screen screen;  // what the screen and its listings build
};

}  // namespace results_test
