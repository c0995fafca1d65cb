// The map queries' command line, read from the table of map/commands.h: the
// parse and its checks, --help, and the run of a query. Usage errors end
// with status 2, every other failure with 1; a query never writes the
// database.
#include "cli/queries.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/follow_line.h"
#include "cli/usage.h"
#include "core/version.h"
#include "core/paths.h"
#include "core/run_state.h"
#include "map/answer.h"
#include "map/commands.h"
#include "map/map.h"
#include "pc.h"

using queries::arg;
using queries::arg_kind;
using queries::command;
using queries::word_list;

namespace {

// A failure that ends the query: the status and what is told.
struct stop {
  int status;
  std::string message;
};

stop usage_error(const std::string& message) { return {2, message + "; see talvore --help"}; }
stop failed_with(const std::string& message) { return {1, message}; }
stop failed_with(const failure& f) { return failed_with(f.message()); }

std::string dashed(const char* name) { return std::string("--") + name; }

// "--route, --frontier or --nearest": the commands `keep` picks.
template <typename pick>
std::string commands_where(pick keep, const char* last = "or") {
  std::vector<std::string> names;
  for (const command& c : queries::commands())
    if (keep(c)) names.push_back(dashed(c.name));
  return word_list(names, last);
}

const arg* option_of(const command& c, const std::string& name) {
  for (const arg& a : c.options)
    if (name == a.name) return &a;
  return nullptr;
}

// Whether any query takes this option ("--from").
bool known_option(const std::string& name) {
  if (name == "--json" || name == "--help") return true;
  for (const command& c : queries::commands())
    if (option_of(c, name)) return true;
  return false;
}

// "--from", with an "=value" cut off into `value`.
std::string option_name(const std::string& arg, std::optional<std::string>* value = nullptr) {
  size_t eq = arg.find('=');
  if (eq == std::string::npos) return arg;
  if (value) *value = arg.substr(eq + 1);
  return arg.substr(0, eq);
}

// An argument that is neither an option nor "--": a value, or "-" for
// standard output, or a number below zero (refused as a value, not as an option).
bool is_value(const std::string& arg) {
  return arg.size() < 2 || arg[0] != '-' || (arg[1] >= '0' && arg[1] <= '9');
}

// What is wrong when the first argument is an option of a query, not a query.
stop query_not_first(int argc, char** argv, const std::string& name) {
  for (int i = 2; i < argc; ++i) {
    std::string other = option_name(argv[i]);
    if (other.size() > 2 && queries::find_command(other.substr(2)))
      return usage_error(other + " must come first, before " + name);
  }
  std::string takers = name == "--json" ? commands_where([](const command& c) { return c.json; })
                                        : commands_where([&](const command& c) { return option_of(c, name) != nullptr; });
  return usage_error(name + " goes with " + takers + ", and none is given");
}

// 1 when the command's first operand may be left out, else 0.
size_t optional_operands(const command& c) { return !c.operands.empty() && c.operands[0].optional ? 1 : 0; }

// Which of the operands and GAME are missing, from the values given: the
// last one is GAME unless it would do as the operand in its place and names
// no file. An operand that may be left out is never missing.
std::string missing(const command& c, const std::vector<std::string>& given) {
  std::vector<arg> operands(c.operands.begin() + static_cast<long>(optional_operands(c)), c.operands.end());
  std::vector<std::string> names;
  size_t from = 0;
  bool game_given = false;
  if (given.size() > operands.size()) {
    from = operands.size();  // every operand but one that may be left out is there
  } else if (!given.empty()) {
    size_t last = given.size() - 1;
    game_given = !queries::value_error(operands[last], given[last]).empty() || name_taken(given[last]);
    from = game_given ? last : given.size();
  }
  for (size_t i = from; i < operands.size(); ++i) names.push_back(operands[i].name);
  if (!game_given) names.push_back("GAME");
  return queries::usage_of(c) + ": " + word_list(names) + (names.size() == 1 ? " is" : " are") + " missing";
}

std::optional<stop> parse(int argc, char** argv, queries::query_args& req, const command*& cmd) {
  std::optional<std::string> inline_value;
  std::string first = option_name(argv[1], &inline_value);
  cmd = first.size() > 2 ? queries::find_command(first.substr(2)) : nullptr;
  if (!cmd) {
    if (known_option(first)) return query_not_first(argc, argv, first);
    return usage_error("unknown option " + first);
  }
  req.command = cmd->name;
  std::vector<std::string> given;
  if (inline_value) {
    if (cmd->operands.size() != 1)
      return usage_error(first + " takes no value after \"=\"; give " + queries::usage_of(*cmd));
    given.push_back(*inline_value);
  }
  bool options_end = false;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (options_end || is_value(arg)) {
      given.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    std::optional<std::string> value;
    std::string name = option_name(arg, &value);
    if (name.size() > 2 && queries::find_command(name.substr(2)))
      return usage_error("only one of " + commands_where([](const command&) { return true; }) + " at a time");
    if (name == "--help") return usage_error("--help goes alone");
    if (name == "--json") {
      if (!cmd->json)
        return usage_error("--json goes with " + commands_where([](const command& c) { return c.json; }) + ", not " +
                           first);
      if (value) return usage_error("--json takes no value");
      if (req.json) return usage_error("--json given twice");
      req.json = true;
      continue;
    }
    const queries::arg* option = option_of(*cmd, name);
    if (!option) {
      if (!known_option(name)) return usage_error("unknown option " + name);
      return usage_error(name + " goes with " +
                         commands_where([&](const command& c) { return option_of(c, name) != nullptr; }) + ", not " +
                         first);
    }
    if (req.has(name)) return usage_error(name + " given twice");
    if (option->kind == arg_kind::flag) {
      if (value) return usage_error(name + " takes no value");
      req.values[name] = "";
      continue;
    }
    if (!value) {
      if (i + 1 >= argc) return usage_error(name + " needs a value: " + name + " " + option->meta);
      value = argv[++i];
    }
    req.values[name] = *value;
  }
  size_t wanted = cmd->operands.size() + 1;
  if (given.size() > wanted) return usage_error("one GAME only, not also " + given[wanted]);
  // With an operand left out, a last value that would do as the last
  // operand and names no file is that operand, with GAME missing.
  bool one_short = given.size() + 1 == wanted && optional_operands(*cmd) &&
                   queries::value_error(cmd->operands.back(), given.back()).empty() && !name_taken(given.back());
  if (given.size() + optional_operands(*cmd) < wanted || one_short) return usage_error(missing(*cmd, given));
  size_t left_out = wanted - given.size();
  for (size_t i = left_out; i < cmd->operands.size(); ++i) req.values[cmd->operands[i].name] = given[i - left_out];
  req.game = given.back();
  for (const arg& a : cmd->options) {
    if (a.required && !req.has(a.name))
      return usage_error(first + " needs " + a.name + (a.kind == arg_kind::flag ? "" : std::string(" ") + a.meta));
    if (a.with && req.has(a.name) && !req.has(a.with))
      return usage_error(std::string(a.name) + " and " + a.with + " go together");
  }
  // Values are checked in the order they are listed, before the database is read.
  for (const std::vector<arg>* list : {&cmd->operands, &cmd->options})
    for (const arg& a : *list)
      if (req.has(a.name))
        if (std::string why = queries::value_error(a, req.text(a.name)); !why.empty()) return usage_error(why);
  req.database = game_database(req.game);
  return std::nullopt;
}

// A usage too long to stand beside its help on one line of 80, in lines of
// at most 40 broken between its parts (never inside brackets), the later
// ones indented.
std::vector<std::string> usage_lines(const std::string& usage, size_t help_width) {
  if (2 + usage.size() + 2 + help_width <= 80) return {"  " + usage};
  std::vector<std::string> parts{""};
  int depth = 0;
  for (char ch : usage) {
    if (ch == ' ' && depth == 0) {
      parts.emplace_back();
      continue;
    }
    depth += ch == '[' ? 1 : ch == ']' ? -1 : 0;
    parts.back() += ch;
  }
  std::vector<std::string> out{"  " + parts[0]};
  for (size_t i = 1; i < parts.size(); ++i) {
    if (out.back().size() + 1 + parts[i].size() > 40) out.push_back("      " + parts[i]);
    else out.back() += " " + parts[i];
  }
  return out;
}

// The text after the usage of `talvore` alone.
// The program's own command line, in today's words.
std::string reading_help() {
  return "TALVORE " TALVORE_VERSION ", a companion for the text-mode space-trading game\n"
         "\n"
         "Reading captured logs:\n"
         "  talvore [--quiet] LOG [LOG...]          read each log in turn into its\n"
         "                                          database (in the log's folder, named\n"
         "                                          by the first four letters of its\n"
         "                                          name: game.log, game.inf), then show\n"
         "                                          the results screen; a line on\n"
         "                                          standard error tells what each log\n"
         "                                          taught (--quiet: none)\n"
         "  talvore LOG /M [/R]                     write the report of LOG's database\n"
         "                                          (XXXX.rep) instead; /R: by region\n";
}

std::string options_text() {
  std::string out = "\nAsking the map (GAME: a log name, or its database ending in .inf):\n";
  auto row = [&](const std::string& usage, const std::vector<std::string>& help) {
    size_t width = 0;
    for (const std::string& h : help) width = std::max(width, h.size());
    std::vector<std::string> left = usage_lines(usage, width);
    for (size_t i = 0; i < std::max(left.size(), help.size()); ++i) {
      std::string line = i < left.size() ? left[i] : "";
      if (i < help.size()) line += (line.size() <= 40 ? std::string(42 - line.size(), ' ') : "  ") + help[i];
      out += line + "\n";
    }
  };
  for (const command& c : queries::commands()) row(queries::usage_of(c), {c.help.begin(), c.help.end()});
  // "with --route, --frontier, --nearest:" in lines that fit the column.
  std::vector<std::string> json_lines{"with"};
  std::vector<std::string> names;
  for (const command& c : queries::commands())
    if (c.json) names.push_back(dashed(c.name));
  for (size_t i = 0; i < names.size(); ++i) {
    std::string word = names[i] + (i + 1 == names.size() ? ":" : ",");
    if (json_lines.back().size() + 1 + word.size() > 38) json_lines.push_back(word);
    else json_lines.back() += " " + word;
  }
  json_lines.push_back("the answer as one JSON document");
  row("--json", json_lines);
  out += follow_help();
  out += "\n";
  row("-h, --help", {"this text"});
  row("--version", {"the version"});
  return out;
}

bool print(FILE* to, const std::string& text) {
  errno = 0;
  bool ok = std::fwrite(text.data(), 1, text.size(), to) == text.size();
  return std::fflush(to) == 0 && ok;
}

std::optional<stop> run(const command& cmd, const queries::query_args& req, queries::outcome& a) {
  a = queries::answer(cmd, req);
  if (a.error) return stop{a.status == 2 ? 2 : 1, a.error.message()};
  return std::nullopt;
}

}  // namespace

first_argument kind_of_first(const char* first) {
  std::string arg = first ? first : "";
  if (arg == "-h" || arg == "--help") return first_argument::query;
  if (arg == "-V" || arg == "--version") return first_argument::version;
  if (arg.empty() || arg[0] != '-') return first_argument::log;
  std::string name = option_name(arg);
  if (name.size() > 2 && (queries::find_command(name.substr(2)) || known_option(name))) return first_argument::query;
  // A log may be named like an option; one that is there is read.
  return name_taken(arg) ? first_argument::log : first_argument::unknown_option;
}

int unknown_first_option(const char* first) {
  std::fprintf(stderr, "talvore: unknown option %s; see talvore --help\n", option_name(first).c_str());
  return 2;
}

int queries_main(int argc, char** argv) {
  // A file-size limit is a write error with its message, not a silent end.
  std::signal(SIGXFSZ, SIG_IGN);
  bool out_closed = pc::stream_closed_at_start(1);
  std::string first = argv[1];
  if (first == "-h" || first == "--help") {
    std::string help = reading_help() + options_text() + "\nThe usage text of the first versions:\n" + usage_text();
    if (!out_closed && print(stdout, help)) return 0;
    told_lines told;
    told.failed("cannot write the help: " +
                (out_closed ? std::string("standard output is closed") : reason(errno ? errno : ENOSPC)));
    told.print();
    return 1;
  }
  queries::query_args req;
  const command* cmd = nullptr;
  queries::outcome a;
  std::optional<stop> error = parse(argc, argv, req, cmd);
  if (!error) error = run(*cmd, req, a);
  if (!error && !a.out.empty()) {
    std::string what = req.command == "map" ? "the map" : "the answer";
    if (out_closed) error = failed_with(failure::because("cannot write " + what, "standard output is closed"));
    else if (!print(stdout, a.out)) error = failed_with(failure::from_errno("cannot write " + what, errno ? errno : ENOSPC));
  }
  if (error) {
    told_lines told;
    told.failed(error->message);
    told.print();
    return error->status;
  }
  if (!a.note.empty()) print(stderr, a.note + "\n");
  return a.status;
}
