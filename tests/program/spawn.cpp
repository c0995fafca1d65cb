#include "spawn.h"

#include "process.h"

namespace testsupport {

run_result run_as_nobody(const std::vector<std::string>& argv, const std::string& cwd) {
  spawn_options o = in_dir(argv, cwd);
  o.as_nobody = true;
  spawn_result s = spawn(o);
  return {s.status, s.out, s.err};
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
