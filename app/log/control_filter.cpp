// Terminal control goes before lines are cut. A sequence that breaks off
// loses the bytes taken so far, and the byte that broke it off is read again
// as ordinary text (it may begin a new sequence).
#include "log/control_filter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

namespace {

// The bytes that tell the states apart.
enum byte_class : uint8_t {
  other, nul, bel, escape, line_end, inter_byte, param_byte, open_csi, open_osc, backslash, final_byte, stop,
  class_count
};

constexpr std::array<uint8_t, 256> byte_classes = [] {
  std::array<uint8_t, 256> t{};
  for (int b = 0x20; b <= 0x2F; ++b) t[b] = inter_byte;
  for (int b = 0x30; b <= 0x3F; ++b) t[b] = param_byte;
  for (int b = 0x40; b <= 0x7E; ++b) t[b] = final_byte;
  t['['] = open_csi;
  t[']'] = open_osc;
  t['\\'] = backslash;
  t[0] = nul;
  t[0x07] = bel;
  t[0x1B] = escape;
  t['\r'] = t['\n'] = line_end;
  t[static_cast<unsigned char>(ctrl_z)] = stop;
  return t;
}();

// What becomes of a byte: kept as text, dropped, read again in the next
// state (the sequence broke off there), or the end of the input.
enum class act : uint8_t { keep, drop, again, end };

struct transition {
  control_filter::state next;
  act what;
};

using transition_row = std::array<transition, class_count>;

constexpr auto transitions = [] {
  using enum control_filter::state;
  std::array<transition_row, 7> t{};
  // A row: `otherwise` for every byte but those the state takes apart. NULs
  // go in every state, as if never there; a Ctrl-Z ends the input.
  auto row = [&](control_filter::state s, transition otherwise) -> transition_row& {
    transition_row& r = t[static_cast<size_t>(s)];
    r.fill(otherwise);
    r[nul] = {s, act::drop};
    r[stop] = {s, act::end};
    return r;
  };
  // 0x30..0x7E: the byte that ends a sequence of two bytes or a CSI one.
  auto finals = [](transition_row& r, transition to) {
    for (byte_class c : {param_byte, open_csi, open_osc, backslash, final_byte}) r[c] = to;
  };
  transition_row& text_row = row(text, {text, act::keep});
  text_row[bel] = {text, act::drop};
  text_row[escape] = {esc, act::drop};

  transition_row& esc_row = row(esc, {text, act::again});
  finals(esc_row, {text, act::drop});
  esc_row[open_csi] = {csi_param, act::drop};
  esc_row[open_osc] = {osc, act::drop};
  esc_row[inter_byte] = {inter, act::drop};

  transition_row& param_row = row(csi_param, {text, act::again});
  finals(param_row, {text, act::drop});
  param_row[param_byte] = {csi_param, act::drop};
  param_row[inter_byte] = {csi_inter, act::drop};

  transition_row& csi_inter_row = row(csi_inter, {text, act::again});
  finals(csi_inter_row, {text, act::drop});
  csi_inter_row[param_byte] = {text, act::again};
  csi_inter_row[inter_byte] = {csi_inter, act::drop};

  transition_row& inter_row = row(inter, {text, act::again});
  finals(inter_row, {text, act::drop});
  inter_row[inter_byte] = {inter, act::drop};

  // An operating-system command runs to BEL or ESC \; a line end breaks it.
  transition_row& osc_row = row(osc, {osc, act::drop});
  osc_row[bel] = {text, act::drop};
  osc_row[escape] = {osc_esc, act::drop};
  osc_row[line_end] = {text, act::again};

  // Not ESC \: this ESC broke the string off and begins anew.
  transition_row& osc_esc_row = row(osc_esc, {esc, act::again});
  osc_esc_row[backslash] = {text, act::drop};
  return t;
}();

// Copies the run of ordinary bytes at `in` to `out`, sixteen at a time. In
// place, a store of sixteen may only cover bytes already read.
[[gnu::always_inline]] inline void copy_text(const char*& in, const char* end, char*& out, bool in_place,
                                             const control_bytes::finder& find) {
  if (out == in) {
    // Nothing removed yet, so nothing to move.
    const char* stop = find(in, end);
    out += stop - in;
    in = stop;
    return;
  }
  for (;;) {
    if (end - in >= 16 && (!in_place || in - out >= 16)) {
      uint32_t found = control_bytes::mask16(reinterpret_cast<const uint8_t*>(in));
      char bytes[16];
      std::memcpy(bytes, in, 16);
      std::memcpy(out, bytes, 16);
      int k = found != 0 ? std::countr_zero(found) : 16;
      in += k;
      out += k;
      if (found != 0) return;
      continue;
    }
    if (in == end || control_bytes::holds(static_cast<uint8_t>(*in))) return;
    *out++ = *in++;
  }
}

// Whether the byte lies in lo..hi.
bool in_range(char c, int lo, int hi) {
  auto u = static_cast<unsigned char>(c);
  return u >= lo && u <= hi;
}

// How many parameter bytes (0x30..0x3F) begin [q, end). Colour codes carry
// one to five, so eight are measured at once, with no loop to guess the end of.
size_t csi_params(const char* q, const char* end) {
  if (std::endian::native == std::endian::little && end - q >= 8) {
    constexpr uint64_t highs = 0x8080808080808080ull, lows = 0x7F7F7F7F7F7F7F7Full;
    uint64_t w;
    std::memcpy(&w, q, 8);
    uint64_t y = (w & 0xF0F0F0F0F0F0F0F0ull) ^ 0x3030303030303030ull;  // zero where a byte is 0x30..0x3F
    uint64_t outside = (((y & lows) + lows) | y) & highs;               // exact for every byte
    if (outside != 0) return static_cast<size_t>(std::countr_zero(outside) / 8);
  }
  const char* p = q;
  while (p < end && in_range(*p, 0x30, 0x3F)) ++p;
  return static_cast<size_t>(p - q);
}

// The usual sequence, a whole control sequence at `in` (ESC [ parameters
// intermediates final), all in [in, end): returns its end, or nullptr for
// anything else, which the transition table then takes byte by byte.
const char* whole_csi(const char* in, const char* end) {
  if (end - in < 3 || in[1] != '[') return nullptr;
  const char* q = in + 2;
  q += csi_params(q, end);
  while (q < end && in_range(*q, 0x20, 0x2F)) ++q;
  return q < end && in_range(*q, 0x40, 0x7E) ? q + 1 : nullptr;
}


#if defined(BYTE_SCAN_X86)

// ------------------------------------------------------------ 64-byte blocks
//
// In text, a block of 64 bytes is decided at once from bit masks (bit i for
// byte i) as far as its first byte the table alone can decide: an ESC that
// does not begin a control sequence, a sequence that breaks off, or a
// Ctrl-Z. The table then takes that byte and what follows until the filter
// stands in text again, and the blocks go on from there. The masks give:
//
//   starts      ESC followed by [
//   params_end  from start + 2, the parameter run's end, by carry:
//               (params + (starts << 2)) & ~params
//   seq_end     the same over the intermediates from there; a final byte
//               there ends a whole sequence, any other breaks it off
//
//   ESC [ 1 ; 3 2 m x      starts      1 . . . . . . .
//                          seq_end     . . . . . . 1 .   final: whole
//   drop = (finals << 1) - starts       1 1 1 1 1 1 1 .
//
// Sequences cannot overlap (their bytes lie in 0x20..0x7E, an ESC does not),
// so each start pairs with the next end, and the subtraction covers them all.
// A sequence still open at the block's end goes (its bytes dropped so far,
// as the table drops them) with the block; the next block carries its run
// in at bit 0, as a start there would. A lone ESC on the last byte begins
// the next block instead.

// A sequence left open at a block's end is told by arithmetic on these.
static_assert(static_cast<int>(control_filter::state::text) == 0 &&
              static_cast<int>(control_filter::state::csi_inter) == static_cast<int>(control_filter::state::csi_param) + 1);

struct block_masks {
  uint64_t esc, open, params, inters, finals, gone, stop;
};

// How much of a block is decided: bytes [0, taken) filtered, their kept ones
// in `keep`; `hard`: the table takes byte `taken` (else the next block
// begins there).
struct block_cut {
  uint64_t keep;
  int taken;
  bool hard;
  control_filter::state next;  // text, or within a sequence's parameters or intermediates
};

// The highest bit of m, or 0 for none.
[[gnu::always_inline]] inline int top_bit(uint64_t m) { return 63 ^ __builtin_clzll(m | 1); }

// `s`: text, or a sequence carried in from the block before. Without
// branches on the bytes: a text's bytes would make them guesses.
[[gnu::always_inline]] inline block_cut decide(const block_masks& m, control_filter::state s) {
  using enum control_filter::state;
  uint64_t starts = m.esc & (m.open >> 1);
  uint64_t carried = s != text;  // bit 0: the carried sequence's start, for the arithmetic
  uint64_t params_run = m.params + ((starts << 2) | uint64_t{s == csi_param});
  uint64_t params_end = params_run & ~m.params;
  uint64_t seq_run = m.inters + (params_end | uint64_t{s == csi_inter});
  uint64_t seq_end = seq_run & ~m.inters;
  uint64_t broken = seq_end & ~m.finals;
  // The carried sequence ends first (or runs on past the block); broken off
  // there, it goes to the table as it stands.
  if (carried && (seq_end & -seq_end & broken) != 0) return {0, 0, true, s};

  // Only the last sequence can run past the block: its start lies on the
  // last two bytes, or a run carries out of the top.
  bool params_out = params_run < m.params, inters_out = seq_run < m.inters;
  bool last_open = (starts >> 62) != 0 || params_out || inters_out;
  int hard = std::countr_zero((m.esc & ~starts & ~(uint64_t{1} << 63)) | m.stop);  // 64: none
  // A sequence broken off begins at the last start before its end (64 or
  // more: none broken).
  uint64_t before_broken = (broken ^ (broken - 1)) >> 1;
  int broken_from = top_bit(starts & before_broken) | static_cast<int>(broken == 0) << 6;
  hard = std::min(hard, broken_from);
  int u = std::min(hard, 64 - static_cast<int>(m.esc >> 63));

  uint64_t below = ((uint64_t{1} << (u & 63)) - 1) | (uint64_t{0} - static_cast<uint64_t>(u >> 6));
  uint64_t whole = ((seq_end & m.finals & below) << 1) - ((starts | carried) & below);
  // Still open at the end: within its parameters or its intermediates.
  int open = (u >> 6) & static_cast<int>(last_open);
  auto next = static_cast<control_filter::state>(open * (static_cast<int>(csi_param) + static_cast<int>(inters_out)));
  return {~(whole | m.gone) & below, u, hard < 64, next};
}

// Eight bytes' kept ones to the front, for each mask of a lane of eight:
// the byte indices for a shuffle, 0x80 (a zero) behind them.
constexpr auto lane_shuffles = [] {
  std::array<uint64_t, 256> t{};
  for (int k = 0; k < 256; ++k) {
    uint64_t v = ~uint64_t{0} & 0x8080808080808080ull;
    int n = 0;
    for (int i = 0; i < 8; ++i)
      if ((k >> i) & 1) {
        v &= ~(uint64_t{0xFF} << (8 * n));
        v |= uint64_t(i) << (8 * n);
        ++n;
      }
    t[k] = v;
  }
  return t;
}();

[[gnu::always_inline, gnu::target("avx2")]] inline uint64_t bits(__m256i lo, __m256i hi) {
  return uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(lo))} |
         uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(hi))} << 32;
}

[[gnu::always_inline, gnu::target("avx2")]] inline block_masks masks_avx2(__m256i lo, __m256i hi) {
  auto eq = [lo, hi](char c) __attribute__((target("avx2"))) {
    __m256i b = _mm256_set1_epi8(c);
    return bits(_mm256_cmpeq_epi8(lo, b), _mm256_cmpeq_epi8(hi, b));
  };
  // The high nibble tells parameters (3) and intermediates (2).
  __m256i nibble = _mm256_set1_epi8(static_cast<char>(0xF0));
  __m256i lo_high = _mm256_and_si256(lo, nibble), hi_high = _mm256_and_si256(hi, nibble);
  auto high_is = [lo_high, hi_high](char c) __attribute__((target("avx2"))) {
    __m256i b = _mm256_set1_epi8(c);
    return bits(_mm256_cmpeq_epi8(lo_high, b), _mm256_cmpeq_epi8(hi_high, b));
  };
  // 0x40..0x7E by signed compares: bytes from 0x80 are negative.
  __m256i above = _mm256_set1_epi8(0x3F), below = _mm256_set1_epi8(0x7F);
  auto final_in = [above, below](__m256i v) __attribute__((target("avx2"))) {
    return _mm256_and_si256(_mm256_cmpgt_epi8(v, above), _mm256_cmpgt_epi8(below, v));
  };
  return {eq(0x1B), eq('['), high_is(0x30), high_is(0x20), bits(final_in(lo), final_in(hi)), eq(0) | eq(0x07),
          eq(ctrl_z)};
}

// Writes the kept bytes of [in, in + taken) to `out`, a lane of eight at a
// time, each lane's store 8 bytes long: all eight lanes, since those past
// `taken` keep nothing. In place a store may reach past what it keeps, but
// not past the bytes taken: one that would is written byte by byte.
template <bool InPlace>
[[gnu::always_inline, gnu::target("avx2")]] inline char* pack_avx2(const char* in, char* out, uint64_t keep,
                                                                    int taken) {
  for (int lane = 0; lane < 64; lane += 8) {
    auto k = static_cast<uint8_t>(keep >> lane);
    __m128i src = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + lane));
    __m128i order = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&lane_shuffles[k]));
    __m128i packed = _mm_shuffle_epi8(src, order);
    int count = std::popcount(k);
    if (InPlace && out + 8 > in + taken) {
      char bytes[8];
      _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes), packed);
      for (int i = 0; i < count; ++i) out[i] = bytes[i];
    } else {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
    }
    out += count;
  }
  return out;
}

// The pointers are the caller's; kept in registers here, as a store of text
// could otherwise be one to them.
template <bool InPlace>
[[gnu::target("avx2,bmi")]] void blocks_avx2(const char*& in_at, const char* end, char*& out_at,
                                         control_filter::state& s_at) {
  const char* in = in_at;
  char* out = out_at;
  control_filter::state s = s_at;
  while (end - in >= 64) {
    __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32));
    block_masks m = masks_avx2(lo, hi);
    if ((m.esc | m.gone | m.stop) == 0 && s == control_filter::state::text) {
      if (out != in) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), lo);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), hi);
      }
      in += 64;
      out += 64;
      continue;
    }
    block_cut cut = decide(m, s);
    out = pack_avx2<InPlace>(in, out, cut.keep, cut.taken);
    in += cut.taken;
    s = cut.next;
    if (cut.hard) break;
  }
  in_at = in;
  out_at = out;
  s_at = s;
}

// The same with 64-byte registers: mask compares and the byte compress,
// whose masked store writes the kept bytes alone.
[[gnu::target("avx512f,avx512bw,avx512vbmi2,bmi")]] void blocks_avx512(const char*& in_at, const char* end,
                                                                    char*& out_at, control_filter::state& s_at) {
  const char* in = in_at;
  char* out = out_at;
  control_filter::state s = s_at;
  const __m512i nibble = _mm512_set1_epi8(static_cast<char>(0xF0));
  while (end - in >= 64) {
    __m512i v = _mm512_loadu_si512(in);
    __m512i high = _mm512_and_si512(v, nibble);
    block_masks m{_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(0x1B)),
                  _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('[')),
                  _mm512_cmpeq_epi8_mask(high, _mm512_set1_epi8(0x30)),
                  _mm512_cmpeq_epi8_mask(high, _mm512_set1_epi8(0x20)),
                  _mm512_cmplt_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8(0x40)), _mm512_set1_epi8(0x3F)),
                  _mm512_cmpeq_epi8_mask(v, _mm512_setzero_si512()) | _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(0x07)),
                  _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(ctrl_z))};
    if ((m.esc | m.gone | m.stop) == 0 && s == control_filter::state::text) {
      if (out != in) _mm512_storeu_si512(out, v);
      in += 64;
      out += 64;
      continue;
    }
    block_cut cut = decide(m, s);
    int n = std::popcount(cut.keep);
    __mmask64 first_n = n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
    _mm512_mask_storeu_epi8(out, first_n, _mm512_maskz_compress_epi8(cut.keep, v));
    in += cut.taken;
    out += n;
    s = cut.next;
    if (cut.hard) break;
  }
  in_at = in;
  out_at = out;
  s_at = s;
}

#endif  // BYTE_SCAN_X86

}  // namespace

std::span<const control_filter::kernel> control_filter::kernels() {
  static constexpr kernel list[] = {
      {path::scalar, "table", 0, &control_filter::filter_scalar},
#if defined(BYTE_SCAN_X86)
      {path::avx2, "avx2", cpu::avx2 | cpu::bmi1, &control_filter::filter_wide<path::avx2>},
      {path::avx512, "avx512", cpu::avx512bw | cpu::avx512vbmi2 | cpu::bmi1,
       &control_filter::filter_wide<path::avx512>},
#endif
  };
  return list;
}

control_filter::path control_filter::fastest() {
  static const path best = cpu::best(kernels()).way;
  return best;
}

control_filter::control_filter(path p) : kernel_(&cpu::chosen(kernels(), p)) {}

char* control_filter::filter(const char* in, const char* end, char* out, bool in_place) {
  return (this->*kernel_->fn)(in, end, out, in_place);
}

// The blocks' way, in place or not.
template <control_filter::path P>
char* control_filter::filter_wide(const char* in, const char* end, char* out, bool in_place) {
  return in_place ? filter_blocks<P, true>(in, end, out) : filter_blocks<P, false>(in, end, out);
}

// In text the blocks go as far as they can; the byte they leave, and what
// follows it until the filter stands in text again, goes by the table, and
// so does a rest of fewer than 64 bytes.
template <control_filter::path P, bool InPlace>
char* control_filter::filter_blocks(const char* in, const char* end, char* out) {
#if defined(BYTE_SCAN_X86)
  state s = state_;
  while (end - in >= 64) {
    if (s == state::text) {
      if constexpr (P == path::avx512)
        blocks_avx512(in, end, out, s);
      else
        blocks_avx2<InPlace>(in, end, out, s);
      if (end - in < 64) break;
    }
    // One byte by the table, the block's hard one first.
    transition t = transitions[static_cast<size_t>(s)][byte_classes[static_cast<unsigned char>(*in)]];
    s = t.next;
    if (t.what == act::again) continue;
    if (t.what == act::end) {
      ended_ = true;
      ctrl_z_seen_ = in;
      state_ = s;
      return out;
    }
    if (t.what == act::keep) *out++ = *in;
    ++in;
  }
  state_ = s;
#endif
  return filter_scalar(in, end, out, InPlace);
}

char* control_filter::filter_scalar(const char* in, const char* end, char* out, bool in_place) {
  state s = state_;
  while (in < end) {
    if (s == state::text) {
      copy_text(in, end, out, in_place, find_);
      if (in == end) break;
      if (*in == 0x1B) {
        if (const char* past = whole_csi(in, end)) {
          in = past;
          continue;
        }
      }
    }
    char c = *in;
    transition t = transitions[static_cast<size_t>(s)][byte_classes[static_cast<unsigned char>(c)]];
    s = t.next;
    if (t.what == act::again) continue;
    if (t.what == act::end) {
      ended_ = true;
      ctrl_z_seen_ = in;
      break;
    }
    if (t.what == act::keep) *out++ = c;
    ++in;
  }
  state_ = s;
  return out;
}
