// Files and folders the program may not write, and a missing template. As
// root every permission bit is ignored, so these runs are made as nobody.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "faults.h"
#include "run/results.h"

using namespace testsupport;
using namespace faults;
namespace fs = std::filesystem;

namespace {

// A folder `nobody` owns inside a scratch folder it can reach.
struct user_folder {
  user_folder() {
    fs::permissions(outer.path, fs::perms::all, fs::perm_options::replace);
    path = outer.file("work");
    fs::create_directory(path);
    give_to_nobody(path);
  }
  std::string file(const std::string& name) const { return path + "/" + name; }
  // Puts a file there that belongs to nobody.
  void put(const std::string& name, const std::string& bytes, fs::perms mode) const {
    write_file(file(name), bytes);
    give_to_nobody(file(name));
    fs::permissions(file(name), mode, fs::perm_options::replace);
  }
  void read_only() const {
    fs::permissions(path,
                    fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                        fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace);
  }
  scratch_dir outer;
  std::string path;
};

constexpr fs::perms read_write =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
constexpr fs::perms read_only =
    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;

// The program copy run as nobody with `args`.
spawn_result run_copy_as_nobody(const program_copy& program, const std::string& cwd,
                                const std::vector<std::string>& args) {
  std::vector<std::string> argv{program.program};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_as_nobody(argv, cwd);
}

// The file names a directory holds.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// A database the user may not change, or a folder the database or the
// processed copy cannot be made in, is left as it was, nothing else is
// created, and the user is told. The database and the copy stay together:
// a save that fails takes the copy's new part back (the copy this run made
// goes), and a copy that cannot be written keeps the log from being read.
// A read-only database is still read: its results show, and /M reports it.
// A database that may be written in a folder that takes no new file is
// saved over in place, as saves always went, beside a copy already there.
TEST(PermissionFaults, ReadOnlyDatabaseOrFolder) {
  struct kept_case {
    const char* name;
    bool with_database, database_read_only, folder_read_only;
    const char* copy;        // an earlier copy; nullptr: none
    bool copy_read_only;
    const char* err;         // what standard error holds
    bool err_whole;          // ... and nothing else
    bool report;             // a report run writes the report from it
    std::vector<std::string> names;  // the folder's files afterwards
    bool saved = false;      // the database holds the log's sectors, the copy the log
  } cases[] = {
      {"read-only database", true, true, false, nullptr, false,
       "talvore: cannot save fz.inf: Permission denied; the database and fzback.log are as they were\n", true, true,
       {"fz.inf", "fz.log"}},
      {"read-only folder", true, false, true, nullptr, false,
       "talvore: cannot open fzback.log: Permission denied; the log was not read\n", false, false,
       {"fz.inf", "fz.log"}},
      {"read-only folder with a copy in it", true, false, true, "an earlier run's lines\r\n", false,
       "talvore: cannot create the temporary listing file", false, false, {"fz.inf", "fz.log", "fzback.log"}, true},
      {"read-only copy", true, false, false, "an earlier run's lines\r\n", true,
       "talvore: cannot open fzback.log: Permission denied; the log was not read\n", true, false,
       {"fz.inf", "fz.log", "fzback.log"}},
      {"read-only folder without a database", false, false, true, nullptr, false, "talvore: cannot", false,
       false, {"fz.log"}},
  };
  program_copy program;
  for (const kept_case& c : cases) {
    SCOPED_TRACE(c.name);
    user_folder work;
    const std::string db = database(40);
    const fs::perms db_mode = c.database_read_only ? read_only : read_write;
    if (c.with_database) work.put("fz.inf", db, db_mode);
    if (c.copy) work.put("fzback.log", c.copy, c.copy_read_only ? read_only : read_write);
    work.put("fz.log", log_of_sectors(41, 45), read_write);
    if (c.folder_read_only) work.read_only();

    spawn_result r = run_copy_as_nobody(program, work.path, {"fz.log"});
    ASSERT_FALSE(r.hung);
    EXPECT_EQ(r.status, 1);
    if (c.err_whole) {
      EXPECT_EQ(r.err, c.err);
    } else {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    EXPECT_EQ(outside_dumps(r.out), "") << "the screen leaked to standard output";
    EXPECT_EQ(names_in(work.path), c.names);
    if (c.with_database) {
      if (c.saved) {
        std::string now = read_file(work.file("fz.inf"));
        EXPECT_EQ(now.size(), 16 + 86u * 45);
        EXPECT_EQ(now.substr(16, 86 * 40), db.substr(16)) << "the loaded records changed";
      } else {
        EXPECT_EQ(read_file(work.file("fz.inf")), db);
      }
      EXPECT_EQ(fs::status(work.file("fz.inf")).permissions() & fs::perms::all, db_mode);
    }
    if (c.copy) {
      std::string copy = read_file(work.file("fzback.log"));
      if (c.saved) {
        EXPECT_EQ(copy.substr(0, std::strlen(c.copy)), c.copy);
      }
      EXPECT_EQ(copy.size() > std::strlen(c.copy), c.saved) << "the copy does not agree with the database";
    }
    if (c.database_read_only) {
      EXPECT_GT(dump_count(r.out), 0) << "its results were not shown";
    }
    if (c.report) {
      r = run_copy_as_nobody(program, work.path, {"fz.log", "/M"});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "wrote fz.rep: 40 sectors\n");
      EXPECT_EQ(read_file(work.file("fz.rep")).substr(0, 28), "Sector  : 1 in Region 0.\r\nPo");
      EXPECT_EQ(read_file(work.file("fz.inf")), db);
    }
  }
}

// The listing file goes in the current folder; the log's folder is elsewhere.
TEST(PermissionFaults, CurrentFolderWithoutRoomForTheListing) {
  program_copy program;
  user_folder data, here;
  data.put("fz.inf", database(40), read_write);
  data.put("fz.log", log_of_sectors(41, 45), read_write);
  here.read_only();

  spawn_result r = run_copy_as_nobody(program, here.path, {data.file("fz.log")});
  ASSERT_FALSE(r.hung);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(
      r.err.find("talvore: cannot create the temporary listing file in the current directory"),
      std::string::npos)
      << "the user was never told: " << r.err;
  EXPECT_EQ(read_file(data.file("fz.inf")).size(), 16 + 86u * 45) << "the save did not follow";
  EXPECT_TRUE(names_in(here.path).empty());
}

TEST(PermissionFaults, MissingTemplateStillSaves) {
  for (const std::string& d : screen_file_dirs())
    if (!d.empty() && d.rfind(TALVORE_BIN_DIR, 0) != 0 && fs::exists(d + "/talvore.dta"))
      GTEST_SKIP() << "an installed template in " << d << " would be found";
  program_copy program(false);
  user_folder work;
  work.put("fz.inf", database(40), read_write);
  work.put("fz.log", log_of_sectors(41, 45), read_write);

  spawn_result r = run_copy_as_nobody(program, work.path, {"fz.log"});
  ASSERT_FALSE(r.hung);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("talvore: cannot open screen file talvore.dta (looked in the current directory"),
            std::string::npos)
      << "the user was never told: " << r.err;
  EXPECT_EQ(read_file(work.file("fz.inf")).size(), 16 + 86u * 45) << "the save did not follow";
  EXPECT_FALSE(file_exists(work.file(listing_file)));
}

// A log's folder the player cannot write, with files the player may: the
// seed saves the database over in place, but the side database's journal
// needs a new file, so the run once failed and kept nothing. Now the .inf
// is saved, the side database is left as it is (or not made), and one
// line says what it did not keep.
TEST(PermissionFaults, ReadOnlyFolderSavesTheInfAndLeavesTheSideDatabase) {
  program_copy program;
  for (bool with_side : {true, false}) {
    SCOPED_TRACE(with_side ? "with a side database" : "without one");
    user_folder work, here;
    work.put("fz.log", with_side ? port_log(7, 2780) : log_of_sectors(1, 3), read_write);
    ASSERT_EQ(run_copy_as_nobody(program, work.path, {"fz.log"}).status, 0);
    ASSERT_EQ(file_exists(work.file("fz.db")), with_side);
    const std::string db = with_side ? read_file(work.file("fz.db")) : "";
    const size_t inf = read_file(work.file("fz.inf")).size();
    work.put("fz.log", port_log(8, 1200), read_write);
    const std::vector<std::string> names = names_in(work.path);
    work.read_only();

    spawn_result r = run_copy_as_nobody(program, here.path, {work.file("fz.log")});
    ASSERT_FALSE(r.hung);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string folder = fs::canonical(work.path).string();
    EXPECT_NE(r.err.find("talvore: " + work.file("fz.db") + " was left as it was, since its folder " + folder +
                         " cannot be written: this run's port stock, trades and game size were not kept\n"),
              std::string::npos)
        << r.err;
    EXPECT_GT(read_file(work.file("fz.inf")).size(), inf) << "the .inf was not saved";
    EXPECT_EQ(with_side ? read_file(work.file("fz.db")) : "", db);
    EXPECT_EQ(names_in(work.path), names);
  }
}

// A follow there once could not start ("cannot lock XXXX.inf.follow"): it
// locks the database itself, so a second follow is still kept away, or,
// with no database to lock, is refused with a line naming the folder.
TEST(PermissionFaults, FollowInAReadOnlyFolderLocksTheDatabaseItself) {
  program_copy program;
  auto follow = [&](const user_folder& work) {
    spawn_options o = in_dir({program.program, "--follow", "fz.log"}, work.path);
    o.as_nobody = true;
    o.close_stdin = true;
    return o;
  };
  {
    user_folder work;
    work.put("fz.log", log_of_sectors(1, 3), read_write);
    ASSERT_EQ(run_copy_as_nobody(program, work.path, {"fz.log"}).status, 0);
    work.read_only();
    live_process first(follow(work));
    // The first holds the database open (its lock) before the second starts.
    auto holds_database = [&] {
      std::error_code ec;
      for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(first.pid) + "/fd", ec))
        if (fs::read_symlink(fd.path(), ec).filename() == "fz.inf") return true;
      return false;
    };
    ASSERT_TRUE(wait_until(holds_database)) << first.err;
    // The second is refused while the first runs; the first then ends as usual.
    spawn_result second;
    EXPECT_TRUE(wait_until([&] {
      second = spawn(follow(work));
      return second.err.find("already running") != std::string::npos;
    })) << second.err;
    EXPECT_EQ(second.status, 1);
    ::kill(first.pid, SIGINT);
    EXPECT_EQ(first.wait(60), 0) << first.err;
    EXPECT_EQ(first.err.find("cannot lock"), std::string::npos) << first.err;
  }
  {
    user_folder work;
    work.put("fz.log", log_of_sectors(1, 3), read_write);
    work.read_only();
    spawn_result r = spawn(follow(work));
    ASSERT_FALSE(r.hung);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot lock fz.inf.follow: its folder " + fs::canonical(work.path).string() +
                         " cannot be written, and fz.inf is not there to be locked instead"),
              std::string::npos)
        << r.err;
  }
}
