// The text-mode screen library: windows, text, cursor shape, clock, keys,
// framed boxes and the file pager. Rows and columns are zero-based, row
// first, on the 25 x 80 screen; colours make the attribute (back * 16) | fore.
#pragma once

#include <cstdint>

// 0 unless the program sets it. When it is exactly 1 and the screen is the
// colour page, mox_fill_char and mox_text store each cell at a retrace.
extern uint16_t mox_snow_control;

// Cursor placement and the whole-screen clear.
void mox_scclear();
void mox_set_cursor_pos(uint16_t row, uint16_t col);

// Windows, cursor shape, keys, direct text and the clock.
void mox_scroll_up(uint16_t top_row, uint16_t left_col, uint16_t bottom_row,
                   uint16_t right_col, uint16_t lines, uint16_t fore,
                   uint16_t back);
uint16_t mox_get_cursor_size();
void mox_set_cursor_size(uint16_t shape);
void mox_cursor_visible(uint16_t hide);
int16_t mox_kbin();
void mox_fill_char(uint16_t row, uint16_t col, uint16_t fore, uint16_t back,
                   uint16_t count, uint16_t character);
void mox_text(uint16_t row, uint16_t col, uint16_t fore, uint16_t back,
              const char* string);
void mox_sleep(uint16_t ticks);

// Boxes.
void mox_box(uint16_t tlrow, uint16_t tlcol, uint16_t brrow, uint16_t brcol,
             uint16_t fore, uint16_t back, int16_t type);
void mox_explode_box(uint16_t tlrow, uint16_t tlcol, uint16_t brrow,
                     uint16_t brcol, uint16_t fore, uint16_t back, int16_t type);

// The file pager. mox_browse is the entry point; _mox_browse is its engine.
int32_t mox_file_size(const char* filename);
int16_t mox_browse(int16_t rowl, int16_t coll, int16_t rowr, int16_t colr,
                   int16_t fore, int16_t back, int16_t box_type,
                   const char* filename);
int16_t _mox_browse(int16_t rowl, int16_t coll, int16_t rowr, int16_t colr,
                    int16_t fore, int16_t back, const char* filename);
