// Arbitrary bytes as one log line, as the reader hands it on (at most 255
// characters and a line feed, no NUL). Every format's compiled scan must give
// what the C library's sscanf gives, and every direct reading of a usual
// line shape, where it takes the line, what its format gives.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "log/line_scan.h"
#include "log/log_formats.h"
#include "support.h"

using fuzz::check;

namespace {

// Room for any one store, pre-filled so that untouched bytes show.
union slot {
  int i;
  long l;
  // A line holds at most 256 characters, so even one unbroken word with its NUL fits in 300.
  char s[300];
};

// `types` has one letter for each store of the format, in order: d for int, l for long, s for
// text. It must agree with the format, since it alone decides which member of a slot the compiled
// scan is given. Nine slots serve the longest format; sscanf ignores the arguments a shorter one
// leaves over.
template <const line_scan::format& F>
void same_as_library(const char* line, const char* format, const char* types) {
  slot want[9], got[9];
  // Both sides start from the same bytes, so the comparison can take in whole slots, even those no
  // conversion reached.
  std::memset(want, 0x5A, sizeof want);
  std::memset(got, 0x5A, sizeof got);
  int expected = std::sscanf(line, format, &want[0], &want[1], &want[2], &want[3], &want[4], &want[5], &want[6],
                             &want[7], &want[8]);
  line_scan::target targets[9];
  int count = static_cast<int>(std::strlen(types));
  for (int i = 0; i < count; ++i)
    targets[i] = types[i] == 'd' ? line_scan::to(&got[i].i) : types[i] == 'l' ? line_scan::to(&got[i].l)
                                                                               : line_scan::to(got[i].s);
  // On an empty line sscanf gives EOF, not 0, and the scan has to give the same.
  check(line_scan::scan<F>(line, targets, count) == expected, "a scan's count differs from sscanf's");
  check(std::memcmp(want, got, sizeof want) == 0, "a scan stored other bytes than sscanf");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), std::min<size_t>(size, 256));
  // NULs go before c_str() is taken; otherwise everything after the first one would be lost to the
  // scans.
  line.erase(std::remove(line.begin(), line.end(), '\0'), line.end());
  const char* text = line.c_str();

  namespace c = log_format::compiled;
  same_as_library<c::has_warps>(text, log_format::has_warps, "dssdddddd");
  same_as_library<c::header>(text, log_format::header, "sdssss");
  same_as_library<c::planet>(text, log_format::planet, "sss");
  same_as_library<c::warps>(text, log_format::warps, "dddddd");
  same_as_library<c::direction>(text, log_format::direction, "s");
  same_as_library<c::product>(text, log_format::product, "s");
  same_as_library<c::units>(text, log_format::units, "d");
  same_as_library<c::offer>(text, log_format::offer, "l");
  same_as_library<c::offer_word>(text, log_format::offer_word, "s");
  same_as_library<c::credits>(text, log_format::credits, "ss");

  int warp[6], want_warp[6];
  std::memset(warp, 0x5A, sizeof warp);
  std::memset(want_warp, 0x5A, sizeof want_warp);
  // Zero means the direct reading leaves the line to others, so nothing is compared. Any other
  // count must match sscanf's on the text unparen_warps returns, and the entries past it must keep
  // their filler.
  if (int n = log_format::plain_warps(text, warp)) {
    std::string unparened(line.size() + 1, '\0');
    int m = std::sscanf(log_format::unparen_warps(text, unparened.data()), log_format::warps, &want_warp[0],
                        &want_warp[1], &want_warp[2], &want_warp[3], &want_warp[4], &want_warp[5]);
    check(m == n && std::memcmp(warp, want_warp, sizeof warp) == 0, "the direct warps reading differs from sscanf");
  }

  int number = 0;
  word_buffer words[4];
  if (int n = log_format::plain_header(text, &number, words)) {
    char colon[300], want_words[4][300];
    int want_number = 0;
    int m = std::sscanf(text, log_format::header, colon, &want_number, want_words[0], want_words[1], want_words[2],
                        want_words[3]);
    check(m == n && std::strcmp(colon, ":") == 0 && want_number == number, "the direct header reading differs");
    // The count takes in the colon and the number, so n = 4 means two words. Those past n - 2 were
    // never filled in by sscanf and may not be read.
    for (int w = 0; w < n - 2; ++w) check(std::strcmp(words[w], want_words[w]) == 0, "a header word differs");
    // Such a line is never a has-warps line, which the reader tries first.
    std::string unparened(line.size() + 1, '\0');
    // Empty to begin with, so that strcmp has a string to read even where sscanf stops early.
    char third[300] = "", fourth[300] = "";
    int h = std::sscanf(log_format::unparen_warps(text, unparened.data()), log_format::has_warps, &want_number, third,
                        fourth, &want_warp[0], &want_warp[1], &want_warp[2], &want_warp[3], &want_warp[4], &want_warp[5]);
    check(!(h >= 3 && std::strcmp(third, "has") == 0 && std::strcmp(fourth, "warps") == 0),
          "the direct header reading took a has-warps line");
  }

  int has_number = 0, has_warp[6];
  std::memset(has_warp, 0x5A, sizeof has_warp);
  if (int n = log_format::plain_has_warps(text, &has_number, has_warp)) {
    std::string unparened(line.size() + 1, '\0');
    int want_number = 0;
    char third[300] = "", fourth[300] = "";
    std::memset(want_warp, 0x5A, sizeof want_warp);
    int m = std::sscanf(log_format::unparen_warps(text, unparened.data()), log_format::has_warps, &want_number, third,
                        fourth, &want_warp[0], &want_warp[1], &want_warp[2], &want_warp[3], &want_warp[4], &want_warp[5]);
    // Here n counts the warps alone, while sscanf also counts the number and two words: two warps
    // give n = 2 and m = 5.
    check(m == n + 3 && want_number == has_number && std::strcmp(third, "has") == 0 &&
              std::strcmp(fourth, "warps") == 0 && std::memcmp(has_warp, want_warp, sizeof has_warp) == 0,
          "the direct has-warps reading differs from sscanf");
  }

  word_buffer planet[3];
  if (int n = log_format::plain_planet(text, planet)) {
    char want_planet[3][300];
    int m = std::sscanf(text, log_format::planet, want_planet[0], want_planet[1], want_planet[2]);
    check(m == n, "the direct planet reading's count differs from sscanf's");
    for (int w = 0; w < n; ++w) check(std::strcmp(planet[w], want_planet[w]) == 0, "a planet word differs");
  }

  // The port line has no other reading: on every line it must give what
  // its pieces read by sscanf give, two words passed over, then "%27s" on;
  // the usual shape's reading the same wherever it takes the line.
  {
    constexpr int name_max = 16;
    std::vector<std::string> pieces;
    const char* p = text;
    int used = -1;
    // `used` stays -1 when the line has fewer than two words, as %n is then never reached; the
    // loop below does not start and no pieces are found.
    std::sscanf(p, "%*s %*s%n", &used);
    char piece[300];
    // Each turn moves past what the last one read. A word over 27 characters comes apart: one of
    // 30 gives pieces of 27 and 3.
    for (int k = 0; used >= 0 && std::sscanf(p += used, "%27s%n", piece, &k) == 1; used = k) pieces.emplace_back(piece);
    size_t comma = 0;
    while (comma < pieces.size() && pieces[comma].find(',') == std::string::npos) ++comma;
    // The class word is the second piece after the one with the comma. "Sol", "Prime,", "Class",
    // "3" has its comma at 1, and 3 < 4, so the name is "Sol Prime" and the class word "3".
    bool found = comma + 2 < pieces.size();
    std::string want_name;
    if (found) {
      for (size_t i = 0; i < comma; ++i) want_name += pieces[i] + " ";
      // Pieces are joined by single spaces whatever the line had, and the cut to 16 characters
      // comes last, over the joined name.
      want_name = (want_name + pieces[comma].substr(0, pieces[comma].find(','))).substr(0, name_max);
    }
    for (auto read : {log_format::port_fields, log_format::plain_port}) {
      char name[name_max + 1];
      word_buffer class_word;
      int n = read(text, name, name_max, class_word);
      // Only plain_port may turn a line down; a 0 from port_fields has to mean that the pieces
      // hold no port.
      if (n == 0 && read == log_format::plain_port) continue;
      check(n == (found ? 1 : 0), "a port reading's count differs from sscanf's pieces");
      if (n == 1) {
        check(want_name == name, "a port name differs from sscanf's pieces");
        check(pieces[comma + 2] == class_word, "a port's class word differs from sscanf's pieces");
      }
    }
  }

  long offer = 0;
  if (int n = log_format::plain_offer(text, &offer)) {
    long want_offer = 0;
    int m = std::sscanf(text, log_format::offer, &want_offer);
    check(m == n && offer == want_offer, "the direct offer reading differs from sscanf");
  }
  return 0;
}
