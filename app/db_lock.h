// One run at a time on a database: an advisory lock on a side file beside
// it ("<database>.lock"), held from the load to the save, so a second run
// neither loses the first one's sectors nor mixes its lines into the
// processed copy. The side file holds the pid of the run that has it and is
// removed when the lock is let go.
#pragma once

// How long a run without a terminal waits for the lock before it gives up.
inline constexpr int lock_wait_seconds = 30;

// Takes the lock for data_fl_name, waiting while another run has it: on a
// terminal until it comes or the user gives up with Esc or Ctrl-C, otherwise
// at most lock_wait_seconds (Ctrl-C gives up there too). The waiting run says
// so on the screen and on standard error, with the other run's pid. True
// when the run may go on (also where no side file can be made: there the run
// cannot save either); false after the failure has been told.
bool lock_database();
// Lets the lock go and removes the side file.
void unlock_database();
