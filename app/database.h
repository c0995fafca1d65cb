// The database file: int16 count, 14-byte ship status, count x 86-byte records.
#pragma once

#include <cstdint>

// The open database from init_data to the end of the run; -1 when it could
// not be opened or created.
extern int16_t infohandle;

// True once the run's data could not be loaded or saved as they should; the
// reason has been told to the user. The run then ends with status 1.
extern bool data_failed;

// Opens or creates the database and loads the table.
void init_data();
// Writes the table back, releases it and closes the database.
void prep_exit();
// Closes the database without writing it (the report mode), releasing the table.
void close_data();
