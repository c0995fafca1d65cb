// Input that is closed or a pipe: the program neither crashes nor hangs.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "faults.h"

using namespace testsupport;
using namespace faults;

// Without a terminal and without standard input every key wait reads Esc.
TEST(InputFaults, ClosedOrEmptyStandardInputDoesNotHang) {
  for (bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "closed" : "empty");
    run_folder f;
    spawn_options o = in_dir({bin_path("talvore"), "fz.log"}, f.dir.path);
    o.close_stdin = closed;
    o.timeout = 20;
    spawn_result r = spawn(o);
    ASSERT_FALSE(r.hung);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(f.dir.file("fz.inf")).size(), run_folder::saved_size);
  }
}

// The log read from /dev/stdin (through a link, so the derived files stay in
// the scratch folder) while another process writes it slowly.
TEST(InputFaults, LogOnAPipeFromAnotherProcess) {
  scratch_dir dir;
  std::filesystem::create_symlink("/dev/stdin", dir.file("fz.log"));
  write_file(dir.file("part1"), log_of_sectors(1, 3));
  write_file(dir.file("part2"), log_of_sectors(4, 6));
  const std::string writer = "cat part1; sleep 0.3; cat part2; sleep 0.3";
  spawn_options o =
      in_dir({"/bin/sh", "-c", "(" + writer + ") | " + bin_path("talvore") + " fz.log"}, dir.path);
  o.timeout = 20;
  spawn_result r = spawn(o);
  ASSERT_FALSE(r.hung);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("fz.inf")).size(), 16 + 86u * 6)
      << "the piped log was not read whole";
  EXPECT_EQ(read_file(dir.file("fzback.log")), log_of_sectors(1, 6));
}
