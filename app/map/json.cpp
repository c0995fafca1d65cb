/*
 * Builds JSON by appending to one string, with before_value placing any comma due ahead of a key,
 * value or opening bracket. A stack holds one flag per open object or array, and after_key_ spares
 * the value after a key its comma. Each begin needs its matching end, because the end methods pop
 * the stack unchecked.
 */
#include "map/json.h"

#include <cstdio>

namespace json {

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04x", c);
      out += hex;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

void writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // At the top level the stack is empty, so no comma is written.
  if (!first_.empty()) {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
  }
}

writer& writer::begin_object() {
  before_value();
  out_ += '{';
  first_.push_back(true);
  return *this;
}

writer& writer::end_object() {
  out_ += '}';
  first_.pop_back();
  return *this;
}

writer& writer::begin_array() {
  before_value();
  out_ += '[';
  first_.push_back(true);
  return *this;
}

writer& writer::end_array() {
  out_ += ']';
  first_.pop_back();
  return *this;
}

writer& writer::key(std::string_view name) {
  before_value();
  out_ += quoted(name);
  out_ += ':';
  after_key_ = true;
  return *this;
}

writer& writer::value(std::string_view text) {
  before_value();
  out_ += quoted(text);
  return *this;
}

writer& writer::value(int64_t number) {
  before_value();
  out_ += std::to_string(number);
  return *this;
}

writer& writer::value(bool truth) {
  before_value();
  out_ += truth ? "true" : "false";
  return *this;
}

writer& writer::value(std::nullopt_t) {
  before_value();
  out_ += "null";
  return *this;
}

writer& writer::value(std::optional<int64_t> number) {
  return number ? value(*number) : value(std::nullopt);
}

writer& writer::value(const std::vector<int>& numbers) {
  begin_array();
  for (int n : numbers) value(n);
  return end_array();
}

writer& writer::raw(std::string_view text) {
  before_value();
  out_ += text;
  return *this;
}

}  // namespace json
