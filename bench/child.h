// Running a program of the build as a child process, for benchmarks that
// measure whole runs.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

struct child_cost {
  double cpu_seconds = -1;  // user + system; -1 when the run failed
  long peak_kib = -1;       // peak resident memory
};

// Runs `args` in `cwd` with stdin, stdout and stderr on /dev/null; a run that
// does not exit with status 0 (or `also_ok`, an answer that refuses) counts
// as failed.
inline child_cost run_quietly(const std::vector<std::string>& args, const std::string& cwd, int also_ok = 0) {
  pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
      (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != also_ok))
    return {};
  auto secs = [](timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return {secs(usage.ru_utime) + secs(usage.ru_stime), usage.ru_maxrss};
}
