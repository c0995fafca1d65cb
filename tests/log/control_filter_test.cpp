// The filter's ways through the bytes (by table, by 64-byte blocks) give the
// same text, wherever a call begins and ends, in place or not.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "kernels.h"
#include "log/control_filter.h"

namespace {

using namespace std::string_literals;
using path = control_filter::path;

// The ways this processor can go, the table's first.
std::vector<path> paths_here() {
  std::vector<path> out;
  for (const control_filter::kernel& k : testsupport::kernels_here("filter", control_filter::kernels()))
    out.push_back(k.way);
  return out;
}

const char* name(path p) { return cpu::chosen(control_filter::kernels(), p).name; }

// What a filter gave: its text, and then "|Z@n" where a Ctrl-Z ended the
// input (n: its offset), or "|open" where a sequence was left open.
struct result {
  std::string text;
  std::string end;
  bool operator==(const result&) const = default;
};

void PrintTo(const result& r, std::ostream* os) { *os << testing::PrintToString(r.text) << r.end; }

// The filter's result for `in` given in calls that end at `cuts` (ascending
// offsets; the last call ends at the input's end). Out of place the output
// has a sentinel behind the room the call may use; in place the input itself
// is filtered.
result run(path p, const std::string& in, const std::vector<size_t>& cuts, bool in_place) {
  const std::string sentinel(80, '\xEE');
  control_filter f(p);
  std::string bytes = in;  // read, or filtered in place
  std::string out;
  size_t at = 0;
  auto call = [&](size_t stop) {
    const char* from = bytes.data() + at;
    size_t n = stop - at;
    if (in_place) {
      char* end = f.filter(from, from + n, bytes.data() + at, true);
      out.append(bytes.data() + at, end);
    } else {
      std::string buffer(n + sentinel.size(), sentinel[0]);
      char* end = f.filter(from, from + n, buffer.data(), false);
      EXPECT_EQ(buffer.substr(n), sentinel) << name(p) << ": wrote past its room";
      out.append(buffer.data(), end);
    }
    at = stop;
  };
  for (size_t stop : cuts)
    if (stop >= at && stop <= in.size() && !f.ended()) call(stop);
  if (!f.ended()) call(in.size());
  if (f.ended()) return {out, "|Z@" + std::to_string(f.ctrl_z_seen() - bytes.data())};
  return {out, f.in_text() ? "" : "|open"};
}

// Every way, in one call, split at every offset, in place or not, against
// the table's way in one call.
void expect_same_everywhere(const std::string& in) {
  result want = run(path::scalar, in, {}, false);
  for (path p : paths_here())
    for (bool in_place : {false, true}) {
      ASSERT_EQ(run(p, in, {}, in_place), want) << name(p) << (in_place ? " in place: " : ": ") << testing::PrintToString(in);
      for (size_t cut = 0; cut <= in.size(); ++cut)
        ASSERT_EQ(run(p, in, {cut}, in_place), want)
            << name(p) << (in_place ? " in place" : "") << ", cut at " << cut << ": " << testing::PrintToString(in);
    }
}

// The edges of a block: each case with 0 to 70 bytes of text before it, so
// that every byte of it falls on the last bytes of one block and the first
// of the next, with text and a sequence behind it in the next block.
TEST(ControlFilterWays, SequencesAtTheEdgesOfABlock) {
  struct row {
    std::string in, out;
  };
  const std::string long_params(70, '1');
  const row rows[] = {
      {"\x1b[1;32mgreen\x1b[0m", "green"},
      {"\x1b[m\x1b[K\x1b[2J", ""},                           // sequences back to back
      {"\x1b[12\x01z", "\x01z"},                             // broken: the breaking byte is text
      {"\x1b[1\x1b[2mq", "q"},                               // broken by the ESC of the next
      {"\x1b[1 2mq", "2mq"},                                 // parameter after an intermediate breaks it
      {"\x1b[1 !mq", "q"},                                   // intermediates, then the final
      {"\x1b[1\0" "2mq"s, "q"},                              // a NUL inside is dropped, the sequence goes on
      {"\x1b[" + long_params + "mq", "q"},                   // longer than a block
      {"\x1b[" + long_params + "\x7fq", "\x7fq"},            // longer than a block, then broken
      {"\x1b(Bx\x1b=y\x1b\x1b[mz", "xyz"},                   // two-byte sequences and a lone ESC
      {"\x1b]0;title\x07rest\x1b]2;t\x1b\\!", "rest!"},       // strings to BEL and to ESC backslash
      {"a\x07" "b\0c\r\n"s, "abc\r\n"},
      {"\x1b[\x1b[[q\x1b[", "q|open"},                       // '[' as a final; open at the end
      {"ab\x1b[3", "ab|open"},
      {"\x1b[3\x1a" "more", "|Z"},
      {"ok\x1a\x1b[m", "ok|Z"},
  };
  // Behind each case, a sequence in the next block.
  const std::string behind = "x\x1b[0my" + std::string(70, '-'), behind_text = "xy" + std::string(70, '-');
  for (path p : paths_here())
    for (const row& r : rows)
      for (size_t before = 0; before <= 70; ++before) {
        std::string pad(before, '.');
        bool open = r.out.ends_with("|open");
        // Text behind a case left open would close it differently; such a
        // case stays at the end.
        std::string in = pad + r.in + (open || r.out.ends_with("|Z") ? "" : behind);
        std::string want_text = pad + r.out.substr(0, r.out.find('|')) + (open || r.out.ends_with("|Z") ? "" : behind_text);
        for (bool in_place : {false, true}) {
          result got = run(p, in, {}, in_place);
          EXPECT_EQ(got.text, want_text) << name(p) << (in_place ? " in place" : "") << ", " << before
                                         << " before: " << testing::PrintToString(r.in);
          if (r.out.ends_with("|Z"))
            EXPECT_EQ(got.end, "|Z@" + std::to_string(in.find('\x1a'))) << name(p) << ": " << testing::PrintToString(r.in);
          else
            EXPECT_EQ(got.end, open ? "|open" : "") << name(p) << ": " << testing::PrintToString(r.in);
        }
      }
}

// Bytes drawn mostly from those the filter tells apart, so that sequences
// begin, run on and break off often; then shapes a capture holds.
std::string random_bytes(std::mt19937& rng, size_t n) {
  static const std::string pool = "\x1b\x1b\x1b[[[]\\;0123456789 !/?@AHJKm~\x7f\x07\0\x1a\r\nxyz\xb3\xdb"s;
  std::string s(n, ' ');
  for (char& c : s) c = pool[rng() % (rng() % 8 == 0 ? pool.size() : pool.size() - 1)];
  return s;
}

std::string capture_like(std::mt19937& rng, size_t n) {
  static const char* const parts[] = {"\x1b[1;32m", "\x1b[0m", "\x1b[K", "Sector  : ", "123", " ",
                                      "\r\n",      "\x1b[3A", "\x1b]0;t\x07", "\x07", "\x1b(B",
                                      "\x1b[?25l", "\x1b[12;40H", "\x1b[1", "\0"};
  std::string s;
  while (s.size() < n) {
    size_t k = rng() % std::size(parts);
    s.append(parts[k], k + 1 == std::size(parts) ? 1 : std::strlen(parts[k]));
  }
  return s;
}

TEST(ControlFilterWays, RandomInputsSplitAtEveryOffset) {
  std::mt19937 rng(7);
  for (int i = 0; i < 300; ++i) {
    size_t n = rng() % 200;
    expect_same_everywhere(i % 2 ? random_bytes(rng, n) : capture_like(rng, n));
  }
}

// Longer inputs in many calls of random sizes: the state carries across
// several blocks and calls.
TEST(ControlFilterWays, LongInputsInRandomCalls) {
  std::mt19937 rng(11);
  for (int i = 0; i < 60; ++i) {
    std::string in = i % 3 == 0 ? random_bytes(rng, 3000) : capture_like(rng, 3000);
    if (i % 4 == 0) std::erase(in, '\x1a');  // so that most of it is read
    std::vector<size_t> cuts;
    for (size_t at = rng() % 130; at < in.size(); at += rng() % 130) cuts.push_back(at);
    result want = run(path::scalar, in, {}, false);
    for (path p : paths_here())
      for (bool in_place : {false, true})
        ASSERT_EQ(run(p, in, cuts, in_place), want) << name(p) << (in_place ? " in place" : "") << ", input " << i;
  }
}

// The real captures beside the project, whole and in calls of a few sizes.
TEST(ControlFilterWays, RealCaptures) {
  const std::filesystem::path dir = TALVORE_SHARED_DIR "/real-logs";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no folder " << dir;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream file(entry.path(), std::ios::binary);
    std::string in((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    result want = run(path::scalar, in, {}, false);
    for (size_t step : {size_t{1}, size_t{63}, size_t{64}, size_t{1000}, in.size()}) {
      std::vector<size_t> cuts;
      for (size_t at = step; at < in.size(); at += step) cuts.push_back(at);
      for (path p : paths_here())
        for (bool in_place : {false, true})
          EXPECT_EQ(run(p, in, cuts, in_place), want) << name(p) << ", " << entry.path().filename() << " by " << step;
    }
  }
}

// A way this processor lacks is not taken: the quickest below it is.
TEST(ControlFilterWays, AWayNotHereFallsBackToTheQuickestBelowIt) {
  std::span<const control_filter::kernel> list = control_filter::kernels();
  for (size_t i = 0; i < list.size(); ++i) {
    size_t below = i;
    while (below > 0 && !cpu::runs(list[below].needs)) --below;
    EXPECT_EQ(control_filter(list[i].way).way(), list[below].way) << list[i].name;
  }
  EXPECT_TRUE(cpu::runs(cpu::chosen(list, control_filter::fastest()).needs));
  EXPECT_EQ(control_filter().way(), control_filter::fastest());
}

}  // namespace
