#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "db_image.h"
#include "run.h"
#include "tmux.h"

using namespace testsupport;

namespace {

std::string command(const std::string& args) { return bin_path("talvore") + " " + args; }

std::string under_shell_args(const std::string& args) { return under_shell(command(args)); }

// Opens the writing end of a FIFO once its reader is there; -1 after `seconds`.
int open_writer(const std::string& fifo, double seconds = 10) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) return fd;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

// Leaves whatever waits for keys with Esc until the program has ended.
bool finish(tmux_session& t, double seconds = 10) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (t.wait_for("exit status", 0.3)) return true;
    t.send_keys("Escape");
  }
  return false;
}

struct Terminal : ::testing::Test {
  void SetUp() override {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  }
};

TEST_F(Terminal, StartUpScreenThenTheTerminalIsGivenBack) {
  scratch_dir dir;
  write_file(dir.file("JOURNEY.TXT"), "");
  // A database that is a FIFO holds the start-up screen up while the
  // program waits for its first bytes.
  ASSERT_EQ(mkfifo(dir.file("JOUR.inf").c_str(), 0600), 0);
  tmux_session t(under_shell_args("JOURNEY.TXT"), dir.path);
  ASSERT_TRUE(t.wait_for("Processing Log file..")) << t.capture();
  EXPECT_EQ(t.row(10), std::string(33, ' ') + "TALVORE Version 0.3.0");
  EXPECT_EQ(t.row(13), std::string(33, ' ') + "Processing Log file..");
  for (int row : {0, 9, 11, 12, 14, 24}) EXPECT_EQ(t.row(row), "") << "row " << row;

  int fd = open_writer(dir.file("JOUR.inf"));
  ASSERT_GE(fd, 0);
  char header[16] = {};
  EXPECT_EQ(write(fd, header, sizeof header), 16);
  close(fd);
  ASSERT_TRUE(finish(t)) << t.capture();
  EXPECT_EQ(echoed_status(t), 0);
  EXPECT_EQ(t.format("#{alternate_on}"), "0");
  EXPECT_EQ(t.format("#{cursor_flag}"), "1");
  EXPECT_EQ(read_file(dir.file("JOUR.inf")), std::string(16, '\0'));
}

TEST_F(Terminal, FailureIsToldOnTheRestoredTerminal) {
  scratch_dir dir;
  write_file(dir.file("journey.txt"), "");
  std::filesystem::create_directory(dir.file("jour.inf"));
  tmux_session t(under_shell_args("journey.txt"), dir.path);
  ASSERT_TRUE(finish(t)) << t.capture();
  std::string screen = t.capture();
  EXPECT_NE(screen.find("talvore: cannot save jour.inf: Is a directory\n"
                        "exit status 1, modes kept\n"),
            std::string::npos)
      << screen;
  EXPECT_EQ(t.format("#{alternate_on}"), "0");
  EXPECT_EQ(t.format("#{cursor_flag}"), "1");
}

TEST_F(Terminal, TerminatedWhileTheScreenIsUpKeepsTheDatabase) {
  scratch_dir dir;
  std::string stored = db_bytes(ship_info{30, 0, 0, 0, 0, 0, 0},
                                {make_sector(9, "Far"), make_sector(2, "Near")});
  write_file(dir.file("JOUR.inf"), stored);
  // The log reader waits in its open of a FIFO that has no writer.
  ASSERT_EQ(mkfifo(dir.file("JOURNEY.TXT").c_str(), 0600), 0);
  tmux_session t(under_shell_args("JOURNEY.TXT"), dir.path);
  ASSERT_TRUE(t.wait_for("Processing Log file..")) << t.capture();
  int pid = program_pid(t);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ASSERT_TRUE(t.wait_for("exit status")) << t.capture();
  EXPECT_EQ(echoed_status(t), 143);
  EXPECT_EQ(t.format("#{alternate_on}"), "0");
  EXPECT_EQ(t.format("#{cursor_flag}"), "1");
  EXPECT_EQ(read_file(dir.file("JOUR.inf")), stored);
  for (auto& e : std::filesystem::directory_iterator(dir.path))
    EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
}

}  // namespace

namespace {

// 80 x 24, the most usual size: the screen's last row cannot show, and the
// user is told so on the screen and again after the run.
TEST_F(Terminal, ASmallerTerminalIsToldWhatItMisses) {
  scratch_dir dir;
  write_file(dir.file("JOURNEY.TXT"), "");
  tmux_session t(under_shell_args("JOURNEY.TXT"), dir.path, 80, 24);
  ASSERT_TRUE(t.wait_for("TALVORE needs 80 x 25")) << t.capture();
  EXPECT_EQ(t.row(23).substr(0, 40), " This terminal is 80 x 24; TALVORE needs");
  ASSERT_TRUE(finish(t)) << t.capture();
  EXPECT_TRUE(t.wait_for("talvore: the terminal was 80 x 24")) << t.capture();
  EXPECT_EQ(echoed_status(t), 0);
}

}  // namespace
