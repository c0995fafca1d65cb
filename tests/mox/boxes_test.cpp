// Framed boxes and the three-stage exploding box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mox.h"
#include "pc.h"
#include "screen_fixture.h"
#include "test_double.h"

using namespace moxtest;
namespace t = pc::test;

namespace {

struct Boxes : ::testing::Test {
  void SetUp() override {
    t::install();
    fill_canary();
  }
};

// The cells of rows `first` to `last` that differ from the sentinel, as
// strings over columns `left` to `right` ('.' for a sentinel).
std::vector<std::string> drawn(int first, int last, int left, int right) {
  std::vector<std::string> out;
  for (int r = first; r <= last; ++r) {
    std::string line;
    for (int c = left; c <= right; ++c) {
      uint8_t ch = t::char_at(r, c);
      line += ch == canary_char ? '.' : static_cast<char>(ch);
    }
    out.push_back(line);
  }
  return out;
}

// Every non-sentinel cell of the page, for the canary check.
cell_set non_canary_cells() {
  cell_set cells;
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c)
      if (t::char_at(r, c) != canary_char) cells.insert({r, c});
  return cells;
}

TEST_F(Boxes, ShapesAndDegenerateRectangles) {
  // Type 42 draws asterisks, so the drawn shape reads at a glance; a
  // character type also shows the corners' order where they coincide.
  struct { const char* name; uint16_t tr, tc, br, bc; std::vector<std::string> rows; } cases[] = {
      {"ordinary", 1, 1, 4, 6,
       {"........", ".******.", ".*....*.", ".*....*.", ".******.", "........"}},
      {"two columns wide: no runs", 1, 2, 3, 3,
       {"........", "..**....", "..**....", "..**....", "........", "........"}},
      {"two rows high: no sides", 1, 1, 2, 5,
       {"........", ".*****..", ".*****..", "........", "........", "........"}},
      {"one row", 2, 1, 2, 5,
       {"........", "........", ".*****..", "........", "........", "........"}},
      {"right column left of left: corners and sides only", 1, 5, 3, 2,
       {"........", "..*..*..", "..*..*..", "..*..*..", "........", "........"}},
      {"one column", 1, 3, 4, 3,
       {"........", "...*....", "...*....", "...*....", "...*....", "........"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    fill_canary();
    mox_box(c.tr, c.tc, c.br, c.bc, 7, 0, 42);
    EXPECT_EQ(drawn(0, 5, 0, 7), c.rows);
    cell_set inside;
    for (int r = 0; r <= 5; ++r) inside.merge(row_run(r, 0, 8));
    expect_canaries_except(inside);
  }
}

TEST_F(Boxes, FrameTablesAndAttribute) {
  mox_box(2, 10, 5, 15, 15, 1, -2);
  std::vector<std::string> rows;
  for (int r = 2; r <= 5; ++r) {
    std::string text;
    for (int c = 10; c <= 15; ++c) {
      std::string s;
      pc::append_utf8(s, pc::cp437_to_unicode(t::char_at(r, c)));
      text += t::char_at(r, c) == canary_char ? "." : s;
      if (r == 2 || r == 5 || c == 10 || c == 15) {
        EXPECT_EQ(t::attr_at(r, c), 0x1F);
      }
    }
    rows.push_back(text);
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"╔════╗", "║....║", "║....║", "╚════╝"}));

  mox_box(10, 10, 12, 14, 7, 0, -1);
  EXPECT_EQ(t::char_at(10, 10), 0xDA);
  EXPECT_EQ(t::char_at(10, 11), 0xC4);
  EXPECT_EQ(t::char_at(10, 14), 0xBF);
  EXPECT_EQ(t::char_at(11, 10), 0xB3);
  EXPECT_EQ(t::char_at(12, 10), 0xC0);
  EXPECT_EQ(t::char_at(12, 14), 0xD9);
  // Any other type: its low byte everywhere.
  mox_box(15, 10, 17, 14, 7, 0, 0x01B1);
  for (auto [r, c] : std::vector<std::pair<int, int>>{{15, 10}, {15, 12}, {16, 14}, {17, 14}})
    EXPECT_EQ(t::char_at(r, c), 0xB1);
}

TEST_F(Boxes, BoxLeavingTheScreenIsClippedWithoutWrapping) {
  mox_box(22, 75, 30, 90, 7, 0, 42);
  // The top run stops at column 79 instead of going on in row 23.
  EXPECT_EQ(drawn(22, 24, 74, 79),
            (std::vector<std::string>{".*****", ".*....", ".*...."}));
  EXPECT_EQ(drawn(23, 23, 0, 10), std::vector<std::string>{"..........."});
  EXPECT_EQ(non_canary_cells().size(), 7u);  // nothing but the cells above
}

// The screen at each clock read, with the number of presents so far.
struct stage_shot {
  std::vector<std::string> rows;
  int presents;
};

TEST_F(Boxes, ExplodingBoxOpensInThreeStagesShownBeforeEachWait) {
  std::vector<stage_shot> shots;
  uint32_t now = 0;
  t::set_tick_source([&] {
    shots.push_back({drawn(4, 11, 0, 79), t::presents()});
    return now++;
  });
  mox_explode_box(5, 0, 10, 79, 15, 1, 42);

  // mox_sleep(1) reads the clock twice here: the start, then the next tick.
  ASSERT_EQ(shots.size(), 4u);
  auto frame = [](int left, int right) {
    std::string dots(80, '.');
    std::vector<std::string> rows(8, dots);
    for (int r = 1; r <= 6; ++r)
      for (int c = left; c <= right; ++c)
        rows[r][c] = (r == 1 || r == 6 || c == left || c == right) ? '*' : ' ';
    return rows;
  };
  auto overlay = [](std::vector<std::string> under, const std::vector<std::string>& over) {
    for (size_t r = 0; r < under.size(); ++r)
      for (size_t c = 0; c < under[r].size(); ++c)
        if (over[r][c] != '.') under[r][c] = over[r][c];
    return under;
  };
  std::vector<std::string> stage1 = frame(26, 53);
  std::vector<std::string> stage2 = overlay(stage1, frame(13, 66));
  EXPECT_EQ(shots[0].rows, stage1);
  EXPECT_EQ(shots[2].rows, stage2);
  EXPECT_EQ(drawn(4, 11, 0, 79), frame(0, 79));
  EXPECT_GT(shots[0].presents, 0);
  EXPECT_GT(shots[2].presents, shots[1].presents);
  for (int r = 5; r <= 10; ++r)
    for (int c = 0; c <= 79; ++c) EXPECT_EQ(t::attr_at(r, c), 0x1F) << r << "," << c;
  cell_set box;
  for (int r = 5; r <= 10; ++r) box.merge(row_run(r, 0, 80));
  expect_canaries_except(box);
}

TEST_F(Boxes, NarrowExplodingBoxDrawsTheFullBoxThreeTimes) {
  int clock_reads = 0;
  std::vector<std::vector<std::string>> at_waits;
  uint32_t now = 0;
  t::set_tick_source([&] {
    if (clock_reads++ % 2 == 0) at_waits.push_back(drawn(3, 6, 20, 26));
    return now++;
  });
  mox_explode_box(3, 20, 6, 25, 7, 0, 42);  // brcol - tlcol = 5: one_third 0
  std::vector<std::string> full = {"******.", "*    *.", "*    *.", "******."};
  ASSERT_EQ(at_waits.size(), 2u);
  EXPECT_EQ(at_waits[0], full);
  EXPECT_EQ(at_waits[1], full);
  EXPECT_EQ(drawn(3, 6, 20, 26), full);
}

}  // namespace
