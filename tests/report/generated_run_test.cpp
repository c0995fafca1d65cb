// A generated log through a normal run, then the report of what was saved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "db_image.h"
#include "run.h"
#include "core/table.h"

using namespace testsupport;

namespace {

// The field's width bounds the read, so a field filled to its end with no terminator gives just
// its own characters, and bytes behind a terminator are dropped.
std::string text_of(const char* field, size_t width) {
  return std::string(field, strnlen(field, width));
}

// The report's group for one record, written out independently of report().
std::string group(const sector& s) {
  std::string out = "Sector  : " + std::to_string(s.sector) + " in " +
                    text_of(s.region, sizeof s.region) + ".\r\n";
  std::string port = text_of(s.port_name, sizeof s.port_name);
  std::string planet = text_of(s.planet, sizeof s.planet);
  if (!port.empty()) out += "Port    : " + port + " Class, " + std::to_string(s.class_) + "\r\n";
  if (!planet.empty()) out += "Planet  : " + planet + "\r\n";
  // The port name is tested a second time because the price line comes after the planet line, not
  // straight after the port.
  if (!port.empty())
    out += "Equipment " + std::to_string(s.equipment_price) + "    Organics " +
           std::to_string(s.organics_price) + "    Fuel Ore " + std::to_string(s.fuel_price) + "\r\n";
  out += "Warps   : " + std::to_string(s.warps[0]);
  // The first warp is written even when it is 0; the later ones end at the first 0 or after the
  // sixth. Warps 0, 12, 0 give "0 - 12".
  for (int i = 1; i < 6 && s.warps[i] != 0; ++i) out += " - " + std::to_string(s.warps[i]);
  return out + "\r\n\r\n";
}

std::string report_of(const std::vector<sector>& records) {
  std::string out;
  for (const sector& s : records) out += group(s);
  return out;
}


TEST(GeneratedRun, ReportMatchesTheSavedDatabaseInBothOrders) {
  scratch_dir dir;
  run_result gen = run({bin_path("loggen"), "--seed", "41", "--sectors", "400", "-o",
                        dir.file("voyage.log")},
                       dir.path);
  ASSERT_EQ(gen.status, 0) << gen.err;

  // Given: a normal run (no keys: the results screen reads Esc) saved the table.
  run_result normal = run({bin_path("talvore"), "voyage.log"}, dir.path);
  ASSERT_EQ(normal.status, 0) << normal.err;
  std::string db = read_file(dir.file("voya.inf"));
  std::vector<sector> saved = records_of(db);
  ASSERT_GT(saved.size(), 100u);
  // Pins the file's length exactly: 101 records, the fewest the check above lets through, make 16
  // + 8686 = 8702 bytes.
  ASSERT_EQ(db.size(), 16 + 86 * saved.size());
  ASSERT_TRUE(std::is_sorted(saved.begin(), saved.end(),
                             [](const sector& a, const sector& b) { return a.sector < b.sector; }));
  // Asks for a named port with a fuel price other than 0, 1 and -1, so the comparisons below cover
  // at least one such price line.
  ASSERT_TRUE(std::any_of(saved.begin(), saved.end(), [](const sector& s) {
    return s.port_name[0] && s.fuel_price != 0 && s.fuel_price != 1 && s.fuel_price != -1;
  })) << "the log should have priced some trades";

  // When: the report runs, stored order and then region order.
  run_result plain = run({bin_path("talvore"), "voyage.log", "/M"}, dir.path);
  ASSERT_EQ(plain.status, 0) << plain.err;
  // Both report runs write voya.rep, so this one has to be read before the second run replaces it.
  EXPECT_EQ(read_file(dir.file("voya.rep")), report_of(saved));

  run_result by_region = run({bin_path("talvore"), "voyage.log", "/m", "/r"}, dir.path);
  ASSERT_EQ(by_region.status, 0) << by_region.err;
  std::vector<sector> regional = saved;
  // strcmp puts upper case before lower case. std::sort does not keep equal elements in order, so
  // records of one region need the sector number to settle their places.
  std::sort(regional.begin(), regional.end(), [](const sector& a, const sector& b) {
    int r = std::strcmp(a.region, b.region);
    return r != 0 ? r < 0 : a.sector < b.sector;
  });
  EXPECT_EQ(read_file(dir.file("voya.rep")), report_of(regional));

  // Then: neither report run touched the database.
  EXPECT_EQ(read_file(dir.file("voya.inf")), db);
}

}  // namespace
