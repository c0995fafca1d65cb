// The bash and zsh completions: each line typed so far gives the same
// candidates in both shells, and every long option of --help can be completed.
// zsh's completion builtins are stood in for by functions that offer what
// they are given, as zsh filters it by what was typed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run.h"

using namespace testsupport;

namespace {

const char* const zsh_stand_ins = R"sh(
compadd() {
  [[ $1 == -- ]] && shift
  local w
  for w in "$@"; do [[ $w == ${PREFIX}* ]] && print -r -- $w; done
}
_describe() { local -a list; list=("${(@P)4}"); compadd -- "${list[@]%%:*}"; }
_files() {
  local g='*' f
  [[ $1 == -g ]] && g=$2
  for f in ${~g}(N); do [[ $f == ${PREFIX}* ]] && print -r -- $f; done
}
_message() { : }
)sh";

// The words after `talvore`, the last one being completed.
struct completion_case {
  // Holds at least one word, since complete_in_zsh takes the last as PREFIX; an empty string is a
  // word not yet begun.
  std::vector<std::string> words;
  std::string offered;  // sorted, blank-separated
};

// The quotes keep an empty last word as an array element: game.log and an empty word give talvore
// 'game.log' ''. Nothing is escaped, so a word may not contain a single quote.
std::string quoted_words(const std::vector<std::string>& words) {
  std::string out = "talvore";
  for (const auto& w : words) out += " '" + w + "'";
  return out;
}

// Duplicates stay, so a candidate offered twice fails the comparison. Blank lines go because
// bash's printf writes a newline even when COMPREPLY is empty, and that must come out as an empty
// string. The order is bytewise, which puts /M before game.log.
std::string sorted_lines(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& l : lines) out += (out.empty() ? "" : " ") + l;
  return out;
}

// COMP_CWORD counts from zero with talvore as word 0, so the number of typed words is the index of
// the last one: 2 for game.log and an empty word.
std::string complete_in_bash(const completion_case& c, const std::string& dir) {
  const std::string script = "source '" + source_path("completions/talvore") + "'\n" +
                             "COMP_WORDS=(" + quoted_words(c.words) + ")\n" +
                             "COMP_CWORD=" + std::to_string(c.words.size()) + "\n" +
                             "_talvore\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
  run_result r = run({"/bin/bash", "--norc", "-c", script}, dir);
  EXPECT_EQ(r.err, "");
  return sorted_lines(r.out);
}

// zsh arrays count from 1, so CURRENT is one more than bash's index: 3 for game.log and an empty
// word.
std::string complete_in_zsh(const completion_case& c, const std::string& dir) {
  // Sourcing the completion file runs it once, on these words.
  const std::string script = std::string(zsh_stand_ins) + "words=(" + quoted_words(c.words) + ")\n" +
                             "CURRENT=" + std::to_string(c.words.size() + 1) + "\n" +
                             "PREFIX='" + c.words.back() + "'\n" +
                             "source '" + source_path("completions/_talvore") + "'\n";
  run_result r = run({"/usr/bin/env", "zsh", "-f", "-c", script}, dir);
  EXPECT_EQ(r.err, "");
  return sorted_lines(r.out);
}

const completion_case cases[] = {
    {{"--"}, "--backdoors --bubbles --export --follow --frontier --hazards --help --lanes --map --nearest "
             "--quiet --route --sector --trades --version"},
    {{"--n"}, "--nearest"},
    {{""}, "game.log map.png map.svg"},
    {{"game.log", ""}, "/M game.log map.png map.svg"},
    {{"game.log", "/m", ""}, "/R"},
    {{"game.log", "/m", "/r", ""}, ""},
    {{"game.log", "game2.log", ""}, "game.log map.png map.svg"},
    {{"--quiet", ""}, "game.log map.png map.svg"},
    {{"--quiet", "game.log", ""}, "game.log map.png map.svg"},
    {{"--version", ""}, ""},
    {{"--nearest", "s"}, "sells:equipment sells:fuel sells:organics"},
    {{"--nearest", "buys:fuel", "--"}, "--from --json --limit"},
    {{"--nearest", "buys:fuel", "--from", ""}, ""},
    {{"--frontier", "--from", "1", "--"}, "--from --json --limit"},
    {{"--map", ""}, "map.png map.svg"},
    {{"--map", "out.svg", "--"}, "--around --hops"},
    {{"--route", ""}, ""},
    {{"--route", "1", ""}, "game.log map.png map.svg"},  // TO, or the game after TO alone
    {{"--route", "1", "9"}, ""},
    {{"--route", "1", "9", "g"}, "game.log"},
    {{"--route", "1", "9", "game.log", "--"}, "--avoid --json"},
    {{"--route", "1", "9", "--avoid", "m"}, "mines"},
    {{"--nearest", "d"}, "deadend"},
    {{"--hazards", "--"}, "--hops --json --near"},
    {{"--export", "jour.sqlite", ""}, "game.log map.png map.svg"},
    {{"--trades", "--"}, "--all --avoid --from --holds --json --limit --max-hops --turns-per-warp"},
    {{"--trades", "--holds", ""}, ""},
    {{"--bubbles", "--max-size", "3", "--"}, "--json --limit --max-size --min-size --root"},
    {{"--bubbles", "--min-size", ""}, ""},
    {{"--backdoors", ""}, ""},
    {{"--backdoors", "1", "g"}, "game.log"},
    {{"--lanes", "--"}, "--json --limit"},
    {{"--backdoors", "1", "--limit", ""}, ""},
    {{"--lanes", ""}, "game.log map.png map.svg"},
    {{"--follow", "game.log", "--"}, "--alert --json --save-every"},
    {{"--follow", "--save-every", ""}, ""},
    {{"--follow", ""}, "game.log map.png map.svg"},
};

}  // namespace

TEST(Completion, BashOffersWhatEachPlaceTakes) {
  scratch_dir dir;
  write_file(dir.file("game.log"), "");
  write_file(dir.file("map.svg"), "");
  write_file(dir.file("map.png"), "");
  for (const auto& c : cases) EXPECT_EQ(complete_in_bash(c, dir.path), c.offered) << quoted_words(c.words);
}

TEST(Completion, ZshOffersWhatEachPlaceTakes) {
  if (std::system("command -v zsh >/dev/null 2>&1") != 0) GTEST_SKIP() << "zsh is not installed";
  scratch_dir dir;
  write_file(dir.file("game.log"), "");
  write_file(dir.file("map.svg"), "");
  write_file(dir.file("map.png"), "");
  for (const auto& c : cases) EXPECT_EQ(complete_in_zsh(c, dir.path), c.offered) << quoted_words(c.words);
}

TEST(Completion, EveryLongOptionOfTheHelpIsInBoth) {
  scratch_dir dir;
  run_result help = run({bin_path("talvore"), "--help"}, dir.path);
  ASSERT_EQ(help.status, 0);
  std::set<std::string> options;
  // Inner hyphens belong to the name, so --turns-per-warp is a single match.
  std::regex option("--[a-z][a-z-]*");
  for (std::sregex_iterator it(help.out.begin(), help.out.end(), option), end; it != end; ++it)
    options.insert(it->str());
  // Without enough matches the loops below would pass having checked little or nothing.
  ASSERT_GE(options.size(), 8u) << help.out;
  for (const char* file : {"completions/talvore", "completions/_talvore"}) {
    const std::string text = read_file(source_path(file));
    // The name must end where the match ends: --max-hops in a file would not count for an option
    // called --max.
    for (const auto& o : options)
      EXPECT_TRUE(std::regex_search(text, std::regex(o + "([^a-z-]|$)"))) << o << " not in " << file;
  }
}
