// The log reader against a plain copy of the same 100 MB generated log, for
// a plain log and a raw capture; a 20,000-line warp dump against as many
// warps lines; and the program's peak memory for a 1 MB log against a
// 200 MB one.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "child.h"
#include "log_reader.h"
#include "table.h"
#include "talvore.h"

namespace {

namespace fs = std::filesystem;

std::string bin_dir() { return fs::read_symlink("/proc/self/exe").parent_path().string(); }

// Runs a program of the build quietly; its peak resident memory in KiB, or -1.
long run_child(const std::vector<std::string>& args, const std::string& cwd) {
  return run_quietly(args, cwd).peak_kib;
}

bool generate(const std::string& path, long long bytes, const std::string& cwd, bool raw = false) {
  std::vector<std::string> args = {bin_dir() + "/loggen", "--seed", "1", "--bytes", std::to_string(bytes), "-o", path};
  if (raw) args.push_back("--raw");
  return run_child(args, cwd) >= 0;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Reads the file and writes it to a new one, as cp does.
double plain_copy(const std::string& from, const std::string& to) {
  static char buffer[128 * 1024];
  auto start = std::chrono::steady_clock::now();
  int in = open(from.c_str(), O_RDONLY);
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  ssize_t n;
  while ((n = read(in, buffer, sizeof buffer)) > 0)
    if (write(out, buffer, static_cast<size_t>(n)) != n) break;
  close(in);
  close(out);
  return seconds_since(start);
}

double read_log(const std::string& log, const std::string& copy, int known = 0) {
  fs::remove(copy);
  table_setup(0);
  for (int n = 1; n <= known; ++n) add_sector(static_cast<int16_t>(n));
  in_fl_name = log;
  back_fl_name = copy;
  auto start = std::chrono::steady_clock::now();
  process_log();
  double t = seconds_since(start);
  table_release();
  return t;
}

// One line per sector 1 to `count`, each with one to six warps: as the
// computer's dump lists them after its prompt, or as warps lines of the
// sector display, all after one header.
void write_warps(const std::string& path, int count, bool dump) {
  std::string text = dump ? ": \r\n" : "Sector  : 1 in The Federation.\r\n";
  uint32_t x = 1;
  char field[16];
  for (int n = 1; n <= count; ++n) {
    x = x * 1103515245u + 12345u;
    int warps = 1 + static_cast<int>((x >> 16) % 6);
    if (dump) {
      std::snprintf(field, sizeof field, "%5d", n);
      text += field;
    } else {
      text += "Warps to Sector(s) :  ";
    }
    for (int w = 0; w < warps; ++w) {
      x = x * 1103515245u + 12345u;
      int to = 1 + static_cast<int>((x >> 8) % 20000);
      if (dump) std::snprintf(field, sizeof field, "%6d", to);
      else std::snprintf(field, sizeof field, w ? " - %d" : "%d", to);
      text += field;
    }
    text += "\r\n";
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// A 20,000-line dump, of sectors new to the table and of known ones, against
// 20,000 warps lines: the time per line, best of many rounds.
void dump_case(const std::string& dir) {
  constexpr int lines = 20000;
  std::string dump = dir + "/dump.log", warps = dir + "/warps.log", copy = dir + "/dumpback.log";
  write_warps(dump, lines, true);
  write_warps(warps, lines, false);
  double best[3] = {1e9, 1e9, 1e9};
  for (int round = 0; round < 50; ++round) {
    best[0] = std::min(best[0], read_log(warps, copy));
    best[1] = std::min(best[1], read_log(dump, copy));
    best[2] = std::min(best[2], read_log(dump, copy, lines));
  }
  std::printf("20,000 lines, per line:\n");
  std::printf("  warps lines:             %6.1f ns\n", best[0] / lines * 1e9);
  std::printf("  dump, new sectors:       %6.1f ns\n", best[1] / lines * 1e9);
  std::printf("  dump, known sectors:     %6.1f ns\n", best[2] / lines * 1e9);
  fs::remove(dump);
  fs::remove(warps);
  fs::remove(copy);
}

}  // namespace

// With the argument "dump", only the dump case.
int main(int argc, char** argv) {
  std::string dir = (fs::temp_directory_path() / "talvore-bench-XXXXXX").string();
  if (!mkdtemp(dir.data())) return 1;
  if (argc > 1 && std::string(argv[1]) == "dump") {
    dump_case(dir);
    fs::remove_all(dir);
    return 0;
  }
  for (bool raw : {false, true}) {
    std::string big = dir + "/big.log";
    if (!generate(big, 100'000'000, dir, raw)) {
      std::fprintf(stderr, "could not generate the log (is loggen built?)\n");
      return 1;
    }
    double mb = static_cast<double>(fs::file_size(big)) / 1e6;

    // Alternate the two and keep the best of each, with the file in the cache.
    plain_copy(big, dir + "/warm.log");
    double copy_best = 1e9, reader_best = 1e9;
    for (int round = 0; round < 5; ++round) {
      copy_best = std::min(copy_best, plain_copy(big, dir + "/copy.log"));
      reader_best = std::min(reader_best, read_log(big, dir + "/bigback.log"));
    }
    std::printf("%s log: %.1f MB\n", raw ? "raw capture" : "plain", mb);
    std::printf("  plain copy:   %7.3f s  (%6.0f MB/s)\n", copy_best, mb / copy_best);
    std::printf("  process_log:  %7.3f s  (%6.0f MB/s)\n", reader_best, mb / reader_best);
    std::printf("  ratio:        %7.2f x  (target 1.5 x)\n", reader_best / copy_best);
    fs::remove(big);
    fs::remove(dir + "/warm.log");
    fs::remove(dir + "/copy.log");
    fs::remove(dir + "/bigback.log");
  }
  dump_case(dir);

  // Peak memory of whole runs: it must not grow with the log.
  for (long long bytes : {1'000'000LL, 200'000'000LL}) {
    std::string run_dir = dir + "/run" + std::to_string(bytes);
    fs::create_directory(run_dir);
    if (!generate(run_dir + "/game.log", bytes, run_dir)) return 1;
    long kib = run_child({bin_dir() + "/talvore", "game.log"}, run_dir);
    std::printf("peak memory, %5lld MB log: %ld KiB\n", bytes / 1'000'000, kib);
    fs::remove_all(run_dir);
  }
  fs::remove_all(dir);
  return 0;
}
