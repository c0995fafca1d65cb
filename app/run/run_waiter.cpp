#include "run/run_waiter.h"

#include <unistd.h>

#include <ctime>

#include "mox.h"
#include "pc.h"
#include "scan_codes.h"
#include "store/db_lock.h"

run_waiter::run_waiter(const std::string& database, told_lines& told, int patience)
    : database_(database),
      told_(told),
      patience_(patience),
      interactive_(pc::keys_can_be_polled()),
      deadline_(std::chrono::steady_clock::now() + std::chrono::seconds(patience)) {}

// A Ctrl-C that came after the last look ends the run as usual.
run_waiter::~run_waiter() {
  if (waited_) pc::scroll_up(16, 0, 17, 79, 0, 0x07);
  if (holding_interrupt_) sigprocmask(SIG_SETMASK, &before_, nullptr);
}

// The waiting text on the start-up screen, and on standard error: at once
// without a terminal, and once the terminal is back where the screen is on
// it. `first`: the run has not waited before.
void run_waiter::say_waiting(long other, bool first) {
  std::string who = other_run(other);
  mox_set_cursor_pos(16, 10);
  pc::con_printf("%s is using %s; waiting.", who.c_str(), database_.c_str());
  mox_set_cursor_pos(17, 10);
  pc::con_puts(interactive_ ? "Esc or Ctrl-C gives up." : "");
  pc::present();
  if (!interactive_) {
    told_lines::tell_now(waiting_line(other, database_, patience_));
  } else if (first) {
    told_.tell("talvore: " + who + " was using " + database_ + "; this run waited for it");
  }
  waited_ = true;
}

wait_step run_waiter::pause() {
  if (interrupted() || (interactive_ && pc::key_waiting(lock_poll_ms) && mox_kbin() == pc::scan::esc_key))
    return wait_step::gave_up;
  if (!interactive_) {
    if (std::chrono::steady_clock::now() >= deadline_) return wait_step::timed_out;
    ::usleep(lock_poll_ms * 1000);
  }
  return wait_step::again;
}

bool run_waiter::interrupted() {
  if (!holding_interrupt_) {
    sigemptyset(&only_);
    sigaddset(&only_, SIGINT);
    sigprocmask(SIG_BLOCK, &only_, &before_);
    holding_interrupt_ = true;
  }
  sigset_t pending;
  sigpending(&pending);
  if (!sigismember(&pending, SIGINT)) return false;
  timespec now{};
  sigtimedwait(&only_, nullptr, &now);
  return true;
}
