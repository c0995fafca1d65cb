// Which products a port of each class buys and which it sells.
#pragma once

#include "core/table.h"

// Sets the three prices to the directions of the record's class (1 to 9).
void apply_class_signs(sector& rec);
