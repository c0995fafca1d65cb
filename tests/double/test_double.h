// The test double: an off-screen PC whose keys are scripted and whose cells,
// attributes, cursor and clock a test can read and set.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "pc.h"

namespace pc::test {

// A fresh machine with the test double as presenter: both pages blank in
// 0x07, mode 3, cursor (0, 0) with the default shape, no keys, the clock at 0
// and standing still, allocation and writes working. The screen counts as up.
void install();

// Key codes as the key reader gives them: an ordinary key's character code
// (1 to 255), or 256 + the scan code of a key without one.
void push_key(uint16_t code);
void push_keys(std::initializer_list<uint16_t> codes);
void push_text(const std::string& text);  // each byte as an ordinary key
// Keys still queued. An empty queue reads as Esc, again and again.
size_t keys_left();
// How many times a key was waited for (BIOS or DOS), and how many times the
// screen was presented.
int key_waits();
int presents();

// The clock behind the BIOS tick count. By default it stands still at the
// value set; a source function lets a test move it on each read.
void set_ticks(uint32_t ticks);
void set_tick_source(std::function<uint32_t()> source);

// Make dos_alloc fail.
void fail_alloc(bool fail);
// Make DOS writes fail once `bytes` more bytes have been written in all
// (a partial write stops at the limit). A negative value: never fail.
void fail_writes_after(long long bytes);

// Reading the visible page.
uint8_t char_at(int row, int col);
uint8_t attr_at(int row, int col);
// The row's 80 character bytes, untrimmed (raw code page 437).
std::string row_bytes(int row);
// The row as UTF-8 with trailing blanks removed.
std::string row_text(int row);

}  // namespace pc::test
