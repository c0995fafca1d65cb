/*
 * Joins what failed to its reason with ": ", or gives whichever one is there.
 */
#include "core/failure.h"

#include <cstring>

std::string reason(int err) { return std::strerror(err); }

std::string failure::message() const {
  std::string because = !why_.empty() ? why_ : err_ != 0 ? reason(err_) : "";
  if (because.empty()) return what_;
  return what_.empty() ? because : what_ + ": " + because;
}
