// The layers of the tree: pc/ at the bottom, then moxlib2/, then app/. No
// include or link reaches up, the files of a folder include one another
// without a cycle, and the shipped program carries nothing of the tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"
#include "run.h"

namespace {

namespace fs = std::filesystem;
using testsupport::source_path;

// Bottom first: a file may include headers of its own layer and of those below.
const std::vector<std::string> layers = {"pc", "moxlib2", "app"};

bool is_source(const fs::path& p) { return p.extension() == ".cpp" || p.extension() == ".h"; }

// The names in a file's `#include "..."` lines.
std::vector<std::string> quoted_includes(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    const std::string lead = "#include \"";
    if (line.rfind(lead, 0) != 0) continue;
    size_t end = line.find('"', lead.size());
    if (end != std::string::npos) out.push_back(line.substr(lead.size(), end - lead.size()));
  }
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

// Whether a layer's folder holds `header`, or the template the build makes it from.
bool holds(size_t layer, const std::string& header) {
  const std::string p = source_path(layers[layer] + "/" + header);
  return fs::exists(p) || fs::exists(p + ".in");
}

// The layer whose folder holds `header`, or -1 when none does.
int layer_of(const std::string& header) {
  for (size_t i = 0; i < layers.size(); ++i)
    if (holds(i, header)) return static_cast<int>(i);
  return -1;
}

TEST(Layers, NoIncludeReachesUpOrOutOfTheProduct) {
  for (size_t i = 0; i < layers.size(); ++i) {
    for (const auto& [file, includes] : folder_includes(layers[i])) {
      for (const std::string& header : includes) {
        // The folder's own header comes first, as the compiler looks there first.
        int at = holds(i, header) ? static_cast<int>(i) : layer_of(header);
        EXPECT_NE(at, -1) << layers[i] << "/" << file << " includes " << header
                          << ", which no layer of the product holds";
        EXPECT_LE(at, static_cast<int>(i))
            << layers[i] << "/" << file << " reaches up to " << layers[at] << "/" << header;
      }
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
    for (const std::string& header : includes)
      if (files.count(header) && stem(header) != stem(file)) uses.push_back(stem(header));
  }
  return out;
}

// No module of a folder reaches, through the others, back to itself: a
// service never calls up into the module that uses it.
TEST(Layers, NoIncludeCycleInsideAFolder) {
  for (const char* folder : {"pc", "moxlib2", "app", "tests/support", "tests/double"}) {
    auto graph = module_includes(folder);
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
      {"talvore", {"libtalvore_app.a", "libmoxlib2.a", "libpc.a"}, {"test_double", "test_support", "gtest"}},
      {"pager", {"libmoxlib2.a", "libpc.a"}, {"libtalvore_app.a", "test_double"}},
      {"pcdemo", {"libpc.a"}, {"libmoxlib2.a", "libtalvore_app.a", "test_double"}},
      {"mktemplate", {"libpc.a"}, {"libmoxlib2.a", "libtalvore_app.a", "test_double"}},
  };
  for (const program& p : programs) {
    std::string line = link_line(ninja, p.name);
    ASSERT_FALSE(line.empty()) << p.name << " is not in the build";
    for (const std::string& lib : p.needs) EXPECT_NE(line.find(lib), std::string::npos) << p.name << " lacks " << lib;
    for (const std::string& lib : p.never) EXPECT_EQ(line.find(lib), std::string::npos) << p.name << " links " << lib;
  }
}

TEST(Layers, ShippedProgramHasNoTestDoubleSymbol) {
  testsupport::spawn_options o = testsupport::in_dir({"/usr/bin/nm", "-C", testsupport::bin_path("talvore")}, ".");
  testsupport::spawn_result r = testsupport::spawn(o);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_NE(r.out.find("talvore_main"), std::string::npos) << "nm listed no symbols";
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);)
    for (const char* mark : {"pc::test::", "testsupport::", "test_double"})
      EXPECT_EQ(line.find(mark), std::string::npos) << line;
}

}  // namespace
