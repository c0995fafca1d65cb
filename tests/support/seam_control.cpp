/*
 * Keeps one seam object and hands the program its address, so the two setters add up, until the
 * reset clears both settings and passes null.
 */
#include "seam_control.h"

#include "store/program_seam.h"

namespace testsupport {
namespace {

std::vector<std::string> dirs;
program_seam seam{};

std::vector<std::string> seam_dirs() { return dirs; }

}  // namespace

void use_screen_file_dirs(std::vector<std::string> d) {
  dirs = std::move(d);
  seam.screen_file_dirs = seam_dirs;
  set_program_seam(&seam);
}

void on_save_step(void (*on_step)(int step)) {
  seam.save_step = on_step;
  set_program_seam(&seam);
}

void reset_program_seam() {
  seam = program_seam{};
  dirs.clear();
  set_program_seam(nullptr);
}

}  // namespace testsupport
