// The installed program: its files land where a Linux tool's do, and it finds
// its template from any folder. The man page renders without warnings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "faults.h"

using namespace testsupport;
using namespace faults;
namespace fs = std::filesystem;

namespace {

// Keeps spaces and shell characters in a path literal; `s` itself must hold no single quote, which
// would end the quoting.
std::string quote(const std::string& s) { return "'" + s + "'"; }

}  // namespace

TEST(Install, InstalledProgramFindsItsTemplateFromAnyFolder) {
  if (std::system("command -v cmake >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "cmake is not on the PATH";
  scratch_dir prefix, elsewhere;
  // Two levels up from the program: for build/bin/talvore this gives build, the folder cmake
  // installs from.
  const std::string build = fs::path(bin_path("talvore")).parent_path().parent_path().string();
  const std::string cmd =
      "cmake --install " + quote(build) + " --prefix " + quote(prefix.path) + " >/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);

  for (const char* installed :
       {"bin/talvore", "share/talvore/talvore.dta", "share/man/man1/talvore.1.gz"})
    EXPECT_TRUE(fs::is_regular_file(prefix.file(installed))) << installed << " not installed";
  EXPECT_EQ(fs::file_size(prefix.file("share/talvore/talvore.dta")), 4000u);

  write_file(elsewhere.file("fz.log"), log_of_sectors(1, 3));
  // The working folder holds only the log, so the template has to be found from the installed
  // program's place, not from the current folder.
  spawn_result r = spawn(in_dir({prefix.file("bin/talvore"), "fz.log"}, elsewhere.path));
  ASSERT_FALSE(r.hung);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("Unable to open screen file."), std::string::npos) << "template not found";
  ASSERT_GT(dump_count(r.out), 0) << "no results screen";
  // Row 8 is the pager window: sectors 4 onward are unexplored.
  EXPECT_NE(dump_row(last_dump(r.out), 8).find("   4    5    6"), std::string::npos)
      << last_dump(r.out);
}

TEST(Install, ManPageRendersWithoutWarnings) {
  if (std::system("command -v groff >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "groff is not installed";
  scratch_dir dir;
  // -z drops the rendered page and -ww turns on all warnings, so standard error holds nothing but
  // complaints.
  const std::string cmd = "groff -man -Tutf8 -ww -z " + quote(source_path("man/talvore.1.in")) +
                          " 2>" + quote(dir.file("warnings"));
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // groff can warn and still exit with 0, so the status alone does not prove a clean page; the
  // file must be empty too.
  EXPECT_EQ(read_file(dir.file("warnings")), "");
}
