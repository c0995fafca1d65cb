// The emulated PC: text pages, cursor, BIOS video/keyboard/clock services,
// DOS console and file services, and teletype output.
//
// Everything above this layer talks to the machine through these typed
// services, never to the terminal. The state (pages, cursor, mode) is plain
// data; a presenter (real terminal, off-screen page, test double) shows it.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct iovec;

namespace pc {

inline constexpr int screen_rows = 25;
inline constexpr int screen_cols = 80;
inline constexpr int page_bytes = screen_rows * screen_cols * 2;  // 4000

inline constexpr uint16_t mono_segment = 0xB000;
inline constexpr uint16_t colour_segment = 0xB800;

inline constexpr uint8_t mode_colour_80x25 = 3;
inline constexpr uint8_t mode_mono_80x25 = 7;

// ---------------------------------------------------------------- video memory

// The 4000-byte text page at segment 0xB000 or 0xB800 (character byte, then
// attribute byte, per cell, rows from the top). Any other segment: nullptr.
uint8_t* video_memory(uint16_t segment);

// Segment of the page that is shown: 0xB000 in mode 7, 0xB800 otherwise.
uint16_t visible_segment();

// ---------------------------------------------------------------- BIOS int 10h

uint8_t get_video_mode();                       // function 0Fh
void set_video_mode(uint8_t mode);              // emulation control; pages are kept

void set_cursor_pos(uint8_t row, uint8_t col);  // function 02h, page 0

struct cursor_state {
  uint8_t row;
  uint8_t col;
  uint16_t shape;  // high byte: start line (bit 5 set hides), low byte: end line
};
cursor_state get_cursor();                      // function 03h, page 0
void set_cursor_shape(uint16_t shape);          // function 01h

inline constexpr uint16_t cursor_hide_bit = 0x2000;
inline constexpr uint16_t default_cursor_shape = 0x0607;

// Function 06h on the visible page: moves the window (inclusive corners) up by
// `lines` rows and blanks the freed rows in `attr`. 0 blanks the window. Parts
// of the window outside the screen are clipped; an empty window does nothing.
void scroll_up(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right,
               uint8_t lines, uint8_t attr);

// Function 11h subfunction 30h: the character rows less one, as an EGA-class
// BIOS answers it; 0 where no such BIOS answers.
uint8_t char_gen_rows();

// Function 0Eh for a run of bytes: CR, LF (scrolling at the last row), BS and
// BEL are controls; every other byte replaces the cell's character at the
// cursor and keeps its attribute. Wraps at column 80.
void teletype(const char* text, size_t len);

// ---------------------------------------------------------------- BIOS data area

uint8_t bda_video_mode();     // 0040:0049
uint16_t bda_crt_port();      // 0040:0063 (0x3D4 colour, 0x3B4 monochrome)
uint32_t bda_tick_count();    // 0040:006C low word, 0040:006E high word
uint8_t bda_ega_info();       // 0040:0087

inline constexpr uint32_t ticks_per_day = 0x1800B0;  // about 18.2 a second

// ---------------------------------------------------------------- ports, interrupts

// The display status port (0x3DA, 0x3BA): bit 0 alternates on every read, so
// a wait for a retrace always ends. Other ports read 0xFF.
uint8_t in_port(uint16_t port);
void disable_interrupts();
void enable_interrupts();

// ---------------------------------------------------------------- BIOS int 16h

struct key_event {
  uint8_t ascii;  // 0 for a key without a character
  uint8_t scan;
};
key_event wait_key();  // function 00h: blocks; the screen is shown first

// ---------------------------------------------------------------- DOS int 21h

// Function 08h: console input without echo. An extended key gives 0, and the
// next call gives its scan code.
uint8_t dos_console_input();

// Function 09h: writes `text` up to (not including) its first '$'.
void dos_print_string(const char* text);

// Functions 48h / 49h. nullptr when the memory cannot be had.
void* dos_alloc(uint16_t paragraphs);
void dos_free(void* block);

// "Printing": what the program writes to standard output. While the screen is
// up it goes through the teletype at the cursor; otherwise to the real stdout.
void con_write(const char* text, size_t len);
void con_puts(const char* text);  // no line end added
int con_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---------------------------------------------------------------- DOS files

namespace dos {

// Open flags. Handles are small integers; a failed open gives -1, and every
// later call on -1 fails without effect.
inline constexpr int read_only = 0x0000;
inline constexpr int write_only = 0x0001;
inline constexpr int read_write = 0x0002;
inline constexpr int create = 0x0100;     // create when missing
inline constexpr int exclusive = 0x0200;  // with create: fail when it exists
inline constexpr int truncate = 0x0400;   // empty it when it exists
inline constexpr int append = 0x0800;     // every write goes to the end

int16_t open(const char* path, int flags, int permissions = 0666);
int read(int16_t handle, void* buffer, unsigned count);         // bytes, or -1
int write(int16_t handle, const void* buffer, unsigned count);  // bytes, or -1
// The parts' bytes in order, as one write of them all would put them: the
// bytes written, or -1. The parts are used up as their bytes go.
int64_t write_parts(int16_t handle, iovec* parts, int count);
int64_t seek(int16_t handle, int64_t offset, int whence);       // new offset, or -1
int close(int16_t handle);                                      // 0, or -1
int commit(int16_t handle);                                     // flush to disk; 0, or -1
// Sets the file's size (function 40h with no bytes, at that offset); 0, or -1.
int chsize(int16_t handle, int64_t size);
int remove(const char* path);                                   // 0, or -1
int rename(const char* from, const char* to);                   // 0, or -1; replaces `to`

// Find-first with an attribute mask: the size of the regular file, or -1 when
// none is found. Mask bit 1 (hidden) and bit 0 (read-only) admit those files;
// directories are never found.
int32_t find_first_size(const char* path, uint8_t attributes);

// The errno value of the last failure: a write cut short records the reason
// the rest would not go (ENOSPC, EFBIG), never "no error".
int last_errno();

// Read-only views of a regular file. mappable_size is the file's size, or -1
// for anything else (a pipe, a terminal, a directory); map gives `length`
// bytes from `offset`, a multiple of map_alignment, or nullptr; unmap
// releases a view.
inline constexpr int64_t map_alignment = 64 * 1024;
int64_t mappable_size(int16_t handle);
const char* map(int16_t handle, int64_t offset, size_t length);
void unmap(const char* view, size_t length);

}  // namespace dos

// ---------------------------------------------------------------- the screen

// Brings the screen up: the terminal presenter when standard output is a
// terminal, otherwise the off-screen page. Blanks both pages in 0x07, mode 3,
// cursor at (0, 0) with the default shape. Until then, and after screen_down,
// printing goes to the real standard output.
void screen_up();
void screen_down();  // restores the terminal as it was found
bool screen_is_up();

// True when the real terminal was still too small for the page as the
// screen closed (under 80 columns or 24 rows: its last row then said so),
// with its size then. 80 x 24 loses only the last row, and is not told.
bool terminal_was_small(int& rows, int& cols);

// Shows what was drawn (the presenter's refresh). Cheap when nothing changed.
void present();

// The visible page as 25 lines of UTF-8 (code page 437 glyphs), trailing
// blanks removed, each ending in '\n'.
std::string page_text();

// The Unicode code point for a code page 437 byte (bytes 1 to 31 as their
// glyphs, 0 as a blank).
char32_t cp437_to_unicode(uint8_t byte);
// UTF-8 encoding of a code point, appended to `out`.
void append_utf8(std::string& out, char32_t code_point);
// Code page 437 characters as UTF-8, with the trailing blanks and NULs (which
// show as blanks) removed: a screen row as a reader sees it.
std::string trimmed_utf8(std::string_view cp437);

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

// Function 01h of int 16h, with a wait: true when a key can be read at once
// or comes within `timeout_ms`. Only a real terminal answers it; elsewhere
// (no screen, the page dump) it is false at once.
bool key_waiting(int timeout_ms);
// Whether key_waiting can answer: the screen is up on a real terminal.
bool keys_can_be_polled();

// Whether standard stream `fd` (0 to 2) was closed when the program started.
// The machine holds such a stream open on /dev/null, so that no file opened
// later takes its number; a program that must not answer into nowhere asks here.
bool stream_closed_at_start(int fd);

}  // namespace pc
