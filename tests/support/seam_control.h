// Fills the program's seam for a test: where the template is looked for and
// a stop between the steps of a save. reset_program_seam takes it away.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// The template is looked for in the current directory, then in `dirs`.
void use_screen_file_dirs(std::vector<std::string> dirs);
// `on_step` runs at each step of every database save.
void on_save_step(void (*on_step)(int step));
void reset_program_seam();

}  // namespace testsupport
