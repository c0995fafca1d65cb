// The code page 437 table for terminals without UTF-8.
#include "narrow_glyphs.h"

namespace pc::detail {
namespace {

// One character a byte; \? is a question mark that cannot start a trigraph.

// Bytes 0 to 31: the control glyphs, arrows as arrow heads.
constexpr char low_ascii[33] = " ??????*?o?????*><|!?\?-|^v><+-^v";

// Bytes 127 to 255 as ASCII: accented letters as their base letters, line
// drawing by shape ('-' and '=' across, '|' down, '+' for the rest), blocks
// and shades as '#'.
constexpr char high_ascii[130] =
    "?"                  // 7F house
    "CueaaaaceeeiiiAA"   // 80-8F
    "EaAooouuyOUc?Y?f"   // 90-9F
    "aiounNao?--?\?!<>"  // A0-AF
    "###|++++++|+++++"   // B0-BF
    "++++-++++++++=++"   // C0-CF
    "+++++++++++#####"   // D0-DF
    "aB????u?????????"   // E0-EF
    "=?><?\?/~o..?n2# "; // F0-FF

// The alternate-set letter of each line and block byte from B0 to DF.
constexpr char acs_b0[49] =
    "aaaxuuukkuxkjjjk"   // B0-BF
    "mvwtqnttmlvwtqnv"   // C0-CF
    "vwwmmllnnjl00000";  // D0-DF

}  // namespace

narrow_glyph narrow_glyph_of(uint8_t byte) {
  if (byte < 32) return {0, low_ascii[byte]};
  if (byte < 127) return {0, static_cast<char>(byte)};
  char ascii = high_ascii[byte - 127];
  if (byte >= 0xB0 && byte <= 0xDF) return {acs_b0[byte - 0xB0], ascii};
  return {0, ascii};
}

}  // namespace pc::detail
