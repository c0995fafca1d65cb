/*
 * Turns the state a log reading carries between parts into bytes and back, and compares two such
 * states. Encoding appends the fields through writer in a fixed order and decoding takes them
 * through reader in the same order; no field is tagged, so adding, dropping or moving one must be
 * done on both sides. reading_state puts a short decimal header in front of the binary memory.
 */
#include "log/log_memory.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr char magic[4] = {'T', 'L', 'M', '1'};
constexpr size_t text_max = 4096;
// Checked before the vectors are resized, so that a damaged count such as 0xffffffff fails instead
// of asking for billions of entries.
constexpr size_t list_max = 1u << 20;

class writer {
 public:
  explicit writer(std::string& out) : out_(out) {}
  // Writes the low byte first whatever the machine's byte order. Widening through int64_t keeps
  // the sign, so an int16_t of -2 gives fe ff.
  template <typename T>
  void num(T v) {
    auto u = static_cast<uint64_t>(static_cast<int64_t>(v));
    for (size_t i = 0; i < sizeof(T); ++i) out_ += static_cast<char>((u >> (8 * i)) & 0xff);
  }
  void text(const std::string& s) {
    num<uint32_t>(static_cast<uint32_t>(s.size()));
    out_ += s;
  }

 private:
  std::string& out_;
};

// Eats the view from its front, so the bytes behind it must outlive the reader. A failed text()
// may have eaten its count already; callers give up at the first false.
class reader {
 public:
  explicit reader(std::string_view in) : in_(in) {}
  template <typename T>
  bool num(T& v) {
    if (in_.size() < sizeof(T)) return false;
    uint64_t u = 0;
    for (size_t i = 0; i < sizeof(T); ++i) u |= uint64_t{static_cast<unsigned char>(in_[i])} << (8 * i);
    in_.remove_prefix(sizeof(T));
    // Narrowing brings the sign back: fe ff makes 65534, which is -2 as an int16_t.
    v = static_cast<T>(u);
    return true;
  }
  bool flag(bool& v) {
    uint8_t b = 0;
    if (!num(b) || b > 1) return false;
    v = b != 0;
    return true;
  }
  bool text(std::string& s) {
    uint32_t n = 0;
    // The length is compared with what is left because substr would quietly return a shorter
    // string.
    if (!num(n) || n > text_max || in_.size() < n) return false;
    s.assign(in_.substr(0, n));
    in_.remove_prefix(n);
    return true;
  }
  bool bytes(void* to, size_t n) {
    if (in_.size() < n) return false;
    std::memcpy(to, in_.data(), n);
    in_.remove_prefix(n);
    return true;
  }
  bool done() const { return in_.empty(); }

 private:
  std::string_view in_;
};

}  // namespace

bool log_memory::operator==(const log_memory& o) const {
  return shown == o.shown && applied == o.applied && pending == o.pending && has_current == o.has_current &&
         has_ship == o.has_ship && current == o.current && ship == o.ship && prompt_seen == o.prompt_seen &&
         screens == o.screens && trade.buying == o.trade.buying && trade.item_traded == o.trade.item_traded &&
         trade.trade_count == o.trade.trade_count && trade.price == o.trade.price &&
         trade.tmp_credits == o.trade.tmp_credits && trade.credits == o.trade.credits;
}

std::string log_memory::encode() const {
  std::string out(magic, sizeof magic);
  writer w(out);
  // The shown sectors as a bitmap of 8 KiB: fixed, whatever the game.
  for (size_t i = 0; i < shown.size(); i += 8) {
    uint8_t b = 0;
    // Sector 10 is bit 2 of byte 1; decode sets i + j by the same rule.
    for (size_t j = 0; j < 8; ++j) b |= static_cast<uint8_t>(shown.test(i + j) << j);
    w.num(b);
  }
  w.num<uint32_t>(static_cast<uint32_t>(applied.size()));
  for (const applied_hop& h : applied) {
    w.num(h.from);
    w.num(h.to);
    w.num(h.slot);
  }
  w.num<uint32_t>(static_cast<uint32_t>(pending.size()));
  for (auto [from, to] : pending) {
    w.num(from);
    w.num(to);
  }
  const screen_state& v = screens;
  // decode lists these flags, and the numbers after them, in the same order; two swapped flags
  // would still decode, only into the wrong fields.
  for (bool f : {has_current, has_ship, prompt_seen, v.probe.on, v.holo, v.course.on, v.report.on, v.offer_open})
    w.num<uint8_t>(f);
  for (int16_t n : {current, ship, v.probe.at, v.course.from, v.course.to, v.course.at, v.report.sector, v.seen_sector})
    w.num(n);
  w.text(v.report.seen);
  w.text(v.seen);
  w.num(trade.buying);
  w.num(trade.item_traded);
  w.num(trade.trade_count);
  w.num(trade.price);
  w.num(trade.tmp_credits);
  w.num(trade.credits);
  return out;
}

std::optional<log_memory> log_memory::decode(std::string_view bytes) {
  // The size test comes first, since memcmp would read past a shorter input.
  if (bytes.size() < sizeof magic || std::memcmp(bytes.data(), magic, sizeof magic) != 0) return std::nullopt;
  reader r(bytes.substr(sizeof magic));
  log_memory m;
  for (size_t i = 0; i < m.shown.size(); i += 8) {
    uint8_t b = 0;
    if (!r.num(b)) return std::nullopt;
    for (size_t j = 0; j < 8; ++j)
      if (b & (1u << j)) m.shown.set(i + j);
  }
  uint32_t n = 0;
  if (!r.num(n) || n > list_max) return std::nullopt;
  m.applied.resize(n);
  for (applied_hop& h : m.applied)
    if (!r.num(h.from) || !r.num(h.to) || !r.num(h.slot) || h.slot < 0 || h.slot > 5) return std::nullopt;
  if (!r.num(n) || n > list_max) return std::nullopt;
  m.pending.resize(n);
  for (auto& [from, to] : m.pending)
    if (!r.num(from) || !r.num(to)) return std::nullopt;
  screen_state& v = m.screens;
  for (bool* f : {&m.has_current, &m.has_ship, &m.prompt_seen, &v.probe.on, &v.holo, &v.course.on, &v.report.on,
                  &v.offer_open})
    if (!r.flag(*f)) return std::nullopt;
  for (int16_t* n : {&m.current, &m.ship, &v.probe.at, &v.course.from, &v.course.to, &v.course.at, &v.report.sector,
                     &v.seen_sector})
    if (!r.num(*n)) return std::nullopt;
  if (!r.text(v.report.seen) || !r.text(v.seen)) return std::nullopt;
  trade_state& t = m.trade;
  // || runs left to right, which fixes the order of the reads. done() comes last and refuses bytes
  // left over.
  if (!r.num(t.buying) || !r.num(t.item_traded) || !r.num(t.trade_count) || !r.num(t.price) || !r.num(t.tmp_credits) ||
      !r.num(t.credits) || !r.done())
    return std::nullopt;
  return m;
}

std::string reading_state::encode() const {
  return std::string(in_dump ? "1" : "0") + " " + std::to_string(copied) + " " + memory.encode();
}

reading_state reading_state::decode(const std::string& text) {
  reading_state r;
  unsigned long long copied = 0;
  int dump = 0, used = 0;
  // %n is not counted in the result, so 2 means both numbers were read. For "1 37 TLM1..." used
  // becomes 5, the offset of the T; scanning stops there, before any zero byte of the binary part
  // matters.
  if (std::sscanf(text.c_str(), "%d %llu %n", &dump, &copied, &used) < 2) return r;
  r.in_dump = dump == 1;
  r.copied = static_cast<int64_t>(copied);
  if (auto m = log_memory::decode(std::string_view(text).substr(static_cast<size_t>(used)))) r.memory = *m;
  return r;
}
