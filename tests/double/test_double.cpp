// The test double presenter and its controls.
#include "test_double.h"

#include <deque>

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

#include "host.h"
#include "presenter.h"

namespace pc::test {
namespace {

// One instance serves the presenter, the host and the controls. It outlives each test, so settings
// carry over until install() replaces it.
struct double_state {
  bool clock_set = false;
  uint32_t ticks = 0;
  std::function<uint32_t()> tick_source;
  bool alloc_fail = false;
  // Bytes that may still be written; below zero there is no limit.
  long long write_budget = -1;
  std::deque<key_event> keys;
  int key_waits = 0;
  int presents = 0;
};
double_state ds;

void double_present() { ++ds.presents; }

key_event double_read_key() {
  // Counted before the queue is looked at, so an Esc given for an empty queue counts as a wait
  // too.
  ++ds.key_waits;
  if (ds.keys.empty()) return {27, 1};
  key_event k = ds.keys.front();
  ds.keys.pop_front();
  return k;
}

void double_shutdown() {}

const detail::presenter double_presenter{double_present, double_read_key,
                                         double_shutdown, nullptr};

// A cell is two bytes, character then attribute. With 80 columns, row 1, column 2 is at (80 + 2) *
// 2 = 164 and its attribute at 165.
int cell(int row, int col) { return (row * screen_cols + col) * 2; }

// The double's clock, or the real one until a test sets it.
uint32_t double_ticks() {
  if (!ds.clock_set) return detail::real_host().tick_count();
  // A source wins over the fixed value; with an empty one the last fixed value is used.
  return ds.tick_source ? ds.tick_source() : ds.ticks;
}

void* double_alloc(size_t bytes) { return ds.alloc_fail ? nullptr : detail::real_host().alloc(bytes); }

// A write within the budget goes through; past it the disk is full.
ssize_t double_write(int fd, const void* bytes, size_t count) {
  long long& budget = ds.write_budget;
  if (budget < 0) return ::write(fd, bytes, count);
  if (budget == 0) {
    errno = ENOSPC;
    return -1;
  }
  // With 5 left, a write of 8 puts down 5 and returns 5; the next finds 0 left and fails with
  // ENOSPC.
  size_t allowed = budget < static_cast<long long>(count) ? static_cast<size_t>(budget) : count;
  ssize_t n = ::write(fd, bytes, allowed);
  // Only bytes that really landed are charged, so a failed write leaves the budget as it was.
  if (n > 0) budget -= n;
  return n;
}

const detail::host double_host{double_ticks, double_alloc, double_write};

// Every control puts the double's host in place, installed or not.
void steer() { detail::set_host(&double_host); }

}  // namespace

void install() {
  // Clears keys, counters and every fault set earlier. The clock must then be marked as set, or
  // ticks would come from the real host.
  ds = double_state{};
  ds.clock_set = true;
  detail::reset_machine();
  detail::set_presenter(&double_presenter);
  steer();
}

void push_key(uint16_t code) {
  // 328 becomes character 0 with scan code 72. Codes must stay below 512, as the scan code is kept
  // in one byte.
  if (code < 256)
    ds.keys.push_back({static_cast<uint8_t>(code), 0});
  else
    ds.keys.push_back({0, static_cast<uint8_t>(code - 256)});
}

void push_keys(std::initializer_list<uint16_t> codes) {
  for (uint16_t c : codes) push_key(c);
}

void push_text(const std::string& text) {
  // Taken as unsigned, since a negative char would turn into a code above 255 and be queued as a
  // scan code.
  for (unsigned char c : text) push_key(c);
}

size_t keys_left() { return ds.keys.size(); }
int key_waits() { return ds.key_waits; }
int presents() { return ds.presents; }

void set_ticks(uint32_t ticks) {
  steer();
  ds.clock_set = true;
  // Without this an earlier source would go on hiding the new value.
  ds.tick_source = nullptr;
  ds.ticks = ticks;
}

void set_tick_source(std::function<uint32_t()> source) {
  steer();
  ds.clock_set = true;
  ds.tick_source = std::move(source);
}

void fail_alloc(bool fail) {
  steer();
  ds.alloc_fail = fail;
}

void fail_writes_after(long long bytes) {
  steer();
  ds.write_budget = bytes;
}

uint8_t char_at(int row, int col) {
  // The visible segment is asked for on each read, so the result follows a change of page.
  return video_memory(visible_segment())[cell(row, col)];
}

uint8_t attr_at(int row, int col) {
  return video_memory(visible_segment())[cell(row, col) + 1];
}

std::string row_bytes(int row) {
  std::string out;
  for (int col = 0; col < screen_cols; ++col)
    out += static_cast<char>(char_at(row, col));
  return out;
}

std::string row_text(int row) { return trimmed_utf8(row_bytes(row)); }

}  // namespace pc::test
