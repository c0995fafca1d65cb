// A program in a real terminal: tmux, detached, on a socket of its own.
#pragma once

#include <string>

namespace testsupport {

struct tmux_session {
  // Starts `command` (run by /bin/sh) in `cwd` in a cols x rows pane, in a
  // UTF-8 locale unless the command sets another. The pane stays after the
  // program ends, so its last screen and status can be read.
  tmux_session(const std::string& command, const std::string& cwd,
               int cols = 80, int rows = 25);
  ~tmux_session();
  tmux_session(const tmux_session&) = delete;
  tmux_session& operator=(const tmux_session&) = delete;

  // tmux key names or text, as `tmux send-keys` takes them ("Escape", "NPage").
  void send_keys(const std::string& keys);
  void send_literal(const std::string& text);
  // The pane's text; with escapes, its colours as SGR sequences (capture -e).
  std::string capture(bool escapes = false) const;
  // Line `row` of capture().
  std::string row(int row) const;
  // Waits until `text` shows in the pane; false after `seconds`.
  bool wait_for(const std::string& text, double seconds = 10) const;
  // Waits until the program has ended; false after `seconds`.
  bool wait_exit(double seconds = 10) const;
  // A tmux format of the pane, such as "#{alternate_on}" or "#{cursor_flag}".
  std::string format(const std::string& fmt) const;
  int pane_pid() const;
  int exit_status() const;  // the program's status once it has ended
  void resize(int cols, int rows);
  // Copies every byte the pane's programs write from now on to `path`.
  void record_output(const std::string& path);

  std::string socket;
};

// `command` under a shell that outlives it (and Ctrl-C) and then prints
// "exit status N, modes kept" or "..., modes changed", comparing the
// terminal's modes with those before. tmux hides the cursor of a dead pane,
// so the terminal a program gives back is read from the live pane.
std::string under_shell(const std::string& command);
// N of that line once it shows; -1 before.
int echoed_status(const tmux_session& t);
// Whether that line says the modes were kept.
bool modes_kept(const tmux_session& t);

// The program the pane's shell runs (its one child), or -1 after 10 s.
int program_pid(const tmux_session& t);
// Waits until a tmux format of the pane, such as "#{cursor_flag}", reads
// `want`; false after `seconds`.
bool wait_format(const tmux_session& t, const std::string& fmt, const std::string& want,
                 double seconds = 10);

// True when tmux can be run here.
bool tmux_available();

}  // namespace testsupport
