// A full disk under the processed copy and under the database: the run goes
// through to its end, and a copy or a save that cannot be written is
// reported while the old database stays whole and the copy as it was.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>

#include "faults.h"

using namespace testsupport;
using namespace faults;

namespace {

// A small tmpfs in a scratch folder, where the machine lets us mount one.
struct small_tmpfs {
  explicit small_tmpfs(const char* size) {
    std::string options = std::string("size=") + size + ",mode=0777";
    mounted = mount("tmpfs", dir.path.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~small_tmpfs() {
    if (mounted) umount2(dir.path.c_str(), MNT_DETACH);
  }
  // Takes all free space but about `leave` bytes; with 0, every last page.
  void fill(long long leave) {
    struct statvfs s;
    ASSERT_EQ(statvfs(dir.path.c_str(), &s), 0);
    long long free_bytes = static_cast<long long>(s.f_bavail) * static_cast<long long>(s.f_frsize);
    write_file(dir.file("filler"),
               std::string(static_cast<size_t>(std::max(0LL, free_bytes - leave)), 'f'));
    if (leave > 0) return;
    // Whatever rounding left: write on until nothing more goes in.
    std::string page(4096, 'f');
    FILE* f = std::fopen(dir.file("filler2").c_str(), "wb");
    while (f && std::fwrite(page.data(), 1, page.size(), f) == page.size() && std::fflush(f) == 0) {
    }
    if (f) std::fclose(f);
  }
  scratch_dir dir;
  bool mounted = false;
};

// Files a run may leave: the log's own three and the test's fillers.
void expect_no_litter(const std::string& folder) {
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "fz.inf" || name == "fz.log" || name == "fzback.log" ||
                name.rfind("filler", 0) == 0)
        << name << " left behind";
  }
}

}  // namespace

// The processed copy cut short is told with its real reason, cut back to
// what it held before the run, and nothing is saved: the database and the
// copy agree, so the next run reads the log once more, into both.
TEST(DiskFaults, ProcessedCopyCutShortIsCutBackAndNothingSaved) {
  struct copy_case {
    const char* name;
    const char* before;  // the copy before the run; nullptr: none
    long long file_limit;
    const char* reason;
  } cases[] = {
      {"file-size limit, an earlier copy", "an earlier run's lines\r\n", 6000, "File too large"},
      {"file-size limit, a first copy", nullptr, 6000, "File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    const std::string db = database(5);
    write_file(dir.file("fz.inf"), db);
    write_file(dir.file("fz.log"), log_of_sectors(6, 200));
    if (c.before) write_file(dir.file("fzback.log"), c.before);
    spawn_options o = in_dir({bin_path("talvore"), "fz.log"}, dir.path);
    o.file_limit = c.file_limit;
    spawn_result r = spawn(o);
    ASSERT_FALSE(r.hung);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(std::string("talvore: cannot write fzback.log (") + c.reason +
                         "); the database and fzback.log are as they were\n"),
              std::string::npos)
        << r.err;
    EXPECT_GT(dump_count(r.out), 0) << "the results screen never came";
    EXPECT_EQ(read_file(dir.file("fz.inf")), db);
    if (c.before) EXPECT_EQ(read_file(dir.file("fzback.log")), c.before);
    else EXPECT_FALSE(file_exists(dir.file("fzback.log"))) << "the copy this run made was left";
  }
}

struct full_case {
  const char* name;
  long long leave;  // free bytes left on the tmpfs after the fixtures
};

void PrintTo(const full_case& c, std::ostream* os) { *os << c.name; }

class FullDisk : public ::testing::TestWithParam<full_case> {};

// Left free: enough for the processed copy but not the new database; or nothing.
TEST_P(FullDisk, SaveReportedOldDatabaseWhole) {
  small_tmpfs disk("1m");
  if (!disk.mounted)
    GTEST_SKIP() << "cannot mount a tmpfs here; the file-size limit cases cover this";
  const std::string old_db = database(5000);
  write_file(disk.dir.file("fz.inf"), old_db);
  write_file(disk.dir.file("fz.log"), log_of_sectors(5001, 5002));
  disk.fill(GetParam().leave);

  spawn_result r = spawn(in_dir({bin_path("talvore"), "fz.log"}, disk.dir.path));
  ASSERT_FALSE(r.hung);
  EXPECT_EQ(r.status, 1);
  // With no room at all, the copy is what fails first.
  EXPECT_TRUE(r.err.find("talvore: cannot save fz.inf") != std::string::npos ||
              r.err.find("talvore: cannot write fzback.log") != std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("; the database and fzback.log are as they were\n"), std::string::npos) << r.err;
  EXPECT_GT(dump_count(r.out), 0) << "the results screen never came";
  EXPECT_EQ(read_file(disk.dir.file("fz.inf")), old_db);
  EXPECT_FALSE(file_exists(disk.dir.file("fzback.log"))) << "the copy this run made was left";
  expect_no_litter(disk.dir.path);
}

INSTANTIATE_TEST_SUITE_P(Disk, FullDisk,
                         ::testing::Values(full_case{"RoomForTheCopyOnly", 64 * 1024},
                                           full_case{"NothingLeft", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A listing the file-size limit cuts short is told, and never shown as if
// it were the whole list; the save has already happened.
TEST(DiskFaults, ListingCutShortIsToldAndNotShown) {
  scratch_dir dir;
  write_file(dir.file("fz.log"), "");
  spawn_options o = in_dir({bin_path("talvore"), "fz.log"}, dir.path);
  o.file_limit = 1000;  // room for the database, not for the list of 1000 numbers
  spawn_result r = spawn(o);
  ASSERT_FALSE(r.hung);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("talvore: cannot write the temporary listing file in the current "
                       "directory: File too large\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(read_file(dir.file("fz.inf")), std::string(16, '\0'));
  EXPECT_EQ(dump_count(r.out), 0) << "the pager showed a list cut short";
  expect_no_litter(dir.path);
}
