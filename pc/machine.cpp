// The machine's state and its BIOS and DOS services.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "host.h"
#include "presenter.h"
#include "rect.h"
#include "scan_codes.h"

namespace pc {
namespace detail {

namespace {

// A closed standard stream would hand its number to the next file opened,
// and page dumps or key reads would then go to that file (the database).
// Which of them were closed is kept, for a program that must say so.
struct standard_streams_guard {
  // Runs during static initialisation, before main opens files. open returns the lowest free
  // number, so going up from 0 puts each /dev/null on the very descriptor found closed.
  standard_streams_guard() {
    for (int fd = 0; fd <= 2; ++fd)
      if (fcntl(fd, F_GETFD) < 0) {
        closed[fd] = true;
        ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      }
  }
  bool closed[3] = {};
} guard;

machine_state state;
const presenter* active = nullptr;
int pending_scan = -1;  // the scan code DOS console input owes its caller
// Null means the real computer answers.
const host* installed_host = nullptr;

uint32_t real_tick_count();
void* real_alloc(size_t bytes) { return std::calloc(bytes, 1); }
const host the_real_host{real_tick_count, real_alloc, ::write, ::writev};

}  // namespace

const host& real_host() { return the_real_host; }
const host& current_host() { return installed_host ? *installed_host : the_real_host; }
void set_host(const host* h) { installed_host = h; }

machine_state& machine() { return state; }
const presenter* current_presenter() { return active; }
void set_presenter(const presenter* p) { active = p; }
void touch() { ++state.generation; }

// A position off the page hides the cursor just as the hide bit does.
bool cursor_shown() {
  return !(state.cursor_shape & cursor_hide_bit) && state.cursor_row < screen_rows &&
         state.cursor_col < screen_cols;
}

// Blanks both pages, each cell being a character byte followed by its attribute byte. The
// presenter and the installed host stay as they are.
void reset_machine() {
  for (int i = 0; i < page_bytes; i += 2) {
    state.mono_page[i] = ' ';
    state.mono_page[i + 1] = 0x07;
    state.colour_page[i] = ' ';
    state.colour_page[i + 1] = 0x07;
  }
  state.video_mode = mode_colour_80x25;
  state.cursor_row = 0;
  state.cursor_col = 0;
  state.cursor_shape = default_cursor_shape;
  pending_scan = -1;
  touch();
}

}  // namespace detail

using detail::machine;

// Any segment other than the two pages gives nullptr.
uint8_t* video_memory(uint16_t segment) {
  if (segment == mono_segment) return machine().mono_page;
  if (segment == colour_segment) return machine().colour_page;
  return nullptr;
}

// Every mode but the mono one shows the colour page, so the result is a segment video_memory
// knows.
uint16_t visible_segment() {
  return machine().video_mode == mode_mono_80x25 ? mono_segment : colour_segment;
}

uint8_t get_video_mode() { return machine().video_mode; }

void set_video_mode(uint8_t mode) {
  machine().video_mode = mode;
  detail::touch();
}

void set_cursor_pos(uint8_t row, uint8_t col) {
  machine().cursor_row = row;
  machine().cursor_col = col;
  detail::touch();
}

cursor_state get_cursor() {
  return {machine().cursor_row, machine().cursor_col, machine().cursor_shape};
}

void set_cursor_shape(uint16_t shape) {
  machine().cursor_shape = shape;
  detail::touch();
}

// Scroll the clipped window up: move rows [top + lines, bottom] to
// [top, bottom - lines], then erase the rows freed at the bottom.
//
//   top    +--------+         +--------+
//          | a      |         | b      |
//          | b      |   ==>   | c      |
//   bottom | c      |         |(blank) |
//          +--------+         +--------+
void scroll_up(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right,
               uint8_t lines, uint8_t attr) {
  // The arguments are inclusive corners, while the rect's bottom and right lie one past the end;
  // hence the - 1 when they are turned back into rows and columns.
  rect w = clip(corners(top, left, bottom, right), page_rect);
  if (empty(w)) return;
  int t = w.top, l = w.left, b = w.bottom - 1, r = w.right - 1;
  int height = b - t + 1;
  int n = lines;
  // Zero lines, or more than the window holds, clears the whole window. For rows 5 to 9 and 2
  // lines, rows 7 to 9 move to 5 to 7, and 8 and 9 are erased.
  if (n == 0 || n > height) n = height;
  uint8_t* page = video_memory(visible_segment());
  int width_bytes = (r - l + 1) * 2;
  // Going from the top down, each row is read before it is overwritten.
  for (int row = t; row + n <= b; ++row)
    std::memmove(page + (row * screen_cols + l) * 2,
                 page + ((row + n) * screen_cols + l) * 2, width_bytes);
  for (int row = b - n + 1; row <= b; ++row)
    for (int c = l; c <= r; ++c) {
      page[(row * screen_cols + c) * 2] = ' ';
      page[(row * screen_cols + c) * 2 + 1] = attr;
    }
  detail::touch();
}

// The BIOS keeps this count as rows minus one.
uint8_t char_gen_rows() { return screen_rows - 1; }

uint8_t bda_video_mode() { return machine().video_mode; }
uint16_t bda_crt_port() {
  return machine().video_mode == mode_mono_80x25 ? 0x3B4 : 0x3D4;
}
uint8_t bda_ega_info() { return 0x60; }  // bit 2 clear: no retrace waits needed

namespace detail {
namespace {

// The time of day as the BIOS counts it.
uint32_t real_tick_count() {
  present();  // the screen shows before every clock wait
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
                   now.tv_nsec / 1e9;
  // Scales seconds since local midnight to the BIOS day: noon, 43200 seconds, gives half of
  // ticks_per_day.
  auto ticks = static_cast<uint32_t>(seconds * (ticks_per_day / 86400.0));
  // A leap second can bring the seconds to 86400 or more; the count must stay below a full day.
  if (ticks >= ticks_per_day) ticks = ticks_per_day - 1;
  // Programs poll the count in a tight loop until it moves; a short pause
  // when it has not keeps such a wait from taking a whole processor.
  static uint32_t last = UINT32_MAX;
  // The starting value of `last` lies above any count the clamp lets through, so the first call
  // never pauses.
  if (ticks == last) {
    timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);
  }
  last = ticks;
  return ticks;
}

}  // namespace
}  // namespace detail

uint32_t bda_tick_count() { return detail::current_host().tick_count(); }

bool stream_closed_at_start(int fd) { return fd >= 0 && fd <= 2 && detail::guard.closed[fd]; }

uint8_t in_port(uint16_t port) {
  static uint8_t status = 0;
  if (port == 0x3DA || port == 0x3BA) {
    // Bit 0 flips on each read, so a loop waiting for it to be set or cleared ends within two
    // reads.
    status ^= 1;
    return status;
  }
  return 0xFF;
}

void disable_interrupts() {}
void enable_interrupts() {}

key_event wait_key() {
  present();
  const detail::presenter* p = detail::current_presenter();
  // With no presenter there is nobody to press a key, so Esc is answered at once instead of
  // blocking.
  if (!p) return {scan::esc_char, scan::esc};
  return p->read_key();
}

// An extended key takes two calls: the first returns 0, the second its scan code without waiting.
// The cursor-up key thus gives 0, then the scan code for up.
uint8_t dos_console_input() {
  int& pending_scan = detail::pending_scan;
  if (pending_scan >= 0) {
    uint8_t scan = static_cast<uint8_t>(pending_scan);
    pending_scan = -1;
    return scan;
  }
  key_event k = wait_key();
  if (k.ascii == 0) pending_scan = k.scan;
  return k.ascii;
}

// Text ends at the first '$', as in DOS, or at the terminating null if there is none.
void dos_print_string(const char* text) {
  const char* end = std::strchr(text, '$');
  con_write(text, end ? static_cast<size_t>(end - text) : std::strlen(text));
}

void* dos_alloc(uint16_t paragraphs) {
  // A paragraph is 16 bytes. Widening first keeps the product exact up to 65535 paragraphs,
  // 1048560 bytes.
  return detail::current_host().alloc(static_cast<size_t>(paragraphs) * 16);
}

// Blocks go to std::free whichever host is in use, so an installed host's alloc must return memory
// from the malloc family.
void dos_free(void* block) { std::free(block); }

// Writes at the cursor and moves it. Only character bytes are stored, so text takes on the colours
// already in the cells.
void teletype(const char* text, size_t len) {
  auto& m = machine();
  uint8_t* page = video_memory(visible_segment());
  for (size_t i = 0; i < len; ++i) {
    auto c = static_cast<uint8_t>(text[i]);
    switch (c) {
      case '\r':
        m.cursor_col = 0;
        break;
      case '\n':
        // On the last row the page scrolls by one instead; the column is kept, as a line feed
        // alone does not return it.
        if (m.cursor_row >= screen_rows - 1) {
          // BIOS teletype scrolls with the attribute of the cell at the cursor.
          uint8_t attr = page[(m.cursor_row * screen_cols + m.cursor_col) * 2 + 1];
          scroll_up(0, 0, screen_rows - 1, screen_cols - 1, 1, attr);
          m.cursor_row = screen_rows - 1;
        } else {
          ++m.cursor_row;
        }
        break;
      case '\b':
        if (m.cursor_col > 0) --m.cursor_col;
        break;
      case '\a':
        break;
      default: {
        // The cursor can be set off the page, so the cell is clamped to its edge before the page
        // is indexed.
        int row = m.cursor_row < screen_rows ? m.cursor_row : screen_rows - 1;
        int col = m.cursor_col < screen_cols ? m.cursor_col : screen_cols - 1;
        page[(row * screen_cols + col) * 2] = c;
        // Wraps as soon as the last column is filled, not when the next character comes.
        if (++m.cursor_col >= screen_cols) {
          m.cursor_col = 0;
          if (m.cursor_row >= screen_rows - 1) {
            // The attribute is read before the scroll moves the cell; it colours the new bottom
            // row.
            uint8_t attr = page[(row * screen_cols + col) * 2 + 1];
            scroll_up(0, 0, screen_rows - 1, screen_cols - 1, 1, attr);
            m.cursor_row = screen_rows - 1;
          } else {
            ++m.cursor_row;
          }
        }
      }
    }
  }
  detail::touch();
}

// Goes to the emulated page while a presenter is set, else to standard output. There, short writes
// are continued, but an error drops the rest silently.
void con_write(const char* text, size_t len) {
  if (screen_is_up()) {
    teletype(text, len);
    present();
    return;
  }
  while (len > 0) {
    ssize_t n = ::write(STDOUT_FILENO, text, len);
    if (n <= 0) return;
    text += n;
    len -= static_cast<size_t>(n);
  }
}

void con_puts(const char* text) { con_write(text, std::strlen(text)); }

int con_printf(const char* format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) return n;
  // n leaves out the terminating null: 511 characters just fit in the buffer, 512 need the heap.
  if (static_cast<size_t>(n) < sizeof small) {
    con_write(small, static_cast<size_t>(n));
    return n;
  }
  char* big = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
  if (!big) return -1;
  // The first vsnprintf used up the argument list, so it has to be started again for the second
  // pass.
  va_start(args, format);
  std::vsnprintf(big, static_cast<size_t>(n) + 1, format, args);
  va_end(args);
  con_write(big, static_cast<size_t>(n));
  std::free(big);
  return n;
}

bool screen_is_up() { return detail::current_presenter() != nullptr; }

void present() {
  if (const detail::presenter* p = detail::current_presenter()) p->present();
}

// Takes only the character bytes of the visible page; every row ends in a newline, even a blank
// one.
std::string page_text() {
  const uint8_t* page = video_memory(visible_segment());
  std::string out;
  for (int row = 0; row < screen_rows; ++row) {
    char chars[screen_cols];
    for (int col = 0; col < screen_cols; ++col)
      chars[col] = static_cast<char>(page[(row * screen_cols + col) * 2]);
    out += trimmed_utf8(std::string_view(chars, screen_cols));
    out += '\n';
  }
  return out;
}

}  // namespace pc
