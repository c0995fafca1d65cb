// The queries' command line as the table reads it: mistakes refused with a
// line that says what is wrong, the short options, and a log whose name
// looks like an option.
#include <gtest/gtest.h>

#include <map>

#include "map/commands.h"
#include "query_run.h"

using namespace testsupport;

namespace {

// Each case runs the program itself in a folder that holds game.inf from small_map. Operands are
// told apart by their look, not just their count: "--export game.inf" has to be reported as
// lacking OUT, and "--export new.sqlite", with as many operands, as lacking GAME.
TEST(QueryLine, MistakesSayWhatIsWrong) {
  game_dir g;
  // The number cases sit just outside the accepted range. 32768 is one more than the largest
  // int16_t, the type the test records use for sector numbers, so a parser that narrowed before
  // checking would turn it into a negative number instead of refusing it.
  struct {
    std::vector<std::string> args;
    std::string err;  // after "talvore: ", before "; see talvore --help"
  } cases[] = {
      {{"--fronteir", "game.inf"}, "unknown option --fronteir"},
      {{"-help"}, "unknown option -help"},
      {{"--fronteir=1", "game.inf"}, "unknown option --fronteir"},
      {{"--frontier", "game.inf", "-x"}, "unknown option -x"},
      {{"--json", "--route", "1", "3", "game.inf"}, "--route must come first, before --json"},
      {{"--json", "game.inf"}, "--json goes with --route, --frontier, --nearest, --trades, --bubbles, --backdoors, --lanes, --sector or --hazards, and none is given"},
      {{"--from", "1", "game.inf"}, "--from goes with --frontier, --nearest or --trades, and none is given"},
      {{"--hops=2", "game.inf"}, "--hops goes with --map or --hazards, and none is given"},
      {{"--route", "1", "game.inf"}, "--route needs FROM: the ship's sector is not known"},
      {{"--route", "1", "2"}, "--route [FROM] TO [--avoid LIST] GAME: GAME is missing"},
      {{"--route", "game.inf"}, "--route [FROM] TO [--avoid LIST] GAME: TO is missing"},
      {{"--route"}, "--route [FROM] TO [--avoid LIST] GAME: TO and GAME are missing"},
      {{"--export", "game.inf"}, "--export OUT.sqlite GAME: OUT is missing"},
      {{"--export", "new.sqlite"}, "--export OUT.sqlite GAME: GAME is missing"},
      {{"--nearest", "--from", "1", "game.inf"}, "--nearest WHAT [--from S] [--limit N] GAME: WHAT is missing"},
      {{"--frontier"}, "--frontier [--from S] [--limit N] GAME: GAME is missing"},
      {{"--route", "1", "2", "game.inf", "more"}, "one GAME only, not also more"},
      {{"--route", "1", "32768", "game.inf"}, "TO must be a sector number from 1 to 32767, not \"32768\""},
      {{"--route", "-1", "2", "game.inf"}, "FROM must be a sector number from 1 to 32767, not \"-1\""},
      {{"--map", "out.svg", "--around", "1", "--hops", "32768", "game.inf"},
       "--hops must be a number of warps from 0 to 32767, not \"32768\""},
      {{"--map", "out.svg", "--around=1", "--hops=x", "game.inf"},
       "--hops must be a number of warps from 0 to 32767, not \"x\""},
      {{"--map", "out.svg", "--hops", "2", "game.inf"}, "--hops and --around go together"},
      {{"--map", "out.svg", "--around", "2", "game.inf"}, "--around and --hops go together"},
      {{"--nearest", "9", "game.inf"}, "--nearest needs --from S: the ship's sector is not known"},
      {{"--nearest", "buys:", "--from", "1", "game.inf"},
       "WHAT must be a port class 0 to 9, buys: or sells: with fuel, organics or equipment, or planet, unexplored, "
       "deadend or fedspace, not \"buys:\""},
      {{"--route", "1", "2", "--from", "3", "game.inf"},
       "--from goes with --frontier, --nearest or --trades, not --route"},
      {{"--map", "x.svg", "--json", "game.inf"},
       "--json goes with --route, --frontier, --nearest, --trades, --bubbles, --backdoors, --lanes, --sector or --hazards, not --map"},
      {{"--frontier", "--json", "--json", "game.inf"}, "--json given twice"},
      {{"--frontier", "--from", "1", "--from=2", "game.inf"}, "--from given twice"},
      {{"--frontier", "game.inf", "--from"}, "--from needs a value: --from S"},
      {{"--route", "1", "2", "game.inf", "--frontier"},
       "only one of --route, --frontier, --nearest, --map, --export, --trades, --bubbles, --backdoors, --lanes, "
       "--sector or --hazards at a time"},
      {{"--route=1", "2", "game.inf"}, "--route takes no value after \"=\"; give --route [FROM] TO [--avoid LIST] GAME"},
      {{"--export", "-", "game.inf"}, "OUT cannot be standard output (-) here: give a file name"},
      {{"--map", "map.jpg", "game.inf"},
       "OUT must be a file name ending in .svg, .png or .pdf, or - for SVG on standard output, not \"map.jpg\""},
      {{"--frontier", "game.inf", "--help"}, "--help goes alone"},
  };
  // Taken after game_dir has written its database and compared after the loop, by name and bytes.
  // Several cases name an output such as out.svg or new.sqlite, and a refusal that had already
  // created one would show up here.
  auto before = contents(g.dir.path);
  for (const auto& c : cases) {
    run_result r = talvore(g.dir.path, c.args);
    // Status 2 is kept for a wrong command line; a missing database or an answer with nothing in
    // it ends with 1.
    EXPECT_EQ(r.status, 2) << joined(c.args);
    EXPECT_EQ(r.out, "") << joined(c.args);
    // The complete text is compared, so a second line of complaint fails as much as a wrong word.
    EXPECT_EQ(r.err, "talvore: " + c.err + "; see talvore --help\n") << joined(c.args);
  }
  EXPECT_EQ(contents(g.dir.path), before);
}

// Values are checked before the database is looked for.
TEST(QueryLine, UsageErrorsComeBeforeTheDatabase) {
  // The folder stays empty, so none.inf cannot be found. A missing database would end with status
  // 1, which means that status 2 below proves the bad value was noticed first.
  scratch_dir dir;
  // The first list spells out its type because a nested braced list gives the compiler nothing to
  // deduce from; the other two then convert to the same vector. The bad values are class 10, one
  // past the last class 9, hops that are no number, and an ending other than .svg, .png or .pdf.
  for (std::vector<std::string> args : {std::vector<std::string>{"--nearest", "10", "--from", "1", "none.inf"},
                                        {"--map", "o.svg", "--around", "1", "--hops", "x", "none.inf"},
                                        {"--map", "o.gif", "none.inf"}}) {
    run_result r = talvore(dir.path, args);
    EXPECT_EQ(r.status, 2) << joined(args) << r.err;
  }
}

TEST(QueryLine, ShortOptionsAndTheValuesOfOneOperand) {
  game_dir g;
  run_result version = talvore(g.dir.path, {"--version"});
  ASSERT_EQ(version.status, 0);
  // rfind from position 0 matches at the very start or not at all. Checking the long option's text
  // first keeps the comparison with -V from passing on two equal but empty outputs.
  ASSERT_EQ(version.out.rfind("TALVORE Version ", 0), 0u) << version.out;
  run_result v = talvore(g.dir.path, {"-V"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, version.out);
  // This shows just that the two spellings agree; what the help contains is checked by the last
  // test of the file.
  EXPECT_EQ(talvore(g.dir.path, {"-h"}).out, talvore(g.dir.path, {"--help"}).out);
  // A query of one operand takes it after "=", as before.
  run_result r = talvore(g.dir.path, {"--nearest=0", "--from", "1", "game.inf"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Sector 1 also has class 0 in its record but an empty port name, so it is not a port, and the
  // answer is the Dock one warp away rather than 1 itself at 0 hops.
  EXPECT_EQ(r.out, "Nearest class 0 port from 1:\n2 Dock (class 0), 1 hop: special port (no goods traded)\n  1 > 2\n");
  // After "--" nothing is an option.
  write_file(g.dir.file("-game.inf"), read_file(g.dir.file("game.inf")));
  r = talvore(g.dir.path, {"--frontier", "--", "-game.inf"});
  EXPECT_EQ(r.status, 0) << r.err;
  // 3 is listed for its warp to 50, which has no record, and 4 because its warps are not known.
  // The warps of 1 and 2 lead to recorded sectors, which leaves two.
  EXPECT_EQ(r.out, "3: 50\n4: warps not known\n2 frontier sectors\n");
}

// A log named like an option is read when it is there; when it is not, the
// name is an unknown option and nothing is made for it.
TEST(QueryLine, ALogNamedLikeAnOption) {
  scratch_dir dir;
  write_file(dir.file("-odd.log"), log_of_sectors(1, 3));
  run_result r = talvore(dir.path, {"-odd.log"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The database takes the log's name with the ending changed, so the leading dash has to survive
  // into the new name.
  EXPECT_TRUE(file_exists(dir.file("-odd.inf")));
  // The same log is read a second time, now with a switch after it, which must not turn the name
  // back into an option.
  r = talvore(dir.path, {"-odd.log", "/M"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(file_exists(dir.file("-odd.rep")));
  r = talvore(dir.path, {"-gone.log", "/M"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "talvore: unknown option -gone.log; see talvore --help\n");
  EXPECT_FALSE(file_exists(dir.file("-gon.inf")));
}

// The usage of each row as --help shows it: its first line up to the help,
// and the lines indented by 6 that carry on a usage too long for one.
std::map<std::string, std::string> usages_shown(const std::string& help) {
  std::map<std::string, std::string> out;
  std::string name;
  size_t at = 0;
  for (size_t nl; (nl = help.find('\n', at)) != std::string::npos; at = nl + 1) {
    std::string line = help.substr(at, nl - at);
    // A row starts with two spaces and its dashes. A usage is carried on by exactly six spaces and
    // then a character that is no space, so help text indented deeper is not taken for usage. The
    // size test comes before line[6] and rules out a line of six spaces alone.
    bool first = line.rfind("  --", 0) == 0, more = line.rfind("      ", 0) == 0 && line.size() > 6 && line[6] != ' ';
    // Any other line closes the row. Without the clear, a later line indented by six would be
    // added to the usage of a row it does not belong to.
    if (!first && !more) {
      name.clear();
      continue;
    }
    // The key is the name without its dashes: in "  --lanes [--limit N] GAME" the next space is at
    // 9, so 5 characters from position 4 give "lanes". With no space after the name, the count is
    // huge and substr stops at the line's end.
    if (first) name = line.substr(4, line.find(' ', 4) - 4);
    if (name.empty()) continue;
    std::string usage = line.substr(first ? 2 : 6);
    // Two spaces in a row separate the usage from its help. If there are none, find returns npos
    // and the line is kept whole.
    usage = usage.substr(0, usage.find("  "));
    // Pieces are joined by one space, so a usage broken over two lines equals the single line that
    // usage_of returns.
    out[name] += (first ? "" : " ") + usage;
  }
  return out;
}

// Every row is listed by --help in lines of at most 80, and options given
// together name each other, so a row added with a partner misspelt is
// caught here, not by a user.
TEST(QueryLine, EveryRowOfTheTableIsListedAndWhole) {
  scratch_dir dir;
  std::string help = talvore(dir.path, {"--help"}).out;
  std::map<std::string, std::string> shown = usages_shown(help);
  // nl - at is the length without the newline, counted in bytes.
  for (size_t at = 0, nl; (nl = help.find('\n', at)) != std::string::npos; at = nl + 1)
    EXPECT_LE(nl - at, 80u) << help.substr(at, nl - at);
  for (const queries::command& c : queries::commands()) {
    // A row absent from the help makes operator[] add an empty string, which then fails the
    // comparison under the row's name.
    EXPECT_EQ(shown[c.name], queries::usage_of(c)) << c.name;
    EXPECT_NE(c.run, nullptr) << c.name;
    for (const queries::arg& a : c.options) {
      // A null partner means the option may be given alone.
      if (!a.with) continue;
      auto partner = std::find_if(c.options.begin(), c.options.end(),
                                  [&](const queries::arg& b) { return std::string(b.name) == a.with; });
      // This has to be an ASSERT: going on with no partner found would dereference the end of the
      // options in the next check.
      ASSERT_NE(partner, c.options.end()) << c.name << " " << a.name;
      // The tie must hold from both sides, as --around and --hops do for --map; if one side named
      // nothing, that option given alone would not be refused.
      EXPECT_STREQ(partner->with, a.name) << c.name;
    }
  }
}

}  // namespace
