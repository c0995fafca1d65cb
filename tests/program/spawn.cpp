#include "spawn.h"

#include <cstdio>
#include <fcntl.h>
#include <grp.h>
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

std::string slurp(FILE* f) {
  std::string out;
  std::rewind(f);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

}  // namespace

int wait_status(int pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

run_result run_as_nobody(const std::vector<std::string>& argv, const std::string& cwd) {
  // Unnamed files, opened before the user changes, so the child can write them.
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  run_result r;
  if (!out || !err) return r;
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(125);
    exec_in(argv, cwd);
  }
  r.status = wait_status(pid);
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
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
