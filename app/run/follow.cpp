#include "run/follow.h"

#include <sys/signalfd.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>

#include "core/failure.h"
#include "run/follower.h"

namespace follow_parts {

void follower::show(bool with_status) {
  std::string lines = teller_.take();
  if (!lines.empty() || !pending_.empty() || !told_.lines().empty()) {
    if (!status_.write(lines, "") && !output_failed_) {
      output_failed_ = true;
      output_errno_ = errno;
    }
    std::fputs(pending_.c_str(), stderr);
    pending_.clear();
    told_.print();
    told_.clear();
  }
  if (!with_status) return;
  long since = std::chrono::duration_cast<std::chrono::seconds>(clock_type::now() - last_save_).count();
  std::string status = log() + ": " + std::to_string(fed_) + " bytes read, " + std::to_string(table_.sectors) +
                       " sectors known, " + (ever_saved_ ? "saved " + std::to_string(since) + " s ago" : "not saved yet");
  if (!status_.write("", status) && !output_failed_) {
    output_failed_ = true;
    output_errno_ = errno;
  }
}

int follower::run() {
  sigset_t ending;
  sigemptyset(&ending);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, s);
  sigprocmask(SIG_BLOCK, &ending, nullptr);
  signal_fd_ = ::signalfd(-1, &ending, SFD_CLOEXEC);
  if (!start()) {
    if (ended_waiting_) {
      std::fprintf(stderr, "talvore: the follow ended before %s was made; nothing was read or saved\n", log().c_str());
      return 0;
    }
    told_.print();
    return 1;
  }
  if (watch_.polling() && !options_.watch.force_polling)
    tell("inotify is not to be had here; looking at " + log() + " once a second");
  read_available(false);
  show();
  for (;;) {
    log_watch::woke w = watch_.wait(1000, signal_fd_);
    if (w == log_watch::woke::signal) break;
    if (w == log_watch::woke::change || watch_.polling() || fd_ < 0) read_available(false);
    auto now = clock_type::now();
    bool due = now - last_save_ >= std::chrono::seconds(options_.save_every);
    if (due && dirty_ && reading_->clean() && now >= next_try_) {
      save_result r = save();
      // A busy lock is tried again in a second, a failure at the next interval.
      if (r == save_result::busy) next_try_ = now + std::chrono::seconds(1);
      if (r == save_result::failed) {
        tell("the save failed; it is tried again in " + std::to_string(options_.save_every) + " s");
        next_try_ = now + std::chrono::seconds(options_.save_every);
      }
    }
    show();
    if (output_failed_) break;
  }
  read_available(false);
  if (fd_ >= 0 && reading_->clean()) {
    struct stat st{};
    if (::fstat(fd_, &st) == 0 && st.st_size > fed_) {
      mark_tail();
      read_from(fd_, true);
      end_with_tail();
    }
  }
  reading_->end_part();
  reading_->tell_notes(told_);
  bool saved = !dirty_ || final_save();
  status_.clear();
  show(false);
  if (!saved) {
    told_.failed("the follow ended without its final save");
    told_.print();
    return 1;
  }
  if (output_failed_) {
    told_.failed("cannot write to standard output" +
                 (output_errno_ ? ": " + reason(output_errno_) : std::string()) +
                 "; the follow ended after its final save");
    told_.print();
    return 1;
  }
  std::fprintf(stderr, "talvore: saved %d sectors to %s (%d at the start), %s read to byte %lld%s\n", table_.sectors,
               files_.data_fl_name.c_str(), loaded_sectors_, log().c_str(), static_cast<long long>(fed_),
               ever_saved_ ? (", its lines in " + files_.back_fl_name).c_str() : "; nothing new to save");
  return 0;
}

}  // namespace follow_parts

int follow_run(const follow_options& options) {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  auto f = std::make_unique<follow_parts::follower>(options);
  return f->run();
}
