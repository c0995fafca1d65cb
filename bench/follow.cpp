// The follow keeping up with a log written at 10 MB/s: the delay between a
// line's arrival in the log and its line on the follow's standard output,
// and the follow's peak memory. Arguments: seconds to write (5), MB/s (10).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using clock_type = std::chrono::steady_clock;

// The child runs the follow with its standard output on a pipe; the parent writes the log on a
// fixed schedule and reads that pipe between writes. Each marker's sector number is the key that
// ties its write time in `sent` to the printed line, and the difference goes into `delays`. What
// is still in `sent` at the end was never printed.
int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 5;
  double mb_per_s = argc > 2 ? std::atof(argv[2]) : 10;
  std::string dir = std::filesystem::temp_directory_path() / ("talvore-follow-bench-" + std::to_string(getpid()));
  std::filesystem::create_directory(dir);
  std::string log = dir + "/game.log";
  // Created before the fork, so the log already exists, empty, when the follow starts.
  int out_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int pipe_fds[2];
  if (out_fd < 0 || pipe(pipe_fds) != 0) return 1;
  std::string program = std::string(TALVORE_BENCH_BIN) + "/talvore";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], 1);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 2);
    if (chdir(dir.c_str()) != 0) _exit(127);
    execl(program.c_str(), program.c_str(), "--follow", "game.log", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_fds[1]);
  // Lets read_output() drain whatever is there and return, rather than hold up the writing.
  fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);

  // Every 10 ms a chunk: plain lines, then one new sector whose line is awaited.
  const auto tick = std::chrono::milliseconds(10);
  // A hundred ticks a second: 10 MB/s gives 100,000 bytes. Filling with 41-byte lines stops at
  // 2,440 of them, 100,040 bytes, before the marker is added.
  const size_t chunk = static_cast<size_t>(mb_per_s * 1e6 / 100);
  std::string filler_line = "Command [TL=00:00:00]:[1] (?=Help)? : D\r\n";
  std::map<int, clock_type::time_point> sent;
  std::vector<double> delays;
  std::string got;
  auto read_output = [&] {
    char buf[65536];
    for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    // Takes whole lines only; an unfinished tail stays in `got` until a later read completes it.
    for (size_t nl; (nl = got.find('\n')) != std::string::npos; got.erase(0, nl + 1)) {
      int number = 0;
      if (std::sscanf(got.c_str(), "sector %d (Bench): new", &number) == 1 && sent.count(number)) {
        delays.push_back(std::chrono::duration<double>(clock_type::now() - sent[number]).count());
        // Erased once matched, so a second line for the same number adds no delay.
        sent.erase(number);
      }
    }
  };
  usleep(300000);  // the follow starts
  auto start = clock_type::now();
  long written = 0;
  for (int k = 1; clock_type::now() - start < std::chrono::duration<double>(seconds); ++k) {
    std::string text;
    while (text.size() < chunk) text += filler_line;
    // Keeps the number within 1 to 32000: k = 1 gives 2, k = 31999 gives 32000, k = 32000 gives 1.
    std::string marker = "Sector  : " + std::to_string(k % 32000 + 1) + " in Bench.\r\n";
    text += marker;
    if (write(out_fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return 1;
    // Stamped once the write has returned, and before read_output() can look the number up.
    sent[k % 32000 + 1] = clock_type::now();
    written += static_cast<long>(text.size());
    read_output();
    // Counted from the start, not from the last tick, so one slow tick does not shift the later
    // ones; a late tick goes straight on to the next.
    auto next = start + tick * k;
    while (clock_type::now() < next) {
      pollfd p{pipe_fds[0], POLLIN, 0};
      poll(&p, 1, 1);
      read_output();
    }
  }
  // Waits at most five seconds for outstanding lines, and stops as soon as none is left.
  for (auto until = clock_type::now() + std::chrono::seconds(5); !sent.empty() && clock_type::now() < until;) {
    pollfd p{pipe_fds[0], POLLIN, 0};
    poll(&p, 1, 10);
    read_output();
  }
  double elapsed = std::chrono::duration<double>(clock_type::now() - start).count();
  kill(pid, SIGINT);
  int status = 0;
  rusage usage{};
  // Collects the usage of this one child, which has to have ended first.
  wait4(pid, &status, 0, &usage);
  std::sort(delays.begin(), delays.end());
  // The index is rounded down: of 500 sorted delays, 0.99 * 499 = 494.01 picks entry 494. With no
  // delays the result is -1.
  auto at = [&](double q) { return delays.empty() ? -1.0 : delays[static_cast<size_t>(q * (delays.size() - 1))]; };
  std::printf("wrote %.1f MB in %.1f s (%.1f MB/s); %zu lines awaited, %zu never printed\n", written / 1e6, elapsed,
              written / 1e6 / elapsed, delays.size() + sent.size(), sent.size());
  std::printf("delay from the log to the printed line: median %.3f s, 99%% %.3f s, most %.3f s\n", at(0.5), at(0.99),
              at(1.0));
  std::printf("peak memory of the follow: %ld KiB; exit status %d\n", usage.ru_maxrss,
              WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  std::filesystem::remove_all(dir);
  return 0;
}
