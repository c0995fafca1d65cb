// Bringing the screen up and down, and giving the terminal back on every
// way out: a normal end, exit(), an uncaught exception and the signals that
// end a run.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <unistd.h>

#include "presenter.h"

namespace pc {
namespace {

// The scoped cleanups, innermost last; all of them run, innermost first.
constexpr int max_scoped = 8;
signal_cleanup_fn scoped[max_scoped];
volatile int scoped_count = 0;

// SIGBUS: a mapped file cut short under the reader. Like the others it
// must not leave a half-changed file or the terminal in raw mode.
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGBUS};
struct sigaction saved_actions[std::size(ending_signals)];
const char* volatile notes[std::size(ending_signals)];
std::terminate_handler saved_terminate = nullptr;

// Gives the terminal back without freeing or locking anything.
void restore_terminal_now() {
  const detail::presenter* p = detail::current_presenter();
  if (p && p->restore_in_signal) p->restore_in_signal();
}

// Ends the run on a signal: terminal back, the cleanups, 128 + sig.
void on_ending_signal(int sig) {
  restore_terminal_now();
  for (int i = scoped_count; i > 0; --i)
    if (scoped[i - 1]) scoped[i - 1]();
  for (size_t i = 0; i < std::size(ending_signals); ++i) {
    const char* note = notes[i];
    if (ending_signals[i] == sig && note) {
      ssize_t ignored = ::write(STDERR_FILENO, note, std::strlen(note));
      (void)ignored;
    }
  }
  _exit(128 + sig);
}

// An uncaught exception: the terminal back before the abort.
void on_terminate() {
  restore_terminal_now();
  if (saved_terminate) saved_terminate();
  std::abort();
}

// exit() with the screen up takes it down like a normal end.
void at_exit() { screen_down(); }

// A signal the caller chose to ignore (nohup, a background job) stays ignored.
void catch_ending_signals() {
  struct sigaction act{};
  act.sa_handler = on_ending_signal;
  sigemptyset(&act.sa_mask);
  for (int sig : ending_signals) sigaddset(&act.sa_mask, sig);
  for (size_t i = 0; i < std::size(ending_signals); ++i) {
    sigaction(ending_signals[i], nullptr, &saved_actions[i]);
    if (saved_actions[i].sa_handler != SIG_IGN) sigaction(ending_signals[i], &act, nullptr);
  }
}

// Puts back what the signals did before screen_up.
void release_ending_signals() {
  for (size_t i = 0; i < std::size(ending_signals); ++i)
    sigaction(ending_signals[i], &saved_actions[i], nullptr);
}

}  // namespace

void screen_up() {
  if (screen_is_up()) return;
  static bool hooks_set = false;
  if (!hooks_set) {
    hooks_set = true;
    std::atexit(at_exit);
    saved_terminate = std::set_terminate(on_terminate);
  }
  // Before the terminal library starts, so it leaves these signals to us.
  catch_ending_signals();
  detail::reset_machine();
  const detail::presenter* p = nullptr;
  if (isatty(STDOUT_FILENO)) p = detail::terminal_presenter();
  if (!p) p = detail::offscreen_presenter();
  detail::set_presenter(p);
}

void screen_down() {
  const detail::presenter* p = detail::current_presenter();
  if (!p) return;
  p->present();
  p->shutdown();
  detail::set_presenter(nullptr);
  release_ending_signals();
}

// The slot is filled before the count grows, so a signal between the two
// sees a complete stack.
scoped_signal_cleanup::scoped_signal_cleanup(signal_cleanup_fn fn) : depth_(scoped_count) {
  if (depth_ < max_scoped) {
    scoped[depth_] = fn;
    scoped_count = depth_ + 1;
  }
}

scoped_signal_cleanup::~scoped_signal_cleanup() {
  if (depth_ < max_scoped) scoped_count = depth_;
}

void set_signal_note(int sig, const char* line) {
  for (size_t i = 0; i < std::size(ending_signals); ++i)
    if (ending_signals[i] == sig) notes[i] = line;
}

ending_signals_held::ending_signals_held() {
  sigset_t held;
  sigemptyset(&held);
  // SIGBUS comes from the instruction that faults: held back, it would end
  // the process at once.
  for (int sig : ending_signals)
    if (sig != SIGBUS) sigaddset(&held, sig);
  pthread_sigmask(SIG_BLOCK, &held, &before_);
}

ending_signals_held::~ending_signals_held() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

bool keys_can_be_polled() {
  const detail::presenter* p = detail::current_presenter();
  return p && p->key_waiting;
}

bool key_waiting(int timeout_ms) {
  const detail::presenter* p = detail::current_presenter();
  return p && p->key_waiting && p->key_waiting(timeout_ms);
}

}  // namespace pc
