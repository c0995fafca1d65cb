// The plain-text report of every sector.
#pragma once

void report();
