// Report runs of the whole program over a database written by hand.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "store/database.h"
#include "pc.h"
#include "run.h"
#include "db_image.h"
#include "core/table.h"
#include "core/run_state.h"

using namespace testsupport;

namespace {

// Records as a saved database holds them: ascending by number, with old text
// behind some terminators.
std::vector<sector> stored_records() {
  sector a = make_sector(3);
  set_text(a.region, "Zeta Drift");
  // Written over the longer name on purpose: the report has to show "Zeta" alone, as group_3
  // expects.
  set_text(a.region, "Zeta");
  set_text(a.port_name, "Kalder");
  a.class_ = 2;
  a.equipment_price = 41;
  a.organics_price = -18;
  a.fuel_price = 1;
  set_warps(a, {8, 12});

  sector b = make_sector(8);
  // Differs from the last record's "Alpha" only in case. Compared by bytes, "Alpha" comes before
  // "Zeta" and "alpha" after it, so region order is 20, 3, 12, 8.
  set_text(b.region, "alpha");
  set_text(b.planet, "Mirrim (M)");
  set_warps(b, {3});

  sector c = make_sector(12);
  set_text(c.region, "Zeta");
  set_text(c.port_name, "Sol");
  set_text(c.planet, "Terra");
  // All six places are filled, so no 0 ends the list and the report has to stop at the last one.
  set_warps(c, {3, 8, 20, 21, 22, 23});

  sector d = make_sector(20);
  set_text(d.region, "Alpha");
  // A 0 in first place does not end the list: group_20 expects "0 - 12".
  set_warps(d, {0, 12});
  return {a, b, c, d};
}

const std::string group_3 =
    "Sector  : 3 in Zeta.\r\n"
    "Port    : Kalder Class, 2\r\n"
    "Equipment 41    Organics -18    Fuel Ore 1\r\n"
    "Warps   : 8 - 12\r\n\r\n";
const std::string group_8 =
    "Sector  : 8 in alpha.\r\n"
    "Planet  : Mirrim (M)\r\n"
    "Warps   : 3\r\n\r\n";
const std::string group_12 =
    "Sector  : 12 in Zeta.\r\n"
    "Port    : Sol Class, 0\r\n"
    "Planet  : Terra\r\n"
    "Equipment 0    Organics 0    Fuel Ore 0\r\n"
    "Warps   : 3 - 8 - 20 - 21 - 22 - 23\r\n\r\n";
const std::string group_20 =
    "Sector  : 20 in Alpha.\r\n"
    "Warps   : 0 - 12\r\n\r\n";

// GoogleTest builds a new fixture for each test, so each starts with its own folder holding
// LOG.inf and no log.
struct ReportRun : ::testing::Test {
  scratch_dir dir;
  // The bytes written to LOG.inf, kept so that a test can check that a report run left the file as
  // it was.
  std::string database;

  void SetUp() override {
    ship_info ship{30, 1, 2, 3, 41, -5, 18};
    database = db_bytes(ship, stored_records());
    write_file(dir.file("LOG.inf"), database);
  }

  // LOG always goes first, so args begins at the program's second argument. The run takes place in
  // the scratch folder, where the bare name finds LOG.inf.
  run_result talvore(const std::vector<std::string>& args) {
    std::vector<std::string> argv{bin_path("talvore"), "LOG"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, dir.path);
  }
};

TEST_F(ReportRun, StoredAndRegionOrder) {
  struct test_case {
    std::vector<std::string> args;
    std::string report;
  };
  const test_case cases[] = {
      {{"/M"}, group_3 + group_8 + group_12 + group_20},
      {{"/m", "/R"}, group_20 + group_3 + group_12 + group_8},
      {{"/M", "/r", "extra"}, group_20 + group_3 + group_12 + group_8},
      // Only the third argument sorts.
      {{"/M", "x", "/R"}, group_3 + group_8 + group_12 + group_20},
  };
  // The cases share one folder, so from the second on each run finds the previous case's LOG.rep
  // and has to replace it.
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    run_result r = talvore(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "wrote LOG.rep: 4 sectors\n");
    EXPECT_EQ(read_file(dir.file("LOG.rep")), c.report);
    EXPECT_EQ(read_file(dir.file("LOG.inf")), database);
    // The log is not read, so neither it nor its processed copy is needed.
    EXPECT_FALSE(file_exists(dir.file("LOGback.log")));
  }
}

TEST_F(ReportRun, UnwritableReportIsReported) {
  // A folder at the report's name blocks writing even for root, whom permission bits would not
  // stop.
  ASSERT_EQ(::mkdir(dir.file("LOG.rep").c_str(), 0777), 0);
  run_result r = talvore({"/M"});
  EXPECT_EQ(r.status, 1);
  // rfind from position 0 matches only at the start, so this checks the prefix and leaves the
  // system's reason open.
  EXPECT_EQ(r.err.rfind("talvore: cannot write LOG.rep: ", 0), 0u) << r.err;
  EXPECT_EQ(read_file(dir.file("LOG.inf")), database);
}

}  // namespace

namespace {

// A mistyped name must not pass for a game with nothing in it.
TEST(ReportRunWithoutDatabase, WritesNothingAndFails) {
  scratch_dir dir;
  write_file(dir.file("LOG.rep"), "an earlier report\r\n");
  run_result r = run({bin_path("talvore"), "LOG", "/M"}, dir.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "talvore: no database LOG.inf for LOG; nothing to report\n");
  // The failed run must leave the earlier report as it was, neither emptied nor removed.
  EXPECT_EQ(read_file(dir.file("LOG.rep")), "an earlier report\r\n");
  // Looking for the database must not create an empty one, or a second try with the same wrong
  // name would find it.
  EXPECT_FALSE(file_exists(dir.file("LOG.inf")));
}

}  // namespace
