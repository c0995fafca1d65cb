/*
 * process_log returns at once here, reading nothing and changing no state.
 */
#include "log_reader.h"

void process_log() {}
