/*
 * Turns sightings into the wording and JSON members that several answers share. The text functions
 * return a phrase without a line break, and the JSON ones add members to an object the caller
 * opens and closes. Strings taken from sighting rows go through safe before they are written, and
 * values that are not known become null.
 */
#include "map/sighting_text.h"

#include "core/sighting_words.h"
#include "map/map.h"

namespace queries {

namespace {

// A text read from a log, safe to show.
std::string safe(const std::string& s) { return shown_text(s.c_str(), s.size() + 1); }

}  // namespace

std::string when_text(const seen_when& w) {
  std::string out = "byte " + std::to_string(w.offset) + " of " + safe(w.log);
  // The log and byte offset are stated in either case; the report's time is added only when there
  // is one.
  return w.time.empty() ? out : out + ", after the report of " + safe(w.time);
}

std::string hazard_text(const hazard_row& h) { return safe(hazard_words(h)); }
std::string planet_text(const planet_row& p) { return safe(planet_words(p)); }
std::string density_text(const density_sighting& d) { return density_words(d); }

void when_json(json::writer& w, const seen_when& when) {
  w.key("log").value(safe(when.log)).key("position").value(when.offset).key("seen");
  if (when.time.empty()) w.value(std::nullopt);
  else w.value(safe(when.time));
}

void hazard_json(json::writer& w, const hazard_row& h) {
  w.key("kind").value(hazard_name(h.kind)).key("count").value(h.count);
  // Pairs each key with a pointer to its field, so the three share one rule: empty text becomes
  // null.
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
  // Number 0 means the planet's number is not known.
  w.key("number").value(p.number ? std::optional<int64_t>(p.number) : std::nullopt);
  w.key("class").value(safe(p.class_)).key("name").value(safe(p.name)).key("shielded").value(p.shielded);
  // Here a negative value means not known, so 0 is kept as a real figure: fuel 0 is written as 0,
  // fuel -1 as null.
  auto known = [](int64_t v) { return v >= 0 ? std::optional<int64_t>(v) : std::nullopt; };
  w.key("citadel").value(known(p.citadel)).key("fuel").value(known(p.fuel)).key("organics").value(known(p.organics));
  w.key("equipment").value(known(p.equipment)).key("fighters").value(known(p.fighters));
}

}  // namespace queries
