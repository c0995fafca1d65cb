// The wait for a lock another run holds, one loop for a run and a query:
// try, and while it is busy say who has it and wait a poll's time, until it
// is taken, a try stops it, or the waiter ends the wait.
#pragma once

#include <functional>

// What one try at the lock found; with `busy`, `other` is the pid of the
// run that has it (0: not known).
enum class lock_attempt { taken, busy, stop };

// How a wait goes on after its pause.
enum class wait_step { again, gave_up, timed_out };

// The waiting side of the loop: a run's on its start-up screen, a query's on
// standard error.
struct lock_waiter {
  virtual ~lock_waiter() = default;
  // Says who has the lock (0: not known), at the first wait and whenever
  // the holder changes. `first`: nothing was said before.
  virtual void say_waiting(long other, bool first) = 0;
  // Waits for the next try, or ends the wait.
  virtual wait_step pause() = 0;
};

enum class wait_result { taken, stopped, busy, gave_up, timed_out };

// Tries `attempt` until it takes the lock or stops. While it is busy the
// waiter says so and pauses; without a waiter the first busy try ends it
// (busy). `holder`: the pid the last busy try found.
wait_result wait_for_lock(const std::function<lock_attempt(long& other)>& attempt, lock_waiter* waiter, long& holder);
