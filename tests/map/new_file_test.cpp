// The writer of the map picture and the export: a signal that ends the run
// takes the temporary file with it, and one the caller ignores stays ignored.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "store/new_file.h"
#include "run.h"

using namespace testsupport;

namespace {

void (*handler_of(int sig))(int) {
  struct sigaction now{};
  sigaction(sig, nullptr, &now);
  return now.sa_handler;
}

// Under nohup a hang-up must neither end the writing nor remove its file,
// and the disposition is the caller's again once the file is in place.
TEST(NewFile, AnIgnoredSignalStaysIgnoredWhileAndAfterTheWrite) {
  scratch_dir dir;
  struct sigaction ignore{}, before{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(sigaction(SIGHUP, &ignore, &before), 0);
  new_file f;
  ASSERT_FALSE(open_new_file(dir.file("out.txt"), f));
  EXPECT_EQ(handler_of(SIGHUP), SIG_IGN);
  raise(SIGHUP);
  EXPECT_TRUE(f.unnamed || file_exists(f.temp));
  ASSERT_FALSE(write_new_file(f, "x", 1));
  ASSERT_FALSE(finish_new_file(f));
  EXPECT_EQ(handler_of(SIGHUP), SIG_IGN);
  EXPECT_EQ(handler_of(SIGTERM), SIG_DFL);
  EXPECT_EQ(read_file(dir.file("out.txt")), "x");
  sigaction(SIGHUP, &before, nullptr);
}

// A signal that ends the run while the file is written removes the
// temporary file and leaves the target as it was.
TEST(NewFile, AnEndingSignalRemovesTheTemporaryFile) {
  scratch_dir dir;
  write_file(dir.file("out.txt"), "earlier");
  pid_t pid = fork();
  if (pid == 0) {
    new_file f;
    if (open_new_file(dir.file("out.txt"), f) || write_new_file(f, "half", 4)) _exit(1);
    raise(SIGTERM);
    _exit(2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(read_file(dir.file("out.txt")), "earlier");
  auto entries = std::filesystem::directory_iterator(dir.path);
  EXPECT_EQ(std::distance(begin(entries), end(entries)), 1) << "the temporary file was left";
}

}  // namespace
