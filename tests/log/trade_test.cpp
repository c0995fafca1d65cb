#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "log_fixture.h"
#include "log/trade.h"

namespace {

using trade_test = log_test;

struct prices {
  int fuel, organics, equipment;
  bool operator==(const prices&) const = default;
};

prices prices_of(const sector* s) { return {s->fuel_price, s->organics_price, s->equipment_price}; }

void PrintTo(const prices& p, std::ostream* os) {
  *os << "{fuel " << p.fuel << ", organics " << p.organics << ", equipment " << p.equipment << "}";
}

TEST_F(trade_test, ClassSignTable) {
  struct row {
    const char* cls;
    prices want;
  };
  const row rows[] = {
      {"1", {1, 1, -1}},   {"2", {1, -1, 1}},   {"3", {-1, 1, 1}},  {"4", {-1, -1, 1}},
      {"5", {-1, 1, -1}},  {"6", {1, -1, -1}},  {"7", {-1, -1, -1}}, {"8", {1, 1, 1}},
      {"9", {1, 1, 1}},    {"0", {0, 0, 0}},    {"10", {0, 0, 0}},  {"-1", {0, 0, 0}},
      {"264", {1, 1, 1}},  // stored in 8 bits: 264 is class 8
  };
  std::string log;
  for (int i = 0; i < static_cast<int>(std::size(rows)); ++i)
    log += "Sector  : " + std::to_string(i + 1) + " in R.\nPorts   : P, Class " + rows[i].cls + " (X)\n";
  read_log(log);
  for (int i = 0; i < static_cast<int>(std::size(rows)); ++i) {
    const sector* s = rec(static_cast<int16_t>(i + 1));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(prices_of(s), rows[i].want) << "class " << rows[i].cls;
  }
  EXPECT_EQ(rec(13)->class_, 8);
}

// The dialogue of one trade at the current sector, as the game writes it.
std::string trade(const char* direction, const char* product, const char* units, const char* offers,
                  const char* credits_after) {
  return std::string("We are ") + direction + " up to 2780.  You have 0 in your holds.\n" +
         "How many holds of " + product + " do you want to trade [50]? \n" + "Agreed, " + units + " units.\n" +
         offers + "You have " + credits_after + " credits and 0 empty cargo holds.\n";
}

const char* start = "Sector  : 5 in Alpha Reach.\nYou have 11,045 credits and 50 empty cargo holds.\n";

TEST_F(trade_test, WorkedExampleBothDirections) {
  const char* offers = "We'll buy them for 1,350 credits.\nYour offer [1,350] ? 1400\n"
                       "We'll buy them for 1,320 credits.\nYour offer [1,320] ? 1300\n";
  read_log(std::string(start) + trade("buying", "Fuel Ore", "50", offers, "12,345") + "Sector  : 6 in Beta.\n" +
           "You have 11,045 credits and 50 empty cargo holds.\n" + trade("selling", "Fuel Ore", "50",
           "Your offer [1,400] ? 1300\n", "9,745"));
  EXPECT_EQ(rec(5)->fuel_price, 26);
  EXPECT_EQ(rec(6)->fuel_price, -26);
  EXPECT_EQ(rec(5)->organics_price, 0);
  EXPECT_EQ(rec(5)->equipment_price, 0);
}

TEST_F(trade_test, PerUnitPrices) {
  struct row {
    const char* direction;
    const char* product;
    const char* units;
    const char* offer;  // the fifth word of the offer line, or "" for Enter
    int16_t sector::*field;
    int want;
  };
  const row rows[] = {
      {"buying", "Organics", "10", "95", &sector::organics_price, 9},
      {"selling", "Organics", "10", "95", &sector::organics_price, -9},   // truncates toward zero
      {"buying", "Equipment", "1", "1,300", &sector::equipment_price, 1},  // read up to the comma
      {"buying", "Equipment", "1", "123456", &sector::equipment_price, 12345},
      {"buying", "Fuel", "1", "99999", &sector::fuel_price, 32767},       // clamped
      {"selling", "Fuel", "1", "99999", &sector::fuel_price, -32767},
      {"buying", "Fuel", "2", "-99", &sector::fuel_price, -49},
      {"buying", "Fuel", "99999", "99999", &sector::fuel_price, -3},      // units wrap to -31073
      {"buying", "Fuel", "123456", "60000", &sector::fuel_price, 4},     // five digits: 12345 units
      {"buying", "Fuel", "0", "500", &sector::fuel_price, 0},            // no units: nothing stored
      {"buying", "Ore", "10", "500", &sector::fuel_price, 0},            // no product: nothing stored
      {"buying", "Fuel", "10", "", &sector::fuel_price, 100},            // Enter: the bracketed 1,000 / 10
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.direction) + " " + r.product + " " + r.units + " " + r.offer);
    table.release();
    table.setup(0);
    std::string offer = std::string("Your offer [1,000] ? ") + r.offer + "\n";
    read_log(std::string(start) + trade(r.direction, r.product, r.units, offer.c_str(), "20,000"));
    EXPECT_EQ(rec(5)->*r.field, r.want);
  }
}

// An offer line with no number of its own takes the bracketed figure of its
// third word; any other third word leaves the offer as it was (0 after the
// header, or the 500 offered before).
TEST_F(trade_test, OfferAcceptedWithEnter) {
  struct row {
    const char* earlier;  // an offer line before the one tested, or ""
    const char* line;
    int want;             // fuel_price for 10 units bought by the port
  };
  const row rows[] = {
      {"", "Your offer [4,852] ?", 485},
      {"", "Your offer [4,852]", 485},                        // nothing behind the word
      {"", "Your offer [1,234,567] ? x", 32767},              // no five-character limit, clamped per unit
      {"", "Your offer [42949672971] ?", 1},                  // wraps to 32 bits: 11 / 10 = 1
      {"", "Your offer [,5,] ?", 0},                          // only commas besides the digits: 5 / 10
      {"Your offer [1] ? 500\n", "Your offer [4,852] ?", 485},  // Enter replaces a typed offer
      {"Your offer [1] ? 500\n", "Your offer [] ?", 50},        // no digits: keeps 500
      {"Your offer [1] ? 500\n", "Your offer [,] ?", 50},
      {"Your offer [1] ? 500\n", "Your offer [4.852] ?", 50},
      {"Your offer [1] ? 500\n", "Your offer (4852) ?", 50},
      {"Your offer [1] ? 500\n", "Your offer [-4852] ?", 50},
      {"Your offer [1] ? 500\n", "Your offer [4852 ] ?", 50},   // the third word is "[4852"
      {"Your offer [1] ? 500\n", "Your offer [4852]] ?", 50},
      {"Your offer [1] ? 500\n", "Your offer", 50},             // no third word
      {"Your offer [1] ? 500\n", "Your offer [12] ? 7", 0},     // a typed number still wins: 7 / 10
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.line);
    table.release();
    table.setup(0);
    std::string offers = std::string(r.earlier) + r.line + "\n";
    read_log(std::string(start) + trade("buying", "Fuel", "10", offers.c_str(), "20,000"));
    EXPECT_EQ(rec(5)->fuel_price, r.want);
  }
}

TEST_F(trade_test, CreditsDecideWhenATradeIsComplete) {
  // The first credits line stores nothing (no product yet); the same amount
  // again stores nothing; 1,234,567 and 1234567 are the same amount.
  read_log("Sector  : 5 in R.\nYou have 1,234,567 credits and 0 empty cargo holds.\n"
           "How many holds of Fuel Ore do you want to sell [50]?\nAgreed, 10 units.\nYour offer [1,000] ? 300\n"
           "Sector  : 6 in R.\nYour offer [1,000] ? 400\nYou have 1234567 credits and 0 empty cargo holds.\n"
           "You have 1,234,567 turns left.\n"
           "Sector  : 7 in R.\nYour offer [1,000] ? 500\nYou have 1,234,568 credits and 0 empty cargo holds.\n");
  EXPECT_EQ(rec(5)->fuel_price, 0);
  EXPECT_EQ(rec(6)->fuel_price, 0);
  EXPECT_EQ(rec(7)->fuel_price, -50);  // the last direction seen was none: sold by the port
}

TEST_F(trade_test, HeaderClearsOfferAndFuelStoreOfZeroRearmsClassSigns) {
  read_log(std::string(start) + "Ports   : Depot, Class 2 (BSB)\n" +
           trade("buying", "Fuel Ore", "10", "Your offer [300] ? 300\n", "11,345") +
           // The credits change again after the header, with no offer seen.
           "Sector  : 6 in R.\nPorts   : Yard, Class 2 (BSB)\nYou have 11,000 credits and 0 empty cargo holds.\n"
           "Ports   : Yard, Class 7 (SSS)\n");
  EXPECT_EQ(prices_of(rec(5)), (prices{30, -1, 1}));
  // 0 written into fuel_price: the next port line sets the signs of class 7.
  EXPECT_EQ(prices_of(rec(6)), (prices{-1, -1, -1}));
}

TEST_F(trade_test, SecondPortLineKeepsThePrices) {
  read_log(std::string(start) + "Ports   : Depot, Class 2 (BSB)\n" +
           trade("buying", "Equipment", "10", "Your offer [700] ? 700\n", "11,745") +
           "Ports   : Other Place, Class 7 (SSS)\n");
  EXPECT_STREQ(rec(5)->port_name, "Other Place");
  EXPECT_EQ(rec(5)->class_, 7);
  EXPECT_EQ(prices_of(rec(5)), (prices{1, -1, 70}));
}

TEST(LeadingNumber, SignDigitsAndWrap) {
  EXPECT_EQ(leading_number("  42abc"), 42);
  EXPECT_EQ(leading_number("-17"), -17);
  EXPECT_EQ(leading_number("+5"), 5);
  EXPECT_EQ(leading_number("(Special)"), 0);
  EXPECT_EQ(leading_number(""), 0);
  EXPECT_EQ(leading_number("4294967297"), 1);  // wraps, never overflows
}

// A credits line's amount is its word with the commas taken out, read as
// leading_number reads it, by either reading of the line.
TEST(CreditsLine, AmountIsTheWordWithoutCommas) {
  const char* const words[] = {"1,234,567", ",5", "-1,2", "+,5", "+-5", "-", "12a34", "1,,2", "4,294,967,297",
                               "[4,852]", "007", "-0"};
  for (const char* w : words) {
    std::string word = w;
    word.erase(std::remove(word.begin(), word.end(), ','), word.end());
    int32_t want = leading_number(word.c_str());
    for (const char* gap : {" ", "  "}) {  // the usual shape, and one the scan reads
      std::string line = std::string("You have ") + w + gap + "credits and 0 empty cargo holds.\n";
      credits_event e = read_credits_line(line.c_str());
      EXPECT_TRUE(e.read) << line;
      EXPECT_EQ(e.amount, want) << line;
    }
  }
  EXPECT_FALSE(read_credits_line("You have 5 creditsx\n").read);
  EXPECT_FALSE(read_credits_line("You have 5\n").read);
}

}  // namespace
