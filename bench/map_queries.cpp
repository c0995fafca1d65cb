// The map queries as a player runs them, on a full 32,767-record game: the
// process time of each whole run (start, load and answer), and its peak
// memory against the database's size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../tests/support/map_gen.h"
#include "../tests/support/priced_map.h"
#include "child.h"

namespace {

namespace fs = std::filesystem;

// A scratch folder named by `name` holding `records` as game.inf.
std::string game_folder(const std::string& name, const std::vector<sector>& records) {
  std::string d = (fs::temp_directory_path() / ("talvore-bench-" + name + "-" + std::to_string(getpid()))).string();
  fs::create_directories(d);
  std::string bytes = testsupport::db_bytes(ship_info{}, records);
  FILE* f = std::fopen((d + "/game.inf").c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return d;
}

// A full game, made once.
const std::string& game_dir() {
  static const std::string dir = game_folder("map", testsupport::generated_map(32767, 5));
  return dir;
}

// The same game with a price at every port, for the trade routes.
const std::string& priced_dir() {
  static const std::string dir = game_folder("priced", testsupport::priced_map(32767, 5));
  return dir;
}

// A full game at its densest: six warps a sector and a port in each.
const std::string& dense_dir() {
  static const std::string dir = game_folder("dense", testsupport::dense_map(32767, 5));
  return dir;
}

void query_in(benchmark::State& state, std::vector<std::string> args, const std::string& dir, int also_ok = 0);

void query(benchmark::State& state, std::vector<std::string> args) { query_in(state, std::move(args), game_dir()); }
void priced_query(benchmark::State& state, std::vector<std::string> args) {
  query_in(state, std::move(args), priced_dir());
}

// The trade routes on the densest game answer, or refuse with status 1,
// within 30 s and 256 MiB; a run past either is an error of the benchmark.
void dense_query(benchmark::State& state, std::vector<std::string> args) {
  query_in(state, std::move(args), dense_dir(), 1);
  if (state.counters["peak_KiB"] > 256 * 1024 || state.counters["cpu_s_most"] > 30)
    state.SkipWithError("past its bounds of 30 s and 256 MiB");
}

void query_in(benchmark::State& state, std::vector<std::string> args, const std::string& dir, int also_ok) {
  std::string bin = fs::read_symlink("/proc/self/exe").parent_path().string() + "/talvore";
  args.insert(args.begin(), bin);
  long peak = 0;
  double most = 0;
  for (auto _ : state) {
    child_cost c = run_quietly(args, dir, also_ok);
    if (c.cpu_seconds < 0) {
      state.SkipWithError("the query failed");
      return;
    }
    state.SetIterationTime(c.cpu_seconds);
    peak = std::max(peak, c.peak_kib);
    most = std::max(most, c.cpu_seconds);
  }
  state.counters["peak_KiB"] = static_cast<double>(peak);
  state.counters["cpu_s_most"] = most;
  state.counters["db_KiB"] = static_cast<double>(fs::file_size(dir + "/game.inf")) / 1024;
}

}  // namespace

BENCHMARK_CAPTURE(query, route, {"--route", "1", "30000", "game.inf"})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(query, frontier, {"--frontier", "--from", "1", "game.inf"})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(query, nearest, {"--nearest", "buys:fuel", "--from", "16000", "game.inf"})
    ->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(query, export, {"--export", "out.sqlite", "game.inf"})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(query, map_around_hops_4, {"--map", "out.svg", "--around", "16000", "--hops", "4", "game.inf"})
    ->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(query, bubbles, {"--bubbles", "game.inf"})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(priced_query, trades_max_hops_3, {"--trades", "--max-hops", "3", "game.inf"})
    ->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(dense_query, trades_dense_max_hops_6, {"--trades", "--max-hops", "6", "game.inf"})
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(dense_query, trades_dense_max_hops_5, {"--trades", "--max-hops", "5", "game.inf"})
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(game_dir());
  fs::remove_all(priced_dir());
  fs::remove_all(dense_dir());
}
