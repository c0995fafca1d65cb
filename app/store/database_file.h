// One reading of the database file (int16 count, 14-byte ship status, count x
// 86-byte records) for the run and the queries; they differ only in what
// they accept, which the policy says.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/table.h"

enum class read_policy {
  // A run: takes the whole records the count gives and notes a size that
  // does not fit it, so the file can be kept whole before the save.
  lenient,
  // A query: refuses a file whose size does not fit its count.
  strict,
};

// What stopped a reading; `why` then says it without the file's name.
enum class read_refusal {
  none,
  cannot_read,      // a read failed
  not_a_file,       // strict: a pipe, a device, a folder
  not_a_database,   // the count or the size does not make a database
};

struct database_image {
  int16_t count = 0;  // as stored
  ship_info ship{};
  std::vector<sector> records;  // the whole ones, their texts terminated
  bool header_cut = false;  // lenient: the file ends inside its header
  std::string misshapen;    // lenient: the size against the count, when they differ
  read_refusal refusal = read_refusal::none;
  std::string why;
};

// Reads the database open on `fd` from where it stands (its start).
database_image read_database(int fd, read_policy policy);

// Ends each text of the record inside its width: readers rely on it.
void terminate_texts(sector& rec);
