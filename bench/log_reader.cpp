// What a user waits for, against a plain copy of the same file. First the
// program's peak memory for logs of growing size and for universes of
// 1,000, 20,000 and 32,767 sectors. Then the whole program run headless
// (`talvore LOG </dev/null`) paired with `dd bs=64K`, on every processor and
// then both pinned to one, and the log reader alone paired with a 64 KiB
// read-write copy in the same process. Each pair runs back to back, the
// order alternating, and the ratios of many pairs give a median and a
// spread, for a plain log and a raw capture. Then a log of a player running
// a port pair (about 1,000 trades a megabyte) against the same log with its
// trade dialogue made unreadable, whole runs on every processor and pinned;
// the cost per line of large universes against a small one, and a
// 20,000-line warp dump against as many warps lines; last, the ratios and
// peaks again as one table against their targets.
//
//   bench_log_reader [--pairs N] [--mb N] [--gigabyte] [--one-core]
//   bench_log_reader dump      (the dump case alone)
//
// --one-core runs everything on one processor (the benchmark and the
// programs it starts, which inherit it): the copy's writer cannot run
// alongside the reader, and the reader interprets each line itself, with no
// thread for that.
// --gigabyte adds a 1 GB log to the memory runs (it is generated in a
// scratch folder under the temporary directory and deleted afterwards).
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "child.h"
#include "log/log_reader.h"
#include "core/table.h"
#include "cli/talvore.h"

namespace {

namespace fs = std::filesystem;

std::string bin_dir() { return fs::read_symlink("/proc/self/exe").parent_path().string(); }

struct child_result {
  bool ok = false;
  double seconds = 0;  // wall-clock time, what a user waits for
  long peak_kib = 0;
};

child_result run_child(const std::vector<std::string>& args, const std::string& cwd) {
  auto start = std::chrono::steady_clock::now();
  child_cost cost = run_quietly(args, cwd);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {cost.cpu_seconds >= 0, seconds, cost.peak_kib};
}

bool generate(const std::string& path, long long bytes, const std::string& cwd, bool raw, int sectors = 1000,
              bool port_pairs = false) {
  std::vector<std::string> args = {bin_dir() + "/loggen", "--seed", "1", "--sectors", std::to_string(sectors),
                                   "--bytes", std::to_string(bytes), "-o", path};
  if (raw) args.push_back("--raw");
  if (port_pairs) args.push_back("--port-pairs");
  return run_child(args, cwd).ok;
}

// The log with its trade dialogue made unreadable and its size kept: the
// first letter of each line the dialogue's kinds read is made lower case,
// so no kind takes it. What the rest of the log costs stays as it was.
bool without_trades(const std::string& from, const std::string& to) {
  FILE* in = std::fopen(from.c_str(), "rb");
  if (!in) return false;
  std::string text;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
  std::fclose(in);
  for (const char* head : {"We are ", "How many ", "Agreed", "Your offer"}) {
    size_t len = std::strlen(head);
    for (size_t at = 0; (at = text.find(head, at)) != std::string::npos; at += len)
      if (at == 0 || text[at - 1] == '\n') text[at] = static_cast<char>(text[at] | 0x20);
  }
  FILE* out = std::fopen(to.c_str(), "wb");
  if (!out) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  return std::fclose(out) == 0 && ok;
}

long long count_of(const std::string& path, const std::string& what) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  std::string text;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  std::fclose(f);
  long long n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

double seconds_of(const std::function<void()>& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Holds the benchmark, and the programs it starts from now on, to the
// processor it runs on, or gives it back the processors it had.
class pinning {
 public:
  pinning() { sched_getaffinity(0, sizeof all_, &all_); }
  bool pin() {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    return sched_setaffinity(0, sizeof one, &one) == 0;
  }
  void unpin() { sched_setaffinity(0, sizeof all_, &all_); }

 private:
  cpu_set_t all_;
};

// Reads the file and writes it to a new one in 64 KiB steps, as dd bs=64K.
void plain_copy(const std::string& from, const std::string& to) {
  static char buffer[64 * 1024];
  int in = open(from.c_str(), O_RDONLY);
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  ssize_t n;
  while ((n = read(in, buffer, sizeof buffer)) > 0)
    if (write(out, buffer, static_cast<size_t>(n)) != n) break;
  close(in);
  close(out);
}

// `known`: sectors 1 to known already in the table.
void read_log(const std::string& log, const std::string& copy, int known = 0) {
  sector_table table;
  table.setup(0);
  for (int n = 1; n <= known; ++n) table.add(static_cast<int16_t>(n));
  told_lines run_told;
  process_log({log, copy, &table, &run_told, {}});
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct pairing {
  std::vector<double> copy, work, ratio;
};

// Runs `pairs` pairs of (copy, work), alternating which goes first; `reset`
// runs before each, untimed.
pairing run_pairs(int pairs, const std::function<void()>& reset, const std::function<double()>& copy,
                  const std::function<double()>& work) {
  pairing p;
  reset();
  copy();  // the file into the cache
  for (int i = 0; i < pairs; ++i) {
    double c, w;
    reset();
    if (i % 2 == 0) {
      c = copy();
      reset();
      w = work();
    } else {
      w = work();
      reset();
      c = copy();
    }
    p.copy.push_back(c);
    p.work.push_back(w);
    p.ratio.push_back(w / c);
  }
  return p;
}

// The rows of the closing table: what was paired, its ratios and its target.
struct table_row {
  std::string what;
  pairing p;
  double target;
};
std::vector<table_row> summary;

// The two medians are shown in `unit`, `scale` of them a second.
void print_pairing(const char* what, const pairing& p, double target, const char* unit = "s", double scale = 1) {
  auto [lo, hi] = std::minmax_element(p.ratio.begin(), p.ratio.end());
  std::vector<double> sorted = p.ratio;
  std::sort(sorted.begin(), sorted.end());
  size_t q = sorted.size() / 4;
  std::printf("  %-22s copy %6.3f %s, it %6.3f %s; ratio median %5.2f x (middle half %4.2f-%4.2f, all %4.2f-%4.2f)%s\n",
              what, median(p.copy) * scale, unit, median(p.work) * scale, unit, median(p.ratio), sorted[q],
              sorted[sorted.size() - 1 - q], *lo, *hi, median(p.ratio) <= target ? "" : "  above target");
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
// 20,000 warps lines: the time per line, best of many rounds. Only the
// reading is timed: not the known sectors' setup, and each round's copy
// starts empty.
void dump_case(const std::string& dir) {
  constexpr int lines = 20000;
  std::string dump = dir + "/dump.log", warps = dir + "/warps.log", copy = dir + "/dumpback.log";
  write_warps(dump, lines, true);
  write_warps(warps, lines, false);
  auto reading = [&](const std::string& log, int known) {
    sector_table table;
    table.setup(0);
    for (int n = 1; n <= known; ++n) table.add(static_cast<int16_t>(n));
    fs::remove(copy);
    told_lines run_told;
    double s = seconds_of([&] { process_log({log, copy, &table, &run_told, {}}); });
    return s;
  };
  double best[3] = {1e9, 1e9, 1e9};
  for (int round = 0; round < 50; ++round) {
    best[0] = std::min(best[0], reading(warps, 0));
    best[1] = std::min(best[1], reading(dump, 0));
    best[2] = std::min(best[2], reading(dump, lines));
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

int main(int argc, char** argv) {
  int pairs = 15;
  long long megabytes = 100;
  bool gigabyte = false;
  bool dump_only = false;
  bool one_core = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--pairs" && i + 1 < argc) pairs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--mb" && i + 1 < argc) megabytes = std::max(1LL, std::atoll(argv[++i]));
    else if (a == "--gigabyte") gigabyte = true;
    else if (a == "--one-core") one_core = true;
    else if (a == "dump") dump_only = true;
    else {
      std::fprintf(stderr, "usage: bench_log_reader [--pairs N] [--mb N] [--gigabyte] [--one-core] | dump\n");
      return 2;
    }
  }
  pinning pins;
  if (one_core) {
    // The processor this starts on; the programs started later inherit it.
    if (!pins.pin()) {
      std::perror("sched_setaffinity");
      return 1;
    }
    std::printf("on one processor\n");
  }

  std::string dir = (fs::temp_directory_path() / "talvore-bench-XXXXXX").string();
  if (!mkdtemp(dir.data())) return 1;
  if (dump_only) {
    dump_case(dir);
    fs::remove_all(dir);
    return 0;
  }
  const std::string talvore = bin_dir() + "/talvore";
  const std::string dd = fs::exists("/usr/bin/dd") ? "/usr/bin/dd" : "/bin/dd";

  // Peak memory of whole runs: it must not grow with the log. First, while
  // the benchmark is small: a child's peak counts the benchmark's own pages
  // at the fork, and the reading done in this process grows them.
  // Each case runs a few times from no database: the peak of each run, and
  // their median.
  struct peak_case {
    long long bytes;
    int sectors;
    std::vector<long> kib;
  };
  std::vector<peak_case> peaks = {{1'000'000LL, 1000, {}},
                                  {megabytes * 1'000'000, 1000, {}},
                                  {megabytes * 1'000'000, 20000, {}},
                                  {megabytes * 1'000'000, 32767, {}}};
  if (gigabyte) peaks.push_back({1'000'000'000LL, 1000, {}});
  for (peak_case& c : peaks) {
    std::string run_dir = dir + "/run" + std::to_string(c.bytes) + "-" + std::to_string(c.sectors);
    fs::create_directory(run_dir);
    if (!generate(run_dir + "/game.log", c.bytes, run_dir, false, c.sectors)) return 1;
    for (int round = 0; round < 3; ++round) {
      for (const char* f : {"/game.inf", "/game.db", "/gameback.log"}) fs::remove(run_dir + f);
      child_result r = run_child({talvore, "game.log"}, run_dir);
      c.kib.push_back(r.ok ? r.peak_kib : -1);
    }
    std::sort(c.kib.begin(), c.kib.end());
    std::printf("peak memory, %5lld MB log, %5d sectors: %ld KiB (%ld-%ld)\n", c.bytes / 1'000'000, c.sectors,
                c.kib[1], c.kib.front(), c.kib.back());
    std::fflush(stdout);
    fs::remove_all(run_dir);
  }

  for (bool raw : {false, true}) {
    std::string log = dir + "/game.log";
    if (!generate(log, megabytes * 1'000'000, dir, raw)) {
      std::fprintf(stderr, "could not generate the log (is loggen built?)\n");
      return 1;
    }
    std::printf("%s log, %.1f MB, %d pairs:\n", raw ? "raw capture" : "plain", fs::file_size(log) / 1e6, pairs);
    std::fflush(stdout);

    // The whole program, each run from no database and no processed copy.
    auto fresh = [&] {
      fs::remove(dir + "/gameback.log");
      fs::remove(dir + "/game.inf");
      fs::remove(dir + "/game.db");
      fs::remove(dir + "/copy.log");
    };
    bool failed = false;
    auto program = [&] {
      child_result r = run_child({talvore, "game.log"}, dir);
      failed = failed || !r.ok;
      return r.seconds;
    };
    auto dd_copy = [&] {
      return run_child({dd, "if=game.log", "of=copy.log", "bs=64K", "status=none"}, dir).seconds;
    };
    const char* kind = raw ? "raw" : "plain";
    pairing whole = run_pairs(pairs, fresh, dd_copy, program);
    if (failed) std::printf("  (a run of the program failed)\n");
    print_pairing("whole program vs dd:", whole, one_core ? (raw ? 3.0 : 2.5) : (raw ? 2.0 : 1.5));
    if (one_core) summary.push_back({std::string("whole run / dd, one processor, ") + kind, whole, raw ? 3.0 : 2.5});
    else summary.push_back({std::string("whole run / dd, ") + kind, whole, raw ? 2.0 : 1.5});
    std::fflush(stdout);

    // Both sides on one processor: there the reader does every stage itself,
    // taking turns with the copy's writer.
    if (!one_core) {
      failed = false;
      if (!pins.pin()) std::perror("sched_setaffinity");
      pairing pinned = run_pairs(pairs, fresh, dd_copy, program);
      pins.unpin();
      if (failed) std::printf("  (a run of the program failed)\n");
      print_pairing("pinned, vs pinned dd:", pinned, raw ? 3.0 : 2.5);
      summary.push_back({std::string("whole run / dd, one processor, ") + kind, pinned, raw ? 3.0 : 2.5});
      std::fflush(stdout);
    }

    pairing alone = run_pairs(
        pairs, fresh, [&] { return seconds_of([&] { plain_copy(log, dir + "/copy.log"); }); },
        [&] { return seconds_of([&] { read_log(log, dir + "/gameback.log"); }); });
    print_pairing("log reader vs copy:", alone, raw ? 2.0 : 1.5);
    summary.push_back({std::string("log reader alone / copy, ") + kind, alone, raw ? 2.0 : 1.5});
    std::fflush(stdout);
    fresh();
    fs::remove(log);
  }

  // A player running a port pair: every trade read and saved, against the
  // same log whose trade dialogue no kind reads. Whole runs, from no
  // database each.
  {
    std::string dense = dir + "/dense.log", plain = dir + "/tradeless.log";
    if (!generate(dense, megabytes * 1'000'000, dir, false, 1000, true) || !without_trades(dense, plain)) return 1;
    std::printf("port pairs, %.1f MB, %.0f trades a MB, against the same log with its trades unreadable, %d pairs:\n",
                fs::file_size(dense) / 1e6, count_of(dense, "Agreed, ") / (fs::file_size(dense) / 1e6), pairs);
    auto fresh = [&] {
      for (const char* name : {"dense", "tradeless"})
        for (const char* end : {".inf", ".db", "back.log"}) fs::remove(dir + "/" + name + end);
    };
    bool failed = false;
    auto run_of = [&](const char* log) {
      return [&, log] {
        child_result r = run_child({talvore, log}, dir);
        failed = failed || !r.ok;
        return r.seconds;
      };
    };
    for (bool pinned : {false, true}) {
      if (pinned && one_core) break;
      if (pinned && !pins.pin()) std::perror("sched_setaffinity");
      pairing p = run_pairs(pairs, fresh, run_of("tradeless.log"), run_of("dense.log"));
      if (pinned) pins.unpin();
      if (failed) std::printf("  (a run of the program failed)\n");
      const char* what = pinned || one_core ? "trade-dense / tradeless, one processor" : "trade-dense / tradeless";
      print_pairing(pinned || one_core ? "pinned:" : "whole program:", p, 1.05);
      summary.push_back({what, p, 1.05});
      std::fflush(stdout);
    }
    fresh();
    fs::remove(dense);
    fs::remove(plain);
  }

  // The cost per line in a large universe against a small one: the same
  // size of log, so about as many lines, read alone.
  for (int sectors : {20000, 32767}) {
    std::string small = dir + "/small.log", large = dir + "/large.log";
    long long bytes = std::min(megabytes, 50LL) * 1'000'000;
    if (!generate(small, bytes, dir, false, 1000) || !generate(large, bytes, dir, false, sectors)) return 1;
    auto count_lines = [](const std::string& path) {
      FILE* f = std::fopen(path.c_str(), "rb");
      long long n = 0;
      for (int c; f && (c = std::fgetc(f)) != EOF;) n += c == '\n';
      if (f) std::fclose(f);
      return static_cast<double>(n);
    };
    double small_lines = count_lines(small), large_lines = count_lines(large);
    auto remove_copy = [&] { fs::remove(dir + "/back.log"); };
    pairing p = run_pairs(
        pairs, remove_copy, [&] { return seconds_of([&] { read_log(small, dir + "/back.log"); }) / small_lines; },
        [&] { return seconds_of([&] { read_log(large, dir + "/back.log"); }) / large_lines; });
    std::string many = sectors == 20000 ? "20,000" : "32,767";
    std::printf("%s sectors (\"it\") against 1,000 (\"copy\"), per line, %d pairs:\n", many.c_str(), pairs);
    print_pairing("log reader:", p, 1.1, "ns", 1e9);
    summary.push_back({many + " sectors / 1,000, per line", p, 1.1});
    remove_copy();
    fs::remove(small);
    fs::remove(large);
  }

  dump_case(dir);

  fs::remove_all(dir);

  std::printf("\n%-44s %7s %18s %12s %7s\n", "ratio", "median", "middle half", "range", "target");
  for (const table_row& row : summary) {
    std::vector<double> r = row.p.ratio;
    std::sort(r.begin(), r.end());
    size_t q = r.size() / 4;
    std::printf("%-44s %6.2fx %8.2f-%4.2f %7.2f-%4.2f %6.2fx%s\n", row.what.c_str(), median(r), r[q],
                r[r.size() - 1 - q], r.front(), r.back(), row.target, median(r) <= row.target ? "" : "  missed");
  }
  for (const peak_case& c : peaks) {
    char what[64];
    std::snprintf(what, sizeof what, "peak memory, %lld MB log, %d sectors", c.bytes / 1'000'000, c.sectors);
    bool met = c.kib.front() >= 0 && c.kib[1] <= 8 * 1024;
    std::printf("%-44s %5.2fMiB %14s %6.2f-%5.2f %6s%s\n", what, c.kib[1] / 1024.0, "", c.kib.front() / 1024.0,
                c.kib.back() / 1024.0, "8 MiB", met ? "" : "  missed");
  }
  return 0;
}
