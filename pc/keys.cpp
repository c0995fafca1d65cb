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

// Longest escape sequence worth waiting for.
constexpr size_t max_sequence = 16;

enum class verdict { key, drop, partial };

struct match {
  verdict what;
  size_t length = 0;
  key_event key{};
};

// The table entry that is exactly `seq`, or nullptr.
const key_sequence* exact(std::string_view seq) {
  for (const auto& s : table)
    if (seq == s.bytes) return &s;
  return nullptr;
}

// Whether more bytes could still make `bytes` a table entry.
bool is_prefix_of_entry(std::string_view bytes) {
  for (const auto& s : table) {
    std::string_view entry = s.bytes;
    if (entry.size() > bytes.size() && entry.substr(0, bytes.size()) == bytes) return true;
  }
  return false;
}

// What Shift, Ctrl and Alt make of a key on the PC keyboard, where the BIOS
// has a code for it; any other modified key reads as the plain key.
struct modified_codes {
  uint8_t plain, shift, ctrl, alt;
};
constexpr modified_codes modified[] = {
    {59, 84, 94, 104},  {60, 85, 95, 105},  {61, 86, 96, 106},  {62, 87, 97, 107},
    {63, 88, 98, 108},  {64, 89, 99, 109},  {65, 90, 100, 110}, {66, 91, 101, 111},
    {67, 92, 102, 112}, {68, 93, 103, 113},
    {75, 75, 115, 75},  {77, 77, 116, 77},  {79, 79, 117, 79},  {81, 81, 118, 81},
    {71, 71, 119, 71},  {73, 73, 132, 73},
};

// xterm's modifier parameter is 1 + (Shift 1, Alt 2, Ctrl 4); the BIOS lets
// Alt win over Ctrl, and Ctrl over Shift.
key_event with_modifier(key_event k, int param) {
  int bits = param - 1;
  if (k.ascii != 0 || bits <= 0) return k;
  for (const auto& m : modified)
    if (m.plain == k.scan) {
      k.scan = (bits & 2) ? m.alt : (bits & 4) ? m.ctrl : (bits & 1) ? m.shift : m.plain;
      break;
    }
  return k;
}

// A short decimal parameter; -1 when it is not one.
int number(std::string_view digits) {
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9' || n > 1000) return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// A complete CSI sequence not in the table: a modified key (ESC [ 1 ; 5 A,
// ESC [ 5 ; 2 ~, ESC [ 1 ; 2 P) is its plain key as the modifier makes it;
// anything else is dropped.
match unknown_csi(std::string_view seq) {
  std::string_view params = seq.substr(2, seq.size() - 3);
  char final = seq.back();
  size_t semi = params.find(';');
  if (semi != std::string_view::npos) {
    std::string_view first = params.substr(0, semi);
    int mod = number(params.substr(semi + 1));
    std::string plain[2];
    if (final == '~') {
      plain[0] = "\x1b[" + std::string(first) + "~";
    } else if (first.empty() || first == "1") {
      plain[0] = std::string("\x1b[") + final;
      plain[1] = std::string("\x1bO") + final;
    }
    for (const auto& p : plain)
      if (const key_sequence* s = p.empty() ? nullptr : exact(p))
        return {verdict::key, seq.size(), with_modifier(s->key, mod)};
  }
  return {verdict::drop, seq.size()};
}

// An SS3 sequence not in the table: the older modified form (ESC O 2 P), or
// a key we do not know, dropped.
match unknown_ss3(std::string_view p, bool complete, match lone_esc) {
  size_t i = 2;
  while (i < p.size() && p[i] >= '0' && p[i] <= '9') ++i;
  if (i == p.size()) return complete || p.size() >= max_sequence ? lone_esc : match{verdict::partial};
  if (i > 2)
    if (const key_sequence* s = exact(std::string("\x1bO") + p[i]))
      return {verdict::key, i + 1, with_modifier(s->key, number(p.substr(2, i - 2)))};
  return {verdict::drop, i + 1};
}

// Bytes that begin with Esc: a table entry, a sequence to drop, or Esc.
match escape(std::string_view p, bool complete) {
  const match lone_esc{verdict::key, 1, {27, esc_scan}};
  if (p.size() == 1) return complete ? lone_esc : match{verdict::partial};
  if (p[1] != '[' && p[1] != 'O') return lone_esc;  // Esc, then a key of its own
  for (const auto& s : table) {
    std::string_view entry = s.bytes;
    if (p.substr(0, entry.size()) == entry) return {verdict::key, entry.size(), s.key};
  }
  if (is_prefix_of_entry(p)) return complete ? lone_esc : match{verdict::partial};
  if (p[1] == 'O') return unknown_ss3(p, complete, lone_esc);
  for (size_t i = 2; i < p.size(); ++i) {
    auto c = static_cast<unsigned char>(p[i]);
    if (c >= 0x40 && c <= 0x7E) return unknown_csi(p.substr(0, i + 1));
    if (c < 0x20 || c > 0x3F) return lone_esc;  // not a CSI sequence after all
  }
  if (complete || p.size() >= max_sequence) return lone_esc;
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
