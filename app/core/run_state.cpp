/*
 * Derives a run's file names from its log's name and keeps its queue of lines, which print()
 * empties while the failure flag stays, so status() still gives 1 afterwards.
 */
#include "core/run_state.h"

#include <cstdio>

// Both slashes end the directory part: the backslash of DOS paths and the
// forward slash of the host's.
std::string file_prefix(const std::string& log_name) {
  size_t file_part = log_name.find_last_of("\\/");
  file_part = file_part == std::string::npos ? 0 : file_part + 1;
  std::string name = log_name.substr(file_part);
  // The dot is sought after the directory part is cut off, so "../trade.old.log" gives "../trad"
  // and "../ab.log" gives "../ab".
  size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  if (name.size() > 4) name.resize(4);
  return log_name.substr(0, file_part) + name;
}

run_files run_files::for_log(const std::string& log) {
  std::string prefix = file_prefix(log);
  return {log, prefix + ".inf", prefix + "back.log", prefix + ".rep"};
}

void told_lines::tell_now(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

void told_lines::failed(const std::string& what) {
  lines_.push_back("talvore: " + what);
  failed_ = true;
}

void told_lines::print() {
  for (const std::string& line : lines_) std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  lines_.clear();
}
