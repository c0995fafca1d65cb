#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>

#include "pc.h"
#include "process.h"
#include "run/report.h"
#include "run.h"
#include "core/run_state.h"
#include "db_image.h"
#include "core/table.h"
#include "test_double.h"

using namespace testsupport;

namespace {

struct Report : ::testing::Test {
  scratch_dir dir;
  sector_table table;
  const std::string rep_name = dir.file("LOG.rep");
  told_lines told;

  void SetUp() override {
    table.setup(0);
    table.sort_type = 0;
  }
  void TearDown() override {
    table.release();
    table.sort_type = 0;
  }

  // Appends a copy of `s` to the table.
  void add(const sector& s) { **table.add(s.sector) = s; }

  std::string written() {
    told.clear();
    report(table, rep_name, told);
    EXPECT_FALSE(told.has_failed());
    return read_file(rep_name);
  }
};

// A record with a port, and its group as the report gives it.
sector port_record() {
  sector s = make_sector(12);
  set_text(s.region, "North");
  set_text(s.port_name, "Delta");
  s.class_ = 2;
  s.equipment_price = 1;
  s.organics_price = -1;
  s.fuel_price = 1;
  set_warps(s, {5, 13, 98});
  return s;
}

TEST_F(Report, PortWithoutPlanetGivesFiveLines) {
  add(port_record());
  EXPECT_EQ(written(),
            "Sector  : 12 in North.\r\n"
            "Port    : Delta Class, 2\r\n"
            "Equipment 1    Organics -1    Fuel Ore 1\r\n"
            "Warps   : 5 - 13 - 98\r\n"
            "\r\n");
}

TEST_F(Report, EmptyTableEmptiesAnEarlierReport) {
  write_file(rep_name, "an earlier report\r\n");
  EXPECT_EQ(written(), "");
  EXPECT_TRUE(file_exists(rep_name));
}

TEST_F(Report, LongerEarlierReportLeavesNothingBehind) {
  write_file(rep_name, std::string(5000, 'x'));
  add(make_sector(3));
  EXPECT_EQ(written(), "Sector  : 3 in .\r\nWarps   : 0\r\n\r\n");
}

// Each record alone; the group it yields.
TEST_F(Report, GroupsByWhatIsKnown) {
  struct test_case {
    const char* name;
    sector record;
    std::string group;
  };
  std::vector<test_case> cases;

  // Nothing known: no port, planet or warps, and an empty region.
  cases.push_back({"nothing known", make_sector(7), "Sector  : 7 in .\r\nWarps   : 0\r\n\r\n"});

  sector class0 = make_sector(1);
  set_text(class0.region, "The Federation");
  set_text(class0.port_name, "Sol");
  set_text(class0.planet, "Terra");
  set_warps(class0, {2, 3});
  cases.push_back({"class 0 port with planet", class0,
                   "Sector  : 1 in The Federation.\r\n"
                   "Port    : Sol Class, 0\r\n"
                   "Planet  : Terra\r\n"
                   "Equipment 0    Organics 0    Fuel Ore 0\r\n"
                   "Warps   : 2 - 3\r\n\r\n"});

  // A planet alone gets no price line; prices without a port name are not shown.
  sector planet_only = make_sector(4);
  set_text(planet_only.planet, "Ceres");
  planet_only.class_ = 3;
  planet_only.equipment_price = 40;
  set_warps(planet_only, {9});
  cases.push_back({"planet, no port", planet_only,
                   "Sector  : 4 in .\r\nPlanet  : Ceres\r\nWarps   : 9\r\n\r\n"});

  // The first warp is always written; the rest stop at the first 0.
  sector first_zero = make_sector(5);
  set_warps(first_zero, {0, 4, 9, 0, 3});
  cases.push_back({"first warp 0", first_zero, "Sector  : 5 in .\r\nWarps   : 0 - 4 - 9\r\n\r\n"});

  sector six = make_sector(6);
  set_warps(six, {1, 22, 333, 4444, 5555, 32767});
  cases.push_back({"six warps", six,
                   "Sector  : 6 in .\r\nWarps   : 1 - 22 - 333 - 4444 - 5555 - 32767\r\n\r\n"});

  // Negative numbers are not an end of the list, and keep their sign.
  sector negative = make_sector(-8);
  set_text(negative.port_name, "Odd");
  negative.class_ = -128;
  negative.equipment_price = -32768;
  negative.organics_price = 32767;
  negative.fuel_price = -1;
  set_warps(negative, {-1, -32768});
  cases.push_back({"signed values", negative,
                   "Sector  : -8 in .\r\n"
                   "Port    : Odd Class, -128\r\n"
                   "Equipment -32768    Organics 32767    Fuel Ore -1\r\n"
                   "Warps   : -1 - -32768\r\n\r\n"});

  for (const test_case& c : cases) {
    SCOPED_TRACE(c.name);
    table.setup(0);
    add(c.record);
    EXPECT_EQ(written(), c.group);
  }
}

// Every field at its widest: nothing is cut.
TEST_F(Report, WidestRecordIsWrittenInFull) {
  sector s = make_sector(-32768);
  set_text(s.region, std::string(26, 'R'));
  set_text(s.port_name, std::string(16, 'P'));
  set_text(s.planet, std::string(20, 'L'));
  s.class_ = -128;
  s.equipment_price = s.organics_price = s.fuel_price = -32768;
  for (int16_t& w : s.warps) w = -32768;
  add(s);

  std::string warps = "Warps   : -32768 - -32768 - -32768 - -32768 - -32768 - -32768\r\n\r\n";
  EXPECT_EQ(warps.size(), 65u);
  EXPECT_EQ(written(), "Sector  : -32768 in " + std::string(26, 'R') + ".\r\n" +
                           "Port    : " + std::string(16, 'P') + " Class, -128\r\n" +
                           "Planet  : " + std::string(20, 'L') + "\r\n" +
                           "Equipment -32768    Organics -32768    Fuel Ore -32768\r\n" + warps);
}

// Bytes behind a terminator are not shown, and a field without one stops at
// its width instead of running into the next field.
TEST_F(Report, TextStopsAtTerminatorOrWidth) {
  sector s = make_sector(2);
  set_text(s.region, "Long old region name");
  set_text(s.region, "New");
  std::memset(s.port_name, 'P', sizeof s.port_name);
  std::memset(s.planet, 'L', sizeof s.planet);
  add(s);
  EXPECT_EQ(written(), "Sector  : 2 in New.\r\n"
                       "Port    : " + std::string(17, 'P') + " Class, 0\r\n" +
                       "Planet  : " + std::string(21, 'L') + "\r\n" +
                       "Equipment 0    Organics 0    Fuel Ore 0\r\n"
                       "Warps   : 0\r\n\r\n");
}

TEST_F(Report, FollowsTableOrderWithoutSorting) {
  for (int16_t n : {30, 10, 20}) add(make_sector(n));
  EXPECT_EQ(written(),
            "Sector  : 30 in .\r\nWarps   : 0\r\n\r\n"
            "Sector  : 10 in .\r\nWarps   : 0\r\n\r\n"
            "Sector  : 20 in .\r\nWarps   : 0\r\n\r\n");
}

// Upper case before lower case, an empty region first, ties by number.
TEST_F(Report, RegionOrderAfterRegionSort) {
  const std::pair<int16_t, const char*> records[] = {
      {30, "beta"}, {10, "Beta"}, {20, "alpha"}, {5, "Beta"}, {40, ""}, {1, "beta"}};
  for (auto [n, region] : records) {
    sector s = make_sector(n);
    set_text(s.region, region);
    add(s);
  }
  table.sort_type = 1;
  table.sort(table.sort_type);
  EXPECT_EQ(written(),
            "Sector  : 40 in .\r\nWarps   : 0\r\n\r\n"
            "Sector  : 5 in Beta.\r\nWarps   : 0\r\n\r\n"
            "Sector  : 10 in Beta.\r\nWarps   : 0\r\n\r\n"
            "Sector  : 20 in alpha.\r\nWarps   : 0\r\n\r\n"
            "Sector  : 1 in beta.\r\nWarps   : 0\r\n\r\n"
            "Sector  : 30 in beta.\r\nWarps   : 0\r\n\r\n");
}

// Enough records that the output is written in several pieces.
TEST_F(Report, LargeTableIsWrittenWhole) {
  std::string expected;
  for (int n = 1; n <= 5000; ++n) {
    sector s = make_sector(static_cast<int16_t>(n));
    set_text(s.region, "Region " + std::to_string(n % 7));
    s.warps[0] = static_cast<int16_t>(n + 1);
    add(s);
    expected += "Sector  : " + std::to_string(n) + " in Region " + std::to_string(n % 7) +
                ".\r\nWarps   : " + std::to_string(n + 1) + "\r\n\r\n";
  }
  EXPECT_EQ(written(), expected);
}

// A report that cannot be written is told with its reason; cut short, it
// never replaces what stood at its name, and leaves nothing beside it.
TEST_F(Report, UnwritableReportIsToldAndTheEarlierOneStays) {
  pc::test::install();
  const std::string previous = "an earlier report\r\n";
  for (int n = 1; n <= 2000; ++n) add(make_sector(static_cast<int16_t>(n)));
  const struct {
    const char* name;
    bool folder;       // a folder stands at the report's name
    long long budget;  // bytes written before writes fail; -1: no limit
    const char* reason;
  } cases[] = {
      {"a folder in its place", true, -1, "Is a directory"},
      {"no room at all", false, 0, "No space left on device"},
      {"room for 1000 bytes", false, 1000, "No space left on device"},
      {"room for 40000 bytes", false, 40000, "No space left on device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(rep_name);
    if (c.folder) {
      ASSERT_EQ(::mkdir(rep_name.c_str(), 0777), 0);
    } else {
      write_file(rep_name, previous);
    }
    told.clear();
    pc::test::fail_writes_after(c.budget);
    report(table, rep_name, told);
    pc::test::fail_writes_after(-1);
    EXPECT_TRUE(told.has_failed());
    EXPECT_EQ(told.lines(), std::vector<std::string>{"talvore: cannot write " + rep_name + ": " + c.reason});
    if (c.folder) {
      EXPECT_TRUE(std::filesystem::is_directory(rep_name));
    } else {
      EXPECT_EQ(read_file(rep_name), previous);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
  }

  std::filesystem::remove_all(rep_name);
  told.clear();
  report(table, rep_name, told);
  EXPECT_FALSE(told.has_failed());
  EXPECT_GT(read_file(rep_name).size(), 40000u);
}

// In a folder that takes no new file, or that keeps another user's report
// from being replaced (a sticky one), a report that may be written is
// written over in place, as it always was; cut short, the previous one is
// put back; with no report yet there is nothing to write over. As root
// permission bits are ignored, so the run is made as nobody.
TEST_F(Report, InAReadOnlyFolderTheReportGoesOverTheOldOne) {
  for (int n = 1; n <= 200; ++n) add(make_sector(static_cast<int16_t>(n)));
  const std::string whole = written();
  const std::string previous = "an earlier report\r\n";
  struct folder_case {
    const char* name;
    bool earlier;        // a report is there before
    mode_t folder_mode;
    rlim_t file_limit;   // RLIM_INFINITY, or where writes stop
    const char* reason;  // of the failure, or nullptr
  } cases[] = {
      {"over the old one", true, 0555, RLIM_INFINITY, nullptr},
      {"cut short", true, 0555, 1000, "File too large"},
      {"no report yet", false, 0555, RLIM_INFINITY, "Permission denied"},
      {"another's report in a sticky folder", true, 01777, RLIM_INFINITY, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    std::filesystem::remove(rep_name);
    if (c.earlier) {
      write_file(rep_name, previous);
      ASSERT_EQ(chmod(rep_name.c_str(), 0666), 0);
    }
    ASSERT_EQ(chmod(dir.path.c_str(), c.folder_mode), 0);
    int code = child_as_nobody(dir.path, [&] {
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{c.file_limit, c.file_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 6;
      told.clear();
      report(table, rep_name, told);
      if (!c.reason) return told.has_failed() ? 1 : 0;
      if (told.lines() != std::vector<std::string>{"talvore: cannot write " + rep_name + ": " + c.reason})
        return 2;
      return 0;
    });
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    EXPECT_EQ(code, 0);
    if (!c.earlier) {
      EXPECT_FALSE(file_exists(rep_name));
      continue;
    }
    EXPECT_EQ(read_file(rep_name), c.reason ? previous : whole);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
  }
}

}  // namespace
