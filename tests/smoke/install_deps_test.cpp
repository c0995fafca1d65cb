// tools/install-deps with stand-ins for the package tools on its PATH: they
// report some packages missing and write down every call, so each case shows
// what the script asked of apt-get, and through whom.
#include <gtest/gtest.h>

#include <unistd.h>

#include <sys/stat.h>

#include "run.h"

using namespace testsupport;

namespace {

// dpkg-query: every package installed, but those in $REMOVED (their config
// files left, as dpkg reports a removed package) and in $UNKNOWN (no line).
const char* const fake_dpkg_query = R"sh(#!/bin/sh
for p in "$@"; do
  case "$p" in -*) continue ;; esac
  case " $UNKNOWN " in *" $p "*) continue ;; esac
  case " $REMOVED " in
    *" $p "*) printf '%s\tdeinstall ok config-files\n' "$p" ;;
    *) printf '%s:amd64\tinstall ok installed\n' "$p" ;;
  esac
done
)sh";
const char* const fake_apt_get = R"sh(#!/bin/sh
echo "apt-get $* ($DEBIAN_FRONTEND)" >>"$CALLS"
[ -z "$APT_FAILS" ]
)sh";
const char* const fake_sudo = R"sh(#!/bin/sh
echo "sudo $*" >>"$CALLS"
exec "$@"
)sh";
const char* const fake_id = R"sh(#!/bin/sh
[ "$1" = -u ] && echo "$FAKE_UID"
)sh";

struct deps_case {
  const char* name;
  const char* group;
  const char* uid;
  bool has_sudo;
  const char* removed;
  const char* unknown;
  bool apt_fails;
  int status;
  const char* calls;   // what the stand-ins were asked, in order
  const char* err;     // a line standard error must hold ("" when it must be empty)
};

const char* const install = "install -y --no-install-recommends libgtest-dev tmux";

}  // namespace

TEST(InstallDeps, AsksAptGetForWhatIsMissingAsRootThroughSudoOrNotAtAll) {
  const std::string as_root = std::string("apt-get update (noninteractive)\napt-get ") + install +
                              " (noninteractive)\n";
  const std::string by_sudo = std::string("sudo env DEBIAN_FRONTEND=noninteractive apt-get update\n") +
                              "apt-get update (noninteractive)\n" +
                              "sudo env DEBIAN_FRONTEND=noninteractive apt-get " + install + "\n" +
                              "apt-get " + install + " (noninteractive)\n";
  const std::string line = std::string("apt-get update && apt-get ") + install + "\n";
  const deps_case cases[] = {
      {"root, two missing", "test", "0", true, "tmux", "libgtest-dev", false, 0, as_root.c_str(),
       "installing the missing Debian packages: libgtest-dev tmux"},
      {"not root, with sudo", "test", "1000", true, "tmux", "libgtest-dev", false, 0, by_sudo.c_str(),
       "installing"},
      {"not root, no sudo", "test", "1000", false, "tmux", "libgtest-dev", false, 1, "", line.c_str()},
      {"the install fails", "test", "0", false, "tmux", "libgtest-dev", true, 1,
       "apt-get update (noninteractive)\n", line.c_str()},
      {"nothing missing", "ci", "1000", true, "", "", false, 0, "", ""},
      {"missing only from a larger group", "demo", "0", true, "tmux", "lintian", false, 0, "", ""},
  };
  for (const deps_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    const std::string bin = dir.file("bin");
    ASSERT_EQ(::mkdir(bin.c_str(), 0755), 0);
    for (auto [name, text] : {std::pair{"dpkg-query", fake_dpkg_query}, {"apt-get", fake_apt_get},
                              {"id", fake_id}, {"sudo", fake_sudo}}) {
      if (std::string(name) == "sudo" && !c.has_sudo) continue;
      write_file(bin + "/" + name, text);
      ASSERT_EQ(::chmod((bin + "/" + name).c_str(), 0755), 0);
    }
    // The PATH holds the stand-ins alone, so a real sudo cannot answer for a missing one.
    ASSERT_EQ(::symlink("/usr/bin/env", (bin + "/env").c_str()), 0);
    write_file(dir.file("calls"), "");

    run_result r = run({"/usr/bin/env", "-i", "PATH=" + bin, "CALLS=" + dir.file("calls"),
                        std::string("FAKE_UID=") + c.uid, std::string("REMOVED=") + c.removed,
                        std::string("UNKNOWN=") + c.unknown, std::string("APT_FAILS=") + (c.apt_fails ? "1" : ""),
                        "/bin/bash", source_path("tools/install-deps"), c.group},
                       dir.path);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(read_file(dir.file("calls")), c.calls);
    EXPECT_EQ(r.out, "");
    if (*c.err)
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    else
      EXPECT_EQ(r.err, "");
  }
}

TEST(InstallDeps, UnknownGroupIsAUsageError) {
  scratch_dir dir;
  run_result r = run({"/bin/bash", source_path("tools/install-deps"), "everything"}, dir.path);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("usage: tools/install-deps [demo|test|ci]"), std::string::npos) << r.err;
}
