// The class sign table: +1 the port of that class buys the product, -1 it sells it.
#include "core/class_signs.h"

#include <cstdint>

namespace {

struct class_signs {
  int16_t fuel, organics, equipment;
};

// +1: the port of that class buys the product; -1: it sells it.
constexpr class_signs sign_table[10] = {
    {0, 0, 0},    // class 0 changes nothing
    {+1, +1, -1}, {+1, -1, +1}, {-1, +1, +1}, {-1, -1, +1}, {-1, +1, -1},
    {+1, -1, -1}, {-1, -1, -1}, {+1, +1, +1}, {+1, +1, +1},
};

}  // namespace

void apply_class_signs(sector& rec) {
  if (rec.class_ < 1 || rec.class_ > 9) return;
  const class_signs& row = sign_table[rec.class_];
  rec.fuel_price = row.fuel;
  rec.organics_price = row.organics;
  rec.equipment_price = row.equipment;
}
