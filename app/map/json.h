// A small writer of compact JSON documents: commas and string escapes are
// its business, so no query spells them by hand.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace json {

// `text` as a JSON string, quotes included: quote and backslash escaped,
// control bytes as \u00XX; other bytes as they are (the texts are UTF-8).
std::string quoted(std::string_view text);

class writer {
 public:
  writer& begin_object();
  writer& end_object();
  writer& begin_array();
  writer& end_array();
  // The name of the next member of the object being written.
  writer& key(std::string_view name);
  writer& value(std::string_view text);
  writer& value(const char* text) { return value(std::string_view(text)); }
  writer& value(int64_t number);
  writer& value(int number) { return value(static_cast<int64_t>(number)); }
  writer& value(bool truth);
  writer& value(std::nullopt_t);
  // A whole number, or null where there is none.
  writer& value(std::optional<int64_t> number);
  writer& value(const std::vector<int>& numbers);
  // JSON text written as it is (a member's value made elsewhere).
  writer& raw(std::string_view text);

  const std::string& text() const { return out_; }

 private:
  void before_value();
  std::string out_;
  std::vector<bool> first_;  // per open object or array: no member written yet
  bool after_key_ = false;
};

}  // namespace json
