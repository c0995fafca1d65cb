// The follow's one object, whose work is in four files of run/: its start
// (follow_start.cpp), the reading and the reading again (follow_read.cpp),
// the save (follow_save.cpp) and the loop and its output (follow.cpp).
#pragma once

#include <sys/stat.h>

#include <bitset>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/run_state.h"
#include "core/table.h"
#include "log/log_memory.h"
#include "log/log_reader.h"
#include "run/copy_note.h"
#include "run/follow_options.h"
#include "run/follow_output.h"
#include "run/follow_spool.h"
#include "run/log_watch.h"
#include "store/database.h"
#include "store/follow_lock.h"
#include "store/follow_mark.h"

namespace follow_parts {

using clock_type = std::chrono::steady_clock;

// A line that ends no piece yet waits in the log until its line feed comes,
// so that between reads nothing is held half read; this much without one
// is read all the same.
inline constexpr size_t hold_max = 4096;
inline constexpr size_t part_max = 64 * 1024;


inline bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

class follower {
 public:
  explicit follower(const follow_options& options)
      : options_(options), files_(run_files::for_log(options.log)), teller_(options.json), watch_(options.log, options.watch) {}
  ~follower() {
    if (fd_ >= 0) ::close(fd_);
    if (signal_fd_ >= 0) ::close(signal_fd_);
  }
  int run();

 private:
  enum class save_result { saved, busy, failed };

  bool start();
  bool wait_for_capture();
  bool load();
  bool open_log(bool quiet);
  void resume_at_mark();
  void begin_reading(const reading_state* from);
  void read_available(bool all);
  void read_from(int fd, bool all);
  void feed(const char* bytes, size_t n);
  void new_capture(const std::string& why);
  bool read_again();
  using reading_state_t = reading_state;
  reading_state_t state_now();
  reading_state_t settled_state(sector_table& copy);
  void mark_tail();
  void end_with_tail();
  save_result save();
  bool final_save();
  void tell(const std::string& line) { pending_ += "talvore: " + line + "\n"; }
  // Writes the lines learnt and told, then the status line where there is one.
  void show(bool with_status = true);

  const std::string& log() const { return options_.log; }

  follow_options options_;
  run_files files_;  // named from the log
  teller teller_;
  uint64_t stock_told_ = 0;  // stock rows of the reader's facts already told
  // The same of what the displays showed; and the sectors known to hold
  // danger (foreign fighters or mines, armed ships), for --alert.
  uint64_t displays_told_ = 0, planets_told_ = 0, density_told_ = 0;
  std::bitset<65536> dangerous_;
  void tell_sightings();
  void sightings_told(bool all);
  int hops_from_ship(int sector, int most) const;
  status_line status_;
  log_watch watch_;
  follow_lock follow_lock_;
  sector_table table_;
  std::unique_ptr<sector_table> disk_ = std::make_unique<sector_table>();
  // Opened for each load and save, under the run's lock, and closed again.
  database db_;
  // The note of each save's part of the copy, beside the database.
  lock_copy_note copy_note_{files_.data_fl_name};
  spool spool_;
  std::unique_ptr<log_parts> reading_;
  std::string key_;   // the log's name in the marks
  std::string head_;  // the capture's first bytes read, up to 4 KiB
  std::string pending_;  // lines for standard error, not yet written
  told_lines told_;      // what the run's steps tell, and whether one failed
  int fd_ = -1;
  int signal_fd_ = -1;
  bool ended_waiting_ = false;  // ended while the capture was not there yet
  int64_t fed_ = 0;  // bytes of the capture given to the reader
  // The last save (or the start): how far it read, what the reading carried
  // there, and the database as it left it.
  follow_mark saved_;
  reading_state saved_state_;
  std::string stamp_;
  bool rereadable_ = true;  // the bytes since the last save are this capture's
  int64_t copied_ = 0;      // the spool's first bytes the copy holds already
  struct {
    bool set = false;
    int64_t at = 0;       // where the unfinished line begins
    int64_t spooled = 0;  // the spool's size there
    reading_state state;  // the reading's state there
  } tail_;
  bool dirty_ = false;
  bool gone_ = false;
  bool ctrl_z_told_ = false;
  bool output_failed_ = false;  // standard output took no more: the follow ends
  int output_errno_ = 0;
  int16_t loaded_sectors_ = 0;
  long holder_shown_ = -1;
  clock_type::time_point last_save_ = clock_type::now();
  clock_type::time_point next_try_ = clock_type::now();
  bool ever_saved_ = false;
};

}  // namespace follow_parts
