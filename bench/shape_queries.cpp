// The shape queries as library calls on a full generated game of 32,767
// sectors: the time of one answer, and the memory it adds at its peak (a
// forked child resets its peak, answers once, and tells its peak less its
// size before).
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "../tests/support/priced_map.h"
#include "map/bubbles.h"
#include "map/trades.h"

namespace {

const known_map& full_game() {
  static const known_map map = map_of(testsupport::priced_map(32767, 5));
  return map;
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when unread.
long status_kib(const char* field) {
  long kib = -1;
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') kib = std::atol(line + n + 1);
  std::fclose(f);
  return kib;
}

// Peak resident memory one answer adds, in KiB; -1 where it cannot be told.
long added_peak_kib(const std::function<void()>& answer) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return -1;
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // Free memory the parent's heap kept goes back first, so the answer's
    // own use shows; writing 5 resets the peak to the present size.
    malloc_trim(0);
    FILE* clear = std::fopen("/proc/self/clear_refs", "w");
    long added = -1;
    if (clear && std::fputs("5", clear) >= 0 && std::fclose(clear) == 0) {
      long before = status_kib("VmRSS");
      answer();
      added = status_kib("VmHWM") - before;
    }
    if (write(pipe_fds[1], &added, sizeof added) != sizeof added) _exit(1);
    _exit(0);
  }
  close(pipe_fds[1]);
  long added = -1;
  if (read(pipe_fds[0], &added, sizeof added) != sizeof added) added = -1;
  close(pipe_fds[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return added;
}

void query(benchmark::State& state, const std::function<std::string()>& answer) {
  const known_map& map = full_game();
  (void)map;
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out = answer();
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["answer_KiB"] = static_cast<double>(bytes) / 1024;
  state.counters["added_peak_KiB"] = static_cast<double>(added_peak_kib([&] { benchmark::DoNotOptimize(answer()); }));
}

std::string bubbles_answer() {
  bubbles_result r;
  // A search that fails answers in its words, so the figures show it.
  if (failure why = find_bubbles(full_game(), {}, r)) return why.message();
  return bubbles_text(r);
}

std::string dominators_only() {
  dominator_tree t = dominators(full_game(), 1);
  return std::to_string(t.idom[2]);
}

std::string trades_answer(int hops) {
  trades_options o;
  o.max_hops = hops;
  o.all = true;
  trades_result r;
  if (failure why = find_trades(full_game(), o, r)) return why.message();
  return trades_text(r);
}

}  // namespace

BENCHMARK_CAPTURE(query, dominators, dominators_only)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(query, bubbles, bubbles_answer)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(query, trades_hops_3, [] { return trades_answer(3); })->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(query, trades_hops_6, [] { return trades_answer(6); })->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
