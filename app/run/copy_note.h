// The note of a run's part of the processed copy, which the run's lock
// keeps beside the database the copy is saved with.
#pragma once

#include <string>
#include <utility>

#include "log/processed_copy.h"
#include "store/db_lock.h"

class lock_copy_note final : public copy_note {
 public:
  explicit lock_copy_note(std::string database) : database_(std::move(database)) {}
  void started(int copy_fd, int64_t length, bool created) override {
    note_copy_start(database_, copy_fd, length, created);
  }
  void ended() override { clear_copy_note(); }
  void keep_in_signal() override { keep_copy_note_in_signal(); }

 private:
  std::string database_;
};
