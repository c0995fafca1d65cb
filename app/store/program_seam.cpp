/*
 * Holds the process-wide pointer to the seam, null until set.
 */
#include "store/program_seam.h"

namespace {
const program_seam* seam = nullptr;
}  // namespace

void set_program_seam(const program_seam* s) { seam = s; }
const program_seam* program_seam_in_use() { return seam; }
