/*
 * Chooses by the first argument alone which command line parser gets the arguments; with none
 * given, talvore_main() runs.
 */
#include <string>

#include "cli/follow_line.h"
#include "cli/queries.h"
#include "cli/talvore.h"

int main(int argc, char** argv) {
  // argv holds pointers to non-const char, which a string literal cannot be assigned to, hence an
  // array.
  static char version[] = "--version";
  if (argc > 1 && is_follow_line(argv[1])) return follow_main(argc, argv);
  if (argc > 1 && std::string(argv[1]) == "--quiet") return talvore_main(argc, argv);
  switch (argc > 1 ? kind_of_first(argv[1]) : first_argument::log) {
    case first_argument::query: return queries_main(argc, argv);
    case first_argument::unknown_option: return unknown_first_option(argv[1]);
    // -V is --version, which the driver prints.
    case first_argument::version: argv[1] = version; break;
    case first_argument::log: break;
  }
  return talvore_main(argc, argv);
}
