// A thread of the reader's that takes no signal: a handler then always runs
// on the reader's own thread, never in the middle of this one's work.
#pragma once

#include <csignal>
#include <pthread.h>
#include <system_error>
#include <thread>

// Starts `body` on `thread` with every signal blocked there; false when no
// thread could be made.
template <typename Body>
bool start_quiet_thread(std::thread& thread, Body body) {
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  bool started = true;
  try {
    thread = std::thread(std::move(body));
  } catch (const std::system_error&) {
    started = false;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return started;
}
