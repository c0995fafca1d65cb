/*
 * Repeats a lock attempt until it ends, leaving messages, pace and time limit to the waiter.
 */
#include "store/lock_wait.h"

wait_result wait_for_lock(const std::function<lock_attempt(long& other)>& attempt, lock_waiter* waiter, long& holder) {
  // No holder is -1, so the first busy try is announced even when its pid is unknown (0).
  long shown = -1;
  bool first = true;
  for (;;) {
    long other = 0;
    switch (attempt(other)) {
      case lock_attempt::taken: return wait_result::taken;
      case lock_attempt::stop: return wait_result::stopped;
      case lock_attempt::busy: break;
    }
    holder = other;
    if (waiter == nullptr) return wait_result::busy;
    if (other != shown) {
      waiter->say_waiting(other, first);
      shown = other;
    }
    first = false;
    switch (waiter->pause()) {
      // Leaves only the switch; the loop then tries again.
      case wait_step::again: break;
      case wait_step::gave_up: return wait_result::gave_up;
      case wait_step::timed_out: return wait_result::timed_out;
    }
  }
}
