// A scratch log, its processed copy and an empty sector table, on the test
// double, so that process_log runs in-process.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "kernels.h"
#include "log/log_reader.h"
#include "run.h"
#include "core/run_state.h"
#include "core/table.h"
#include "test_double.h"

// Equal bytes, or where they first differ: no diff of texts a megabyte long.
inline ::testing::AssertionResult same_bytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t at = std::mismatch(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(std::min(got.size(), want.size())),
                            want.begin())
                  .first -
              got.begin();
  auto around = [at](const std::string& s) {
    size_t from = at < 20 ? 0 : at - 20;
    return ::testing::PrintToString(s.substr(from, 60));
  };
  return ::testing::AssertionFailure() << "sizes " << got.size() << " and " << want.size() << ", first difference at "
                                       << at << ": " << around(got) << " against " << around(want);
}

struct log_test : ::testing::Test {
  testsupport::scratch_dir dir;
  sector_table table;  // what the logs read teach
  // The log and the copy each reading takes, under the run's names.
  run_files files = run_files::for_log(dir.file("game.log"));
  std::string& in_fl_name = files.in_fl_name;
  std::string& back_fl_name = files.back_fl_name;
  told_lines run_told;  // what the readings tell

  void SetUp() override {
    pc::test::install();
    table.setup(0);
    run_told.clear();
  }
  void TearDown() override {
    table.release();
    run_told.clear();
  }

  // The ways the readings filter and cut the bytes: the quickest, unless a
  // test walks the kernels.
  control_filter::path filtering = control_filter::fastest();
  cut_path cutting = fastest_cut_path();

  // The options of a reading of the log `in_fl_name` names.
  log_reader_options reading_options() {
    log_reader_options options{in_fl_name, back_fl_name, &table, &run_told, {}};
    options.filtering = filtering;
    options.cutting = cutting;
    return options;
  }

  // Writes the log and reads it.
  void read_log(const std::string& bytes) {
    testsupport::write_file(in_fl_name, bytes);
    process_log(reading_options());
  }
  // The same log through a pipe, which the reader reads in blocks where a
  // file is mapped. All of it waits in the pipe first, so every read but the
  // last fills the reader's block.
  void read_log_piped(const std::string& bytes) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_GE(fcntl(fds[1], F_SETPIPE_SZ, 1 << 20), static_cast<int>(bytes.size()));
    ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fds[1]);
    std::string log = in_fl_name;
    in_fl_name = "/proc/self/fd/" + std::to_string(fds[0]);
    process_log(reading_options());
    in_fl_name = log;
    close(fds[0]);
  }

  // The two ways the reader takes a log, and the size of the pieces it takes
  // it in: a pipe by blocks of 64 KiB, a file by views of 1 MiB.
  struct reading {
    const char* what;
    size_t block;
    void (log_test::*read)(const std::string&);
  };
  static constexpr reading readings[] = {{"piped", 64 * 1024, &log_test::read_log_piped},
                                         {"mapped", 1024 * 1024, &log_test::read_log}};

  std::string copy() const { return testsupport::read_file(back_fl_name); }
  // What the runs so far told the user, a line each.
  std::string told() const {
    std::string out;
    for (const std::string& line : run_told.lines()) out += line + "\n";
    return out;
  }
  // The note of a read that met `count` new sectors past the full table.
  static std::string skipped_note(int count) {
    return "talvore: " + std::to_string(count) + " new sector(s) skipped: the sector table is full (" +
           std::to_string(max_sectors) + " records)\n";
  }

  sector* rec(int16_t number) {
    sector** slot = table.find(number);
    return slot ? *slot : nullptr;
  }
};
