#include "run.h"

#include "process.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace testsupport {

std::string bin_path(const std::string& program) {
  return std::string(TALVORE_BIN_DIR) + "/" + program;
}

std::string source_path(const std::string& relative) {
  return std::string(TALVORE_SOURCE_DIR) + "/" + relative;
}

std::string shared_path(const std::string& relative) {
  std::string dir = TALVORE_SHARED_DIR;
  if (!std::filesystem::is_directory(dir)) return "";
  return dir + "/" + relative;
}

std::string no_real_captures() {
  std::error_code ignored;
  auto dir = std::filesystem::weakly_canonical(std::string(TALVORE_SHARED_DIR) + "/real-logs", ignored);
  return "the real captures are not beside the project: looked for " + dir.string();
}

run_result run(const std::vector<std::string>& argv, const std::string& cwd,
               const std::string& input) {
  spawn_options o = in_dir(argv, cwd);
  o.input = input;
  o.timeout = 240;
  spawn_result s = spawn(o);
  return {s.status, s.out, s.err};
}

std::vector<std::string> page_dumps(const std::string& out) {
  std::vector<std::string> dumps;
  size_t start = 0;
  for (;;) {
    size_t ff = out.find("\f\n", start);
    if (ff == std::string::npos) break;
    dumps.push_back(out.substr(start, ff - start));
    start = ff + 2;
  }
  return dumps;
}

std::string dump_row(const std::string& dump, int row) {
  std::istringstream in(dump);
  std::string line;
  for (int i = 0; std::getline(in, line); ++i)
    if (i == row) return line;
  return "";
}

scratch_dir::scratch_dir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "talvore-XXXXXX").string();
  char* made = mkdtemp(tmpl.data());
  path = made ? made : "";
}

scratch_dir::~scratch_dir() {
  if (path.empty()) return;
  std::error_code ec;
  // A test may have made the folder read-only; give its owner the rights back.
  for (auto& e : std::filesystem::recursive_directory_iterator(path, ec))
    std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path, ec);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace testsupport
