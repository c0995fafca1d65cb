// The emulated PC's DOS console output and memory (int 21h), and the
// standard streams as the program found them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

// ---------------------------------------------------------------- DOS int 21h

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

// Whether standard stream `fd` (0 to 2) was closed when the program started.
// The machine holds such a stream open on /dev/null, so that no file opened
// later takes its number; a program that must not answer into nowhere asks here.
bool stream_closed_at_start(int fd);

}  // namespace pc
