#include "report.h"

void report() {}
