// What a map query is made of: its arguments as a row of the table states
// them, the arguments as given, and what a handler ends with.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "map/map.h"

namespace queries {

// What an argument's value is; each kind is checked before the database is read.
enum class arg_kind {
  sector,  // a sector number, 1 to highest_sector
  count,   // a whole number from `low` to `high`
  flag,    // an option without a value
  text,    // any text, or one `valid` accepts
  output,  // a file the query writes ("-": standard output, where allowed)
};

struct arg {
  const char* name;         // "FROM" for an operand, "--from" for an option
  arg_kind kind;
  const char* meta = "";    // an option's value in the usage ("S"), an operand's shown name ("OUT.svg")
  const char* noun = "";    // a count's value in messages ("a number of warps"); a text's or output's accepted values
  int low = 0, high = 0;    // a count's limits
  bool required = false;    // an option the command cannot do without
  const char* with = nullptr;  // an option this one is given together with
  bool (*valid)(const std::string&) = nullptr;  // a text's or output's check
  bool to_stdout = false;   // an output that may be "-"
  bool optional = false;    // the first operand only: one the handler may do without
};

// The arguments of one query as given, checked against its row.
struct query_args {
  std::string command;  // "route"
  std::string game;     // GAME as given
  std::string database;  // the database GAME names
  bool json = false;
  std::map<std::string, std::string> values;  // by argument name, as given; a flag as ""

  bool has(const std::string& name) const { return values.count(name) != 0; }
  const std::string& text(const std::string& name) const { return values.at(name); }
  // A sector or count, already checked.
  int number(const std::string& name) const { return std::stoi(values.at(name)); }
  // The same, or none when not given.
  std::optional<int> number_if(const std::string& name) const {
    return has(name) ? std::optional<int>(number(name)) : std::nullopt;
  }
};

// What a query ends with.
struct outcome {
  int status = 0;   // 0 answered, 1 no answer (out tells why) or a failure, 2 with a usage error
  std::string out;  // for standard output
  failure error;    // a failure, told as "talvore: " + its message
  std::string note; // a line for standard error after success ("wrote map.svg: 104 sectors")
};

inline outcome failed(const failure& why) { return {1, "", why, ""}; }
// A failure told in the words `why`.
inline outcome failed(const std::string& why) { return failed(failure::said(why)); }
// A usage error only the database shows (a start left out that it does
// not know): status 2, as one the command line shows.
inline outcome usage_failed(const std::string& why) { return {2, "", failure::said(why + "; see talvore --help"), ""}; }

using handler = outcome (*)(const query_args& args, const known_map& map);

struct command {
  const char* name;               // without "--"
  std::vector<arg> operands;      // between the command and GAME
  std::vector<arg> options;
  bool json;                      // --json applies
  std::vector<const char*> help;  // its lines in --help
  handler run;
};

// Why `text` is no value of `a`, or "" when it is one: "FROM must be a
// sector number from 1 to 32767, not \"x\"".
std::string value_error(const arg& a, const std::string& text);

// "4", "4 and 7", "2, 3 and 7" (or with "or").
std::string word_list(const std::vector<std::string>& words, const char* last = "and");
// The same of sector numbers.
std::string number_list(const std::vector<int>& numbers);
// "1 hop", "3 hops"
std::string plural(int n, const char* one, const char* many);
// "1 > 2 > 4"
std::string course_text(const std::vector<int>& course);

// How much of a list an answer shows: --limit N, 20 unless told, 0 for
// all. A list's row takes limit_option(); its handler reads limit_of(),
// shows shown(total) entries, ends the list with more_text(total) and puts
// more(total) in its JSON as "more".
inline constexpr int default_limit = 20;
inline constexpr int most_limit = 1000000;
// "--limit N" for a row, `noun` naming its entries in messages ("a number of routes").
arg limit_option(const char* noun);
struct list_limit {
  size_t most = default_limit;  // 0: all
  size_t shown(size_t total) const { return most == 0 || total < most ? total : most; }
  size_t more(size_t total) const { return total - shown(total); }
  // "... 12 more (--limit 0 for all)\n", or "" when nothing is left out.
  std::string more_text(size_t total) const;
};
list_limit limit_of(const query_args& args);

}  // namespace queries
