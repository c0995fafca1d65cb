// Terminal bytes to PC keys: the table, the Esc timeout, UTF-8 and plain bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keys.h"

using pc::key_event;
namespace keys = pc::keys;

namespace {

// Bytes that arrive at given times on a clock of the test's own. Once the
// script is used up it either ends the input or stays silent for ever.
struct scripted_bytes {
  struct arrival {
    int at_ms;
    unsigned char byte;
  };
  std::vector<arrival> script;
  bool ends = true;
  size_t next = 0;
  int now = 0;
  bool waited_for_ever = false;  // asked to block with nothing left to give

  int operator()(int timeout_ms) {
    if (next == script.size()) {
      if (ends) return keys::end_of_input;
      if (timeout_ms < 0) {
        waited_for_ever = true;
        return keys::end_of_input;
      }
      now += timeout_ms;
      return keys::no_byte;
    }
    const arrival& a = script[next];
    if (timeout_ms >= 0 && a.at_ms > now + timeout_ms) {
      now += timeout_ms;
      return keys::no_byte;
    }
    if (a.at_ms > now) now = a.at_ms;
    ++next;
    return a.byte;
  }
};

// All of `bytes` at once, then the end of input.
scripted_bytes at_once(const std::string& bytes) {
  scripted_bytes s;
  for (unsigned char c : bytes) s.script.push_back({0, c});
  return s;
}

// Every key the source gives until the end of input.
std::vector<key_event> decode_all(scripted_bytes& src, int esc_timeout = keys::esc_timeout_ms) {
  keys::decoder d;
  std::vector<key_event> out;
  keys::byte_source next = [&src](int t) { return src(t); };
  while (auto k = keys::read_key(d, next, esc_timeout)) {
    out.push_back(*k);
    if (out.size() > 64) break;  // a decoder that never ends its input
  }
  return out;
}

std::vector<key_event> decode_all(const std::string& bytes) {
  scripted_bytes src = at_once(bytes);
  return decode_all(src);
}

std::string show(const std::vector<key_event>& ks) {
  std::string s;
  for (auto k : ks) s += "{" + std::to_string(k.ascii) + "," + std::to_string(k.scan) + "}";
  return s;
}

std::vector<key_event> ext(std::initializer_list<int> scans) {
  std::vector<key_event> v;
  for (int s : scans) v.push_back({0, static_cast<uint8_t>(s)});
  return v;
}

constexpr key_event esc{27, 1};

}  // namespace

// Every entry decodes to its own key, whole or a byte at a time, and takes
// no byte of the key after it. No entry is the start of another.
TEST(KeyTable, EveryEntryDecodesAndNoneShadowsAnother) {
  for (const auto& entry : keys::sequences()) {
    std::string bytes = entry.bytes;
    SCOPED_TRACE(bytes.substr(1));
    auto whole = decode_all(bytes + "z");
    ASSERT_EQ(whole.size(), 2u) << show(whole);
    EXPECT_EQ(whole[0].ascii, entry.key.ascii);
    EXPECT_EQ(whole[0].scan, entry.key.scan);
    EXPECT_EQ(whole[1].ascii, 'z');

    scripted_bytes trickle;
    trickle.ends = false;
    for (size_t i = 0; i < bytes.size(); ++i)
      trickle.script.push_back({static_cast<int>(i) * 10, static_cast<unsigned char>(bytes[i])});
    keys::decoder d;
    auto k = keys::read_key(d, [&](int t) { return trickle(t); });
    ASSERT_TRUE(k);
    EXPECT_EQ(k->scan, entry.key.scan);
    EXPECT_TRUE(d.pending.empty());

    for (const auto& other : keys::sequences()) {
      std::string o = other.bytes;
      if (&other == &entry) continue;
      EXPECT_NE(o.substr(0, bytes.size()), bytes) << o.substr(1);
    }
  }
}

TEST(KeyTable, CommonTerminalsGiveThePcScanCodes) {
  struct {
    const char* bytes;
    int scan;
  } cases[] = {
      {"\x1b[A", 72},   {"\x1bOA", 72},   {"\x1b[B", 80},   {"\x1b[D", 75},   {"\x1bOC", 77},
      {"\x1b[5~", 73},  {"\x1b[6~", 81},  {"\x1b[1~", 71},  {"\x1b[H", 71},   {"\x1bOH", 71},
      {"\x1b[4~", 79},  {"\x1b[F", 79},   {"\x1b[2~", 82},  {"\x1b[3~", 83},  {"\x1bOP", 59},
      {"\x1bOS", 62},   {"\x1b[11~", 59}, {"\x1b[[E", 63},  {"\x1b[15~", 63}, {"\x1b[17~", 64},
      {"\x1b[21~", 68}, {"\x1bOm", 74},   {"\x1bOu", 76},   {"\x1b[E", 76},   {"\x1bOk", 78},
      // Modified keys: the PC's code where it has one, else the plain key.
      {"\x1b[1;5D", 115}, {"\x1b[1;5C", 116}, {"\x1b[1;5H", 119}, {"\x1b[6;5~", 118},
      {"\x1b[1;2P", 84},  {"\x1bO2P", 84},    {"\x1b[15;5~", 98}, {"\x1b[21;3~", 113},
      {"\x1b[1;7Q", 105}, {"\x1b[1;5A", 72},  {"\x1b[1;2D", 75},  {"\x1b[5;3~", 73},
      {"\x1b[1;5F", 117}, {"\x1b[5;5~", 132}, {"\x1b[2;5~", 82},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.bytes).substr(1));
    auto got = decode_all(c.bytes);
    ASSERT_EQ(got.size(), 1u) << show(got);
    EXPECT_EQ(got[0].ascii, 0);
    EXPECT_EQ(got[0].scan, c.scan);
  }
}

TEST(KeyDecoder, UnknownSequencesAreDroppedWhole) {
  // Unknown CSI and SS3 sequences, plain or modified, and F12 give nothing,
  // and the keys around them come through.
  auto got = decode_all("a\x1b[99x" "b\x1bOz" "c\x1b[24~" "d\x1bO2z\x1b[1;5z");
  ASSERT_EQ(got.size(), 4u) << show(got);
  EXPECT_EQ(got[0].ascii, 'a');
  EXPECT_EQ(got[1].ascii, 'b');
  EXPECT_EQ(got[2].ascii, 'c');
  EXPECT_EQ(got[3].ascii, 'd');
}

TEST(KeyDecoder, EscAloneEndsAfterTheTimeoutNotAtTheNextKey) {
  scripted_bytes src;
  src.ends = false;
  src.script = {{0, 0x1b}};
  keys::decoder d;
  auto k = keys::read_key(d, [&](int t) { return src(t); });
  ASSERT_TRUE(k);
  EXPECT_EQ(k->ascii, 27);
  EXPECT_EQ(k->scan, 1);
  EXPECT_FALSE(src.waited_for_ever);
  EXPECT_EQ(src.now, keys::esc_timeout_ms);
}

TEST(KeyDecoder, EscTiming) {
  struct {
    const char* name;
    std::vector<scripted_bytes::arrival> script;
    int timeout;
    std::vector<key_event> want;
  } cases[] = {
      {"sequence in one go", {{0, 0x1b}, {0, '['}, {0, 'A'}}, 25, ext({72})},
      {"sequence spread within the timeout", {{0, 0x1b}, {20, '['}, {40, 'A'}}, 25, ext({72})},
      {"gap after Esc", {{0, 0x1b}, {30, '['}, {30, 'A'}}, 25, {esc, {'[', 0}, {'A', 0}}},
      {"gap inside the sequence", {{0, 0x1b}, {5, '['}, {60, 'A'}}, 25, {esc, {'[', 0}, {'A', 0}}},
      {"a longer timeout waits longer", {{0, 0x1b}, {100, 'O'}, {150, 'P'}}, 200, ext({59})},
      {"Esc twice", {{0, 0x1b}, {0, 0x1b}}, 25, {esc, esc}},
      {"Esc then a letter", {{0, 0x1b}, {0, 'x'}}, 25, {esc, {'x', 0}}},
      {"Esc at the end of input", {{0, 0x1b}}, 25, {esc}},
      {"two keys back to back",
       {{0, 0x1b}, {0, '['}, {0, 'A'}, {0, 0x1b}, {0, '['}, {0, '6'}, {0, '~'}}, 25, ext({72, 81})},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    scripted_bytes src;
    src.script = c.script;
    auto got = decode_all(src, c.timeout);
    EXPECT_EQ(show(got), show(c.want));
  }
}

TEST(KeyDecoder, PrintableAndControlBytes) {
  struct {
    const char* name;
    std::string bytes;
    std::vector<key_event> want;
  } cases[] = {
      {"letters", "aZ", {{'a', 0}, {'Z', 0}}},
      {"Enter", "\r", {{13, 28}}},
      {"line feed stays itself", "\n", {{10, 0}}},
      {"both backspaces", std::string("\x08\x7f"), {{8, 14}, {8, 14}}},
      {"Tab and Ctrl-C", "\t\x03", {{9, 15}, {3, 0}}},
      {"NUL is dropped", std::string("a\0b", 3), {{'a', 0}, {'b', 0}}},
      {"UTF-8 to code page 437", "\xc3\xa9\xe2\x96\x91\xe2\x94\x80\xc3\x9f",
       {{130, 0}, {176, 0}, {196, 0}, {225, 0}}},
      {"glyph of a control byte", "\xe2\x98\xba", {{1, 0}}},
      {"no code page 437 byte", "\xe2\x82\xac" "a", {{'a', 0}}},
      {"lone byte is taken as code page 437", "\x82" "a", {{0x82, 0}, {'a', 0}}},
      {"cut sequence at the end", "\xc3", {{0xc3, 0}}},
      {"cut sequence before ASCII", "\xc3" "a", {{0xc3, 0}, {'a', 0}}},
      {"overlong form", "\xc0\xaf", {{0xc0, 0}, {0xaf, 0}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(show(decode_all(c.bytes)), show(c.want));
  }
}

TEST(KeyDecoder, EndOfInputStaysEnded) {
  scripted_bytes src = at_once("q");
  keys::decoder d;
  keys::byte_source next = [&](int t) { return src(t); };
  ASSERT_TRUE(keys::read_key(d, next));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(keys::read_key(d, next));
}

TEST(KeyDecoder, EveryCodePage437GlyphMapsBackToItsByte) {
  for (int b = 1; b < 256; ++b)
    EXPECT_EQ(keys::unicode_to_cp437(pc::cp437_to_unicode(static_cast<uint8_t>(b))), b) << b;
  EXPECT_EQ(keys::unicode_to_cp437(0x20AC), 0);  // the euro sign has none
  EXPECT_EQ(keys::unicode_to_cp437(0), 0);
}
