/*
 * Drives one tmux server per session by running command lines through popen, and reads the pane
 * back as text. Nothing signals that the program has reacted to a key, so the wait functions poll
 * until a deadline. No exit status of a tmux command is looked at; a failure shows as missing
 * text. echoed_status and modes_kept depend on the line that under_shell's script prints.
 */
#include "tmux.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace testsupport {
namespace {

// Inside single quotes the shell treats no character specially but the quote itself, so that one
// closes the string, adds an escaped quote and opens it again.
std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

std::string shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::atomic<int> counter{0};

}  // namespace

std::string under_shell(const std::string& command) {
  // A caught INT goes back to its default in the program, where an ignored one would be inherited,
  // so Ctrl-C still reaches the program while the shell lives on. $? must be saved before the stty
  // test overwrites it, and the sleep keeps the pane alive for a minute to be read.
  return "sh -c " + quote("trap : INT; before=$(stty -g); " + command +
                          "; s=$?; [ \"$(stty -g)\" = \"$before\" ] && m=kept || m=changed; "
                          "echo \"exit status $s, modes $m\"; exec sleep 60");
}

int echoed_status(const tmux_session& t) {
  std::string screen = t.capture();
  size_t at = screen.rfind("exit status ");
  // The label is 12 characters long, and atoi stops at the comma: "exit status 143, modes kept"
  // gives 143.
  return at == std::string::npos ? -1 : std::atoi(screen.c_str() + at + 12);
}

bool modes_kept(const tmux_session& t) {
  return t.capture().find(", modes kept") != std::string::npos;
}

int program_pid(const tmux_session& t) {
  std::string pane = std::to_string(t.pane_pid());
  for (int waited = 0; waited < 10000; waited += 20) {
    // The kernel lists the shell's children here; the file is empty while there are none, so the
    // read is tried again.
    std::ifstream in("/proc/" + pane + "/task/" + pane + "/children");
    int pid = -1;
    if (in >> pid) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

bool wait_format(const tmux_session& t, const std::string& fmt, const std::string& want,
                 double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (t.format(fmt) == want) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool tmux_available() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

tmux_session::tmux_session(const std::string& command, const std::string& cwd,
                           int cols, int rows) {
  socket = "talvore-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  std::string conf = "/tmp/" + socket + ".conf";
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // tmux reads it. With the status line off the pane gets its full number of rows.
  std::ofstream(conf) << "set -g remain-on-exit on\n"
                         "set -s escape-time 0\n"
                         "set -g default-terminal tmux-256color\n"
                         "set -g status off\n"
                         "set -g history-limit 0\n";
  // The program chooses its glyphs by the locale; the tests' own is unknown.
  std::string cmd = "cd " + quote(cwd) + " && LC_ALL=C.UTF-8 && export LC_ALL && exec " + command;
  // Here cmd is quoted as one argument, so that the outer shell passes it to tmux whole. Its exec
  // puts the command in the place of the pane's shell, so tmux reports the command's own pid and
  // exit status.
  shell("tmux -L " + socket + " -f " + conf + " new-session -d -x " +
        std::to_string(cols) + " -y " + std::to_string(rows) + " " +
        quote(cmd) + " 2>&1");
  std::remove(conf.c_str());
}

tmux_session::~tmux_session() { shell("tmux -L " + socket + " kill-server 2>/dev/null"); }

void tmux_session::send_keys(const std::string& keys) {
  shell("tmux -L " + socket + " send-keys " + keys);
}

void tmux_session::send_literal(const std::string& text) {
  shell("tmux -L " + socket + " send-keys -l " + quote(text));
}

std::string tmux_session::capture(bool escapes) const {
  return shell("tmux -L " + socket + " capture-pane -p " + (escapes ? "-e " : "") + "2>/dev/null");
}

std::string tmux_session::row(int r) const {
  std::istringstream in(capture());
  std::string line;
  for (int i = 0; std::getline(in, line); ++i)
    if (i == r) return line;
  return "";
}

bool tmux_session::wait_for(const std::string& text, double seconds) const {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (capture().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool tmux_session::wait_exit(double seconds) const {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (format("#{pane_dead}") == "1") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string tmux_session::format(const std::string& fmt) const {
  std::string out = shell("tmux -L " + socket + " display-message -p " + quote(fmt) + " 2>/dev/null");
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

int tmux_session::pane_pid() const { return std::atoi(format("#{pane_pid}").c_str()); }

// Reads 0 as well while the program still runs, since the format is empty then; wait_exit comes
// first.
int tmux_session::exit_status() const { return std::atoi(format("#{pane_dead_status}").c_str()); }

void tmux_session::resize(int cols, int rows) {
  shell("tmux -L " + socket + " resize-window -x " + std::to_string(cols) + " -y " +
        std::to_string(rows));
}

void tmux_session::record_output(const std::string& path) {
  // Quoted twice: once for the shell that tmux starts for cat, once for the one that runs tmux.
  shell("tmux -L " + socket + " pipe-pane -O " + quote("cat > " + quote(path)));
}

}  // namespace testsupport
