#include "spawn.h"

#include "process.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {
namespace {

[[noreturn]] void exec_in(const std::vector<std::string>& argv, const std::string& cwd) {
  if (chdir(cwd.c_str()) != 0) _exit(126);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

}  // namespace

int wait_status(int pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

run_result run_as_nobody(const std::vector<std::string>& argv, const std::string& cwd) {
  spawn_options o = in_dir(argv, cwd);
  o.as_nobody = true;
  spawn_result s = spawn(o);
  return {s.status, s.out, s.err};
}

int spawn_quiet(const std::vector<std::string>& argv, const std::string& cwd) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    exec_in(argv, cwd);
  }
  return pid;
}

std::string outside_dumps(const std::string& out) {
  // A dump is 25 lines and a form-feed line; more lines mean text that was
  // written beside it.
  std::string stray;
  size_t start = 0;
  for (const std::string& dump : page_dumps(out)) {
    size_t lines = 0;
    for (char c : dump) lines += c == '\n';
    if (lines != 25) stray += dump;
    start += dump.size() + 2;
  }
  return stray + out.substr(start);
}

}  // namespace testsupport
