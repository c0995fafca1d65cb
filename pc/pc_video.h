// The emulated PC's video: the text pages and their memory, BIOS int 10h
// (mode, cursor, scrolling, teletype), the BIOS data area's video fields,
// the display ports, and the screen brought up and down over a presenter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

// ---------------------------------------------------------------- BIOS data area: video

uint8_t bda_video_mode();     // 0040:0049
uint16_t bda_crt_port();      // 0040:0063 (0x3D4 colour, 0x3B4 monochrome)
uint8_t bda_ega_info();       // 0040:0087



// ---------------------------------------------------------------- ports, interrupts

// The display status port (0x3DA, 0x3BA): bit 0 alternates on every read, so
// a wait for a retrace always ends. Other ports read 0xFF.
uint8_t in_port(uint16_t port);
void disable_interrupts();
void enable_interrupts();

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

}  // namespace pc
