#include "core/run_state.h"

#include <cstdio>
#include <cstring>

// Both slashes end the directory part: the backslash of DOS paths and the
// forward slash of the host's.
std::string file_prefix(const std::string& log_name) {
  size_t file_part = log_name.find_last_of("\\/");
  file_part = file_part == std::string::npos ? 0 : file_part + 1;
  std::string name = log_name.substr(file_part);
  size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  if (name.size() > 4) name.resize(4);
  return log_name.substr(0, file_part) + name;
}

run_files run_files::for_log(const std::string& log) {
  std::string prefix = file_prefix(log);
  return {log, prefix + ".inf", prefix + "back.log", prefix + ".rep"};
}

namespace {
std::vector<std::string> told;
bool failed = false;
}  // namespace

void tell_user(const std::string& line) { told.push_back(line); }

void tell_user_now(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

void run_failed(const std::string& what) {
  told.push_back("talvore: " + what);
  failed = true;
}

void run_failed(const std::string& what, int err) { run_failed(what + ": " + reason(err)); }

std::string reason(int err) { return std::strerror(err); }

bool run_has_failed() { return failed; }
int run_status() { return failed ? 1 : 0; }

const std::vector<std::string>& told_lines() { return told; }

void clear_told() {
  told.clear();
  failed = false;
}

void print_told() {
  for (const std::string& line : told) std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  told.clear();
}
