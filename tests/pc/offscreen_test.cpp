// The off-screen page as a real process sees it: keys from standard input,
// the page dumped at every key wait, end of input as Esc, and signals.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "run.h"

using namespace testsupport;

namespace {

std::string pcdemo() { return bin_path("pcdemo"); }

std::string status_row(const std::string& dump) { return dump_row(dump, 24); }

int count_lines(const std::string& dump) {
  int n = 0;
  for (char c : dump) n += c == '\n';
  return n;
}

// pcdemo with standard input held open, so it waits for a key until a test
// signals it.
struct held_pcdemo {
  // -1 stands for no child and no descriptor, so the destructor skips what was never opened and a
  // child that wait_status has already reaped.
  pid_t pid = -1;
  int in = -1, out = -1;

  explicit held_pcdemo(const std::string& cleanup_file) {
    int i[2], o[2];
    if (pipe(i) || pipe(o)) return;
    pid = fork();
    if (pid == 0) {
      dup2(i[0], 0);
      dup2(o[1], 1);
      // The child drops its own copy of the input's write end too; if it kept that, closing the
      // parent's end would never bring it end of input.
      for (int fd : {i[0], i[1], o[0], o[1]}) close(fd);
      std::string prog = pcdemo();
      execl(prog.c_str(), prog.c_str(), "--cleanup-file", cleanup_file.c_str(), nullptr);
      _exit(127);
    }
    // While the parent held a copy of the output's write end, read would never report end of file
    // after the child's exit, and wait_for_dump would run its full time.
    close(i[0]);
    close(o[1]);
    in = i[1];
    out = o[0];
  }
  ~held_pcdemo() {
    if (in >= 0) close(in);
    if (out >= 0) close(out);
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  // Reads standard output until a whole page dump has come; false after 10 s.
  bool wait_for_dump() {
    std::string got;
    // At most 200 rounds of up to 50 ms; a round that brought data counts in full too.
    for (int waited = 0; waited < 10000; waited += 50) {
      pollfd p{out, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        char buf[8192];
        ssize_t n = read(out, buf, sizeof buf);
        if (n <= 0) return false;
        got.append(buf, static_cast<size_t>(n));
        if (got.find("\f\n") != std::string::npos) return true;
      }
    }
    return false;
  }

  // Folds both endings into one number as a shell does: an exit gives its status, a death by
  // SIGTERM gives 128 + 15 = 143. Clearing pid keeps the destructor from signalling a process id
  // that is already reaped.
  int wait_status() {
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

}  // namespace

TEST(Offscreen, DumpsThePageAtEveryKeyWaitAndDecodesStandardInput) {
  scratch_dir dir;
  // Four keys: Up, a, é as two UTF-8 bytes, and F1. Each wait dumps the page first, so four keys
  // and the Esc at end of input make five dumps, and key n shows in dumps[n].
  run_result r = run({pcdemo()}, dir.path, "\x1b[Aa\xc3\xa9\x1bOP");
  EXPECT_EQ(r.status, 0) << r.err;
  auto dumps = page_dumps(r.out);
  ASSERT_EQ(dumps.size(), 5u) << r.out;
  for (const auto& d : dumps) EXPECT_EQ(count_lines(d), 25) << d;
  EXPECT_EQ(r.out.substr(r.out.size() - 2), "\f\n");

  // Given the page before any key: glyphs in UTF-8, no trailing blanks.
  const std::string& first = dumps[0];
  EXPECT_EQ(dump_row(first, 0), "PCDEMO  Esc ends, h hides the cursor, s sleeps");
  EXPECT_EQ(dump_row(first, 2), "\u250c\u2500\u2500\u2500\u2500\u252c\u2500\u2500\u2500\u2500"
                                "\u2510         \u2554\u2550\u2550\u2550\u2550\u2557");
  EXPECT_EQ(dump_row(first, 7), "\u2591\u2592\u2593\u2588                shades");
  EXPECT_EQ(dump_row(first, 22), "Cursor here:");
  EXPECT_EQ(status_row(first), "");

  // Keys without a character have ascii 0 and a code of 256 plus the scan code: 256 + 72 = 328
  // here, 256 + 59 = 315 for F1. The é arrives as its code page 437 byte, 130.
  EXPECT_EQ(status_row(dumps[1]), "key 1: ascii 0 scan 72 code 328");
  EXPECT_EQ(status_row(dumps[2]), "key 2: ascii 97 scan 0 code 97");
  EXPECT_EQ(status_row(dumps[3]), "key 3: ascii 130 scan 0 code 130");
  EXPECT_EQ(status_row(dumps[4]), "key 4: ascii 0 scan 59 code 315");
}

TEST(Offscreen, NoUsableInputReadsAsEsc) {
  scratch_dir dir;
  struct {
    const char* name;
    std::string redirect;
  } cases[] = {{"end of a pipe", ""}, {"/dev/null", " </dev/null"}, {"closed", " <&-"},
               {"a folder", " <."}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    run_result r = run({"/bin/sh", "-c", "exec '" + pcdemo() + "'" + c.redirect}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    auto dumps = page_dumps(r.out);
    ASSERT_EQ(dumps.size(), 1u);
  }
}

TEST(Offscreen, AnEscAtTheEndOfInputIsNotHeldBack) {
  scratch_dir dir;
  run_result r = run({pcdemo()}, dir.path, "q\x1b");
  EXPECT_EQ(r.status, 0);
  auto dumps = page_dumps(r.out);
  ASSERT_EQ(dumps.size(), 2u);
  EXPECT_EQ(status_row(dumps[1]), "key 1: ascii 113 scan 0 code 113");
}

TEST(Offscreen, ASignalRunsTheCleanupAndExitsWith128PlusItsNumber) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    scratch_dir dir;
    std::string marker = dir.file("half-written");
    write_file(marker, "x");
    held_pcdemo demo(marker);
    // The dump shows that the program has reached its key wait before the signal is sent. The
    // marker must then be gone, which a plain death by the signal would not bring about.
    ASSERT_TRUE(demo.wait_for_dump());
    kill(demo.pid, sig);
    EXPECT_EQ(demo.wait_status(), 128 + sig);
    EXPECT_FALSE(file_exists(marker));
  }
}

TEST(Offscreen, TheProgramOnAnEmptyInputEnds) {
  scratch_dir dir;
  write_file(dir.file("somefile.log"), "Sector  : 1 in uncharted space.\r\n");
  run_result r = run({bin_path("talvore"), "somefile.log"}, dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
}
