// Each direct reading of a usual line shape against the compiled scan of its
// format on the same line, as the reader would scan it without the direct
// reading (warps lines with their parentheses taken off first). A direct
// reading pays only while it is the faster of the two.
//
//   bench_line_readings [--benchmark_filter=REGEX]
#include <benchmark/benchmark.h>

#include <cstring>

#include "log/log_formats.h"

namespace {

// A typical line of each kind, as the reader hands it on.
constexpr char warps_line[] = "Warps to Sector(s) :  951 - 1530 - (1987) - 3550 - (8202)\n";
constexpr char has_warps_line[] = "Sector 263 has warps to sector(s) :  612 - (806) - 1921 - 4410\n";
constexpr char header_line[] = "Sector  : 263 in uncharted space.\n";
constexpr char planet_line[] = "Planets : (M) Terra\n";
constexpr char offer_line[] = "Your offer [4,852] ? 4900\n";
constexpr char port_line[] = "Ports   : Alpha Centauri Depot, Class 2 (BBS)\n";
constexpr char credits_line[] = "You have 99,000 credits and 40 empty cargo holds.\n";
constexpr char direction_line[] = "We are buying up to 2780.\n";
constexpr char product_line[] = "How many holds of Fuel Ore do you want to sell [75]? \n";
constexpr char units_line[] = "Agreed, 75 units.\n";

// The line through an opaque pointer, so no reading is worked out while compiling.
const char* opaque(const char* line) {
  benchmark::DoNotOptimize(line);
  return line;
}

// Runs `read` on the line once per iteration; `read` returns the count of
// values stored. Stops with an error when that count is not `want`, so
// neither side can be timed on a line it turns down.
template <class Read>
void time_reading(benchmark::State& state, const char* line, int want, Read read) {
  if (int got = read(opaque(line)); got != want) {
    state.SkipWithError(("stored " + std::to_string(got) + " values, not " + std::to_string(want)).c_str());
    return;
  }
  for (auto _ : state) {
    int n = read(opaque(line));
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
}

// The warps and has-warps scans read the line with its parentheses taken off.
char unparened[256];

void warps_direct(benchmark::State& state) {
  int warp[6];
  time_reading(state, warps_line, 5, [&](const char* line) { return log_format::plain_warps(line, warp); });
}
void warps_scan(benchmark::State& state) {
  int w[6];
  time_reading(state, warps_line, 5, [&](const char* line) {
    return scan_line<log_format::compiled::warps>(log_format::unparen_warps(line, unparened), &w[0], &w[1], &w[2],
                                                  &w[3], &w[4], &w[5]);
  });
}

// The direct reading counts the warps; the format also counts the number
// and the two words before them.
void has_warps_direct(benchmark::State& state) {
  int number, warp[6];
  time_reading(state, has_warps_line, 4,
               [&](const char* line) { return log_format::plain_has_warps(line, &number, warp); });
}
void has_warps_scan(benchmark::State& state) {
  int number, w[6];
  char third[6], fourth[11];
  time_reading(state, has_warps_line, 7, [&](const char* line) {
    return scan_line<log_format::compiled::has_warps>(log_format::unparen_warps(line, unparened), &number, third,
                                                      fourth, &w[0], &w[1], &w[2], &w[3], &w[4], &w[5]);
  });
}

void header_direct(benchmark::State& state) {
  int number;
  word_buffer words[4];
  time_reading(state, header_line, 4, [&](const char* line) { return log_format::plain_header(line, &number, words); });
}
void header_scan(benchmark::State& state) {
  int number;
  char colon[6];
  word_buffer words[4];
  time_reading(state, header_line, 4, [&](const char* line) {
    return scan_line<log_format::compiled::header>(line, colon, &number, words[0], words[1], words[2], words[3]);
  });
}

void planet_direct(benchmark::State& state) {
  word_buffer words[3];
  time_reading(state, planet_line, 2, [&](const char* line) { return log_format::plain_planet(line, words); });
}
void planet_scan(benchmark::State& state) {
  word_buffer words[3];
  time_reading(state, planet_line, 2, [&](const char* line) {
    return scan_line<log_format::compiled::planet>(line, words[0], words[1], words[2]);
  });
}

void offer_direct(benchmark::State& state) {
  long offer;
  time_reading(state, offer_line, 1, [&](const char* line) { return log_format::plain_offer(line, &offer); });
}
void offer_scan(benchmark::State& state) {
  long offer;
  time_reading(state, offer_line, 1,
               [&](const char* line) { return scan_line<log_format::compiled::offer>(line, &offer); });
}

// The port line has no compiled format: its general reading walks the
// line's pieces as "%27s" takes them.
void port_direct(benchmark::State& state) {
  char name[17];  // as a record holds it
  word_buffer class_word;
  time_reading(state, port_line, 1,
               [&](const char* line) { return log_format::plain_port(line, name, sizeof name - 1, class_word); });
}
void port_scan(benchmark::State& state) {
  char name[17];  // as a record holds it
  word_buffer class_word;
  time_reading(state, port_line, 1,
               [&](const char* line) { return log_format::port_fields(line, name, sizeof name - 1, class_word); });
}

void credits_direct(benchmark::State& state) {
  word_buffer amount, unit;
  time_reading(state, credits_line, 2,
               [&](const char* line) { return log_format::plain_credits(line, amount, unit); });
}
void credits_scan(benchmark::State& state) {
  word_buffer amount, unit;
  time_reading(state, credits_line, 2,
               [&](const char* line) { return scan_line<log_format::compiled::credits>(line, amount, unit); });
}

void direction_direct(benchmark::State& state) {
  word_buffer word;
  time_reading(state, direction_line, 1, [&](const char* line) { return log_format::plain_direction(line, word); });
}
void direction_scan(benchmark::State& state) {
  word_buffer word;
  time_reading(state, direction_line, 1,
               [&](const char* line) { return scan_line<log_format::compiled::direction>(line, word); });
}

void product_direct(benchmark::State& state) {
  word_buffer word;
  time_reading(state, product_line, 1, [&](const char* line) { return log_format::plain_product(line, word); });
}
void product_scan(benchmark::State& state) {
  word_buffer word;
  time_reading(state, product_line, 1,
               [&](const char* line) { return scan_line<log_format::compiled::product>(line, word); });
}

void units_direct(benchmark::State& state) {
  int units;
  time_reading(state, units_line, 1, [&](const char* line) { return log_format::plain_units(line, &units); });
}
void units_scan(benchmark::State& state) {
  int units;
  time_reading(state, units_line, 1,
               [&](const char* line) { return scan_line<log_format::compiled::units>(line, &units); });
}

}  // namespace

BENCHMARK(warps_direct);
BENCHMARK(warps_scan);
BENCHMARK(has_warps_direct);
BENCHMARK(has_warps_scan);
BENCHMARK(header_direct);
BENCHMARK(header_scan);
BENCHMARK(planet_direct);
BENCHMARK(planet_scan);
BENCHMARK(offer_direct);
BENCHMARK(offer_scan);
BENCHMARK(port_direct);
BENCHMARK(port_scan);
BENCHMARK(credits_direct);
BENCHMARK(credits_scan);
BENCHMARK(direction_direct);
BENCHMARK(direction_scan);
BENCHMARK(product_direct);
BENCHMARK(product_scan);
BENCHMARK(units_direct);
BENCHMARK(units_scan);

BENCHMARK_MAIN();
