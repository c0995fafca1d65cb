#include "page_dumps.h"

#include <sstream>

namespace testsupport {

std::vector<std::string> page_dumps(const std::string& out) {
  std::vector<std::string> dumps;
  size_t start = 0;
  for (;;) {
    size_t ff = out.find("\f\n", start);
    if (ff == std::string::npos) break;
    dumps.push_back(out.substr(start, ff - start));
    start = ff + 2;
  }
  return dumps;
}

std::string dump_row(const std::string& dump, int row) {
  std::istringstream in(dump);
  std::string line;
  for (int i = 0; std::getline(in, line); ++i)
    if (i == row) return line;
  return "";
}

std::string outside_dumps(const std::string& out) {
  // A dump is 25 lines and a form-feed line; more lines mean text that was
  // written beside it.
  std::string stray;
  size_t start = 0;
  for (const std::string& dump : page_dumps(out)) {
    size_t lines = 0;
    for (char c : dump) lines += c == '\n';
    if (lines != 25) stray += dump;
    start += dump.size() + 2;
  }
  return stray + out.substr(start);
}

}  // namespace testsupport
