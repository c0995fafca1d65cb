#include "log/line_pipe.h"

#include <csignal>
#include <cstring>
#include <system_error>
#include <pthread.h>
#include <sched.h>

void line_pipe::loop() {
  std::unique_lock lock(m_);
  for (uint64_t next = 0;; ++next) {
    wake_.wait(lock, [this, next] { return handed_ > next || closing_; });
    if (handed_ == next) return;
    int b = static_cast<int>(next % batch_count);
    unsigned n = filled_[b];
    lock.unlock();
    const char* batch = batches_[b];
    for (unsigned at = 0; at < n;) {
      int len = static_cast<unsigned char>(batch[at]);
      char flags = batch[at + 1];
      bool has_lf = (flags & has_lf_flag) != 0;
      if (flags & passed_over_flag) builder_.passed_over();
      builder_.line<true>(batch + at + 2, len, has_lf);
      at += 2 + static_cast<unsigned>(len) + (has_lf ? 1 : 0) + 1;
    }
    lock.lock();
    filled_[b] = 0;
    done_.notify_one();
  }
}

bool line_pipe::start() {
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) < 2) return false;
  // Signals go to the reader's thread, never to this one.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  try {
    thread_ = std::thread([this] { loop(); });
    running_ = true;
  } catch (const std::system_error&) {
    running_ = false;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return running_;
}

// Hands the batch being filled over and takes the next once it is free.
void line_pipe::hand_batch() {
  if (used_ == 0) return;
  std::unique_lock lock(m_);
  filled_[index_] = used_;
  ++handed_;
  wake_.notify_one();
  index_ = (index_ + 1) % batch_count;
  done_.wait(lock, [this] { return filled_[index_] == 0; });
  used_ = 0;
}

void line_pipe::hand(const char* text, int len, bool has_lf) {
  unsigned need = 2 + static_cast<unsigned>(len) + (has_lf ? 1 : 0) + 1;
  if (used_ + need > batch_size) hand_batch();
  char* o = batches_[index_] + used_;
  o[0] = static_cast<char>(len);
  o[1] = static_cast<char>((has_lf ? has_lf_flag : 0) | (passed_over_ ? passed_over_flag : 0));
  passed_over_ = false;
  std::memcpy(o + 2, text, static_cast<size_t>(len));
  o += 2 + len;
  if (has_lf) *o++ = '\n';
  *o = '\0';
  used_ += need;
}

void line_pipe::stop() {
  if (!running_) return;
  hand_batch();
  {
    std::lock_guard lock(m_);
    closing_ = true;
    wake_.notify_one();
  }
  thread_.join();
  running_ = false;
}
