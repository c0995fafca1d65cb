// Terminal control goes before lines are cut. A sequence that breaks off
// loses the bytes taken so far, and the byte that broke it off is read again
// as ordinary text (it may begin a new sequence).
#include "log/control_filter.h"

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
[[gnu::always_inline]] inline void copy_text(const char*& in, const char* end, char*& out, bool in_place) {
  if (out == in) {
    // Nothing removed yet, so nothing to move.
    const char* stop = control_bytes::find(in, end);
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

}  // namespace

char* control_filter::filter(const char* in, const char* end, char* out, bool in_place) {
  state s = state_;
  while (in < end) {
    if (s == state::text) {
      copy_text(in, end, out, in_place);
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
