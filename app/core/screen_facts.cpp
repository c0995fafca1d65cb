// The screens' facts kept compactly: the stock rows.
#include "core/screen_facts.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr size_t index_size = 65536 * 3;

size_t place_of(int16_t sector, trade_item item) {
  return static_cast<size_t>(static_cast<uint16_t>(sector)) * 3 + static_cast<size_t>(static_cast<int>(item) - 1);
}

}  // namespace

void stock_rows::free_index::operator()(uint32_t* p) const { std::free(p); }

stock_rows::stock_rows() = default;
stock_rows::~stock_rows() = default;

// The rows of one report come one after another and share its game time.
uint32_t stock_rows::text_of(const std::string& seen) {
  size_t n = std::min(seen.size(), seen_most);
  if (last_text_ != UINT32_MAX) {
    const text& t = texts_[last_text_];
    if (t.rows > 0 && t.size == n && std::memcmp(t.chars, seen.data(), n) == 0) return last_text_;
  }
  uint32_t at;
  if (!free_texts_.empty()) {
    at = free_texts_.back();
    free_texts_.pop_back();
  } else {
    at = static_cast<uint32_t>(texts_.size());
    texts_.emplace_back();
  }
  text& t = texts_[at];
  t.size = static_cast<uint8_t>(n);
  std::memcpy(t.chars, seen.data(), n);
  return last_text_ = at;
}

void stock_rows::let_go(uint32_t t) {
  if (--texts_[t].rows == 0) free_texts_.push_back(t);
}

void stock_rows::add(const stock_row& r) {
  if (!at_) {
    // calloc leaves the pages the system gave zero and untouched.
    at_.reset(static_cast<uint32_t*>(std::calloc(index_size, sizeof(uint32_t))));
    if (!at_) throw std::bad_alloc();
  }
  // An item outside the three has no place in the index; it is kept as a
  // row of its own each time.
  int item = static_cast<int>(r.item);
  uint32_t* at = item >= 1 && item <= 3 ? &at_[place_of(r.sector, r.item)] : nullptr;
  uint32_t seen = text_of(r.seen);
  ++texts_[seen].rows;
  kept k{r.sector, r.item, r.buying, r.percent, r.amount, seen};
  if (at && *at != 0) {
    kept& old = rows_[*at - 1];
    let_go(old.seen);
    old = k;
  } else {
    rows_.push_back(k);
    if (at) *at = static_cast<uint32_t>(rows_.size());
  }
  if (news_.empty()) news_.resize(news_kept);
  news_[reported_ % news_kept] = {r.sector, r.item, r.buying, r.percent, r.amount};
  ++reported_;
}

stock_row stock_rows::operator[](size_t i) const {
  const kept& k = rows_[i];
  const text& t = texts_[k.seen];
  return {k.sector, k.item, k.buying, k.amount, k.percent, std::string(t.chars, t.size)};
}
