// The first stage of the log reading: raw bytes to text. BEL bytes and
// escape sequences go whole, NUL bytes too; a Ctrl-Z ends the input. A
// sequence may run across the end of one call into the next, so the state
// carries over.
#pragma once

#include <cstdint>
#include <span>

#include "byte_scan.h"
#include "cpu.h"

inline constexpr char ctrl_z = 0x1A;

// The bytes that end a run of text.
using control_bytes = byte_scan::any_of<0x00, 0x07, 0x1B, static_cast<uint8_t>(ctrl_z)>;

class control_filter {
 public:
  // Where the filter stands between two calls.
  enum class state : uint8_t { text, esc, csi_param, csi_inter, osc, osc_esc, inter };

  // How the text is gone through: byte by byte with a table, or 64 bytes at
  // a time with bit masks, by the wider compares (AVX2) or by AVX-512 with
  // its byte compress. Every way gives the same text.
  enum class path : uint8_t { scalar, avx2, avx512 };
  using kernel = cpu::kernel<path, char* (control_filter::*)(const char*, const char*, char*, bool)>;

  // The ways, the table's first.
  static std::span<const kernel> kernels();
  // The quickest way this processor offers; asked once.
  static path fastest();

  // The way is fixed for the filter's life; one this processor cannot go
  // falls back to the quickest below it that it can.
  explicit control_filter(path p = fastest());

  // Filters [in, end) to `out`, which may be `in` itself (`in_place`: then a
  // store may only cover bytes already read); returns the end of what it
  // wrote. Stops at a Ctrl-Z, which ends the input.
  char* filter(const char* in, const char* end, char* out, bool in_place);

  // No sequence is open: the next byte is read as text or begins one.
  bool in_text() const { return state_ == state::text; }
  // A Ctrl-Z was met; no more bytes are taken.
  bool ended() const { return ended_; }
  // Where the call that ended the input met the Ctrl-Z.
  const char* ctrl_z_seen() const { return ctrl_z_seen_; }
  // The way this filter goes.
  path way() const { return kernel_->way; }

  // The first byte of [p, end) that ends a run of text, or end.
  const char* text_end(const char* p, const char* end) const { return find_(p, end); }

 private:
  char* filter_scalar(const char* in, const char* end, char* out, bool in_place);
  template <path P>
  char* filter_wide(const char* in, const char* end, char* out, bool in_place);
  template <path P, bool InPlace>
  char* filter_blocks(const char* in, const char* end, char* out);

  state state_ = state::text;
  bool ended_ = false;
  const kernel* kernel_;
  control_bytes::finder find_;
  const char* ctrl_z_seen_ = nullptr;
};
