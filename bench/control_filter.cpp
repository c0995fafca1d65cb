// The terminal-control filter alone, each of its ways on this processor
// against the table's, over a generated raw capture (`loggen --raw`) held
// in memory: filtered in calls of 64 KiB into a second buffer, as the
// reader's source does, and in place, as it does with read calls. Rounds
// alternate the order of the ways; each prints the median bytes a
// nanosecond and the median of its ratios to the table's way in the same
// rounds, with their middle half and whole range.
//
//   bench_control_filter [--mb N] [--rounds N] [--plain]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "child.h"
#include "log/control_filter.h"

namespace {

namespace fs = std::filesystem;
using path = control_filter::path;

const char* name(path p) { return cpu::chosen(control_filter::kernels(), p).name; }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The log's bytes through a filter of way `p`; returns the seconds taken and
// the bytes kept, so that the work is not optimized away.
double filter_all(path p, const std::string& log, std::string& out, bool in_place, size_t& kept) {
  control_filter f(p);
  constexpr size_t call = 64 * 1024;
  if (in_place) out = log;
  auto start = std::chrono::steady_clock::now();
  const char* in = in_place ? out.data() : log.data();
  char* to = out.data();
  kept = 0;
  for (size_t at = 0; at < log.size(); at += call) {
    size_t n = std::min(call, log.size() - at);
    char* from = in_place ? out.data() + at : to;
    char* end = f.filter(in + at, in + at + n, from, in_place);
    kept += static_cast<size_t>(end - from);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void print_row(const char* what, const std::vector<double>& rate, const std::vector<double>& ratio) {
  std::vector<double> sorted = ratio;
  std::sort(sorted.begin(), sorted.end());
  size_t q = sorted.size() / 4;
  std::printf("  %-14s %5.2f bytes/ns; the table's time over its own %5.2f x (middle half %4.2f-%4.2f, all %4.2f-%4.2f)\n", what,
              median(rate), median(ratio), sorted[q], sorted[sorted.size() - 1 - q], sorted.front(), sorted.back());
}

}  // namespace

int main(int argc, char** argv) {
  long long mb = 16;
  int rounds = 21;
  bool raw = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--mb") == 0 && i + 1 < argc) {
      mb = std::atoll(argv[++i]);
    } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--plain") == 0) {
      raw = false;
    } else {
      std::fprintf(stderr, "usage: bench_control_filter [--mb N] [--rounds N] [--plain]\n");
      return 2;
    }
  }
  if (mb <= 0 || rounds <= 0) {
    std::fprintf(stderr, "bench_control_filter: --mb and --rounds take a positive number\n");
    return 2;
  }

  fs::path dir = fs::temp_directory_path() / ("bench-control-filter-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string bin = fs::read_symlink("/proc/self/exe").parent_path().string();
  std::vector<std::string> args = {bin + "/loggen", "--seed", "1", "--bytes", std::to_string(mb * 1000 * 1000),
                                   "-o", (dir / "game.log").string()};
  if (raw) args.push_back("--raw");
  bool made = run_quietly(args, dir.string()).cpu_seconds >= 0;
  std::string log;
  if (made) {
    std::ifstream file(dir / "game.log", std::ios::binary);
    log.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  fs::remove_all(dir);
  if (!made || log.empty()) {
    std::fprintf(stderr, "bench_control_filter: loggen failed\n");
    return 1;
  }
  // A Ctrl-Z would end the filtering early.
  std::replace(log.begin(), log.end(), ctrl_z, ' ');

  std::vector<path> ways;
  for (const control_filter::kernel& k : control_filter::kernels())
    if (cpu::runs(k.needs)) ways.push_back(k.way);
  std::printf("%s, %zu bytes, %d rounds; this processor's quickest way: %s\n", raw ? "raw capture" : "plain log",
              log.size(), rounds, name(control_filter::fastest()));

  std::string out(log.size(), '\0');
  for (bool in_place : {false, true}) {
    std::printf("%s\n", in_place ? "in place:" : "into a second buffer:");
    std::vector<std::vector<double>> rate(ways.size()), ratio(ways.size());
    size_t kept0 = 0, kept = 0;
    filter_all(ways.front(), log, out, in_place, kept0);  // warm
    for (int r = 0; r < rounds; ++r) {
      std::vector<double> secs(ways.size());
      for (size_t k = 0; k < ways.size(); ++k) {
        size_t w = r % 2 == 0 ? k : ways.size() - 1 - k;
        secs[w] = filter_all(ways[w], log, out, in_place, kept);
        if (kept != kept0) {
          std::fprintf(stderr, "bench_control_filter: %s kept %zu bytes, the table %zu\n", name(ways[w]), kept, kept0);
          return 1;
        }
      }
      for (size_t w = 0; w < ways.size(); ++w) {
        rate[w].push_back(static_cast<double>(log.size()) / secs[w] / 1e9);
        ratio[w].push_back(secs[0] / secs[w]);
      }
    }
    for (size_t w = 0; w < ways.size(); ++w) print_row(name(ways[w]), rate[w], ratio[w]);
  }
  return 0;
}
