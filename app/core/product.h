// The game's three products.
#pragma once

#include <cstdint>

// Numbered as the trade dialogue numbers them, the numbers the trades and
// stock rows keep; the record's prices and the queries' lists go fuel,
// organics, equipment, each by a list of its own.
enum class product : int8_t { organics = 1, fuel = 2, equipment = 3 };

// "fuel", "organics", "equipment": the queries' and the side database's words.
inline const char* product_name(product p) {
  switch (p) {
    case product::organics: return "organics";
    case product::fuel: return "fuel";
    case product::equipment: return "equipment";
  }
  return "";
}
