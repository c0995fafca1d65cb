// The Debian package of this build: unpacked into a scratch root, the program
// runs from there, and the package, the program and the man page agree on
// the version.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "run.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Builds the Debian package with cpack, reads its control fields, unpacks it and runs the program
// from the unpacked tree on a generated log. The steps depend on each other, so those that later
// ones need are asserted and end the test on failure. The Version field is the reference that the
// package's file name, the program's --version and the man page are compared with.
std::string quote(const std::string& s) { return "'" + s + "'"; }

// Going through sh allows pipelines, whose status is that of the last command. Paths put into the
// command need quote first.
run_result shell(const std::string& command, const std::string& cwd) {
  return run({"/bin/sh", "-c", command}, cwd);
}

// Only standard output is read, so a command that prints nothing gives an empty string. The
// trailing newline is cut to allow exact comparisons.
std::string field(const std::string& deb, const std::string& name, const std::string& cwd) {
  std::string value = shell("dpkg-deb -f " + quote(deb) + " " + name, cwd).out;
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

}  // namespace

TEST(Package, UnpackedPackageRunsAndDeclaresItsLibraries) {
  if (std::system("command -v cpack && command -v dpkg-deb && command -v dpkg-shlibdeps && "
                  "command -v file && command -v groff >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs cpack, dpkg-deb, dpkg-shlibdeps (dpkg-dev), file and groff";
  // Separate places for the built package, the unpacked tree and the program's working directory,
  // so that files from one step cannot pass for those of another.
  scratch_dir out, root, play;
  // Two steps up from the program: /b/bin/talvore would give /b, where CPackConfig.cmake is
  // expected.
  const std::string build = fs::path(bin_path("talvore")).parent_path().parent_path().string();
  run_result made = shell("cpack -G DEB --config " + quote(build + "/CPackConfig.cmake") + " -B " +
                              quote(out.path),
                          out.path);
  ASSERT_EQ(made.status, 0) << made.out << made.err;

  std::string deb;
  for (const auto& e : fs::directory_iterator(out.path))
    if (e.path().extension() == ".deb") deb = e.path().string();
  ASSERT_FALSE(deb.empty()) << made.out;
  const std::string version = field(deb, "Version", out.path);
  EXPECT_EQ(fs::path(deb).filename().string(),
            "talvore_" + version + "_" + field(deb, "Architecture", out.path) + ".deb");
  // Found by the shared-library scanner, not written by hand.
  const std::string depends = field(deb, "Depends", out.path);
  EXPECT_NE(depends.find("libc6"), std::string::npos) << depends;
  EXPECT_NE(depends.find("libncursesw6"), std::string::npos) << depends;
  // Graphviz only draws the pictures: recommended, not needed.
  EXPECT_EQ(depends.find("libgvc6"), std::string::npos) << depends;
  EXPECT_EQ(field(deb, "Recommends", out.path), "libgvc6, libcgraph6");

  // dpkg -x only extracts the files; it runs no maintainer scripts and registers nothing with the
  // system.
  ASSERT_EQ(shell("dpkg -x " + quote(deb) + " " + quote(root.path), out.path).status, 0);
  const std::string program = root.file("usr/bin/talvore");
  for (const char* file : {"usr/share/talvore/talvore.dta", "usr/share/man/man1/talvore.1.gz",
                           "usr/share/doc/talvore/copyright", "usr/share/doc/talvore/changelog.gz",
                           "usr/share/bash-completion/completions/talvore",
                           "usr/share/zsh/vendor-completions/_talvore"})
    EXPECT_TRUE(fs::is_regular_file(root.file(file))) << file << " not in the package";
  // The comma matters: for an unstripped program, file says ", not stripped", which a search for
  // "stripped" alone would also match.
  EXPECT_NE(shell("file -b " + quote(program), out.path).out.find(", stripped"), std::string::npos);

  EXPECT_EQ(run({program, "--version"}, play.path).out, "TALVORE Version " + version + "\n");
  ASSERT_EQ(run({bin_path("loggen"), "--sectors", "30", "--seed", "7", "--steps", "40", "-o",
                 play.file("game.log")},
                play.path)
                .status,
            0);
  run_result r = run({program, "game.log"}, play.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("Unable to open screen file."), std::string::npos) << "template not found";
  // Must stop the test here, as back() on an empty vector is undefined.
  ASSERT_FALSE(page_dumps(r.out).empty()) << "no results screen";
  EXPECT_NE(page_dumps(r.out).back().find("TALVORE results"), std::string::npos);
  // Records start at byte 16 of a database file, as records_of in db_image.h reads it, so more
  // than 16 bytes means something follows the header.
  EXPECT_GT(fs::file_size(play.file("game.inf")), 16u) << "nothing saved";

  // The -ww option turns on all groff warnings, which the empty error output then rules out. The
  // -P options keep colour, bold and underline sequences out of the text, so the searches below
  // meet plain words.
  run_result man = shell("zcat " + quote(root.file("usr/share/man/man1/talvore.1.gz")) +
                             " | groff -man -Tutf8 -ww -P-cbou",
                         out.path);
  EXPECT_EQ(man.err, "");
  EXPECT_NE(man.out.find("learn a space-trading game's universe"), std::string::npos) << man.out;
  EXPECT_NE(man.out.find("TALVORE " + version), std::string::npos) << "version not in the man page";
}
