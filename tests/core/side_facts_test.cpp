// What a run keeps of the screens in fixed memory: the latest stock row of
// each port's product, the trades spooled to a nameless file, and the
// blocks the side database stores them in, with their equal-trade counts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/screen_facts.h"
#include "run.h"
#include "store/trade_blocks.h"

using namespace testsupport;

namespace {

trade_row trade(int units, std::string seen = "12:51:11 PM Sun Aug 03, 2053") {
  trade_row r;
  r.sector = static_cast<int16_t>(100 + units % 7);
  r.item = static_cast<trade_item>(1 + units % 3);
  r.sold = units % 2 == 0;
  r.units = units;
  r.total = 1000003LL * units;
  r.per_unit = r.total / units;
  r.seen = std::move(seen);
  return r;
}

std::string text_of(const trade_row& r) {
  return std::to_string(r.sector) + " " + item_name(r.item) + (r.sold ? " sold " : " bought ") +
         std::to_string(r.units) + " " + std::to_string(r.total) + " " + std::to_string(r.per_unit) + " '" + r.seen +
         "'";
}

std::vector<std::string> read_back(const trade_spool& spool) {
  std::vector<std::string> out;
  EXPECT_EQ(spool.each([&out](const trade_row& r) {
    out.push_back(text_of(r));
    return true;
  }), 0);
  return out;
}

}  // namespace

// Past its buffer the spool writes a file that no name leads to; where no
// file can be made the trades stay in memory, and say why. Either way they
// come back whole and in order, after a move as well.
TEST(TradeSpool, GivesBackEveryTradeInOrderFromFileOrMemory) {
  scratch_dir dir;
  const std::string long_seen(60, 'x');
  for (bool can_write : {true, false}) {
    SCOPED_TRACE(can_write ? "a file" : "memory");
    trade_spool spool(can_write ? dir.path : dir.file("no-such-folder"));
    std::vector<std::string> want;
    const size_t n = trade_spool::buffered * 3 + 17;
    for (size_t i = 1; i <= n; ++i) {
      trade_row r = trade(static_cast<int>(i), i % 5 == 0 ? "" : i == 7 ? long_seen : "1:0" + std::to_string(i));
      spool.add(r);
      r.seen.resize(std::min(r.seen.size(), trade_spool::seen_max));
      want.push_back(text_of(r));
    }
    EXPECT_EQ(spool.size(), n);
    EXPECT_EQ(spool.kept_in_memory() == 0, can_write);
    trade_spool moved = std::move(spool);
    EXPECT_TRUE(spool.empty());
    EXPECT_EQ(read_back(moved), want);
    // Reading stops where the caller says.
    size_t seen = 0;
    EXPECT_EQ(moved.each([&seen](const trade_row&) { return ++seen < 3; }), 0);
    EXPECT_EQ(seen, 3u);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << "the spool left a name behind";
}

// Only a port's product's latest row is kept, where the product was first
// seen; the follow still gets every row, in order.
TEST(StockRows, KeepTheLatestOfEachProductAndTellEveryRow) {
  stock_rows stock;
  auto row = [](int16_t sector, trade_item item, int32_t amount) {
    return stock_row{sector, item, true, amount, 50, "t" + std::to_string(amount)};
  };
  uint64_t told = 0;
  std::vector<int32_t> heard;
  auto hear = [&] { stock.each_since(told, [&heard](const stock_row& r) { heard.push_back(r.amount); }); };
  stock.add(row(5, trade_item::fuel, 1));
  stock.add(row(5, trade_item::organics, 2));
  stock.add(row(6, trade_item::fuel, 3));
  hear();
  stock.add(row(5, trade_item::fuel, 4));
  stock.add(row(5, trade_item::fuel, 5));
  hear();
  ASSERT_EQ(stock.size(), 3u);
  EXPECT_EQ(stock[0].amount, 5);
  EXPECT_EQ(stock[0].seen, "t5");
  EXPECT_EQ(stock[1].amount, 2);
  EXPECT_EQ(stock[2].amount, 3);
  EXPECT_EQ(heard, (std::vector<int32_t>{1, 2, 3, 4, 5}));
  // More rows than it keeps between two tellings: the oldest are passed over.
  for (int i = 0; i < static_cast<int>(stock_rows::news_kept) + 10; ++i) stock.add(row(7, trade_item::fuel, 100 + i));
  heard.clear();
  hear();
  ASSERT_EQ(heard.size(), stock_rows::news_kept);
  EXPECT_EQ(heard.front(), 110);
  EXPECT_EQ(stock.size(), 4u);
}

// A report's rows share its game time; a time no row names any more is
// used again for a later one, and the rows still naming the others keep
// theirs. A time longer than the reading gives is cut there.
TEST(StockRows, GameTimesSharedAndUsedAgainWithoutMixingThem) {
  stock_rows stock;
  auto add = [&](int16_t sector, trade_item item, const std::string& seen) {
    stock.add(stock_row{sector, item, false, 10, 100, seen});
  };
  add(5, trade_item::fuel, "A");
  add(5, trade_item::organics, "A");
  add(6, trade_item::fuel, "B");
  add(5, trade_item::fuel, "C");
  add(5, trade_item::organics, "D");  // nothing names "A" now
  add(7, trade_item::fuel, "E");
  add(-3, trade_item::equipment, std::string(60, 'x'));
  add(5, trade_item::fuel, "C");
  std::vector<std::string> seen;
  for (const stock_row& r : stock) seen.push_back(std::to_string(r.sector) + " " + r.seen);
  EXPECT_EQ(seen, (std::vector<std::string>{"5 C", "5 D", "6 B", "7 E", "-3 " + std::string(stock_rows::seen_most, 'x')}));
}

TEST(TradeBlocks, RecordsReadBackAndDamageIsSeen) {
  std::string records;
  const trade_row rows[] = {trade(1), trade(2, ""), trade(3, std::string(47, 'z'))};
  for (const trade_row& r : rows) trade_blocks::append_record(records, r);
  const auto* p = reinterpret_cast<const unsigned char*>(records.data());
  const unsigned char* end = p + records.size();
  trade_row r;
  for (const trade_row& want : rows) {
    ASSERT_TRUE(trade_blocks::read_record(p, end, r));
    EXPECT_EQ(text_of(r), text_of(want));
  }
  EXPECT_EQ(p, end);
  // Cut anywhere inside the last record, it is not read.
  for (size_t cut = 1; cut < 26 + 47; ++cut) {
    const auto* q = reinterpret_cast<const unsigned char*>(records.data()) + records.size() - (26 + 47);
    EXPECT_FALSE(trade_blocks::read_record(q, end - cut, r)) << cut;
  }
  // Equal fields give equal keys; a field changed, or a time not known rather than empty, another.
  EXPECT_EQ(trade_blocks::key_of(trade(1)), trade_blocks::key_of(trade(1)));
  trade_row other = trade(1);
  other.total += 1;
  EXPECT_NE(trade_blocks::key_of(other), trade_blocks::key_of(trade(1)));
  EXPECT_NE(trade_blocks::key_of(trade(1, "")), trade_blocks::key_of(trade(1, "x")));
}

// Blocks of saves as letters, a letter a trade; what each new block finds
// stored already ('x') or new ('.').
TEST(TradeBlocks, EqualTradesAreStoredOnlyBeyondThoseStoredBefore) {
  struct step {
    int save;
    const char* block;
    const char* stored;
  };
  struct row {
    const char* what;
    std::vector<step> steps;
  };
  const row rows[] = {
      {"nothing stored", {{1, "aab", "..."}}},
      {"the same log again", {{1, "ab", ".."}, {2, "ab", "xx"}}},
      {"more of a trade than stored", {{1, "a", "."}, {2, "aaa", "x.."}}},
      {"stored by two saves", {{1, "aa", ".."}, {2, "ba", ".x"}, {3, "aaaab", "xx..x"}}},
      {"fewer than stored", {{1, "aaa", "..."}, {2, "a", "x"}, {3, "aaaa", "xxx."}}},
      {"a save's later block counts its earlier ones", {{1, "aa", ".."}, {2, "a", "x"}, {2, "aab", "x.."}}},
      {"no trade alike", {{1, "abc", "..."}, {2, "de", ".."}}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<std::pair<int, std::string>> side;  // each block's save and keys column
    for (const step& s : r.steps) {
      std::vector<trade_blocks::trade_key> keys;
      for (const char* c = s.block; *c; ++c) keys.push_back(trade_blocks::key_of(trade(*c)));
      trade_blocks::block_dedupe block(keys);
      for (const auto& [save, entries] : side)
        ASSERT_TRUE(block.count(reinterpret_cast<const unsigned char*>(entries.data()), entries.size(), save == s.save));
      std::string got;
      for (bool stored : block.stored()) got += stored ? 'x' : '.';
      EXPECT_EQ(got, s.stored) << s.block;
      side.emplace_back(s.save, block.entries());
    }
  }
  trade_blocks::block_dedupe block({trade_blocks::key_of(trade(1))});
  EXPECT_FALSE(block.count(reinterpret_cast<const unsigned char*>("short"), 5, false));
}
