// How far a follow read a log: the size read, a hash of the log's head, so
// that a capture begun anew under the same name is read from its start,
// and what the reading carries past those bytes. The side database keeps
// it with the save that holds what was read (side_db.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct follow_mark {
  int64_t size = 0;         // bytes of the log read
  int64_t head_length = 0;  // bytes the hash covers: the first 4 KiB, or all there was
  uint64_t head_hash = 0;
  std::string memory;       // the reading's state at `size` (log_memory's text)
  int64_t reading = 0;      // the reading's first save; 0 for one not saved yet
};

inline constexpr size_t follow_head_bytes = 4096;

// FNV-1a over `n` bytes.
uint64_t head_hash(const char* p, size_t n);
