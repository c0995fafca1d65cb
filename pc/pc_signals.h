// How a signal ends a run of the emulated PC: the cleanups it runs first,
// the note it leaves, and the steps it must not cut apart.
#pragma once

#include <csignal>

namespace pc {

// Called (once, in signal context, before the process ends) when a signal
// ends the run while the screen is up: cleanup that must not be skipped,
// such as removing a half-written temporary file. Must be async-signal-safe.
using signal_cleanup_fn = void (*)();

// Adds a signal cleanup for as long as it lives, on every way out of the
// scope. Those that nest all run, the innermost first.
class scoped_signal_cleanup {
 public:
  explicit scoped_signal_cleanup(signal_cleanup_fn fn);
  ~scoped_signal_cleanup();
  scoped_signal_cleanup(const scoped_signal_cleanup&) = delete;
  scoped_signal_cleanup& operator=(const scoped_signal_cleanup&) = delete;

 private:
  int depth_;
};

// A line for standard error, written after the terminal is back and the
// cleanups have run, should `sig` (one of the signals that end a run, SIGBUS
// among them) end it; nullptr for none. The text must stay while it is set.
void set_signal_note(int sig, const char* line);

// Holds back the signals that end a run for as long as it lives; one that
// came meanwhile ends the run once it is gone. For steps that must not be
// cut apart, such as a save and forgetting what a signal would undo.
class ending_signals_held {
 public:
  ending_signals_held();
  ~ending_signals_held();
  ending_signals_held(const ending_signals_held&) = delete;
  ending_signals_held& operator=(const ending_signals_held&) = delete;

 private:
  sigset_t before_;
};

}  // namespace pc
