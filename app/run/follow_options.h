// What a follow is told: the capture, how often it saves, its output's form
// and how it watches the file.
#pragma once

#include <string>

#include "run/log_watch.h"

struct follow_options {
  std::string log;
  int save_every = 10;  // seconds
  bool json = false;
  int alert = -1;  // hops from the ship within which danger first seen rings the bell; -1: none
  log_watch_options watch;
};
