/*
 * Makes the line feed and backspace masks that cut() walks, and edits the pieces that hold a
 * backspace. The constructor picks one mask function from the table; cut() calls it for whole
 * blocks.
 */
#include "log/line_cutter.h"

#include "byte_scan.h"
#include "log/line_clean.h"

namespace {

// Bit i of lf[k] stands for p[64 * k + i]: a line feed at p[70] sets bit 6 of lf[1].
void masks_bytes(const char* p, int blocks, uint64_t* lf, uint64_t* bs) {
  for (int k = 0; k < blocks; ++k, p += 64) {
    auto m = byte_scan::masks<'\n', '\b'>(reinterpret_cast<const uint8_t*>(p), 64);
    lf[k] = m[0];
    bs[k] = m[1];
  }
}

#if defined(BYTE_SCAN_X86)
void masks_sse2(const char* p, int blocks, uint64_t* lf, uint64_t* bs) {
  for (int k = 0; k < blocks; ++k, p += 64) {
    auto m = byte_scan::masks64<'\n', '\b'>(reinterpret_cast<const uint8_t*>(p));
    lf[k] = m[0];
    bs[k] = m[1];
  }
}

// Uses AVX2 instructions, so it may run only on a processor that has them.
[[gnu::target("avx2")]] void masks_avx2(const char* p, int blocks, uint64_t* lf, uint64_t* bs) {
  for (int k = 0; k < blocks; ++k, p += 64) {
    auto m = byte_scan::masks64_avx2<'\n', '\b'>(reinterpret_cast<const uint8_t*>(p));
    lf[k] = m[0];
    bs[k] = m[1];
  }
}
#endif

}  // namespace

std::span<const cut_kernel> cut_kernels() {
  // Static, since the returned span outlives the call.
  static constexpr cut_kernel list[] = {
      {cut_path::bytes, "bytes", 0, masks_bytes},
#if defined(BYTE_SCAN_X86)
      {cut_path::sse2, "sse2", cpu::sse2, masks_sse2},
      {cut_path::avx2, "avx2", cpu::avx2, masks_avx2},
#endif
  };
  return list;
}

cut_path fastest_cut_path() {
  static const cut_path best = cpu::best(cut_kernels()).way;
  return best;
}

line_cutter::line_cutter(cut_path path) : masks_(cpu::chosen(cut_kernels(), path).fn) {}

// Kept out of line: few pieces need it.
[[gnu::noinline]] int line_cutter::edit(const char* text, int len, piece_end end) {
  std::memcpy(line_, text, static_cast<size_t>(len));
  // At most 255 characters, one line feed (for CR LF too) and the NUL: exactly the 257 bytes of
  // line_.
  if (end != piece_end::none) line_[len++] = '\n';
  line_[len] = '\0';
  remove_backspace(line_);
  return static_cast<int>(std::strlen(line_));
}
