// The first stage of the log reading: raw bytes to text. BEL bytes and
// escape sequences go whole, NUL bytes too; a Ctrl-Z ends the input. A
// sequence may run across the end of one call into the next, so the state
// carries over.
#pragma once

#include <cstdint>

#include "byte_scan.h"

inline constexpr char ctrl_z = 0x1A;

// The bytes that end a run of text.
using control_bytes = byte_scan::any_of<0x00, 0x07, 0x1B, static_cast<uint8_t>(ctrl_z)>;

class control_filter {
 public:
  // Where the filter stands between two calls.
  enum class state : uint8_t { text, esc, csi_param, csi_inter, osc, osc_esc, inter };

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

 private:
  state state_ = state::text;
  bool ended_ = false;
  const char* ctrl_z_seen_ = nullptr;
};
