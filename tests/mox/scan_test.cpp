// The pager's scan counts: every way of counting against a byte-by-byte model,
// over random files cut into pieces at every offset a block can start at.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cells.h"
#include "kernels.h"

namespace {

using mox_detail::scan_counts;
using mox_detail::scan_kernel;

// The counts taken one byte at a time, the plain way.
scan_counts model(const std::string& bytes) {
  scan_counts k;
  for (unsigned char b : bytes) {
    if (b == '\r') continue;
    if (b == '\n') {
      ++k.lines;
      if (k.width > k.longest) k.longest = k.width;
      k.width = 0;
    } else {
      k.width += b == '\t' ? 8 : 1;
    }
  }
  return k;
}

// Counts `bytes` by kernel `way` in pieces: `first` bytes, then `piece` at a time.
scan_counts counted(const std::string& bytes, const scan_kernel& way, size_t first, size_t piece) {
  scan_counts k;
  auto p = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t at = 0;
  for (size_t n = first; at < bytes.size(); n = piece) {
    if (n > bytes.size() - at) n = bytes.size() - at;
    way.fn(k, p + at, static_cast<int>(n));
    at += n;
  }
  return k;
}

// Random bytes: line feeds, tabs and CRs each about one in `per`; the rest
// letters and now and then a byte with its top bit set.
std::string random_bytes(size_t size, unsigned seed, unsigned lf_per, unsigned tab_per,
                         unsigned cr_per) {
  std::string out;
  unsigned x = seed;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    unsigned r = x >> 8;
    if (r % lf_per == 0) out += '\n';
    else if (r / 7 % tab_per == 0) out += '\t';
    else if (r / 77 % cr_per == 0) out += '\r';
    else if (r % 97 == 1) out += static_cast<char>(0x80 + r % 128);
    else out += static_cast<char>('a' + r % 26);
  }
  return out;
}

struct file_case {
  const char* name;
  std::string bytes;
};

std::vector<file_case> files() {
  return {
      {"short lines, the longest still short", random_bytes(20000, 1, 4, 9, 5)},
      {"lines of about sixty bytes", random_bytes(30000, 2, 60, 30, 2)},
      {"tabs everywhere", random_bytes(20000, 3, 40, 2, 50)},
      {"CRs everywhere", random_bytes(20000, 4, 30, 50, 2)},
      {"lines longer than a chunk", random_bytes(40000, 5, 12000, 100, 100)},
      {"only line feeds", std::string(5000, '\n')},
      {"only tabs, no line feed", std::string(9000, '\t')},
      {"CR LF lines", [] {
         std::string s;
         for (int i = 0; i < 600; ++i) s += std::string(static_cast<size_t>(i % 70), 'x') + "\r\n";
         return s;
       }()},
      {"the widest line the fewest bytes, between two long lines", [] {
         std::string wide = std::string(10, '\t') + "\n";
         return std::string(59, 'z') + "\n" + std::string(59, 'a') + "\n" + wide + std::string(59, 'b') + "\n" +
                std::string(59, 'c') + "\n";
       }()},
      {"one wide tabbed line late, after many short", [] {
         std::string s = random_bytes(9000, 6, 3, 1000, 1000);
         s += std::string(40, '\t') + "\n" + random_bytes(9000, 7, 3, 1000, 1000);
         return s;
       }()},
  };
}

TEST(Scan, EveryWayCountsAsTheModelWhereverTheChunksAreCut) {
  std::vector<scan_kernel> ways = testsupport::kernels_here("pager's count", mox_detail::scan_kernels());
  for (const file_case& f : files()) {
    SCOPED_TRACE(f.name);
    scan_counts want = model(f.bytes);
    for (const scan_kernel& way : ways) {
      SCOPED_TRACE(std::string("kernel ") + way.name);
      // A first piece of every length mod 64, then the pager's chunks, so
      // blocks start at every offset of a line; and odd piece sizes.
      std::vector<std::pair<size_t, size_t>> cuts;
      for (size_t first = 0; first < 64; ++first) cuts.push_back({first, 8192});
      for (size_t first : {8191u, 8192u, 8193u, 8192u + 16u}) cuts.push_back({first, 8192});
      for (size_t piece : {1u, 15u, 16u, 17u, 63u, 65u, 1000u}) cuts.push_back({piece, piece});
      for (auto [first, piece] : cuts) {
        scan_counts got = counted(f.bytes, way, first, piece);
        ASSERT_EQ(got.lines, want.lines) << "first " << first << ", then " << piece;
        ASSERT_EQ(got.longest, want.longest) << "first " << first << ", then " << piece;
        ASSERT_EQ(got.width, want.width) << "first " << first << ", then " << piece;
      }
    }
  }
}

TEST(Scan, RandomFilesOfRandomMixes) {
  std::vector<scan_kernel> ways = testsupport::kernels_here("pager's count", mox_detail::scan_kernels());
  unsigned x = 99;
  auto next = [&](unsigned mod) {
    x = x * 1103515245u + 12345u;
    return (x >> 16) % mod;
  };
  for (int round = 0; round < 200; ++round) {
    std::string bytes = random_bytes(1 + next(20000), x, 1 + next(200), 1 + next(40), 1 + next(40));
    scan_counts want = model(bytes);
    size_t first = next(8192 + 64);
    for (const scan_kernel& way : ways) {
      scan_counts got = counted(bytes, way, first, 8192);
      ASSERT_EQ(got.lines, want.lines) << "round " << round << ", kernel " << way.name;
      ASSERT_EQ(got.longest, want.longest) << "round " << round << ", kernel " << way.name;
      ASSERT_EQ(got.width, want.width) << "round " << round << ", kernel " << way.name;
    }
  }
}

}  // namespace
