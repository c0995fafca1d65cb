/*
 * Builds one line of text from a hazard, planet or density row, piece by piece, and leaves out
 * most details the row does not have. The functions share no state, so they can be called in any
 * order.
 */
#include "core/sighting_words.h"

#include <utility>

namespace {

// Groups the digits without their sign, which goes back on last: 1234567 gets commas before places
// 1 and 4, giving 1,234,567.
std::string grouped(int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // Without i > 0, 123 would start with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

const char* label_of(hazard_kind k) {
  switch (k) {
    case hazard_kind::fighters: return "Fighters";
    case hazard_kind::mines: return "Mines";
    case hazard_kind::navhaz: return "NavHaz";
    case hazard_kind::beacon: return "Beacon";
    case hazard_kind::federals: return "Federals";
    case hazard_kind::traders: return "Traders";
    case hazard_kind::aliens: return "Aliens";
  }
  return "";
}

}  // namespace

std::string hazard_words(const hazard_row& h) {
  std::string out = std::string(label_of(h.kind)) + ": ";
  switch (h.kind) {
    case hazard_kind::fighters:
    case hazard_kind::mines:
      out += grouped(h.count);
      // A mine's type goes before the owner, a fighter's mode after it, so the shared case tests
      // the kind twice.
      if (h.kind == hazard_kind::mines && !h.detail.empty()) out += " (" + h.detail + ")";
      out += h.owner.empty() ? std::string(" (owner not shown)") : " (" + h.owner + ")";
      if (h.kind == hazard_kind::fighters && !h.detail.empty()) out += " [" + h.detail + "]";
      return out;
    case hazard_kind::navhaz:
      out += std::to_string(h.count) + "%";
      return h.detail.empty() ? out : out + " (" + h.detail + ")";
    case hazard_kind::beacon: return out + h.detail;
    default:
      // Assigns rather than appends, so the race replaces the "Aliens: " label.
      if (h.kind == hazard_kind::aliens) out = h.owner + ": ";
      out += h.detail + ", " + grouped(h.count) + " fighters";
      return h.ship.empty() ? out : out + ", in " + h.ship;
  }
}

std::string planet_words(const planet_row& p) {
  std::string out;
  if (p.number) out += "#" + std::to_string(p.number) + " ";
  out += "(" + (p.class_.empty() ? std::string("?") : p.class_) + ") " + p.name;
  if (p.shielded) out += ", shielded";
  if (p.citadel >= 0) out += ", citadel level " + std::to_string(p.citadel);
  const std::pair<const char*, int64_t> stock[] = {
      {"fuel", p.fuel}, {"organics", p.organics}, {"equipment", p.equipment}, {"fighters", p.fighters}};
  // Only negative amounts are skipped; a known 0 is told, as in "fuel 0".
  for (auto [name, amount] : stock)
    if (amount >= 0) out += std::string(", ") + name + " " + grouped(amount);
  return out;
}

// Only a false `explored` adds words; the other fields are told at any value.
std::string density_words(const density_sighting& d) {
  return "density " + grouped(d.density) + ", " + std::to_string(d.warps) + " warps, NavHaz " +
         std::to_string(d.navhaz) + "%, " + (d.anomaly ? "an anomaly" : "no anomaly") +
         (d.explored ? "" : ", not explored then");
}
