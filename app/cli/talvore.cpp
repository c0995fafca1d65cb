// The program's own command line, `talvore LOG [LOG...] [/M [/R]]`: parsed
// here, and run by run/log_runs.
#include "cli/talvore.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "cli/usage.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/version.h"
#include "pc.h"
#include "run/log_runs.h"

namespace {

// The exit status of a command line the program cannot take.
constexpr int usage_status = 2;

// A switch where the log name belongs ("talvore /M game.log"): taken as a
// log, it would put a database at the root of the file system.
bool switch_for_log_name(const std::string& first) {
  std::string lower = ascii_lower(first);
  return (lower == "/m" || lower == "/r") && !name_taken(first);
}

bool is_switch(const std::string& arg, const char* which) { return ascii_lower(arg) == which; }

int usage_error(const std::string& what) {
  std::fprintf(stderr, "talvore: %s\n", what.c_str());
  return usage_status;
}

}  // namespace

int talvore_main(int argc, char** argv, const run_options& options) {
  int first_at = 1;
  log_runs what;
  // --quiet goes first, as the other long options do.
  if (argc > 1 && std::string(argv[1]) == "--quiet") {
    what.quiet = true;
    first_at = 2;
    if (argc < 3) return usage_error("--quiet needs a log: talvore --quiet LOG [LOG...]; see talvore --help");
  }
  if (argc <= first_at) {
    pc::con_puts(usage_text());
    return 0;
  }
  std::string first = argv[first_at];
  if (first == "--version") {
    pc::con_puts("TALVORE Version " TALVORE_VERSION "\n");
    return 0;
  }
  if (switch_for_log_name(first)) {
    std::fputs(usage_text(), stderr);
    return usage_status;
  }
  // An option behind the log would be taken for nothing, or for a log, and
  // the whole run done: refused before anything is touched.
  for (int i = first_at + 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--", 0) == 0)
      return usage_error(arg + " after the log: long options go first (talvore " + arg + " ... GAME); see talvore --help");
    if (arg.size() > 1 && arg[0] == '-')
      return usage_error("unknown option " + arg + " after the log; see talvore --help");
  }
  what.logs.push_back(first);
  int next = first_at + 1;
  if (next < argc && is_switch(argv[next], "/m")) {
    // The report: /R may follow; what else follows is left alone, as ever.
    what.report = true;
    what.by_region = next + 1 < argc && is_switch(argv[next + 1], "/r");
  } else {
    // Every other argument names a further log; /M and /R, which only a
    // report takes from the second and third place, are ignored elsewhere
    // as they always were.
    for (int i = next; i < argc; ++i) {
      std::string arg = argv[i];
      if (!is_switch(arg, "/m") && !is_switch(arg, "/r")) what.logs.push_back(arg);
    }
    for (const std::string& log : what.logs)
      if (!same_database(what.logs.front(), log))
        return usage_error(what.logs.front() + " and " + log +
                           " are logs of two databases (the first four letters of a log's name, in its folder, name "
                           "its database); give one database's logs at a time");
  }
  return run_logs(what, options);
}
