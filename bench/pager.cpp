// The pager over a 100 MB file: the opening scan, End and Home, beside a plain
// read of the same file. No terminal: a presenter of the bench's own takes the
// keys and notes the time at every key wait.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "cells.h"
#include "mox.h"
#include "pc.h"
#include "presenter.h"
#include "scan_codes.h"
#include "test_double.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr size_t file_bytes = 100u * 1024 * 1024;

// Lines of 0 to 120 bytes, now and then a tab, CR LF or LF endings.
std::string make_file() {
  char name[] = "/tmp/talvore-pager-bench-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) std::abort();
  unsigned x = 12345;
  std::vector<char> chunk;
  size_t written = 0;
  while (written < file_bytes) {
    chunk.clear();
    while (chunk.size() < (1u << 20)) {
      x = x * 1103515245u + 12345u;
      unsigned len = (x >> 16) % 121;
      if (len % 9 == 0) chunk.push_back('\t');
      for (unsigned i = 0; i < len; ++i) chunk.push_back(static_cast<char>('a' + (i + len) % 26));
      if (len % 2) chunk.push_back('\r');
      chunk.push_back('\n');
    }
    size_t n = std::min(chunk.size(), file_bytes - written);
    if (::write(fd, chunk.data(), n) != static_cast<ssize_t>(n)) std::abort();
    written += n;
  }
  ::close(fd);
  return name;
}

const std::string& bench_file() {
  static const std::string path = [] {
    std::string p = make_file();
    static std::string removed_at_exit = p;
    std::atexit([] { std::remove(removed_at_exit.c_str()); });
    return p;
  }();
  return path;
}

std::vector<uint16_t> script;
size_t next_key = 0;
std::vector<clock_type::time_point> wait_times;

pc::key_event timed_read_key() {
  wait_times.push_back(clock_type::now());
  if (next_key >= script.size()) return {pc::scan::esc_char, pc::scan::esc};
  uint16_t code = script[next_key++];
  if (code < 256) return {static_cast<uint8_t>(code), 0};
  return {0, static_cast<uint8_t>(code - 256)};
}
void no_present() {}
void no_shutdown() {}
const pc::detail::presenter timed{no_present, timed_read_key, no_shutdown, nullptr};

// Pages the file with End then Home; the times of the three key waits.
std::vector<double> page_once() {
  pc::test::install();
  mox_snow_control = 0;  // as the application leaves it
  pc::detail::set_presenter(&timed);
  script = {pc::scan::key_code(pc::scan::end), pc::scan::key_code(pc::scan::home)};
  next_key = 0;
  wait_times.clear();
  const char* name = bench_file().c_str();  // made before the clock starts
  auto start = clock_type::now();
  if (mox_browse(0, 0, 24, 79, 7, 0, 0, name) != 0) std::abort();
  std::vector<double> seconds;
  auto from = start;
  for (auto t : wait_times) {
    seconds.push_back(std::chrono::duration<double>(t - from).count());
    from = t;
  }
  return seconds;
}

// phase 0: the scan with the first page; 1: End; 2: Home.
void BM_pager(benchmark::State& state) {
  size_t phase = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    std::vector<double> times = page_once();
    if (times.size() != 3) std::abort();
    state.SetIterationTime(times[phase]);
  }
  if (phase == 0) state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file_bytes));
}
// A fixed count: every run pays for all three phases, and Home alone is so
// quick that the library would otherwise run thousands of them.
BENCHMARK(BM_pager)->ArgName("phase_scan0_end1_home2")->DenseRange(0, 2)
    ->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The same file read through the same DOS services in 8192-byte pieces.
void BM_plain_read(benchmark::State& state) {
  std::vector<uint8_t> buffer(8192);
  for (auto _ : state) {
    int16_t h = pc::dos::open(bench_file().c_str(), pc::dos::read_only);
    size_t total = 0;
    int n;
    while ((n = pc::dos::read(h, buffer.data(), 8192)) > 0) total += static_cast<size_t>(n);
    pc::dos::close(h);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file_bytes));
}
BENCHMARK(BM_plain_read)->Iterations(5)->Unit(benchmark::kMillisecond);

// The scan's counting alone, by each way this machine has, over the file's
// bytes already in memory, 8192 at a time as the pager gets them.
void BM_count(benchmark::State& state) {
  const mox_detail::scan_kernel& way = mox_detail::scan_kernels()[static_cast<size_t>(state.range(0))];
  state.SetLabel(way.name);
  if (!cpu::runs(way.needs)) {
    state.SkipWithError("not on this machine");
    return;
  }
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> all(file_bytes);
    FILE* f = std::fopen(bench_file().c_str(), "rb");
    if (!f || std::fread(all.data(), 1, all.size(), f) != all.size()) std::abort();
    std::fclose(f);
    return all;
  }();
  for (auto _ : state) {
    mox_detail::scan_counts k;
    for (size_t at = 0; at < bytes.size(); at += 8192)
      way.fn(k, bytes.data() + at, static_cast<int>(std::min<size_t>(8192, bytes.size() - at)));
    benchmark::DoNotOptimize(k);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file_bytes));
}
BENCHMARK(BM_count)->ArgName("kernel")
    ->DenseRange(0, static_cast<int>(mox_detail::scan_kernels().size()) - 1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
