// Every kernel of a stage this processor runs, for a test to go through in
// turn; the ones it cannot run are skipped with a line saying so.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "cpu.h"

namespace testsupport {

// The kernels of `list` this processor runs, plainest first.
template <class K>
std::vector<K> kernels_here(const char* stage, std::span<const K> list) {
  std::vector<K> out;
  for (const K& k : list) {
    if (cpu::runs(k.needs))
      out.push_back(k);
    else
      std::printf("[  SKIPPED ] the %s kernel %s: this processor cannot run it\n", stage, k.name);
  }
  return out;
}

// Calls `body(kernel)` for each kernel of `list` this processor runs, with
// the kernel's name in the trace of any failure.
template <class K, class Body>
void each_kernel(const char* stage, std::span<const K> list, Body&& body) {
  for (const K& k : kernels_here(stage, list)) {
    SCOPED_TRACE(std::string(stage) + " kernel " + k.name);
    body(k);
  }
}

}  // namespace testsupport
