// Reading the captured log into the sector table.
#pragma once

void process_log();
