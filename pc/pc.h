// The emulated PC: text pages, cursor, BIOS video/keyboard/clock services,
// DOS console and file services, and teletype output.
//
// Everything above this layer talks to the machine through these typed
// services, never to the terminal. The state (pages, cursor, mode) is plain
// data; a presenter (real terminal, off-screen page, test double) shows it.
#pragma once

// Each service has its header; this one names them all.
#include "pc_clock.h"
#include "pc_console.h"
#include "pc_cp437.h"
#include "pc_dos_files.h"
#include "pc_keyboard.h"
#include "pc_signals.h"
#include "pc_video.h"
