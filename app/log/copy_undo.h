// A run ended by a signal before its save must not leave its lines in the
// processed copy, or the next run would add them a second time. While the
// driver holds a signal cleanup with undo_copy_in_signal, a signal cuts the
// copy back to where this run's part began; forget_copy_undo ends that once
// the database holds the run's learning.
#pragma once

void undo_copy_in_signal();
void forget_copy_undo();
// Cuts the copy back now (a save that failed, a copy that could not be
// written whole) and forgets the undo; false when the cut failed.
bool undo_copy();
