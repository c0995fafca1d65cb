/*
 * Turns trades into compact byte records with a digest key for each, reads the records back, and
 * works out which trades of a block earlier saves already hold. A key is taken from the encoded
 * record itself, so the record layout and the keys change together. A block_dedupe is built from a
 * block's keys, fed the key lists of stored blocks through count(), then asked for stored() and
 * finally entries(). The counts it gathers live in its sorted slots, which makes that order of
 * calls necessary.
 */
#include "store/trade_blocks.h"

#include <algorithm>
#include <cstring>

namespace trade_blocks {

namespace {

constexpr unsigned char not_known = 255;
// A record's bytes before its game time's characters.
constexpr size_t fixed_bytes = 2 + 1 + 1 + 4 + 8 + 8 + 1;

// Shifting the value out byte by byte gives little-endian output whatever the host's byte order.
void put(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

unsigned char* put(unsigned char* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) *p++ = static_cast<unsigned char>(v >> (8 * i));
  return p;
}

uint64_t get(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

// `n` must lie in 1 to 63: a shift by 64 is undefined.
uint64_t rotl(uint64_t v, int n) { return v << n | v >> (64 - n); }

uint64_t fmix(uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdull;
  k ^= k >> 33;
  k *= 0xc4ceb9fe1a85ec53ull;
  k ^= k >> 33;
  return k;
}

// The two halves mixed as MurmurHash3's 128-bit variant mixes them, 16
// bytes a round; the last round is padded with zeros.
trade_key digest(const unsigned char* p, size_t size) {
  constexpr uint64_t c1 = 0x87c37b91114253d5ull, c2 = 0x4cf5ad432745937full;
  uint64_t h1 = 0x544c5652, h2 = 0x544c5652;
  for (size_t at = 0; at < size; at += 16) {
    unsigned char block[16] = {};
    std::memcpy(block, p + at, std::min<size_t>(16, size - at));
    uint64_t k1 = get(block, 8), k2 = get(block + 8, 8);
    h1 ^= rotl(k1 * c1, 31) * c2;
    h1 = (rotl(h1, 27) + h2) * 5 + 0x52dce729;
    h2 ^= rotl(k2 * c2, 33) * c1;
    h2 = (rotl(h2, 31) + h1) * 5 + 0x38495ab5;
  }
  // The length goes in because of the zero padding: without it, inputs differing only in trailing
  // zero bytes within the last round would get the same key.
  h1 ^= size;
  h2 ^= size;
  h1 += h2;
  h2 += h1;
  h1 = fmix(h1);
  h2 = fmix(h2);
  h1 += h2;
  h2 += h1;
  return {h1, h2};
}

}  // namespace

// The key covers just what is written, so game times that differ only after their 254th character
// give equal keys.
trade_key append_record(std::string& records, const trade_row& r) {
  unsigned char bytes[fixed_bytes + not_known];
  unsigned char* p = put(bytes, static_cast<uint16_t>(r.sector), 2);
  p = put(p, static_cast<uint8_t>(r.item), 1);
  p = put(p, r.sold ? 1 : 0, 1);
  p = put(p, static_cast<uint32_t>(r.units), 4);
  p = put(p, static_cast<uint64_t>(r.total), 8);
  p = put(p, static_cast<uint64_t>(r.per_unit), 8);
  if (r.seen.empty()) {
    *p++ = not_known;
  } else {
    size_t n = std::min<size_t>(r.seen.size(), not_known - 1);
    *p++ = static_cast<unsigned char>(n);
    std::memcpy(p, r.seen.data(), n);
    p += n;
  }
  auto size = static_cast<size_t>(p - bytes);
  records.append(reinterpret_cast<const char*>(bytes), size);
  return digest(bytes, size);
}

// The checks all come before the first assignment, so on false both `p` and `r` are unchanged.
bool read_record(const unsigned char*& p, const unsigned char* end, trade_row& r) {
  constexpr size_t fixed = fixed_bytes;
  if (static_cast<size_t>(end - p) < fixed) return false;
  size_t n = p[fixed - 1] == not_known ? 0 : p[fixed - 1];
  if (static_cast<size_t>(end - p) < fixed + n) return false;
  int item = p[2];
  if (item < 1 || item > 3) return false;
  r.sector = static_cast<int16_t>(get(p, 2));
  r.item = static_cast<trade_item>(item);
  r.sold = p[3] != 0;
  r.units = static_cast<int32_t>(get(p + 4, 4));
  r.total = static_cast<int64_t>(get(p + 8, 8));
  r.per_unit = static_cast<int64_t>(get(p + 16, 8));
  r.seen.assign(reinterpret_cast<const char*>(p + fixed), n);
  p += fixed + n;
  return true;
}

trade_key key_of(const trade_row& r) {
  std::string bytes;
  return append_record(bytes, r);
}

block_dedupe::block_dedupe(const std::vector<trade_key>& keys) {
  sorted_.reserve(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) sorted_.push_back({keys[i], static_cast<uint32_t>(i)});
  std::sort(sorted_.begin(), sorted_.end(),
            [](const slot& a, const slot& b) { return a.key != b.key ? a.key < b.key : a.at < b.at; });
}

// `entries` must be in key order, since the pass never goes back. A matched group is not stepped
// past, so repeated entries of one key each add to its count.
bool block_dedupe::count(const unsigned char* entries, size_t bytes, bool same_save) {
  if (bytes % entry_bytes != 0) return false;
  // Both lists are sorted by key: one pass over each. A group of equal keys
  // keeps its counts in its first slot.
  size_t group = 0;
  for (size_t at = 0; at < bytes && group < sorted_.size(); at += entry_bytes) {
    trade_key k{get(entries + at, 8), get(entries + at + 8, 8)};
    while (group < sorted_.size() && sorted_[group].key < k) {
      trade_key here = sorted_[group].key;
      while (group < sorted_.size() && sorted_[group].key == here) ++group;
    }
    if (group == sorted_.size() || sorted_[group].key != k) continue;
    // An entry flagged 1 in an earlier save stands for a trade already held by a block before it,
    // so counting it there would count that trade twice.
    if (same_save) ++sorted_[group].made;
    else if (entries[at + 16] == 0) {
      ++sorted_[group].earlier;
      any_earlier_ = true;
    }
  }
  return true;
}

// With 3 equal trades in earlier saves, 1 made before in this save and 3 in this block, the
// block's are the 2nd, 3rd and 4th: the first two are stored already, the last is new.
std::vector<bool> block_dedupe::stored() {
  stored_.assign(sorted_.size(), false);
  for (size_t first = 0; first < sorted_.size();) {
    size_t end = first;
    while (end < sorted_.size() && sorted_[end].key == sorted_[first].key) ++end;
    // The k-th of equal trades in this save is stored already when the earlier saves hold k.
    for (size_t i = first; i < end; ++i)
      stored_[sorted_[i].at] = sorted_[first].made + (i - first) + 1 <= sorted_[first].earlier;
    first = end;
  }
  return stored_;
}

// Written in sorted order, as count() needs when it later reads this list back.
std::string block_dedupe::entries() const {
  std::string out;
  out.reserve(sorted_.size() * entry_bytes);
  for (const slot& s : sorted_) {
    put(out, s.key.hi, 8);
    put(out, s.key.lo, 8);
    out.push_back(stored_[s.at] ? 1 : 0);
  }
  return out;
}

}  // namespace trade_blocks
