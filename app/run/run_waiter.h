// A run's wait for a database another run has locked: on the start-up
// screen (and on standard error without a terminal), until the lock comes
// or the user gives up with Esc or Ctrl-C, or without a terminal for at most
// `patience` seconds (Ctrl-C gives up there too). The run gives it to the
// store's lock steps, which draw nothing and read no key themselves.
#pragma once

#include <chrono>
#include <csignal>
#include <string>

#include "core/run_state.h"
#include "store/lock_wait.h"

class run_waiter final : public lock_waiter {
 public:
  run_waiter(const std::string& database, told_lines& told, int patience);
  // The wait is over: the waiting text goes, so the start-up screen is as
  // it always is, and Ctrl-C ends the run again.
  ~run_waiter() override;
  run_waiter(const run_waiter&) = delete;
  run_waiter& operator=(const run_waiter&) = delete;

  void say_waiting(long other, bool first) override;
  wait_step pause() override;

 private:
  // Ctrl-C while the run waits gives the wait up like Esc: SIGINT is held
  // back from the first pause and looked for between tries.
  bool interrupted();

  const std::string& database_;
  told_lines& told_;
  int patience_;
  bool interactive_;
  std::chrono::steady_clock::time_point deadline_;
  bool waited_ = false;
  bool holding_interrupt_ = false;
  sigset_t only_{}, before_{};
};
