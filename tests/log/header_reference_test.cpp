// A sector header's number and region against sscanf's reading of the
// header format: its words joined by one blank, cut at the first ".", then
// before the character in front of the first "(", then to the field. The
// reader takes the usual shape where it lies; every shape must agree.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "log/line_readings.h"
#include "log/log_formats.h"

namespace {

using line_reading::sector_event;

// The header as sscanf reads it, or "none" when the format does not give one.
std::string by_library(const std::string& line) {
  char colon[64], words[4][64];
  int number = 0;
  int n = std::sscanf(line.c_str(), log_format::header, colon, &number, words[0], words[1], words[2], words[3]);
  if (n < 2 || std::strcmp(colon, ":") != 0) return "none";
  std::string region;
  for (int i = 0; i < n - 2; ++i) region += (i ? " " : "") + std::string(words[i]);
  region = region.substr(0, region.find('.'));
  if (size_t paren = region.find('('); paren != std::string::npos) region.resize(paren == 0 ? 0 : paren - 1);
  region.resize(std::min<size_t>(region.size(), sizeof(sector::region) - 1));
  return std::to_string(static_cast<int16_t>(number)) + " '" + region + "'";
}

std::string by_reader(const std::string& line) {
  sector_event e = line_reading::read_sector_line(line.c_str());
  if (e.is != sector_event::what::header) return "none";
  if (static_cast<size_t>(e.region_len) != std::strlen(e.region)) return "region length " + std::to_string(e.region_len);
  return std::to_string(e.number) + " '" + e.region + "'";
}

// Whether the line is a has-warps line, which the reader takes first.
bool has_warps(const std::string& line) { return line_reading::read_sector_line(line.c_str()).is == sector_event::what::has_warps; }

int differences(const std::vector<std::string>& lines) {
  int bad = 0;
  for (const std::string& line : lines) {
    if (has_warps(line)) continue;
    std::string want = by_library(line), got = by_reader(line);
    if (want != got && ++bad <= 10) ADD_FAILURE() << testing::PrintToString(line) << ": sscanf " << want << ", reader " << got;
  }
  return bad;
}

TEST(HeaderAgainstLibrary, HandMadeLines) {
  const std::string w27(27, 'w');
  const std::vector<std::string> lines = {
      "Sector  : 1 in The Federation.\n", "Sector  : 1 in The Federation.", "Sector  : 55 in Aquila Reach (Safe Zone).\n",
      "Sector  : 7 in a b c d e f\n", "Sector  : 7 in a  b\n", "Sector  : 7 in a\tb\n", "Sector  : 7 in a \n",
      "Sector  : 7 in a\r\n", "Sector  : 7 in\n", "Sector  : 7 in \n", "Sector  : 7\n", "Sector  : 7 \n",
      "Sector  : 7 in (x)\n", "Sector  : 7 in x(y\n", "Sector  : 7 in .x\n", "Sector  : 7 in x.(y\n",
      "Sector  : 7 in x(.y\n", "Sector  : 7  in  x\n", "Sector  :  7 in x\n", "Sector : 7 in x\n",
      "Sector  : 123456 in x\n", "Sector  : 99999 in x\n", "Sector  : 07 in x\n", "Sector\t: 7 in x\n",
      "Sector  : 7 in " + w27 + "\n", "Sector  : 7 in " + w27 + "w\n", "Sector  : 7 in " + w27 + "(\n",
      "Sector  : 7 in " + w27 + ".\n", "Sector  : 7 in ab " + w27 + "\n", "Sector  : 7 in " + std::string(26, 'w') + "(x\n",
      "Sector  : 7 in " + std::string(25, 'w') + " (x\n", "Sector  : 7 in " + std::string(13, 'a') + " " + std::string(12, 'b') + ".\n",
      "Sector  : 7 in a b c d(e\n", "Sector  : 7 in a b c d (e\n", "Sector  : 7 in a b c d e(\n", "Sector  : 7 in \xe9t\xe9\n",
  };
  EXPECT_EQ(differences(lines), 0);
}

// Header-like lines from the pieces that trip the readings: blanks of each
// kind and length, numbers of any width, short and long words, "." and "(".
TEST(HeaderAgainstLibrary, RandomLines) {
  uint64_t state = 777;
  auto below = [&state](int n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int>((state >> 33) % static_cast<uint64_t>(n));
  };
  const char* const blanks[] = {" ", " ", " ", "  ", "\t", " \r", "\n"};
  const char* const pieces[] = {"in", "The", "Federation.", "(Safe", "Zone).", "x(y", ".", "(", "a.b", "Reach"};
  std::vector<std::string> lines;
  for (int i = 0; i < 30000; ++i) {
    std::string line = below(8) ? "Sector  : " : (below(2) ? "Sector : " : "Sector\t:  ");
    line += std::to_string(below(4) ? below(40000) : below(2000000));
    int words = below(8);
    for (int w = 0; w < words; ++w) {
      line += blanks[below(static_cast<int>(std::size(blanks)))];
      line += below(4) ? pieces[below(static_cast<int>(std::size(pieces)))] : std::string(static_cast<size_t>(below(35)), 'w');
    }
    if (below(3)) line += "\n";
    lines.push_back(line);
  }
  EXPECT_EQ(differences(lines), 0);
}

}  // namespace
