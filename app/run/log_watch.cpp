/*
 * Wakes a caller when a log may have changed, by inotify or by timed looks. Where inotify cannot
 * be set up the descriptor stays -1, which wait takes as polling. The folder watch outlasts a
 * replaced log; the file watch stays with the old file until rewatch renews it.
 */
#include "run/log_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

log_watch::log_watch(const std::string& log, const log_watch_options& options)
    : log_(log), poll_ms_(options.poll_ms) {
  size_t slash = log.rfind('/');
  // For "/x.log" the slash is at 0 and substr would give an empty folder, hence "/".
  folder_ = slash == std::string::npos ? "." : slash == 0 ? "/" : log.substr(0, slash);
  name_ = slash == std::string::npos ? log : log.substr(slash + 1);
  if (options.force_polling) return;
  inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_ < 0) return;
  constexpr uint32_t folder_events = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE;
  if (::inotify_add_watch(inotify_, folder_.c_str(), folder_events) < 0) {
    ::close(inotify_);
    inotify_ = -1;
    return;
  }
  rewatch();
}

log_watch::~log_watch() {
  if (inotify_ >= 0) ::close(inotify_);
}

void log_watch::rewatch() {
  if (inotify_ < 0) return;
  if (file_watch_ >= 0) ::inotify_rm_watch(inotify_, file_watch_);
  // Through a link too: the folder's events do not show a target elsewhere.
  file_watch_ = ::inotify_add_watch(inotify_, log_.c_str(), IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF);
}

log_watch::woke log_watch::wait(int timeout_ms, int signal_fd) {
  pollfd fds[2] = {{signal_fd, POLLIN, 0}, {inotify_, POLLIN, 0}};
  bool polling = inotify_ < 0;
  int wait_ms = polling ? std::min(timeout_ms, poll_ms_) : timeout_ms;
  int n = ::poll(fds, polling ? 1 : 2, wait_ms);
  if (n > 0 && (fds[0].revents & POLLIN)) return woke::signal;
  // Each look may find the log changed.
  if (polling) return woke::change;
  if (n <= 0 || !(fds[1].revents & POLLIN)) return woke::timeout;
  // Events of the folder count only when they name the log.
  alignas(inotify_event) char buffer[8192];
  bool ours = false;
  // Reads until the queue is empty; events left in it would wake the next poll at once.
  for (;;) {
    ssize_t got = ::read(inotify_, buffer, sizeof buffer);
    if (got <= 0) break;
    for (char* p = buffer; p < buffer + got;) {
      auto* e = reinterpret_cast<inotify_event*>(p);
      if (e->wd == file_watch_ || (e->len > 0 && name_ == e->name)) ours = true;
      // An overflow dropped events, perhaps the log's own, so it counts as a change.
      if (e->mask & IN_Q_OVERFLOW) ours = true;
      p += sizeof(inotify_event) + e->len;
    }
  }
  // Another file's event also ends the wait, so timeout can come before timeout_ms has passed.
  return ours ? woke::change : woke::timeout;
}
