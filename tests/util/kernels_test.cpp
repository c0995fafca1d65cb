// The processor's kernels: a stage takes the best one this processor runs,
// and a way it cannot go falls back to the best below it; each byte-scan
// kernel finds what a byte-by-byte search finds.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "byte_scan.h"
#include "cpu.h"
#include "kernels.h"

namespace {

// No processor runs this.
constexpr cpu::sets never = 1u << 31;

enum class way { plain, some, none, more };
using test_kernel = cpu::kernel<way, int>;

TEST(Kernels, TheBestThisProcessorRunsAndFallbacksBelow) {
  // Where every kernel runs, the last; a kernel that cannot run is passed over for the one below it.
  const test_kernel all_run[] = {{way::plain, "plain", 0, 0}, {way::some, "some", 0, 1}};
  EXPECT_EQ(cpu::best(std::span<const test_kernel>(all_run)).fn, 1);
  const test_kernel list[] = {
      {way::plain, "plain", 0, 0}, {way::some, "some", 0, 1}, {way::none, "none", never, 2}, {way::more, "more", never, 3}};
  std::span<const test_kernel> s(list);
  EXPECT_EQ(cpu::best(s).fn, 1);
  const std::pair<way, int> cases[] = {{way::plain, 0}, {way::some, 1}, {way::none, 1}, {way::more, 1}};
  for (auto [asked, got] : cases) EXPECT_EQ(cpu::chosen(s, asked).fn, got) << static_cast<int>(asked);
  // A list whose only runnable kernel is its first.
  const test_kernel only_plain[] = {{way::plain, "plain", 0, 0}, {way::none, "none", never, 2}};
  EXPECT_EQ(cpu::best(std::span<const test_kernel>(only_plain)).fn, 0);
  EXPECT_EQ(cpu::chosen(std::span<const test_kernel>(only_plain), way::more).fn, 0);  // not in the list
  EXPECT_FALSE(cpu::runs(never));
  EXPECT_TRUE(cpu::runs(0));
}

using control_bytes = byte_scan::any_of<0x00, 0x07, 0x1B, 0x1A>;

// The first of the bytes at or after `from` in `s`, byte by byte.
size_t model_find(const std::string& s, size_t from) {
  for (size_t i = from; i < s.size(); ++i)
    if (control_bytes::holds(static_cast<uint8_t>(s[i]))) return i;
  return s.size();
}

// Each find kernel, and a finder told its way, against the model: each of
// the bytes at every place of a 64-byte block and past it, from every
// starting alignment, with near misses (values one away) around it.
TEST(Kernels, EveryByteScanFindsTheFirstOfTheBytes) {
  testsupport::each_kernel("byte scan", control_bytes::find_kernels(), [](const control_bytes::find_kernel& k) {
    control_bytes::finder find(k.way);
    const std::string misses = "\x01\x06\x08\x19\x1c\xff xy";
    for (char target : {'\0', '\x07', '\x1b', '\x1a'})
      for (size_t size : {0u, 1u, 15u, 16u, 17u, 63u, 64u, 65u, 130u, 200u}) {
        std::string base(size, 'a');
        for (size_t i = 0; i < size; ++i) base[i] = misses[i % misses.size()];
        for (size_t at = 0; at <= size; ++at) {
          std::string s = base;
          if (at < size) s[at] = target;
          if (at + 3 < size) s[at + 3] = target;  // a second one behind it
          for (size_t from : {size_t{0}, size_t{1}, size_t{7}, size_t{33}}) {
            if (from > size) continue;
            auto* p = reinterpret_cast<const uint8_t*>(s.data());
            size_t want = model_find(s, from);
            ASSERT_EQ(static_cast<size_t>(k.fn(p + from, p + size) - p), want)
                << "size " << size << ", at " << at << ", from " << from << ", byte " << int(target);
            ASSERT_EQ(static_cast<size_t>(find(s.data() + from, s.data() + size) - s.data()), want);
          }
        }
      }
  });
}

}  // namespace
