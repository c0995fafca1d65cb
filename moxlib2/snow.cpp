// The retrace flag: 0 until the program sets it; the library only reads it.
#include "mox.h"

uint16_t mox_snow_control = 0;
