// The one reading of the database file under each policy, over the shapes a
// file can have: what each takes, notes or refuses.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <cstring>
#include <unistd.h>

#include "store/database_file.h"
#include "db_image.h"
#include "run.h"

using namespace testsupport;

namespace {

const ship_info ship{40, 1, 2, 3, -27, 31, 12};

database_image read_bytes(const std::string& bytes, read_policy policy) {
  scratch_dir dir;
  std::string path = dir.file("x.inf");
  write_file(path, bytes);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  database_image image = read_database(fd, policy);
  ::close(fd);
  return image;
}

TEST(DatabaseFile, EachPolicyTakesNotesOrRefusesEachShape) {
  const std::vector<sector> three = {make_sector(1, "A", "P"), make_sector(2), make_sector(9, "", "Q")};
  const std::string good = db_bytes(ship, three);
  const std::string claims_five = db_bytes(5, ship, three);
  struct row {
    const char* name;
    std::string bytes;
    read_policy policy;
    read_refusal refusal;
    std::string why;
    size_t records;
    bool header_cut;
    std::string misshapen;
  };
  const auto lenient = read_policy::lenient, strict = read_policy::strict;
  const auto none = read_refusal::none, not_db = read_refusal::not_a_database;
  const row rows[] = {
      {"whole", good, lenient, none, "", 3, false, ""},
      {"whole", good, strict, none, "", 3, false, ""},
      {"empty", "", lenient, none, "", 0, false, ""},
      {"empty", "", strict, none, "", 0, false, ""},
      {"new, count 0", std::string(2, '\0'), lenient, none, "", 0, false, ""},
      {"new, count 0", std::string(2, '\0'), strict, none, "", 0, false, ""},
      {"one byte", std::string(1, '\0'), lenient, none, "", 0, true, "1 bytes, where its count of 0 records gives 16"},
      {"one byte", std::string(1, '\0'), strict, not_db, "it is too short", 0, false, ""},
      {"cut in the header", good.substr(0, 9), lenient, none, "", 0, true,
       "9 bytes, where its count of 3 records gives 274"},
      {"short of its count", claims_five, lenient, none, "", 3, false,
       "274 bytes, where its count of 5 records gives 446"},
      {"short of its count", claims_five, strict, not_db, "274 bytes do not fit its count of 5 records", 0, false, ""},
      {"a part record behind", good + "xyz", lenient, none, "", 3, false,
       "277 bytes, where its count of 3 records gives 274"},
      {"a part record behind", good + "xyz", strict, not_db, "277 bytes do not fit its count of 3 records", 0, false,
       ""},
      {"negative count", db_bytes(-2, ship, three), lenient, not_db,
       "its stored record count -2 is below 0; it was not loaded and is left as it was", 0, false, ""},
      {"negative count", db_bytes(-2, ship, three), strict, not_db, "274 bytes do not fit its count of -2 records", 0,
       false, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.name) + (r.policy == strict ? ", strict" : ", lenient"));
    database_image image = read_bytes(r.bytes, r.policy);
    EXPECT_EQ(image.refusal, r.refusal);
    EXPECT_EQ(image.why, r.why);
    EXPECT_EQ(image.records.size(), r.records);
    EXPECT_EQ(image.header_cut, r.header_cut);
    EXPECT_EQ(image.misshapen, r.misshapen);
    if (r.records > 0) {
      EXPECT_EQ(image.ship.holds, ship.holds);
      EXPECT_EQ(image.records[2].sector, 9);
    }
  }
}

TEST(DatabaseFile, StrictRefusesWhatIsNoFileAndTakesNoShipWithoutRecords) {
  scratch_dir dir;
  int fd = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  database_image folder = read_database(fd, read_policy::strict);
  ::close(fd);
  EXPECT_EQ(folder.refusal, read_refusal::not_a_file);
  EXPECT_EQ(folder.why, "it is a folder");

  // A saved database of no records still holds a ship status; the queries
  // have never taken it, the run has.
  const std::string no_records = db_bytes(ship, {});
  EXPECT_EQ(read_bytes(no_records, read_policy::strict).ship.holds, 0);
  EXPECT_EQ(read_bytes(no_records, read_policy::lenient).ship.holds, ship.holds);
}

TEST(DatabaseFile, TextsWithoutATerminatorEndInsideTheirWidth) {
  sector rec = make_sector(4);
  std::memset(rec.region, 'r', sizeof rec.region);
  std::memset(rec.planet, 'p', sizeof rec.planet);
  for (read_policy policy : {read_policy::lenient, read_policy::strict}) {
    database_image image = read_bytes(db_bytes(ship, {rec}), policy);
    ASSERT_EQ(image.records.size(), 1u);
    EXPECT_EQ(std::string(image.records[0].region), std::string(sizeof rec.region - 1, 'r'));
    EXPECT_EQ(std::string(image.records[0].planet), std::string(sizeof rec.planet - 1, 'p'));
  }
}

}  // namespace
