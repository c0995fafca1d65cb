// The failure value's one line, and the locks' failures that reach it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/failure.h"
#include "core/run_state.h"
#include "run.h"
#include "store/follow_lock.h"

using namespace testsupport;

namespace {

// The messages callers build from it stay as they were told before.
TEST(Failure, MessageJoinsWhatAndReason) {
  // A message is the what, a colon and the reason. named() replaces the what: the row made with
  // "w" reads "cannot lock d: it is a folder". said() has no what, so its text stands without a
  // colon.
  struct message_case {
    const char* name;
    failure f;
    std::string message;
  } cases[] = {
      {"errno", failure::from_errno("cannot write x.svg", ENOSPC, "x.svg"),
       std::string("cannot write x.svg: ") + std::strerror(ENOSPC)},
      {"words", failure::because("cannot write x.svg", "it is a folder", "x.svg"), "cannot write x.svg: it is a folder"},
      {"words before errno", failure::because("w", "it is a folder").named("cannot lock d"), "cannot lock d: it is a folder"},
      {"said", failure::said("sector 4 is not in the database"), "sector 4 is not in the database"},
      {"a step's, named", failure::of_file(EACCES, "a.rep").named("cannot write a.rep"),
       std::string("cannot write a.rep: ") + std::strerror(EACCES)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.f);
    EXPECT_EQ(c.f.message(), c.message);
  }
  // A default failure and one said with empty text both test false, so a caller can name a step's
  // result without first asking whether it failed.
  EXPECT_FALSE(failure());
  EXPECT_FALSE(failure::said(""));
  EXPECT_FALSE(failure().named("cannot write x")) << "a step that went well stays so once named";
  // Naming changes only the words; the file and the errno are still there for callers that act on
  // them.
  EXPECT_EQ(failure::of_file(EACCES, "a.rep").named("x").file(), "a.rep");
  EXPECT_EQ(failure::of_file(EACCES, "a.rep").named("x").err(), EACCES);

  // Passing a failure that tests false adds nothing, so has_failed() turns true only with the
  // second call, which leaves exactly one prefixed line.
  told_lines told;
  told.failed(failure());
  EXPECT_FALSE(told.has_failed());
  told.failed(failure::because("cannot write x", "it is a folder"));
  EXPECT_TRUE(told.has_failed());
  ASSERT_EQ(told.lines().size(), 1u);
  EXPECT_EQ(told.lines()[0], "talvore: cannot write x: it is a folder");
}

// What stands at the follow's lock name and is not its own is left alone,
// with its reason.
TEST(FollowLock, RefusesWhatIsNotItsOwnFile) {
  // make puts the obstacle at path, the lock's name; other is an existing file for the links to
  // lead to. A hard link is itself a regular file, hence its different reason.
  struct lock_case {
    const char* name;
    void (*make)(const std::string& path, const std::string& other);
    std::string reason;
  } cases[] = {
      {"a folder", [](const std::string& p, const std::string&) { ::mkdir(p.c_str(), 0755); },
       "it is not a regular file; it was left alone"},
      {"a link", [](const std::string& p, const std::string& o) { (void)!::symlink(o.c_str(), p.c_str()); },
       "it is not a regular file; it was left alone"},
      {"a second name of a file", [](const std::string& p, const std::string& o) { (void)!::link(o.c_str(), p.c_str()); },
       "it is not a file of ours alone; it was left alone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    std::string db = dir.file("JOUR.inf"), other = dir.file("notes.txt");
    // This text would change if taking the lock wrote through either link; the last check reads it
    // back.
    write_file(other, "mine");
    // The obstacle must stand before take(), at the database's path plus ".follow".
    c.make(db + ".follow", other);
    follow_lock lock;
    follow_lock::outcome took = lock.take(db);
    EXPECT_EQ(took.got, follow_lock::result::failed);
    EXPECT_EQ(took.why.message(), "cannot lock " + db + ".follow: " + c.reason);
    EXPECT_EQ(read_file(other), "mine");
  }
}

}  // namespace
