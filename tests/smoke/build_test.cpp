/*
 * Runs the built program without arguments in a scratch directory and expects its usage text with
 * status 0.
 */
#include <gtest/gtest.h>

#include "run.h"

using namespace testsupport;

TEST(Smoke, ProgramRunsAndPrintsUsage) {
  scratch_dir dir;
  run_result r = run({bin_path("talvore")}, dir.path);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Usage : TALVORE logfile"), std::string::npos);
}
