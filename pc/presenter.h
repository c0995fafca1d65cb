// What the machine needs from whoever shows it: the real terminal, the
// off-screen page, or the test double.
#pragma once

#include "pc.h"

namespace pc::detail {

struct presenter {
  void (*present)();       // show the visible page and the cursor
  key_event (*read_key)(); // block until a key comes
  void (*shutdown)();      // give the terminal back as it was found
  // The terminal back as it was, from a signal handler: async-signal-safe,
  // frees nothing. nullptr when there is nothing to give back.
  void (*restore_in_signal)();
  // Whether a key can be read at once or comes within timeout_ms; nullptr
  // where keys cannot be polled.
  bool (*key_waiting)(int timeout_ms) = nullptr;
};

// The presenter in use; nullptr while the screen is down.
const presenter* current_presenter();
void set_presenter(const presenter* p);

// The two presenters screen_up chooses between.
const presenter* terminal_presenter();  // nullptr if the terminal cannot be used
const presenter* offscreen_presenter();

// Machine state that presenters and the test double read.
struct machine_state {
  uint8_t mono_page[page_bytes];
  uint8_t colour_page[page_bytes];
  uint8_t video_mode;
  uint8_t cursor_row;
  uint8_t cursor_col;
  uint16_t cursor_shape;
  unsigned long long generation;  // bumped on every change a presenter shows
};
machine_state& machine();

// Whether the cursor shows: its shape's hide bit is clear and it stands on
// the 80 x 25 page.
bool cursor_shown();

// Resets pages, mode and cursor to the power-on state of screen_up.
void reset_machine();

// Marks the visible state changed (direct stores into video memory cannot be
// seen, so presenters also compare the page itself).
void touch();

// Writes all of p with write() alone (again after EINTR), so a signal
// handler may call it; stops at the first failure.
void write_all(int fd, const char* p, size_t n);

}  // namespace pc::detail
