/*
 * Starts a program with pipes on its standard streams and gathers what it writes, within limits on
 * time, file size and user. spawn does it in one go: it builds a live_process, sends the input,
 * closes it and waits, while a live_process can also be driven step by step. Output is collected
 * only while pump runs, so the waiting methods call it in short steps. A descriptor of -1 means
 * closed, and status stays negative until wait has settled the child's end.
 */
#include "process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "page_dumps.h"

namespace testsupport {

// Groups go first and the user last, since after setuid the process may no longer change its
// groups. A caller that is not root keeps its user and gets true.
bool become_nobody() {
  return geteuid() != 0 || (setgroups(0, nullptr) == 0 && setgid(nobody) == 0 && setuid(nobody) == 0);
}

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}


// Forks and execs with the options' limits; the pipes are given back.
pid_t start(const spawn_options& o, int& in_fd, int& out_fd, int& err_fd) {
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    if (o.close_stdin)
      close(0);
    else
      dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The child must drop its copy of in[1], or its own standard input would never reach end of
    // file.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    // live_process ignores SIGPIPE in the parent, and an ignored signal stays ignored across exec,
    // so the default is put back here.
    signal(SIGPIPE, SIG_DFL);
    // A negative limit means none, while 0 is a real limit.
    if (o.file_limit >= 0) {
      // The disposition survives exec: ignored, writes fail with EFBIG.
      signal(SIGXFSZ, o.limit_kills ? SIG_DFL : SIG_IGN);
      rlimit limit{static_cast<rlim_t>(o.file_limit), static_cast<rlim_t>(o.file_limit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    }
    // Entering the directory before the change of user means that only the caller needs access to
    // it. The exit codes tell the failed step: 124 user, 125 file limit, 126 directory, 127 exec.
    if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(126);
    if (o.as_nobody && !become_nobody()) _exit(124);
    std::vector<char*> args;
    for (const auto& a : o.argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(in[0]);
  // While the parent held this write end, reading the output could never reach end of file.
  close(out[1]);
  close(err[1]);
  in_fd = in[1];
  out_fd = out[0];
  err_fd = err[0];
  fcntl(out_fd, F_SETFL, O_NONBLOCK);
  fcntl(err_fd, F_SETFL, O_NONBLOCK);
  if (o.close_stdin) {
    close(in_fd);
    in_fd = -1;
  }
  return pid;
}

// An exit with 3 gives 3, and death by SIGKILL (9) gives 137, as a shell reports it.
int decode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

}  // namespace

spawn_result spawn(const spawn_options& o) {
  live_process p(o);
  if (!o.close_stdin) {
    p.send(o.input);
    p.close_input();
  }
  spawn_result r;
  int status = p.wait(o.timeout);
  r.hung = status < 0;
  r.status = status;
  r.out = p.out;
  r.err = p.err;
  return r;
}

live_process::live_process(const spawn_options& o) {
  signal(SIGPIPE, SIG_IGN);
  pid = start(o, in_fd, out_fd, err_fd);
}

live_process::~live_process() {
  // A child that was not waited for is killed and reaped, so neither a process nor a zombie
  // outlives the object.
  if (status < 0 && pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  for (int fd : {in_fd, out_fd, err_fd})
    if (fd >= 0) close(fd);
}

// Moves whatever the program wrote into out and err, waiting up to timeout_ms.
void live_process::pump(int timeout_ms) {
  pollfd fds[2];
  int n = 0;
  if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
  if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
  if (n == 0) {
    // With both pipes closed there is nothing to poll, and the sleep keeps a caller's loop from
    // spinning.
    usleep(static_cast<useconds_t>(timeout_ms) * 1000);
    return;
  }
  if (poll(fds, static_cast<nfds_t>(n), timeout_ms) <= 0) return;
  for (int i = 0; i < n; ++i) {
    // A hang-up alone also sets revents; read then returns what is left and finally 0.
    if (!fds[i].revents) continue;
    char buf[65536];
    ssize_t got = read(fds[i].fd, buf, sizeof buf);
    bool is_out = fds[i].fd == out_fd;
    if (got > 0) {
      (is_out ? out : err).append(buf, static_cast<size_t>(got));
    } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
      // End of file or a real error retires the pipe, whereas EAGAIN and EINTR leave it open for
      // the next call.
      close(fds[i].fd);
      (is_out ? out_fd : err_fd) = -1;
    }
  }
}

// count is the total since the start, not the number of new dumps. The total is checked before the
// closed pipe, so a last dump that arrives just before the end still counts.
bool live_process::wait_dumps(int count, double seconds) {
  auto begin = clock_type::now();
  while (static_cast<int>(page_dumps(out).size()) < count) {
    if (seconds_since(begin) > seconds || out_fd < 0) return false;
    pump(20);
  }
  return true;
}

bool live_process::wait_err(const std::string& text, double seconds) {
  auto begin = clock_type::now();
  while (err.find(text) == std::string::npos) {
    if (seconds_since(begin) > seconds || err_fd < 0) return false;
    pump(20);
  }
  return true;
}

void live_process::send(const std::string& keys) {
  size_t done = 0;
  while (in_fd >= 0 && done < keys.size()) {
    ssize_t n = write(in_fd, keys.data() + done, keys.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A program that has closed its input makes write fail with EPIPE, since SIGPIPE is ignored,
    // and the remaining keys are dropped.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

void live_process::close_input() {
  if (in_fd >= 0) close(in_fd);
  in_fd = -1;
}

int live_process::wait(double seconds) {
  if (status >= 0) return status;
  auto begin = clock_type::now();
  for (;;) {
    int raw = 0;
    pid_t done = waitpid(pid, &raw, WNOHANG);
    // The program can exit with output still in the pipes, so both are read to their end before
    // the status is given back.
    if (done == pid) {
      while (out_fd >= 0 || err_fd >= 0) pump(50);
      status = decode(raw);
      return status;
    }
    if (seconds_since(begin) > seconds) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      // Only the call that ran out of time returns -1; a later one gets the stored 137.
      status = 128 + SIGKILL;
      return -1;
    }
    pump(10);
  }
}

spawn_result run_as_nobody(const std::vector<std::string>& argv, const std::string& cwd) {
  spawn_options o = in_dir(argv, cwd);
  o.as_nobody = true;
  return spawn(o);
}

// The body runs in a forked copy, so its changes to memory are lost and only the low eight bits of
// its result come back. 200 also stands for a failed set-up or death by a signal, so the body
// should not return it.
int child_as_nobody(const std::string& cwd, const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid < 0) return 200;
  if (pid == 0) {
    if (!become_nobody()) _exit(200);
    // Here the user has already changed, so nobody itself must be able to enter cwd.
    if (chdir(cwd.c_str()) != 0) _exit(200);
    _exit(body());
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return 200;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

}  // namespace testsupport
