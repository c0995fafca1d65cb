/*
 * Makes the inputs that tests feed to the programs, runs the programs through spawn, and reads
 * back the files they leave. Generated databases and logs go into a scratch folder, which also
 * serves as a program's current folder and is removed when its object goes. The generators use no
 * random source, so equal arguments give equal bytes.
 */
#include "run.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "process.h"
#include "core/table.h"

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

scratch_dir::scratch_dir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "talvore-XXXXXX").string();
  // mkdtemp writes the name it chose into tmpl itself; on failure it returns null and path stays
  // empty, which the destructor takes as nothing to remove.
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
  // With an error code given, a failed removal is not thrown out of the destructor, which would
  // end the test program.
  std::filesystem::remove_all(path, ec);
}

// A file that cannot be opened reads as "", the same as an empty one.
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

bool wait_until(const std::function<bool()>& done, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last look, for a condition met during the final sleep.
  return done();
}

std::string database(int count, int first) {
  std::string out;
  int16_t n = static_cast<int16_t>(count);
  out.append(reinterpret_cast<const char*>(&n), 2);
  ship_info ship{40, 1, 2, 3, -4, 5, -6};
  out.append(reinterpret_cast<const char*>(&ship), sizeof ship);
  for (int i = 0; i < count; ++i) {
    sector s{};
    s.sector = static_cast<int16_t>(first + i);
    std::memset(s.region, 'r', sizeof s.region);  // bytes behind the terminator are kept
    std::snprintf(s.region, 20, "Region %d", i % 17);
    // For i = 9 the port has class 9, equipment -1, fuel 5 and organics 1. Equipment and organics
    // are each other's negatives, from -3 to 3 with zero included.
    if (i % 3 == 0) {
      std::snprintf(s.port_name, sizeof s.port_name, "Port %d", i);
      s.class_ = static_cast<int8_t>(i % 10);
      s.equipment_price = static_cast<int16_t>(i % 7 - 3);
      s.fuel_price = static_cast<int16_t>(i % 5 + 1);
      s.organics_price = static_cast<int16_t>(3 - i % 7);
    }
    if (i % 11 == 0) std::snprintf(s.planet, sizeof s.planet, "Planet %d", i);
    // One to six warps, wrapped so that they land on records of this database: with 50 records
    // from 101, i = 5 gives 107, 144, 131 and three more.
    for (int w = 0; w < 1 + i % 6; ++w)
      s.warps[w] = static_cast<int16_t>(first + (i + w * 37 + 1) % count);
    out.append(reinterpret_cast<const char*>(&s), sizeof s);
  }
  return out;
}

// The last sectors warp past the range: 200 to 210 also names 211 and 212, which get no display of
// their own.
std::string log_of_sectors(int from, int to) {
  std::string log;
  for (int n = from; n <= to; ++n) {
    log += "Sector  : " + std::to_string(n) + " in Outer Rim.\r\n";
    log +=
        "Warps to Sector(s) :  " + std::to_string(n + 1) + " - " + std::to_string(n + 2) + "\r\n";
  }
  return log;
}

std::string without_summary(const std::string& err) {
  std::string out;
  size_t at = 0;
  while (at < err.size()) {
    size_t end = err.find('\n', at);
    end = end == std::string::npos ? err.size() : end + 1;
    // Drops a line by its start, wherever it stands; compare stops at the end of the text, so a
    // short last line is kept.
    if (err.compare(at, 5, "read ") != 0) out += err.substr(at, end - at);
    at = end;
  }
  return out;
}

}  // namespace testsupport
