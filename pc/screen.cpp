// Bringing the screen up and down.
#include <unistd.h>

#include "presenter.h"

namespace pc {
namespace {
signal_cleanup_fn cleanup = nullptr;
}

void screen_up() {
  if (screen_is_up()) return;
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
  detail::set_presenter(nullptr);
  p->shutdown();
}

void set_signal_cleanup(signal_cleanup_fn fn) { cleanup = fn; }

}  // namespace pc
