#include "map/sighting_text.h"

#include "map/map.h"

namespace queries {

namespace {

// A text read from a log, safe to show.
std::string safe(const std::string& s) { return shown_text(s.c_str(), s.size() + 1); }

std::string grouped(int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

const char* label_of(const hazard_row& h) {
  switch (h.kind) {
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

std::string when_text(const seen_when& w) {
  std::string out = "byte " + std::to_string(w.offset) + " of " + safe(w.log);
  return w.time.empty() ? out : out + ", after the report of " + safe(w.time);
}

std::string hazard_text(const hazard_row& h) {
  std::string out = std::string(label_of(h)) + ": ";
  switch (h.kind) {
    case hazard_kind::fighters:
    case hazard_kind::mines:
      out += grouped(h.count);
      if (h.kind == hazard_kind::mines && !h.detail.empty()) out += " (" + safe(h.detail) + ")";
      out += h.owner.empty() ? std::string(" (owner not shown)") : " (" + safe(h.owner) + ")";
      if (h.kind == hazard_kind::fighters && !h.detail.empty()) out += " [" + safe(h.detail) + "]";
      return out;
    case hazard_kind::navhaz:
      out += std::to_string(h.count) + "%";
      return h.detail.empty() ? out : out + " (" + safe(h.detail) + ")";
    case hazard_kind::beacon: return out + safe(h.detail);
    default:
      if (h.kind == hazard_kind::aliens) out = safe(h.owner) + ": ";
      out += safe(h.detail) + ", " + grouped(h.count) + " fighters";
      return h.ship.empty() ? out : out + ", in " + safe(h.ship);
  }
}

std::string planet_text(const planet_row& p) {
  std::string out;
  if (p.number) out += "#" + std::to_string(p.number) + " ";
  out += "(" + safe(p.class_.empty() ? std::string("?") : p.class_) + ") " + safe(p.name);
  if (p.shielded) out += ", shielded";
  if (p.citadel >= 0) out += ", citadel level " + std::to_string(p.citadel);
  const std::pair<const char*, int64_t> stock[] = {
      {"fuel", p.fuel}, {"organics", p.organics}, {"equipment", p.equipment}, {"fighters", p.fighters}};
  for (auto [name, amount] : stock)
    if (amount >= 0) out += std::string(", ") + name + " " + grouped(amount);
  return out;
}

std::string density_text(const density_sighting& d) {
  return "density " + grouped(d.density) + ", " + std::to_string(d.warps) + " warps, NavHaz " +
         std::to_string(d.navhaz) + "%, " + (d.anomaly ? "an anomaly" : "no anomaly") +
         (d.explored ? "" : ", not explored then");
}

void when_json(json::writer& w, const seen_when& when) {
  w.key("log").value(safe(when.log)).key("position").value(when.offset).key("seen");
  if (when.time.empty()) w.value(std::nullopt);
  else w.value(safe(when.time));
}

void hazard_json(json::writer& w, const hazard_row& h) {
  w.key("kind").value(hazard_name(h.kind)).key("count").value(h.count);
  for (auto [name, text] : {std::pair<const char*, const std::string*>{"owner", &h.owner},
                            {"detail", &h.detail},
                            {"ship", &h.ship}}) {
    w.key(name);
    if (text->empty()) w.value(std::nullopt);
    else w.value(safe(*text));
  }
  w.key("danger").value(dangerous(h));
}

void planet_json(json::writer& w, const planet_row& p) {
  w.key("number").value(p.number ? std::optional<int64_t>(p.number) : std::nullopt);
  w.key("class").value(safe(p.class_)).key("name").value(safe(p.name)).key("shielded").value(p.shielded);
  auto known = [](int64_t v) { return v >= 0 ? std::optional<int64_t>(v) : std::nullopt; };
  w.key("citadel").value(known(p.citadel)).key("fuel").value(known(p.fuel)).key("organics").value(known(p.organics));
  w.key("equipment").value(known(p.equipment)).key("fighters").value(known(p.fighters));
}

}  // namespace queries
