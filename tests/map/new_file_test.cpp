// The writer of the map picture and the export: a signal that ends the run
// takes the temporary file with it, one the caller ignores stays ignored,
// and a link is where it differs from the writer of a run's files.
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

// The two writers differ on purpose at a link: a run's file is written
// through it (the player keeps the database elsewhere), a query's output
// replaces the link itself and leaves what it led to alone.
TEST(WholeFile, ALinkIsFollowedForARunsFileAndReplacedForAnOutput) {
  struct writer_case {
    const char* name;
    failure (*write)(const std::string& out, const std::string& bytes);
    bool followed;
  } cases[] = {
      {"replacement",
       [](const std::string& out, const std::string& bytes) {
         replacement r;
         failure f = begin_replacement(r, out);
         if (!f) f = write_replacement(r, bytes.data(), bytes.size());
         return f ? f : commit_replacement(r);
       },
       true},
      {"new file",
       [](const std::string& out, const std::string& bytes) {
         new_file n;
         failure f = open_new_file(out, n);
         if (!f) f = write_new_file(n, bytes.data(), bytes.size());
         if (!f) f = finish_new_file(n);
         if (f) abandon_new_file(n);
         return f;
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    write_file(dir.file("real.txt"), "old");
    std::filesystem::create_symlink("real.txt", dir.file("out.txt"));
    ASSERT_FALSE(c.write(dir.file("out.txt"), "new"));
    EXPECT_EQ(std::filesystem::is_symlink(dir.file("out.txt")), c.followed);
    EXPECT_EQ(read_file(dir.file("out.txt")), "new");
    EXPECT_EQ(read_file(dir.file("real.txt")), c.followed ? "new" : "old");
  }
}

}  // namespace
