// Looking for a few given byte values in a buffer many bytes at a time: bit
// masks of where they stand, and the first of them. Header only, so each
// caller compiles it for the machine it targets.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "cpu.h"

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#define BYTE_SCAN_X86 1
#include <immintrin.h>
#endif

namespace byte_scan {

// The ways of finding the first of the bytes: one at a time, sixteen at a
// time, or 64 at a time with the wider compares.
enum class way : uint8_t { bytes, sse2, avx2 };

// The byte values C...; every mask has bit i set where byte i is one of them.
template <uint8_t... C>
struct any_of {
  static_assert(sizeof...(C) > 0);

  static bool holds(uint8_t b) { return ((b == C) || ...); }

  // Bytes [0, n) of p, n at most 64, one at a time.
  static uint64_t mask(const uint8_t* p, int n) {
    uint64_t m = 0;
    for (int i = 0; i < n; ++i) m |= static_cast<uint64_t>(holds(p[i])) << i;
    return m;
  }

#if defined(BYTE_SCAN_X86)
  [[gnu::always_inline]] static uint32_t mask16(const uint8_t* p) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_setzero_si128();
    ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(C))))), ...);
    return static_cast<uint32_t>(_mm_movemask_epi8(hit));
  }

  [[gnu::always_inline]] static uint64_t mask64(const uint8_t* p) {
    return uint64_t{mask16(p)} | uint64_t{mask16(p + 16)} << 16 | uint64_t{mask16(p + 32)} << 32 |
           uint64_t{mask16(p + 48)} << 48;
  }

  // The same with the wider compares; only for callers compiled for them.
  [[gnu::always_inline, gnu::target("avx2")]] static uint32_t mask32_avx2(const uint8_t* p) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i hit = _mm256_setzero_si256();
    ((hit = _mm256_or_si256(hit, _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(C))))), ...);
    return static_cast<uint32_t>(_mm256_movemask_epi8(hit));
  }

  [[gnu::always_inline, gnu::target("avx2")]] static uint64_t mask64_avx2(const uint8_t* p) {
    return uint64_t{mask32_avx2(p)} | uint64_t{mask32_avx2(p + 32)} << 32;
  }
#else
  static uint32_t mask16(const uint8_t* p) { return static_cast<uint32_t>(mask(p, 16)); }
  static uint64_t mask64(const uint8_t* p) { return mask(p, 64); }
#endif

  using find_fn = const uint8_t* (*)(const uint8_t* p, const uint8_t* end);
  using find_kernel = cpu::kernel<way, find_fn>;

  // The first of the bytes in [p, end), or end: each kernel.
  static const uint8_t* find_bytes(const uint8_t* p, const uint8_t* end) {
    for (; p < end; ++p)
      if (holds(*p)) return p;
    return end;
  }

  [[gnu::always_inline]] static const uint8_t* find16(const uint8_t* p, const uint8_t* end) {
    for (; end - p >= 16; p += 16)
      if (uint32_t m = mask16(p)) return p + std::countr_zero(m);
    return find_bytes(p, end);
  }

#if defined(BYTE_SCAN_X86)
  static const uint8_t* find_sse2(const uint8_t* p, const uint8_t* end) { return find16(p, end); }

  [[gnu::target("avx2")]] static const uint8_t* find_avx2(const uint8_t* p, const uint8_t* end) {
    for (; end - p >= 64; p += 64)
      if (uint64_t m = mask64_avx2(p)) return p + std::countr_zero(m);
    return find16(p, end);
  }
#endif

  static std::span<const find_kernel> find_kernels() {
    static constexpr find_kernel list[] = {
        {way::bytes, "bytes", 0, find_bytes},
#if defined(BYTE_SCAN_X86)
        {way::sse2, "sse2", cpu::sse2, find_sse2},
        {way::avx2, "avx2", cpu::avx2, find_avx2},
#endif
    };
    return list;
  }

  // A find chosen once, by its owner: the best this processor runs, or the
  // kernel of a way it is told.
  class finder {
   public:
    finder() : fn_(best()) {}
    explicit finder(way w) : fn_(cpu::chosen(find_kernels(), w).fn) {}

    const uint8_t* operator()(const uint8_t* p, const uint8_t* end) const { return fn_(p, end); }
    const char* operator()(const char* p, const char* end) const {
      auto* u = reinterpret_cast<const uint8_t*>(p);
      return p + (fn_(u, reinterpret_cast<const uint8_t*>(end)) - u);
    }

   private:
    static find_fn best() {
      static const find_fn fn = cpu::best(find_kernels()).fn;
      return fn;
    }
    find_fn fn_;
  };
};

// For each of the bytes C... on its own, the mask of where it stands among
// bytes [0, n) of p (n at most 64), or among the 64 bytes at p: one pass
// over the bytes for all the masks.
template <uint8_t... C>
std::array<uint64_t, sizeof...(C)> masks(const uint8_t* p, int n) {
  std::array<uint64_t, sizeof...(C)> m{};
  for (int i = 0; i < n; ++i) {
    size_t k = 0;
    ((m[k++] |= static_cast<uint64_t>(p[i] == C) << i), ...);
  }
  return m;
}

#if defined(BYTE_SCAN_X86)
template <uint8_t... C>
[[gnu::always_inline]] inline std::array<uint64_t, sizeof...(C)> masks64(const uint8_t* p) {
  __m128i v[4];
  for (int q = 0; q < 4; ++q) v[q] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q));
  auto of = [&v](uint8_t c) {
    __m128i b = _mm_set1_epi8(static_cast<char>(c));
    uint64_t m = 0;
    for (int q = 0; q < 4; ++q)
      m |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v[q], b)))} << (16 * q);
    return m;
  };
  return {of(C)...};
}

template <uint8_t... C>
[[gnu::always_inline, gnu::target("avx2")]] inline std::array<uint64_t, sizeof...(C)> masks64_avx2(const uint8_t* p) {
  __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  auto of = [lo, hi](uint8_t c) __attribute__((target("avx2"))) {
    __m256i b = _mm256_set1_epi8(static_cast<char>(c));
    return uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, b)))} |
           uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, b)))} << 32;
  };
  return {of(C)...};
}
#else
template <uint8_t... C>
std::array<uint64_t, sizeof...(C)> masks64(const uint8_t* p) {
  return masks<C...>(p, 64);
}
#endif

}  // namespace byte_scan
