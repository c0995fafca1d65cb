// The key table and the decoder over it.
#include "keys.h"

#include <array>
#include <string_view>

namespace pc::keys {
namespace {

constexpr uint8_t esc_scan = 1, bs_scan = 14, tab_scan = 15, enter_scan = 28;

constexpr key_event ext(uint8_t scan) { return {0, scan}; }

constexpr key_sequence table[] = {
    // Cursor keys, normal and application mode.
    {"\x1b[A", ext(72)}, {"\x1bOA", ext(72)},
    {"\x1b[B", ext(80)}, {"\x1bOB", ext(80)},
    {"\x1b[C", ext(77)}, {"\x1bOC", ext(77)},
    {"\x1b[D", ext(75)}, {"\x1bOD", ext(75)},
    // Editing keys.
    {"\x1b[H", ext(71)}, {"\x1bOH", ext(71)}, {"\x1b[1~", ext(71)}, {"\x1b[7~", ext(71)},
    {"\x1b[F", ext(79)}, {"\x1bOF", ext(79)}, {"\x1b[4~", ext(79)}, {"\x1b[8~", ext(79)},
    {"\x1b[5~", ext(73)}, {"\x1b[6~", ext(81)},
    {"\x1b[2~", ext(82)}, {"\x1b[3~", ext(83)},
    {"\x1b[Z", ext(15)},  // Shift-Tab
    // F1 to F10.
    {"\x1bOP", ext(59)}, {"\x1bOQ", ext(60)}, {"\x1bOR", ext(61)}, {"\x1bOS", ext(62)},
    {"\x1b[11~", ext(59)}, {"\x1b[12~", ext(60)}, {"\x1b[13~", ext(61)}, {"\x1b[14~", ext(62)},
    {"\x1b[[A", ext(59)}, {"\x1b[[B", ext(60)}, {"\x1b[[C", ext(61)}, {"\x1b[[D", ext(62)},
    {"\x1b[[E", ext(63)}, {"\x1b[15~", ext(63)},
    {"\x1b[17~", ext(64)}, {"\x1b[18~", ext(65)}, {"\x1b[19~", ext(66)},
    {"\x1b[20~", ext(67)}, {"\x1b[21~", ext(68)},
    // Keypad minus, 5 and plus, where the terminal tells them apart.
    {"\x1bOm", ext(74)}, {"\x1bOu", ext(76)}, {"\x1bOE", ext(76)},
    {"\x1b[E", ext(76)}, {"\x1b[G", ext(76)}, {"\x1bOk", ext(78)},
    // The rest of the application keypad, as a PC keypad with NumLock off.
    {"\x1bOw", ext(71)}, {"\x1bOx", ext(72)}, {"\x1bOy", ext(73)},
    {"\x1bOt", ext(75)}, {"\x1bOv", ext(77)},
    {"\x1bOq", ext(79)}, {"\x1bOr", ext(80)}, {"\x1bOs", ext(81)},
    {"\x1bOp", ext(82)}, {"\x1bOn", ext(83)},
    {"\x1bOM", {13, enter_scan}}, {"\x1bOj", {'*', 55}}, {"\x1bOo", {'/', 53}},
};

// Longest run of CSI parameter bytes worth waiting for.
constexpr size_t max_csi = 16;

enum class verdict { key, drop, partial };

struct match {
  verdict what;
  size_t length = 0;
  key_event key{};
};

const key_sequence* exact(std::string_view seq) {
  for (const auto& s : table)
    if (seq == s.bytes) return &s;
  return nullptr;
}

bool is_prefix_of_entry(std::string_view bytes) {
  for (const auto& s : table) {
    std::string_view entry = s.bytes;
    if (entry.size() > bytes.size() && entry.substr(0, bytes.size()) == bytes) return true;
  }
  return false;
}

// A complete CSI sequence not in the table: a modified key (ESC [ 1 ; 5 A,
// ESC [ 5 ; 2 ~) stands for the plain key; anything else is dropped.
match unknown_csi(std::string_view seq) {
  std::string_view params = seq.substr(2, seq.size() - 3);
  char final = seq.back();
  size_t semi = params.find(';');
  if (semi != std::string_view::npos) {
    std::string_view first = params.substr(0, semi);
    std::string plain = "\x1b[";
    if (final == '~') plain += std::string(first) + "~";
    else if (first.empty() || first == "1") plain += final;
    if (const key_sequence* s = exact(plain)) return {verdict::key, seq.size(), s->key};
  }
  return {verdict::drop, seq.size()};
}

match escape(std::string_view p, bool complete) {
  const match lone_esc{verdict::key, 1, {27, esc_scan}};
  if (p.size() == 1) return complete ? lone_esc : match{verdict::partial};
  if (p[1] != '[' && p[1] != 'O') return lone_esc;  // Esc, then a key of its own
  for (const auto& s : table) {
    std::string_view entry = s.bytes;
    if (p.substr(0, entry.size()) == entry) return {verdict::key, entry.size(), s.key};
  }
  if (is_prefix_of_entry(p)) return complete ? lone_esc : match{verdict::partial};
  if (p[1] == 'O') {
    if (p.size() >= 3) return {verdict::drop, 3};
    return complete ? lone_esc : match{verdict::partial};
  }
  for (size_t i = 2; i < p.size(); ++i) {
    auto c = static_cast<unsigned char>(p[i]);
    if (c >= 0x40 && c <= 0x7E) return unknown_csi(p.substr(0, i + 1));
    if (c < 0x20 || c > 0x3F) return lone_esc;  // not a CSI sequence after all
  }
  if (complete || p.size() >= max_csi) return lone_esc;
  return {verdict::partial};
}

// A UTF-8 character as its code page 437 byte; a byte that starts no valid
// UTF-8 is taken as a code page 437 byte itself.
match utf8(std::string_view p, bool complete) {
  auto lead = static_cast<unsigned char>(p[0]);
  const match raw{verdict::key, 1, {lead, 0}};
  size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (len == 0 || lead > 0xF4) return raw;
  char32_t cp = lead & (0x3F >> (len - 1));
  for (size_t i = 1; i < len; ++i) {
    if (i >= p.size()) return complete ? raw : match{verdict::partial};
    auto c = static_cast<unsigned char>(p[i]);
    if ((c & 0xC0) != 0x80) return raw;
    cp = (cp << 6) | (c & 0x3F);
  }
  constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return raw;
  uint8_t byte = unicode_to_cp437(cp);
  if (byte == 0) return {verdict::drop, len};
  return {verdict::key, len, {byte, 0}};
}

// Decides what the bytes at the front of `p` are. With `complete`, no more
// bytes are coming soon, so a prefix is settled as what it is so far.
match classify(std::string_view p, bool complete) {
  auto c = static_cast<unsigned char>(p[0]);
  if (c == 0x1B) return escape(p, complete);
  if (c >= 0x80) return utf8(p, complete);
  switch (c) {
    case 0: return {verdict::drop, 1};  // would read as an extended key
    case 8:
    case 127: return {verdict::key, 1, {8, bs_scan}};
    case 9: return {verdict::key, 1, {9, tab_scan}};
    case 13: return {verdict::key, 1, {13, enter_scan}};
    default: return {verdict::key, 1, {c, 0}};
  }
}

}  // namespace

std::span<const key_sequence> sequences() { return table; }

std::optional<key_event> read_key(decoder& d, const byte_source& next, int esc_timeout) {
  bool stalled = false;
  for (;;) {
    if (!d.pending.empty()) {
      match m = classify(d.pending, stalled || d.ended);
      if (m.what != verdict::partial) {
        d.pending.erase(0, m.length);
        stalled = false;
        if (m.what == verdict::key) return m.key;
        continue;
      }
    } else if (d.ended) {
      return std::nullopt;
    }
    int b = next(d.pending.empty() ? -1 : esc_timeout);
    if (b >= 0) d.pending += static_cast<char>(b);
    else if (b == end_of_input) d.ended = true;
    else if (!d.pending.empty()) stalled = true;
  }
}

uint8_t unicode_to_cp437(char32_t code_point) {
  static const auto reverse = [] {
    std::array<std::pair<char32_t, uint8_t>, 255> r{};
    for (int b = 1; b < 256; ++b)
      r[b - 1] = {cp437_to_unicode(static_cast<uint8_t>(b)), static_cast<uint8_t>(b)};
    return r;
  }();
  if (code_point >= 1 && code_point < 127) return static_cast<uint8_t>(code_point);
  for (const auto& [cp, byte] : reverse)
    if (cp == code_point) return byte;
  return 0;
}

}  // namespace pc::keys
