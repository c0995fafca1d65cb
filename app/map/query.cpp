// The checks of a query's values, and the words the answers share.
#include "map/query.h"

namespace queries {

// Returns an empty string for an acceptable value, else the full sentence to show; cases that only
// set `wanted` share the wording at the end.
std::string value_error(const arg& a, const std::string& text) {
  auto number_in = [&](int low, int high) {
    // Digits only, so signs and spaces fail, and at most seven of them, so stoi can neither throw
    // nor overflow. Leading zeros pass: "0012" is 12.
    if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    int n = std::stoi(text);
    return n >= low && n <= high;
  };
  std::string wanted;
  switch (a.kind) {
    case arg_kind::sector:
      if (number_in(1, highest_sector)) return "";
      wanted = "a sector number from 1 to " + std::to_string(highest_sector);
      break;
    case arg_kind::count:
      if (number_in(a.low, a.high)) return "";
      wanted = std::string(a.noun) + " from " + std::to_string(a.low) + " to " + std::to_string(a.high);
      break;
    case arg_kind::flag:
      return "";
    case arg_kind::text:
      if (!a.valid || a.valid(text)) return "";
      wanted = a.noun;
      break;
    case arg_kind::output:
      // The empty name and "-" are tested before `valid` because each has a message of its own.
      if (text.empty()) return std::string(a.name) + " must be a file name, not empty";
      if (text == "-" && !a.to_stdout) return std::string(a.name) + " cannot be standard output (-) here: give a file name";
      if (!a.valid || a.valid(text)) return "";
      wanted = a.noun;
      break;
  }
  return std::string(a.name) + " must be " + wanted + ", not \"" + text + "\"";
}

// With "or" as the last word, three words give "a, b or c", two give "a or b", and one stands
// alone.
std::string word_list(const std::vector<std::string>& words, const char* last) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) out += i + 1 == words.size() ? std::string(" ") + last + " " : ", ";
    out += words[i];
  }
  return out;
}

std::string number_list(const std::vector<int>& numbers) {
  std::vector<std::string> words;
  for (int n : numbers) words.push_back(std::to_string(n));
  return word_list(words);
}

std::string plural(int n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

// Sectors 1, 7 and 3 give "1 > 7 > 3"; an empty course gives an empty string.
std::string course_text(const std::vector<int>& course) {
  std::string out;
  for (int n : course) out += (out.empty() ? "" : " > ") + std::to_string(n);
  return out;
}

arg limit_option(const char* noun) { return {"--limit", arg_kind::count, "N", noun, 0, most_limit}; }

// Empty when nothing was left out, so it can be appended to a list without a test.
std::string list_limit::more_text(size_t total) const {
  size_t left = more(total);
  return left ? "... " + std::to_string(left) + " more (--limit 0 for all)\n" : "";
}

list_limit limit_of(const query_args& args) {
  list_limit l;
  // Without the option, the default of list_limit stands.
  if (args.has("--limit")) l.most = static_cast<size_t>(args.number("--limit"));
  return l;
}

}  // namespace queries
