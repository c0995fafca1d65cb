// The database file: int16 count, 14-byte ship status, count x 86-byte records.
#pragma once

#include <cstdint>

extern int16_t infohandle;

// Opens or creates the database and loads the table.
void init_data();
// Writes the table back, releases it and closes the database.
void prep_exit();
