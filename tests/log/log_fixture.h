// A scratch log, its processed copy and an empty sector table, on the test
// double, so that process_log runs in-process.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "log_reader.h"
#include "run.h"
#include "table.h"
#include "talvore.h"
#include "test_double.h"

struct log_test : ::testing::Test {
  testsupport::scratch_dir dir;

  void SetUp() override {
    pc::test::install();
    table_setup(0);
    in_fl_name = dir.file("game.log");
    back_fl_name = dir.file("gameback.log");
  }
  void TearDown() override { table_release(); }

  // Writes the log and reads it.
  void read_log(const std::string& bytes) {
    testsupport::write_file(in_fl_name, bytes);
    process_log();
  }
  std::string copy() const { return testsupport::read_file(back_fl_name); }

  static sector* rec(int16_t number) {
    sector** slot = find_sector(number);
    return slot ? *slot : nullptr;
  }
};
