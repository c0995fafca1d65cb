// What --map and --export may write over, and how they write: never a file
// of a game in the database's folder, never a pipe, device or folder; whole
// or not at all under a file-size limit or a kill; the replaced file's mode
// kept. Also the standard streams and a database or lock that is no file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "map_gen.h"
#include "query_run.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

bool as_root() { return ::geteuid() == 0; }

// A folder of two games: jour (the player's captures journey1.txt and
// journey2.txt, and everything runs make) and game (its capture gamelog.txt
// and its report), with links and hard links to a capture.
struct two_games {
  two_games() {
    write_file(dir.file("jour.inf"), db_bytes(ship_info{}, small_map()));
    write_file(dir.file("game.inf"), db_bytes(ship_info{}, small_map()));
    for (const char* f : {"journey1.txt", "journey2.txt", "jourback.log", "jour.rep", "jour.inf.bak", "gamelog.txt",
                          "game.rep", "notes.txt"})
      write_file(dir.file(f), std::string("the player's ") + f + "\r\n");
    // The player's own pictures: a PNG and a PDF that are not ours.
    write_file(dir.file("journey.png"), std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + std::string(1100, 'x'));
    write_file(dir.file("journey.pdf"), "%PDF-1.5\n" + std::string(2000, 'x') + "\n/Creator (TALVORE map)\n" +
                                            std::string(2000, 'x') + "\n%%EOF\n");
    fs::create_directory(dir.file("sub"));
    fs::create_hard_link(dir.file("journey1.txt"), dir.file("hard.txt"));
    fs::create_hard_link(dir.file("journey1.txt"), dir.file("sub/x.svg"));
    fs::create_symlink("journey1.txt", dir.file("soft.svg"));
  }
  scratch_dir dir;
};

TEST(Outputs, NeverAFileOfAGameInTheFolder) {
  two_games g;
  struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--export", "journey1.txt", "jour.inf"},
       "will not write over journey1.txt: it is a file of the game jour.inf (a capture or the player's own), "
       "not a map or export of ours"},
      {{"--map", "journey.png", "journey1.txt"},
       "will not write over journey.png: it is a file of the game jour.inf (a capture or the player's own), "
       "not a map or export of ours"},
      // A PDF's mark counts only in its last kilobyte, where ours puts it.
      {{"--map", "journey.pdf", "journey1.txt"},
       "will not write over journey.pdf: it is a file of the game jour.inf (a capture or the player's own), "
       "not a map or export of ours"},
      {{"--export", "journey2.txt", "journey1.txt"},
       "will not write over journey2.txt: it is a file of the game jour.inf (a capture or the player's own), "
       "not a map or export of ours"},
      {{"--export", "hard.txt", "jour.inf"},
       "will not write over hard.txt: it is journey1.txt, which is a file of the game jour.inf (a capture or the "
       "player's own), not a map or export of ours"},
      {{"--map", "soft.svg", "jour.inf"},
       "will not write over soft.svg: it is journey1.txt, which is a file of the game jour.inf (a capture or the "
       "player's own), not a map or export of ours"},
      {{"--map", "sub/x.svg", "jour.inf"},
       "will not write over sub/x.svg: it is journey1.txt, which is a file of the game jour.inf (a capture or the "
       "player's own), not a map or export of ours"},
      {{"--export", "gamelog.txt", "jour.inf"},
       "will not write over gamelog.txt: it is a file of the game game.inf (a capture or the player's own), "
       "not a map or export of ours"},
      {{"--export", "jour.inf", "jour.inf"}, "will not write jour.inf: that is the name of the database of jour.inf"},
      {{"--export", "sub/../JOUR.INF", "jour.inf"},
       "will not write sub/../JOUR.INF: that is the name of the database of jour.inf"},
      {{"--export", "jour.inf.bak", "jour.inf"},
       "will not write jour.inf.bak: that is the name of the database's backup of jour.inf"},
      {{"--export", "jour.inf.bak3", "jour.inf"},
       "will not write jour.inf.bak3: that is the name of the database's backup of jour.inf"},
      {{"--export", "jour.inf.lock", "jour.inf"}, "will not write jour.inf.lock: that is the name of the lock file of jour.inf"},
      {{"--map", "jour.inf.svg", "jour.inf"},
       "will not write jour.inf.svg: that is the name of the database's file of jour.inf"},
      {{"--map", "jourback.log.PNG", "jour.inf"},
       "will not write jourback.log.PNG: that is the name of the processed copy of jour.inf"},
      {{"--export", "./jour.rep", "journey1.txt"}, "will not write ./jour.rep: that is the name of the report of jour.inf"},
      {{"--export", "jour.db", "jour.inf"}, "will not write jour.db: that is the name of the side database of jour.inf"},
      {{"--export", "game.rep", "jour.inf"}, "will not write game.rep: that is the name of the report of game.inf"},
  };
  auto before = contents(g.dir.path);
  for (const auto& c : cases) {
    run_result r = talvore(g.dir.path, c.args);
    EXPECT_EQ(r.status, 1) << joined(c.args);
    EXPECT_EQ(r.err, "talvore: " + c.err + "\n") << joined(c.args);
    EXPECT_EQ(contents(g.dir.path), before) << joined(c.args);
  }
  EXPECT_EQ(read_file(g.dir.file("sub/x.svg")), "the player's journey1.txt\r\n");
}

// A picture or an export of ours may be replaced whatever its name, and a
// name of the game's four letters that is nobody's file yet may be made.
TEST(Outputs, OurOwnFilesMayBeReplaced) {
  two_games g;
  for (std::vector<std::string> args : {std::vector<std::string>{"--map", "jour.svg", "jour.inf"},
                                        {"--map", "jour.svg", "jour.inf"},
                                        {"--export", "journal.sqlite", "jour.inf"},
                                        {"--export", "journal.sqlite", "jour.inf"},
                                        {"--export", "journal.svg", "jour.inf"},
                                        {"--map", "journal.svg", "jour.inf"},
                                        {"--export", "notes.sqlite", "jour.inf"}}) {
    run_result r = talvore(g.dir.path, args);
    EXPECT_EQ(r.status, 0) << joined(args) << r.err;
  }
  EXPECT_NE(read_file(g.dir.file("journal.svg")).find("<svg"), std::string::npos);
  EXPECT_EQ(read_file(g.dir.file("notes.txt")), "the player's notes.txt\r\n");
}

// Not a file: a folder, a pipe or a device (also behind a link) as OUT, or
// as the database or its lock file, is refused at once.
TEST(Outputs, FoldersPipesAndDevicesAreRefused) {
  game_dir g;
  ASSERT_EQ(::mkfifo(g.dir.file("pipe.svg").c_str(), 0644), 0);
  fs::create_directory(g.dir.file("folder.svg"));
  fs::create_symlink("/dev/null", g.dir.file("null.sqlite"));
  ASSERT_EQ(::mkfifo(g.dir.file("fifo.inf").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", g.dir.file("zero.inf"));
  write_file(g.dir.file("locked.inf"), read_file(g.dir.file("game.inf")));
  ASSERT_EQ(::mkfifo(g.dir.file("locked.inf.lock").c_str(), 0644), 0);
  struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--map", "pipe.svg", "game.inf"}, "cannot write pipe.svg: it is a named pipe"},
      {{"--map", "folder.svg", "game.inf"}, "cannot write folder.svg: it is a folder"},
      {{"--export", "null.sqlite", "game.inf"}, "cannot write null.sqlite: it is a device"},
      {{"--frontier", "fifo.inf"}, "fifo.inf is not a database file: it is a named pipe"},
      {{"--frontier", "zero.inf"}, "zero.inf is not a database file: it is a device"},
      {{"--frontier", "locked.inf"}, "cannot lock locked.inf: locked.inf.lock is not a lock file: it is a named pipe"},
  };
  for (const auto& c : cases) {
    spawn_options o = in_dir({bin_path("talvore")}, g.dir.path);
    o.argv.insert(o.argv.end(), c.args.begin(), c.args.end());
    o.timeout = 10;
    spawn_result r = spawn(o);
    EXPECT_FALSE(r.hung) << joined(c.args);
    EXPECT_EQ(r.status, 1) << joined(c.args);
    EXPECT_EQ(r.err, "talvore: " + c.err + "\n") << joined(c.args);
  }
  if (as_root()) {  // a device node put where the lock file goes
    write_file(g.dir.file("dev.inf"), read_file(g.dir.file("game.inf")));
    ASSERT_EQ(::mknod(g.dir.file("dev.inf.lock").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    run_result r = talvore(g.dir.path, {"--frontier", "dev.inf"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "talvore: cannot lock dev.inf: dev.inf.lock is not a lock file: it is a device\n");
  }
  // (The folder holds pipes: its names only, no reads.)
  for (const auto& e : fs::directory_iterator(g.dir.path))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// Past a file-size limit the write fails with its reason; no temporary
// file stays and the earlier file is whole.
TEST(Outputs, AFileSizeLimitIsAWriteError) {
  game_dir g(generated_map(500, 3));
  write_file(g.dir.file("out.sqlite"), "earlier");
  for (const char* out : {"out.sqlite", "out.svg"}) {
    spawn_options o = in_dir({bin_path("talvore"), std::string(out).ends_with("svg") ? "--map" : "--export", out,
                              "game.inf"},
                             g.dir.path);
    o.file_limit = 4096;
    o.limit_kills = true;  // the signal's default: the query itself must ignore it
    spawn_result r = spawn(o);
    EXPECT_EQ(r.status, 1) << out;
    EXPECT_EQ(r.err, std::string("talvore: cannot write ") + out + ": File too large\n") << out;
  }
  EXPECT_EQ(read_file(g.dir.file("out.sqlite")), "earlier");
  EXPECT_FALSE(file_exists(g.dir.file("out.svg")));
  EXPECT_EQ(contents(g.dir.path).size(), 2u);
}

// The temporary file of a query killed before its rename is removed by the
// next write of that name; one of a query still running is left alone.
TEST(Outputs, ATemporaryFileOfAKilledQueryIsCleanedNextTime) {
  game_dir g;
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  std::string stale = "out.svg." + std::to_string(gone) + ".tmp";
  std::string live = "out.svg." + std::to_string(getpid()) + ".tmp";
  write_file(g.dir.file(stale), "half a picture");
  write_file(g.dir.file(live), "being written");
  run_result r = talvore(g.dir.path, {"--map", "out.svg", "game.inf"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(file_exists(g.dir.file(stale)));
  EXPECT_TRUE(file_exists(g.dir.file(live)));
}

// The replaced file's mode stays; as root a user's file stays the user's.
TEST(Outputs, TheReplacedFileKeepsItsMode) {
  game_dir g;
  for (const char* out : {"out.sqlite", "out.svg"}) {
    write_file(g.dir.file(out), "earlier");
    ASSERT_EQ(::chmod(g.dir.file(out).c_str(), 0600), 0);
    if (as_root()) {
      ASSERT_EQ(::chown(g.dir.file(out).c_str(), nobody, nobody), 0);
    }
    run_result r = talvore(g.dir.path, {std::string(out).ends_with("svg") ? "--map" : "--export", out, "game.inf"});
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st{};
    ASSERT_EQ(::stat(g.dir.file(out).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << out;
    if (as_root()) {
      EXPECT_EQ(st.st_uid, nobody) << out;
    }
  }
}

// Where nobody may write, the query says so and leaves nothing; a file of
// nobody's own that nobody replaces keeps its mode.
TEST(Outputs, AsNobody) {
  if (!as_root()) GTEST_SKIP() << "needs root to run as nobody";
  scratch_dir outer;
  fs::permissions(outer.path, fs::perms::all, fs::perm_options::replace);
  std::string bin = outer.file("talvore");
  fs::copy_file(bin_path("talvore"), bin);
  std::string work = outer.file("work");
  fs::create_directory(work);
  write_file(work + "/game.inf", db_bytes(ship_info{}, small_map()));
  write_file(work + "/mine.svg", "earlier");
  for (const char* f : {"", "/game.inf", "/mine.svg"}) ASSERT_EQ(::chown((work + f).c_str(), nobody, nobody), 0);
  ASSERT_EQ(::chmod((work + "/mine.svg").c_str(), 0640), 0);
  spawn_result r = run_as_nobody({bin, "--map", "mine.svg", "game.inf"}, work);
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat st{};
  ASSERT_EQ(::stat((work + "/mine.svg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_NE(read_file(work + "/mine.svg").find("<svg"), std::string::npos);

  ASSERT_EQ(::chmod(work.c_str(), 0555), 0);
  auto before = contents(work);
  r = run_as_nobody({bin, "--export", "out.sqlite", "game.inf"}, work);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "talvore: cannot write out.sqlite: Permission denied\n");
  EXPECT_EQ(contents(work), before);
}

// A closed or full standard output is a failure for an answer, not for a
// picture written to a file; no file opened meanwhile takes its place.
TEST(Outputs, StandardOutputClosedOrFull) {
  game_dir g;
  auto sh = [&](const std::string& line) {
    return run({"/bin/sh", "-c", "exec \"$0\" " + line, bin_path("talvore")}, g.dir.path);
  };
  auto before = contents(g.dir.path);
  run_result r = sh("--frontier game.inf >&-");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "talvore: cannot write the answer: standard output is closed\n");
  r = sh("--map - game.inf >/dev/full");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "talvore: cannot write the map: No space left on device\n");
  r = sh("--help >&-");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(contents(g.dir.path), before);
  r = sh("--map out.svg game.inf >&-");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "wrote out.svg: 5 sectors\n");
}

TEST(Outputs, MapToStandardOutputWithItsLegend) {
  game_dir g;
  run_result r = talvore(g.dir.path, {"--map", "-", "game.inf"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "wrote the map to standard output: 5 sectors\n");
  EXPECT_EQ(contents(g.dir.path).size(), 1u);
  ASSERT_EQ(r.out.rfind("<?xml", 0), 0u);
  EXPECT_NE(r.out.find("</svg>"), std::string::npos);
  for (const char* words : {"port classes", "a sector with planets", "a sector not explored", "a warp known both ways",
                            "a warp known one way", "a warp into a sector not explored"})
    EXPECT_NE(r.out.find(std::string(">") + words + "</text>"), std::string::npos) << words;
  EXPECT_EQ(r.out.find("the centre of the part drawn"), std::string::npos);
  // The legend is Graphviz's label of the graph, laid out with the map,
  // below it: so every format draws it.
  size_t graph = r.out.find("<g id=\"graph0\""), words = r.out.find(">port classes</text>");
  ASSERT_NE(graph, std::string::npos);
  EXPECT_LT(graph, words);
  EXPECT_LT(words, r.out.rfind("</g>"));

  r = talvore(g.dir.path, {"--map", "-", "--around", "2", "--hops", "1", "game.inf"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("the centre of the part drawn"), std::string::npos);
}

// The format follows the name, in any letter case; each is marked as ours,
// so a second picture of the same name replaces the first.
TEST(Outputs, PicturesAsTheirNamesSay) {
  two_games g;
  const struct {
    const char* name;
    std::string start;
  } pictures[] = {{"jour.png", "\x89PNG\r\n\x1a\n"}, {"JOUR.PDF", "%PDF-"}, {"jour.Svg", "<?xml"}};
  for (const auto& p : pictures) {
    for (int time = 0; time < 2; ++time) {
      run_result r = talvore(g.dir.path, {"--map", p.name, "jour.inf"});
      if (r.status == 1 && r.err.find("could not draw the map as") != std::string::npos)
        GTEST_SKIP() << "Graphviz here has no renderer of " << p.name << ": " << r.err;
      ASSERT_EQ(r.status, 0) << p.name << " " << time << r.err;
      EXPECT_EQ(r.err, std::string("wrote ") + p.name + ": 5 sectors\n");
      EXPECT_EQ(read_file(g.dir.file(p.name)).rfind(p.start, 0), 0u) << p.name;
    }
  }
}

}  // namespace
