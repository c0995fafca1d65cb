/*
 * Runs the program in a real tmux pane and checks what a user sees: the start-up screen, the
 * notices, and the terminal handed back afterwards. A test fills a scratch folder, starts the
 * program under a shell that outlives it, waits for a known text, and at the end reads the shell's
 * "exit status" line. The waits matter because the program draws in its own time. A log that is a
 * FIFO keeps the program at its start-up screen for as long as a test needs.
 */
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
    // Without O_NONBLOCK this open would wait for a reader past the deadline; with it, a FIFO that
    // nobody reads yet fails at once and is tried again.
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
    // Esc goes out only after 0.3 s without the shell's line, so several screens in a row can be
    // left one by one.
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
  // A log that is a FIFO holds the start-up screen up while the program
  // waits for its first bytes.
  ASSERT_EQ(mkfifo(dir.file("JOURNEY.TXT").c_str(), 0600), 0);
  tmux_session t(under_shell_args("JOURNEY.TXT"), dir.path);
  ASSERT_TRUE(t.wait_for("Processing Log file..")) << t.capture();
  EXPECT_EQ(t.row(10), std::string(33, ' ') + "TALVORE Version 0.4.0");
  EXPECT_EQ(t.row(13), std::string(33, ' ') + "Processing Log file..");
  // Rows count from 0: those around the two texts and the first and last of the 25 must be blank.
  for (int row : {0, 9, 11, 12, 14, 24}) EXPECT_EQ(t.row(row), "") << "row " << row;

  int fd = open_writer(dir.file("JOURNEY.TXT"));
  ASSERT_GE(fd, 0);
  // Closing without a write gives the reader an end of file at once, which makes an empty log.
  close(fd);
  ASSERT_TRUE(finish(t)) << t.capture();
  EXPECT_EQ(echoed_status(t), 0);
  EXPECT_EQ(t.format("#{alternate_on}"), "0");
  EXPECT_EQ(t.format("#{cursor_flag}"), "1");
  // An empty log still saves a database: a count of 0 and 14 zero bytes of ship status, 16 bytes
  // in all.
  EXPECT_EQ(read_file(dir.file("JOUR.inf")), std::string(16, '\0'));
}

TEST_F(Terminal, FailureIsToldOnTheRestoredTerminal) {
  scratch_dir dir;
  write_file(dir.file("journey.txt"), "");
  // A folder in the database's place makes the save fail even for root, whom permission bits would
  // not stop.
  std::filesystem::create_directory(dir.file("jour.inf"));
  tmux_session t(under_shell_args("journey.txt"), dir.path);
  ASSERT_TRUE(finish(t)) << t.capture();
  std::string screen = t.capture();
  // The message's first row is exactly 80 characters, so the pane wraps it there and the space
  // that follows opens the next row.
  EXPECT_NE(screen.find("talvore: cannot save jour.inf: Is a directory; the database and jourback.log are\n"
                        " as they were\n"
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
  // The signal goes to the program and not to the shell, which lives on to report 128 + 15 = 143.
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

// Under 80 x 24 the screen's last row says what is missing, and the user is
// told again after the run. 80 x 24, the most usual size, loses only the last
// row: no notice, no note.
TEST_F(Terminal, ATerminalTooSmallIsToldWhatItMisses) {
  struct size_case {
    int cols, rows;
    bool told;
  } cases[] = {{80, 24, false}, {80, 23, true}, {79, 24, true}, {40, 10, true}};
  for (const size_case& c : cases) {
    std::string size = std::to_string(c.cols) + " x " + std::to_string(c.rows);
    SCOPED_TRACE(size);
    scratch_dir dir;
    write_file(dir.file("JOURNEY.TXT"), "");
    tmux_session t(under_shell_args("JOURNEY.TXT"), dir.path, c.cols, c.rows);
    if (c.told) {
      // At 40 x 10 this text fills the row's 40 columns exactly; a longer one would not fit on
      // that row.
      ASSERT_TRUE(t.wait_for(" This terminal is " + size + "; TALVORE needs")) << t.capture();
      EXPECT_EQ(t.row(c.rows - 1).substr(0, 18), " This terminal is ");
    } else {
      // Both texts are awaited first, so that the notice's absence is checked on a drawn screen.
      ASSERT_TRUE(t.wait_for("Sectors not yet explored")) << t.capture();
      ASSERT_TRUE(t.wait_for("Fuel")) << t.capture();
      EXPECT_EQ(t.row(23).substr(0, 4), "Fuel");
      EXPECT_EQ(t.capture().find("This terminal is"), std::string::npos) << t.capture();
    }
    ASSERT_TRUE(finish(t)) << t.capture();
    EXPECT_EQ(echoed_status(t), 0);
    std::string screen = t.capture();
    if (c.told) {
      EXPECT_NE(screen.find("talvore: the terminal was " + size), std::string::npos) << screen;
    } else {
      EXPECT_EQ(screen.find("talvore: the terminal was"), std::string::npos) << screen;
    }
  }
}

// The note after the run is for a terminal still too small as the screen
// closed; one that was small for a while and then enlarged has lost nothing.
TEST_F(Terminal, TheNoteTellsTheSizeAsTheScreenClosed) {
  struct resize_case {
    int from_cols, from_rows, to_cols, to_rows;
    bool noted;
  } cases[] = {{60, 20, 80, 25, false}, {60, 20, 80, 24, false}, {80, 25, 60, 20, true}};
  for (const resize_case& c : cases) {
    auto size = [](int cols, int rows) { return std::to_string(cols) + " x " + std::to_string(rows); };
    std::string from = size(c.from_cols, c.from_rows), to = size(c.to_cols, c.to_rows);
    SCOPED_TRACE(from + " to " + to);
    scratch_dir dir;
    write_file(dir.file("JOURNEY.TXT"), "");
    tmux_session t(under_shell_args("JOURNEY.TXT"), dir.path, c.from_cols, c.from_rows);
    ASSERT_TRUE(t.wait_for("Sectors not yet explored")) << t.capture();
    // The cases that end large enough are also the ones that start too small, so noted tells as
    // well whether a notice shows before the resize.
    if (!c.noted) {
      ASSERT_TRUE(t.wait_for("This terminal is " + from)) << t.capture();
    }
    t.resize(c.to_cols, c.to_rows);
    if (c.noted) {
      ASSERT_TRUE(t.wait_for("This terminal is " + to)) << t.capture();
    } else {
      // The old notice can stay until the program has redrawn, so its absence is polled for. The
      // screen is closed only after that, when the program has taken up the new size.
      ASSERT_TRUE(wait_until([&] { return t.capture().find("This terminal is") == std::string::npos; }))
          << t.capture();
    }
    ASSERT_TRUE(finish(t)) << t.capture();
    EXPECT_EQ(echoed_status(t), 0);
    std::string screen = t.capture();
    if (c.noted) {
      // The note must name the last size, 60 x 20, not the 80 x 25 of the start.
      EXPECT_NE(screen.find("talvore: the terminal was " + to), std::string::npos) << screen;
    } else {
      EXPECT_EQ(screen.find("talvore: the terminal was"), std::string::npos) << screen;
    }
  }
}

}  // namespace
