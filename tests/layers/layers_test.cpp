// The layers of the tree: util/ and pc/ at the bottom, then moxlib2/, then
// the program's wings in app/. No include or link reaches up or across to a
// layer it does not use, nor into another folder by a relative path; the
// files of a folder include one another without a cycle, no header of the
// program declares a variable any module may change, and the shipped
// program carries nothing of the tests.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"
#include "run.h"

namespace {

namespace fs = std::filesystem;
using testsupport::source_path;

// The layers, bottom first, each with the layers below it that it may use.
// The program's wings are folders of app/ whose headers are named from app/
// ("store/database.h"); the layers below are named by their headers alone.
struct layer {
  std::string folder;
  std::set<std::string> uses;
};
const std::vector<layer> layers = {
    {"util", {}},
    {"pc", {"util"}},
    {"moxlib2", {"pc", "util"}},
    {"app/core", {"util"}},
    {"app/store", {"app/core", "pc", "util"}},
    {"app/log", {"app/core", "pc", "util"}},
    {"app/run", {"app/log", "app/store", "app/core", "moxlib2", "pc", "util"}},
    {"app/map", {"app/store", "app/core", "pc", "util"}},
    {"app/cli", {"app/run", "app/map", "app/core", "pc", "util"}},
};

bool is_source(const fs::path& p) { return p.extension() == ".cpp" || p.extension() == ".h"; }

// One `#include` line: the name, and whether it was in quotes or angle brackets.
struct include_line {
  std::string name;
  bool quoted = false;
};

// The include a source line holds, with any spacing around the '#'.
std::optional<include_line> include_of(const std::string& line) {
  size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos || line[at] != '#') return std::nullopt;
  at = line.find_first_not_of(" \t", at + 1);
  if (at == std::string::npos || line.compare(at, 7, "include") != 0) return std::nullopt;
  at = line.find_first_not_of(" \t", at + 7);
  if (at == std::string::npos || (line[at] != '"' && line[at] != '<')) return std::nullopt;
  bool quoted = line[at] == '"';
  size_t end = line.find(quoted ? '"' : '>', at + 1);
  if (end == std::string::npos) return std::nullopt;
  return include_line{line.substr(at + 1, end - at - 1), quoted};
}

std::vector<std::string> lines_of(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The names in a file's `#include "..."` lines.
std::vector<std::string> quoted_includes(const fs::path& file) {
  std::vector<std::string> out;
  for (const std::string& line : lines_of(file))
    if (auto inc = include_of(line); inc && inc->quoted) out.push_back(inc->name);
  return out;
}

// File name -> its lines, for every source file of a folder.
std::map<std::string, std::vector<std::string>> folder_lines(const std::string& folder) {
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& e : fs::directory_iterator(source_path(folder)))
    if (e.is_regular_file() && is_source(e.path())) out[e.path().filename().string()] = lines_of(e.path());
  return out;
}

// File name -> its quoted includes, for every source file of a folder.
std::map<std::string, std::vector<std::string>> folder_includes(const std::string& folder) {
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& e : fs::directory_iterator(source_path(folder)))
    if (e.is_regular_file() && is_source(e.path()))
      out[e.path().filename().string()] = quoted_includes(e.path());
  return out;
}

// Whether a folder holds `header`, or the template the build makes it from.
bool holds(const std::string& folder, const std::string& header) {
  const std::string p = source_path(folder + "/" + header);
  return fs::exists(p) || fs::exists(p + ".in");
}

// The layer an include leads to, or -1 when none holds it: "wing/x.h" names
// a wing of app/, a bare name a header of the layers below.
int layer_of(const std::string& header) {
  size_t slash = header.find('/');
  for (size_t i = 0; i < layers.size(); ++i) {
    const std::string& f = layers[i].folder;
    if (f.rfind("app/", 0) == 0) {
      if (slash != std::string::npos && header.substr(0, slash) == f.substr(4) && holds("app", header))
        return static_cast<int>(i);
    } else if (slash == std::string::npos && holds(f, header)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// The folder an include with a ".." leads to from `folder` ("" for none):
// "../app/x.h" would find a header of another layer past the include path.
std::string relative_reach(const std::string& folder, const include_line& inc) {
  if (inc.name.find("..") == std::string::npos && (inc.name.rfind("./", 0) != 0 || !inc.quoted)) return "";
  fs::path parent = (fs::path(folder) / inc.name).lexically_normal().parent_path();
  return parent == fs::path(folder) ? "" : parent.generic_string();
}

// What is wrong with the includes of one file of a layer, a line each.
std::vector<std::string> include_faults(size_t layer, const std::string& file, const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  const std::string& folder = layers[layer].folder;
  const std::string shown = folder + "/" + file;
  for (const std::string& line : lines) {
    auto inc = include_of(line);
    if (!inc) continue;
    if (std::string reached = relative_reach(folder, *inc); !reached.empty()) {
      out.push_back(shown + " reaches into " + reached + "/ by a relative path: " + inc->name);
      continue;
    }
    if (!inc->quoted) continue;
    std::string name = fs::path(inc->name).lexically_normal().generic_string();
    int at = layer_of(name);
    if (at < 0 && folder.rfind("app/", 0) != 0 && holds(folder, name)) at = static_cast<int>(layer);
    if (at < 0) {
      out.push_back(shown + " includes " + inc->name + ", which no layer of the product holds");
      continue;
    }
    const std::string& to = layers[static_cast<size_t>(at)].folder;
    if (static_cast<size_t>(at) != layer && !layers[layer].uses.count(to))
      out.push_back(shown + " reaches " + (static_cast<size_t>(at) > layer ? "up" : "across") + " to " +
                    (to.rfind("app/", 0) == 0 ? "app/" : to + "/") + inc->name);
  }
  return out;
}

// Every source file of a layer, named from the layer's folder.
std::map<std::string, std::vector<std::string>> layer_lines(const std::string& folder) {
  return folder_lines(folder);
}

TEST(Layers, NoIncludeReachesUpOrOutOfTheProduct) {
  for (size_t i = 0; i < layers.size(); ++i)
    for (const auto& [file, lines] : layer_lines(layers[i].folder))
      for (const std::string& fault : include_faults(i, file, lines)) ADD_FAILURE() << fault;
}

// app/ itself holds only the wings: a file left at its top would belong to none.
TEST(Layers, EveryFileOfTheProgramIsInAWing) {
  for (const auto& e : fs::directory_iterator(source_path("app")))
    EXPECT_FALSE(e.is_regular_file() && is_source(e.path())) << e.path() << " is in no wing";
}

// A file of the program is read whole by a newcomer: past this many lines it
// holds more than one concern, and is split by them.
constexpr size_t most_file_lines = 500;
// Files not split yet, each still over the bound (else it leaves this list).
const std::set<std::string> long_files = {};

TEST(Layers, NoFileOfTheProgramIsOverFiveHundredLines) {
  for (const layer& l : layers) {
    if (l.folder.rfind("app/", 0) != 0) continue;
    for (const auto& [file, lines] : folder_lines(l.folder)) {
      const std::string shown = l.folder + "/" + file;
      if (long_files.count(shown))
        EXPECT_GT(lines.size(), most_file_lines) << shown << " is no longer long: take it off long_files";
      else
        EXPECT_LE(lines.size(), most_file_lines) << shown << " has " << lines.size() << " lines: split it by concern";
    }
  }
}

// A layer uses only layers listed before it, so the wings form no cycle.
TEST(Layers, TheLayersUseOnlyLayersBelowThem) {
  for (size_t i = 0; i < layers.size(); ++i)
    for (const std::string& used : layers[i].uses) {
      size_t at = 0;
      while (at < layers.size() && layers[at].folder != used) ++at;
      EXPECT_LT(at, i) << layers[i].folder << " uses " << used;
    }
}

// The check itself, on lines that are not in the tree: each bad one is
// caught, the usual ones pass.
TEST(Layers, TheIncludeCheckCatchesEveryWayUp) {
  auto at = [](const std::string& folder) {
    for (size_t i = 0; i < layers.size(); ++i)
      if (layers[i].folder == folder) return i;
    return layers.size();
  };
  const size_t pc = at("pc"), mox = at("moxlib2"), core = at("app/core"), store = at("app/store"),
               log = at("app/log"), run = at("app/run"), map = at("app/map"), cli = at("app/cli");
  struct {
    size_t layer;
    std::string line;
    std::string fault;  // the start of the one fault, or "" for none
  } cases[] = {
      {mox, "#include \"cli/talvore.h\"", "moxlib2/x.cpp reaches up to app/cli/"},
      {pc, "#include \"mox.h\"", "pc/x.cpp reaches up to moxlib2/"},
      {core, "#include \"store/database.h\"", "app/core/x.cpp reaches up to app/store/"},
      {store, "#include \"log/log_reader.h\"", "app/store/x.cpp reaches up to app/log/"},
      {log, "#include \"run/results.h\"", "app/log/x.cpp reaches up to app/run/"},
      {run, "#include \"map/map.h\"", "app/run/x.cpp reaches up to app/map/"},
      {map, "#include \"run/pairs.h\"", "app/map/x.cpp reaches across to app/run/"},
      {core, "#include \"mox.h\"", "app/core/x.cpp reaches across to moxlib2/"},
      {store, "#include \"mox.h\"", "app/store/x.cpp reaches across to moxlib2/"},
      {mox, "#include \"../app/cli/talvore.h\"", "moxlib2/x.cpp reaches into app/cli/ by a relative path"},
      {pc, "#include \"../moxlib2/mox.h\"", "pc/x.cpp reaches into moxlib2/"},
      {run, "#include \"../store/database.h\"", "app/run/x.cpp reaches into app/store/"},
      {mox, "  #  include \"../app/map/map.h\"  // spaced", "moxlib2/x.cpp reaches into app/map/"},
      {pc, "#include \"sub/../../app/map/map.h\"", "pc/x.cpp reaches into app/map/"},
      {mox, "#include <../app/map/map.h>", "moxlib2/x.cpp reaches into app/map/"},
      {log, "#include \"store/db_lock.h\"", "app/log/x.cpp reaches across to app/store/"},
      {cli, "#include \"store/map_lock.h\"", "app/cli/x.cpp reaches across to app/store/"},
      {cli, "#include \"log/log_reader.h\"", "app/cli/x.cpp reaches across to app/log/"},
      {cli, "#include \"map.h\"", "app/cli/x.cpp includes map.h, which no layer"},
      {cli, "#include \"no_such/header.h\"", "app/cli/x.cpp includes no_such/header.h, which no layer"},
      {cli, "#include \"run/results.h\"", ""},
      {cli, "#include \"core/version.h\"", ""},
      {map, "#include \"store/database.h\"", ""},
      {run, "#include \"mox.h\"", ""},
      {log, "#include \"byte_scan.h\"", ""},
      {mox, "#include \"byte_scan.h\"", ""},
      {mox, "#include <sys/stat.h>", ""},
      {mox, "// #include \"../app/map/map.h\"", ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> faults = include_faults(c.layer, "x.cpp", {c.line});
    if (c.fault.empty()) {
      EXPECT_TRUE(faults.empty()) << c.line << ": " << (faults.empty() ? "" : faults[0]);
    } else {
      ASSERT_EQ(faults.size(), 1u) << c.line;
      EXPECT_EQ(faults[0].rfind(c.fault, 0), 0u) << c.line << ": " << faults[0];
    }
  }
}

// Depth-first over one folder's includes; `path` is the chain being walked.
bool find_cycle(const std::map<std::string, std::vector<std::string>>& graph,
                const std::string& file, std::vector<std::string>& path,
                std::set<std::string>& done) {
  if (done.count(file)) return false;
  for (const std::string& f : path)
    if (f == file) {
      path.push_back(file);
      return true;
    }
  path.push_back(file);
  auto it = graph.find(file);
  if (it != graph.end())
    for (const std::string& next : it->second)
      if (graph.count(next) && find_cycle(graph, next, path, done)) return true;
  path.pop_back();
  done.insert(file);
  return false;
}

// A folder's modules (a header and its source file count as one, named by
// their stem) and the other modules of the folder each includes.
std::map<std::string, std::vector<std::string>> module_includes(const std::string& folder) {
  auto stem = [](const std::string& name) { return fs::path(name).stem().string(); };
  auto files = folder_includes(folder);
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& [file, includes] : files) {
    auto& uses = out[stem(file)];
    for (const std::string& written : includes) {
      std::string header = fs::path(written).lexically_normal().generic_string();  // "./x.h" is x.h
      // A wing names its own headers from app/: "log/x.h" inside app/log.
      if (std::string wing = fs::path(folder).filename().string() + "/";
          folder.rfind("app/", 0) == 0 && header.rfind(wing, 0) == 0)
        header = header.substr(wing.size());
      if (files.count(header) && stem(header) != stem(file)) uses.push_back(stem(header));
    }
  }
  return out;
}

// No module of a folder reaches, through the others, back to itself: a
// service never calls up into the module that uses it.
TEST(Layers, NoIncludeCycleInsideAFolder) {
  std::vector<std::string> folders = {"tests/support", "tests/double"};
  for (const layer& l : layers) folders.push_back(l.folder);
  for (const std::string& folder : folders) {
    auto graph = module_includes(folder);
    if (folder == "util") continue;  // headers alone
    ASSERT_FALSE(graph.empty()) << folder;
    std::set<std::string> done;
    for (const auto& [file, includes] : graph) {
      std::vector<std::string> path;
      if (find_cycle(graph, file, path, done)) {
        std::string chain;
        for (const std::string& f : path) chain += (chain.empty() ? "" : " -> ") + f;
        ADD_FAILURE() << folder << ": " << chain;
        break;
      }
    }
  }
}

// ------------------------------------------------ no mutable extern in app/

// A header's text with its comments blanked, so a commented-out declaration
// is not taken for one.
std::string without_comments(const std::vector<std::string>& lines) {
  std::string text;
  bool in_block = false;
  for (const std::string& line : lines) {
    for (size_t i = 0; i < line.size(); ++i) {
      if (in_block) {
        if (line.compare(i, 2, "*/") == 0) in_block = false, ++i;
        continue;
      }
      if (line.compare(i, 2, "//") == 0) break;
      if (line.compare(i, 2, "/*") == 0) {
        in_block = true;
        ++i;
        continue;
      }
      text += line[i];
    }
    text += '\n';
  }
  return text;
}

bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Whether `text` holds `word` standing alone.
bool has_word(const std::string& text, const std::string& word) {
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
    if ((at == 0 || !is_word_char(text[at - 1])) &&
        (at + word.size() == text.size() || !is_word_char(text[at + word.size()])))
      return true;
  return false;
}

// The `extern` declarations of a header that declare a variable the program
// may change: one that state outlives a run through. A function, a linkage
// block, an explicit instantiation, and a variable that is const all the way
// down to the name (`extern const char* const names[]`) pass.
std::vector<std::string> mutable_externs(const std::vector<std::string>& lines) {
  const std::string text = without_comments(lines);
  std::vector<std::string> out;
  for (size_t at = text.find("extern"); at != std::string::npos; at = text.find("extern", at + 1)) {
    if ((at > 0 && is_word_char(text[at - 1])) || (at + 6 < text.size() && is_word_char(text[at + 6]))) continue;
    size_t end = text.find_first_of(";{", at);
    if (end == std::string::npos) end = text.size();
    std::string decl = text.substr(at + 6, end - at - 6);
    // extern "C": the linkage, then what it applies to.
    if (size_t q = decl.find_first_not_of(" \t\n"); q != std::string::npos && decl[q] == '"') {
      size_t close = decl.find('"', q + 1);
      decl = close == std::string::npos ? "" : decl.substr(close + 1);
    }
    if (decl.find_first_not_of(" \t\n") == std::string::npos || has_word(decl, "template")) continue;
    // What is inside template brackets says nothing of the variable itself.
    std::string bare;
    int depth = 0;
    for (char c : decl) {
      if (c == '<') ++depth;
      if (depth == 0) bare += c;
      if (c == '>' && depth > 0) --depth;
    }
    if (bare.find('(') != std::string::npos) continue;  // a function
    size_t last_indirection = bare.find_last_of("*&");
    std::string outer = last_indirection == std::string::npos ? bare : bare.substr(last_indirection + 1);
    if (has_word(outer, "const") || has_word(outer, "constexpr")) continue;
    if (last_indirection == std::string::npos && (has_word(bare, "const") || has_word(bare, "constexpr"))) continue;
    size_t from = decl.find_first_not_of(" \t\n");
    std::string shown = "extern " + decl.substr(from);
    for (char& c : shown)
      if (c == '\n') c = ' ';
    out.push_back(shown);
  }
  return out;
}

// What a run holds lives in objects its caller owns, never in a variable
// every module can reach and change.
TEST(Layers, NoHeaderOfTheProgramDeclaresAMutableExtern) {
  for (const layer& l : layers) {
    if (l.folder.rfind("app/", 0) != 0) continue;
    for (const auto& [file, lines] : folder_lines(l.folder))
      if (fs::path(file).extension() == ".h")
        for (const std::string& decl : mutable_externs(lines)) ADD_FAILURE() << l.folder << "/" << file << ": " << decl;
  }
}

// The check itself, on planted headers: each mutable variable is caught,
// what cannot change passes.
TEST(Layers, TheExternCheckCatchesEveryMutableVariable) {
  struct {
    std::vector<std::string> lines;
    std::vector<std::string> found;
  } cases[] = {
      {{"extern std::string in_fl_name, data_fl_name;"}, {"extern std::string in_fl_name, data_fl_name"}},
      {{"  extern int count;  // how many"}, {"extern int count"}},
      {{"extern volatile sig_atomic_t flag;"}, {"extern volatile sig_atomic_t flag"}},
      {{"extern const char* names[];"}, {"extern const char* names[]"}},
      {{"extern std::vector<const char*> seen;"}, {"extern std::vector<const char*> seen"}},
      {{"extern std::function<void()> hook;"}, {"extern std::function<void()> hook"}},
      {{"extern \"C\" int legacy;"}, {"extern int legacy"}},
      {{"extern std::string", "    spread;"}, {"extern std::string     spread"}},
      {{"struct a { int x; };", "extern a one; extern const a two;"}, {"extern a one"}},
      {{"extern const char* const names[];"}, {}},
      {{"extern const int widths[4];"}, {}},
      {{"extern const std::string version;"}, {}},
      {{"extern int run_status();"}, {}},
      {{"extern \"C\" {", "}"}, {}},
      {{"extern template class std::vector<int>;"}, {}},
      {{"// extern int commented;", "/* extern int blocked; */"}, {}},
      {{"inline constexpr int lock_wait_seconds = 30;", "int externals = 0;"}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(mutable_externs(c.lines), c.found) << c.lines[0];
}

// The libraries on a program's link line in the build's ninja file.
std::string link_line(const std::string& ninja, const std::string& program) {
  size_t at = ninja.find("\nbuild bin/" + program + ":");
  if (at == std::string::npos) return "";
  size_t end = ninja.find("\n\n", at + 1);
  std::string block = ninja.substr(at, end == std::string::npos ? std::string::npos : end - at);
  size_t libs = block.find("LINK_LIBRARIES = ");
  if (libs == std::string::npos) return " ";  // links no library
  return block.substr(libs, block.find('\n', libs) - libs);
}

TEST(Layers, ProgramsLinkOnlyTheLayersTheyUse) {
  std::string ninja_file = fs::path(TALVORE_BIN_DIR).parent_path() / "build.ninja";
  if (!fs::exists(ninja_file)) GTEST_SKIP() << "no build.ninja: the build does not use Ninja";
  std::ifstream in(ninja_file);
  std::stringstream s;
  s << in.rdbuf();
  std::string ninja = s.str();
  struct program {
    const char* name;
    std::vector<std::string> needs, never;
  };
  const std::vector<program> programs = {
      {"talvore", {"libtalvore_cli.a", "libtalvore_core.a", "libmoxlib2.a", "libpc.a"}, {"test_double", "test_support", "gtest"}},
      {"pager", {"libmoxlib2.a", "libpc.a"}, {"libtalvore_", "test_double"}},
      {"pcdemo", {"libpc.a"}, {"libmoxlib2.a", "libtalvore_", "test_double"}},
      {"mktemplate", {"libpc.a"}, {"libmoxlib2.a", "libtalvore_", "test_double"}},
  };
  for (const program& p : programs) {
    std::string line = link_line(ninja, p.name);
    ASSERT_FALSE(line.empty()) << p.name << " is not in the build";
    for (const std::string& lib : p.needs) EXPECT_NE(line.find(lib), std::string::npos) << p.name << " lacks " << lib;
    for (const std::string& lib : p.never) EXPECT_EQ(line.find(lib), std::string::npos) << p.name << " links " << lib;
  }
}

// Tests steer the program through what it offers every caller (its run
// options, the machine's host); nothing in it exists only for them.
TEST(Layers, ShippedProgramHasNoTestDoubleSymbol) {
  testsupport::spawn_options o = testsupport::in_dir({"/usr/bin/nm", "-C", testsupport::bin_path("talvore")}, ".");
  testsupport::spawn_result r = testsupport::spawn(o);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_NE(r.out.find("talvore_main"), std::string::npos) << "nm listed no symbols";
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);)
    for (const char* mark : {"pc::test::", "testsupport::", "test_double", "seam", "probe"})
      EXPECT_EQ(line.find(mark), std::string::npos) << line;
}

// Only the command line ends the program: below it a failure is a value
// handed up and told, so a run always takes its screen down, prints what it
// told and unlocks.
TEST(Layers, NoWingBelowTheCommandLineEndsTheProgram) {
  const std::string libs = std::string(TALVORE_BIN_DIR) + "/../app/";
  for (const char* wing : {"core", "store", "log", "run", "map"}) {
    SCOPED_TRACE(wing);
    testsupport::spawn_options o =
        testsupport::in_dir({"/usr/bin/nm", "-u", libs + "libtalvore_" + wing + ".a"}, ".");
    testsupport::spawn_result r = testsupport::spawn(o);
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      std::string name = line.substr(line.find_last_of(' ') + 1);
      for (const char* end : {"exit", "_exit", "_Exit", "quick_exit"}) EXPECT_NE(name, end) << line;
    }
  }
}

}  // namespace
