// How far a follow read each log: the size read and a hash of the log's
// head, so that a capture begun anew under the same name is read from its
// start. Kept behind a small interface; the program's store is a table in
// the game's side database, an SQLite file beside the database.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct follow_mark {
  int64_t size = 0;         // bytes of the log read
  int64_t head_length = 0;  // bytes the hash covers: the first 4 KiB, or all there was
  uint64_t head_hash = 0;
};

inline constexpr size_t follow_head_bytes = 4096;

// FNV-1a over `n` bytes.
uint64_t head_hash(const char* p, size_t n);

class follow_mark_store {
 public:
  virtual ~follow_mark_store() = default;
  // The mark of `log` (nullopt: none); "" or why it could not be read.
  virtual std::string load(const std::string& log, std::optional<follow_mark>& mark) = 0;
  // Keeps the mark of `log`; "" or why it could not be kept.
  virtual std::string save(const std::string& log, const follow_mark& mark) = 0;
};

// The marks in a table `follow_marks` of the SQLite file at `path`, which
// is made when missing; a link under that name is not followed.
class sqlite_mark_store final : public follow_mark_store {
 public:
  explicit sqlite_mark_store(std::string path) : path_(std::move(path)) {}
  std::string load(const std::string& log, std::optional<follow_mark>& mark) override;
  std::string save(const std::string& log, const follow_mark& mark) override;

 private:
  std::string path_;
};
