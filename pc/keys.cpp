// The key table and the decoder over it.
#include "keys.h"

#include <array>
#include <string_view>

#include "scan_codes.h"

namespace pc::keys {
namespace {

using namespace pc::scan;

constexpr key_event ext(uint8_t scan) { return {0, scan}; }
constexpr uint8_t fkey(int n) { return static_cast<uint8_t>(f1 + n - 1); }

constexpr key_sequence table[] = {
    // Cursor keys, normal and application mode.
    {"\x1b[A", ext(up)}, {"\x1bOA", ext(up)},
    {"\x1b[B", ext(down)}, {"\x1bOB", ext(down)},
    {"\x1b[C", ext(right)}, {"\x1bOC", ext(right)},
    {"\x1b[D", ext(left)}, {"\x1bOD", ext(left)},
    // Editing keys.
    {"\x1b[H", ext(home)}, {"\x1bOH", ext(home)}, {"\x1b[1~", ext(home)}, {"\x1b[7~", ext(home)},
    {"\x1b[F", ext(end)}, {"\x1bOF", ext(end)}, {"\x1b[4~", ext(end)}, {"\x1b[8~", ext(end)},
    {"\x1b[5~", ext(page_up)}, {"\x1b[6~", ext(page_down)},
    {"\x1b[2~", ext(insert)}, {"\x1b[3~", ext(del)},
    {"\x1b[Z", ext(tab)},  // Shift-Tab
    // F1 to F10.
    {"\x1bOP", ext(fkey(1))}, {"\x1bOQ", ext(fkey(2))}, {"\x1bOR", ext(fkey(3))}, {"\x1bOS", ext(fkey(4))},
    {"\x1b[11~", ext(fkey(1))}, {"\x1b[12~", ext(fkey(2))}, {"\x1b[13~", ext(fkey(3))}, {"\x1b[14~", ext(fkey(4))},
    {"\x1b[[A", ext(fkey(1))}, {"\x1b[[B", ext(fkey(2))}, {"\x1b[[C", ext(fkey(3))}, {"\x1b[[D", ext(fkey(4))},
    {"\x1b[[E", ext(fkey(5))}, {"\x1b[15~", ext(fkey(5))},
    {"\x1b[17~", ext(fkey(6))}, {"\x1b[18~", ext(fkey(7))}, {"\x1b[19~", ext(fkey(8))},
    {"\x1b[20~", ext(fkey(9))}, {"\x1b[21~", ext(fkey(10))},
    // Keypad minus, 5 and plus, where the terminal tells them apart.
    {"\x1bOm", ext(keypad_minus)}, {"\x1bOu", ext(keypad_5)}, {"\x1bOE", ext(keypad_5)},
    {"\x1b[E", ext(keypad_5)}, {"\x1b[G", ext(keypad_5)}, {"\x1bOk", ext(keypad_plus)},
    // The rest of the application keypad, as a PC keypad with NumLock off.
    {"\x1bOw", ext(home)}, {"\x1bOx", ext(up)}, {"\x1bOy", ext(page_up)},
    {"\x1bOt", ext(left)}, {"\x1bOv", ext(right)},
    {"\x1bOq", ext(end)}, {"\x1bOr", ext(down)}, {"\x1bOs", ext(page_down)},
    {"\x1bOp", ext(insert)}, {"\x1bOn", ext(del)},
    {"\x1bOM", {13, enter}}, {"\x1bOj", {'*', keypad_star}}, {"\x1bOo", {'/', keypad_slash}},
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
constexpr modified_codes function_key(int n) {
  return {fkey(n), static_cast<uint8_t>(shift_f1 + n - 1), static_cast<uint8_t>(ctrl_f1 + n - 1),
          static_cast<uint8_t>(alt_f1 + n - 1)};
}
constexpr modified_codes modified[] = {
    function_key(1), function_key(2), function_key(3), function_key(4), function_key(5),
    function_key(6), function_key(7), function_key(8), function_key(9), function_key(10),
    {left, left, ctrl_left, left},  {right, right, ctrl_right, right},
    {end, end, ctrl_end, end},      {page_down, page_down, ctrl_page_down, page_down},
    {home, home, ctrl_home, home},  {page_up, page_up, ctrl_page_up, page_up},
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
  const match lone_esc{verdict::key, 1, {esc_char, esc}};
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
    case 127: return {verdict::key, 1, {8, backspace}};
    case 9: return {verdict::key, 1, {9, tab}};
    case 13: return {verdict::key, 1, {13, enter}};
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
