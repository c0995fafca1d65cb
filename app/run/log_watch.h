// Waiting for a log to grow: inotify on the log and on its folder (a capture
// replaced, removed or made anew shows there), or a look once a second where
// inotify is not to be had.
#pragma once

#include <string>

struct log_watch_options {
  bool force_polling = false;  // no inotify, as where the system has none
  int poll_ms = 1000;
};

class log_watch {
 public:
  log_watch(const std::string& log, const log_watch_options& options = {});
  ~log_watch();
  log_watch(const log_watch&) = delete;
  log_watch& operator=(const log_watch&) = delete;

  bool polling() const { return inotify_ < 0; }

  enum class woke { change, signal, timeout };
  // Waits at most `timeout_ms` for a change of the log (with polling: each
  // look counts as one) or for `signal_fd` to become readable.
  woke wait(int timeout_ms, int signal_fd);
  // Watches the file under the log's name again (it was replaced or made anew).
  void rewatch();

 private:
  std::string log_;
  std::string folder_;
  std::string name_;
  int poll_ms_;
  int inotify_ = -1;
  int file_watch_ = -1;
};
