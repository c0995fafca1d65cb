/*
 * Builds what the fault tests run on: log text of a port visit, a private copy of the program, and
 * a way to run the program's main inside a forked child. That child runs with its standard error
 * on a pipe, which the parent drains until end of file or a deadline, then reaps the child and
 * turns its end into one status number. The dump helpers work on the output text such a run leaves
 * behind.
 */
#include "faults.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "core/run_options.h"
#include "cli/talvore.h"


namespace {

// Credits as the game writes them: "12,345".
std::string credits_text(long credits) {
  std::string digits = std::to_string(credits), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when the digits left, this one included, are a multiple of
    // three: in 12345 that is at i = 2, with 3 left. The test on i keeps 123456 from starting with
    // a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

namespace faults {

std::string port_log(int sector, int amount, long credits) {
  std::string n = std::to_string(sector);
  return "Sector  : " + n + " in Vega.\r\nPorts   : Depot, Class 1 (BBS)\r\nWarps to Sector(s) :  2 - 3\r\n"
         "\r\nCommand [TL=00:00:00]:[" + n + "] (?=Help)? : P\r\n"
         "Commerce report for Depot: 12:51:11 PM Sun Aug 03, 2053\r\n"
         "Fuel Ore   Buying    " + std::to_string(amount) + "    100%      75\r\n"
         "You have " + credits_text(credits) + " credits and 0 empty cargo holds.\r\n"
         "We are buying up to 2780.  You have 75 in your holds.\r\n"
         "How many holds of Fuel Ore do you want to sell [75]?\r\nAgreed, 75 units.\r\n"
         "Your offer [2,765] ? 2840\r\nYou have " + credits_text(credits + 2840) + " credits and 75 empty cargo holds.\r\n"
         " Maximum players 200, sectors 20000, ports 8000, planets 4000.\r\n";
}


bool running_as_root() { return geteuid() == 0; }

void give_to_nobody(const std::string& path) {
  // A failed chown is only reported; the caller goes on with the old owner.
  if (running_as_root() && chown(path.c_str(), nobody, nobody) != 0) std::perror("chown");
}

program_copy::program_copy(bool with_template) {
  namespace fs = std::filesystem;
  fs::permissions(dir.path, fs::perms::all, fs::perm_options::replace);
  program = dir.file("talvore");
  fs::copy_file(testsupport::bin_path("talvore"), program);
  std::string dta = testsupport::bin_path("talvore.dta");
  if (with_template && fs::exists(dta)) fs::copy_file(dta, dir.file("talvore.dta"));
}

int dump_count(const std::string& out) {
  return static_cast<int>(testsupport::page_dumps(out).size());
}

std::string last_dump(const std::string& out) {
  auto dumps = testsupport::page_dumps(out);
  return dumps.empty() ? "" : dumps.back();
}

// The program's own main in a forked child of the test, in `cwd`, with
// `options` in place: the whole program, with a setting a separate process
// cannot be given. Standard input is empty, the page dumps are dropped, and
// standard error comes back.
spawn_result talvore_in_child(const std::vector<std::string>& args, const std::string& cwd,
                              const run_options& options, int timeout_s) {
  spawn_result r;
  int err_pipe[2];
  if (pipe(err_pipe) != 0) return r;
  pid_t pid = fork();
  if (pid == 0) {
    close(err_pipe[0]);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err_pipe[1], 2);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<std::string> words = {"talvore"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers reach into the strings of `words`, so it must not change from here on.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int status = talvore_main(static_cast<int>(words.size()), argv.data(), options);
    // _exit does not flush stdio, so buffered output would be lost without this.
    std::fflush(nullptr);
    _exit(status);
  }
  // While the parent held this write end, read would never see end of file and every run would
  // last until the deadline.
  close(err_pipe[1]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  char buffer[4096];
  for (;;) {
    // Worked out anew on each pass, so a child that keeps writing cannot stretch the deadline.
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now())
                                    .count());
    pollfd p{err_pipe[0], POLLIN, 0};
    if (left <= 0 || poll(&p, 1, left) <= 0) {
      r.hung = true;
      kill(pid, SIGKILL);
      break;
    }
    ssize_t n = read(err_pipe[0], buffer, sizeof buffer);
    if (n <= 0) break;
    r.err.append(buffer, static_cast<size_t>(n));
  }
  close(err_pipe[0]);
  int raw = 0;
  waitpid(pid, &raw, 0);
  // A child killed at the deadline by SIGKILL, signal 9, gives 137.
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return r;
}

}  // namespace faults
