/*
 * Turns the arguments of a follow into a follow_options value and hands it to follow_run(), whose
 * result becomes the exit status. is_follow_line() must have accepted argv[1] before follow_main()
 * runs, since that reads it unchecked and cuts the log name out at a fixed offset. The other
 * arguments are taken left to right, and the first mistake prints one line on standard error and
 * returns status 2 before the follow starts. seconds_of() and hops_of() vet the numbers.
 */
#include "cli/follow_line.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "run/follow.h"

namespace {

constexpr int usage_status = 2;
constexpr long most_seconds = 86400;

int usage_error(const std::string& what) {
  std::fprintf(stderr, "talvore: %s; see talvore --help\n", what.c_str());
  return usage_status;
}

// A count of seconds from 1 to a day, or nullopt.
std::optional<int> seconds_of(const std::string& text) {
  // Six digits are enough for 86400 and cannot overflow the long below; a longer text is refused
  // even when zeros in front make it so, as in 0000010.
  if (text.empty() || text.size() > 6) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  long n = std::strtol(text.c_str(), nullptr, 10);
  if (n < 1 || n > most_seconds) return std::nullopt;
  return static_cast<int>(n);
}

constexpr int default_alert_hops = 3;

// A number of hops from 0 to 100, or nullopt.
std::optional<int> hops_of(const std::string& text) {
  if (text.empty() || text.size() > 3) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  int n = std::atoi(text.c_str());
  if (n > 100) return std::nullopt;
  return n;
}

}  // namespace

bool is_follow_line(const char* first) {
  std::string arg = first ? first : "";
  return arg == "--follow" || arg.rfind("--follow=", 0) == 0;
}

std::string follow_help() {
  const char* pad = "                                          ";
  return std::string("\nFollowing a game as it is played:\n") +
         "  --follow LOG [--save-every SECONDS] [--alert [N]] [--json]\n" + pad + "read LOG as it is written, a line for\n" +
         pad + "each thing learnt (--json: a JSON\n" + pad + "object a line); saves every SECONDS\n" + pad +
         "(10) and at Ctrl-C; --alert: a bell\n" + pad + "and a marked line when foreign\n" + pad +
         "fighters, mines or an armed ship are\n" + pad + "first seen within N hops (3) of the\n" + pad + "ship\n";
}

int follow_main(int argc, char** argv) {
  follow_options options;
  std::string first = argv[1];
  std::optional<std::string> log;
  // "--follow=" is nine characters, so "--follow=game.log" gives game.log; a bare "--follow="
  // leaves the log unset, and a later argument may still name it.
  if (first.size() > 9) log = first.substr(9);
  bool saves_given = false;
  bool options_end = false;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    // A lone "-" or an empty argument also lands here as the log; the empty one is refused after
    // the loop.
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      if (log) return usage_error("one LOG only, not also " + arg);
      log = arg;
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    std::string name = arg.substr(0, arg.find('='));
    std::optional<std::string> value;
    // "--save-every=" gives an empty value, not a missing one, so seconds_of() refuses it and the
    // next argument is not taken in its place.
    if (name.size() < arg.size()) value = arg.substr(name.size() + 1);
    if (name == "--json") {
      if (value) return usage_error("--json takes no value");
      if (options.json) return usage_error("--json given twice");
      options.json = true;
    } else if (name == "--save-every") {
      if (saves_given) return usage_error("--save-every given twice");
      if (!value) {
        if (i + 1 >= argc) return usage_error("--save-every needs a value: --save-every SECONDS");
        value = argv[++i];
      }
      std::optional<int> seconds = seconds_of(*value);
      if (!seconds) return usage_error("--save-every takes whole seconds from 1 to 86400, not \"" + *value + "\"");
      options.save_every = *seconds;
      saves_given = true;
    } else if (name == "--alert") {
      if (options.alert >= 0) return usage_error("--alert given twice");
      // N is optional: a number after it is N, anything else the log.
      if (!value && i + 1 < argc && hops_of(argv[i + 1])) value = argv[++i];
      // "--alert 5 game.log" takes 5; "--alert game.log" uses 3 and leaves game.log to the next
      // turn of the loop. A log named 5 can be given as "--alert -- 5".
      std::optional<int> hops = value ? hops_of(*value) : std::optional<int>(default_alert_hops);
      if (!hops) return usage_error("--alert takes a number of hops from 0 to 100, not \"" + *value + "\"");
      options.alert = *hops;
    } else {
      return usage_error("--follow takes --save-every, --alert and --json, not " + name);
    }
  }
  if (!log || log->empty()) return usage_error("--follow needs the LOG to follow: --follow LOG");
  options.log = *log;
  return follow_run(options);
}
