// What this processor runs, asked once, and the kernels a stage chooses
// among. A stage keeps its kernels in one list, plainest first, each naming
// the instruction sets it needs; it takes the best of them this processor
// runs, or the one it is told. Tests, fuzz targets and benchmarks walk the
// same lists, so every kernel a processor can run is tried on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace cpu {

// The instruction sets the kernels use, as bits.
enum set : uint32_t {
  sse2 = 1u << 0,
  popcnt = 1u << 1,
  bmi1 = 1u << 2,
  avx2 = 1u << 3,
  avx512bw = 1u << 4,  // with AVX-512F, whose registers it needs
  avx512vbmi2 = 1u << 5,
};
using sets = uint32_t;

// The sets this processor runs (and its system keeps the registers of);
// asked once.
inline sets here() {
  static const sets found = [] {
    sets s = 0;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("sse2")) s |= sse2;
    if (__builtin_cpu_supports("popcnt")) s |= popcnt;
    if (__builtin_cpu_supports("bmi")) s |= bmi1;
    if (__builtin_cpu_supports("avx2")) s |= avx2;
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) s |= avx512bw;
    if (__builtin_cpu_supports("avx512vbmi2")) s |= avx512vbmi2;
#endif
    return s;
  }();
  return found;
}

// Whether this processor runs code that needs `needs`.
inline bool runs(sets needs) { return (here() & needs) == needs; }

// One way of a stage: the value a stage object is told, its name in tests
// and benchmarks, what it needs, and the function that does it.
template <class Way, class Fn>
struct kernel {
  Way way;
  const char* name;
  sets needs;
  Fn fn;
};

// The best kernel of list[0..last] (plainest first; the first needs
// nothing) that this processor runs.
template <class K>
const K& best_up_to(std::span<const K> list, size_t last) {
  for (size_t i = last + 1; i-- > 1;)
    if (runs(list[i].needs)) return list[i];
  return list.front();
}

// The best kernel of `list` this processor runs.
template <class K>
const K& best(std::span<const K> list) {
  return best_up_to(list, list.size() - 1);
}

// The kernel of `way`; where this processor cannot run it, or the list
// lacks it, the best below it that it runs.
template <class K, class Way>
const K& chosen(std::span<const K> list, Way way) {
  size_t at = 0;
  while (at + 1 < list.size() && list[at].way != way) ++at;
  return best_up_to(list, at);
}

}  // namespace cpu
