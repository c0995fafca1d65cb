// What a follow prints: a line for each thing learnt, and the status line.
#pragma once

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/screen_facts.h"
#include "core/sighting_words.h"
#include "core/table.h"
#include "log/map_builder.h"

namespace follow_parts {

// Text for a JSON string: the log's bytes past ASCII are taken as Latin-1.
inline std::string json_text(const char* text) {
  std::string out = "\"";
  for (const char* p = text; *p; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

inline std::string warp_list(const sector& s, const char* between) {
  std::string out;
  for (int i = 0; i < 6 && s.warps[i] != 0; ++i) out += (i ? between : "") + std::to_string(s.warps[i]);
  return out;
}

// One line for each thing learnt, as text or a JSON object.
class teller final : public map_observer {
 public:
  explicit teller(bool json) : json_(json) {}

  void new_sector(const sector& s) override {
    if (json_) add("{\"event\":\"sector\",\"sector\":" + std::to_string(s.sector) + ",\"region\":" + json_text(s.region) + "}");
    else add("sector " + std::to_string(s.sector) + (s.region[0] ? std::string(" (") + s.region + ")" : "") + ": new");
  }
  void warps(const sector& s) override {
    if (json_) add("{\"event\":\"warps\",\"sector\":" + std::to_string(s.sector) + ",\"warps\":[" + warp_list(s, ",") + "]}");
    else add("sector " + std::to_string(s.sector) + ": warps " + (s.warps[0] ? warp_list(s, " ") : "none"));
  }
  void port(const sector& s) override {
    if (json_)
      add("{\"event\":\"port\",\"sector\":" + std::to_string(s.sector) + ",\"name\":" + json_text(s.port_name) +
          ",\"class\":" + std::to_string(s.class_) + "}");
    else add("sector " + std::to_string(s.sector) + ": port " + s.port_name + ", class " + std::to_string(s.class_));
  }
  void price(const sector& s, int product, int per_unit) override {
    // Spelled as the stock lines and the side database spell them.
    const char* name = product >= 1 && product <= 3 ? item_name(static_cast<trade_item>(product)) : "?";
    const char* way = per_unit > 0 ? "buys" : "sells";
    int amount = per_unit < 0 ? -per_unit : per_unit;
    if (json_)
      add("{\"event\":\"price\",\"sector\":" + std::to_string(s.sector) + ",\"product\":" + json_text(name) +
          ",\"port\":\"" + way + "\",\"per_unit\":" + std::to_string(amount) + "}");
    else add("sector " + std::to_string(s.sector) + ": " + way + " " + name + " at " + std::to_string(amount) + " a unit");
  }

  // A port's stock from its commerce report.
  void stock(const stock_row& r) {
    const char* way = r.buying ? "buying" : "selling";
    if (json_)
      add("{\"event\":\"stock\",\"sector\":" + std::to_string(r.sector) + ",\"product\":\"" + item_name(r.item) +
          "\",\"status\":\"" + way + "\",\"amount\":" + std::to_string(r.amount) +
          ",\"percent\":" + std::to_string(r.percent) + "}");
    else
      add("sector " + std::to_string(r.sector) + ": " + way + " " + item_name(r.item) + ", " + std::to_string(r.amount) +
          " (" + std::to_string(r.percent) + "%)");
  }

  // What a display listed beyond its record, a planet's display and a
  // density scan's line; a display that listed nothing is no news.
  void display(const display_sighting& d) {
    if (d.hazards.empty() && d.planets.empty()) return;
    std::string items;
    for (const hazard_row& h : d.hazards) items += (items.empty() ? "" : "; ") + hazard_words(h);
    for (const planet_row& p : d.planets) items += (items.empty() ? "" : "; ") + ("Planet: " + planet_words(p));
    if (json_)
      add("{\"event\":\"display\",\"sector\":" + std::to_string(d.sector) + ",\"shows\":" + json_text(items.c_str()) +
          "}");
    else add("sector " + std::to_string(d.sector) + ": " + items);
  }
  void planet(const planet_sighting& p) {
    if (json_)
      add("{\"event\":\"planet\",\"sector\":" + std::to_string(p.sector) + ",\"planet\":" +
          json_text(planet_words(p.planet).c_str()) + "}");
    else add("sector " + std::to_string(p.sector) + ": planet " + planet_words(p.planet));
  }
  void density(const density_sighting& d) {
    if (json_)
      add("{\"event\":\"density\",\"sector\":" + std::to_string(d.sector) + ",\"density\":" +
          std::to_string(d.density) + ",\"warps\":" + std::to_string(d.warps) + ",\"navhaz\":" +
          std::to_string(d.navhaz) + ",\"anomaly\":" + (d.anomaly ? "true" : "false") + "}");
    else add("sector " + std::to_string(d.sector) + ": " + density_words(d));
  }
  // Danger first seen near the ship: a bell, and a line marked as such.
  void alert(const display_sighting& d, int hops, const std::string& what) {
    if (json_)
      add("{\"event\":\"alert\",\"sector\":" + std::to_string(d.sector) + ",\"hops\":" + std::to_string(hops) +
          ",\"shows\":" + json_text(what.c_str()) + "}");
    else
      add_ringing("*** ALERT: sector " + std::to_string(d.sector) + ", " + std::to_string(hops) +
          (hops == 1 ? " hop" : " hops") + " from the ship: " + what);
  }

  // The lines gathered since the last take.
  std::string take() { return std::move(lines_); }
  long count() const { return count_; }

 private:
  // The names in a line come from the log: a control byte among them is
  // shown as "?", so that no text of a capture steers the terminal.
  void add(const std::string& line) {
    for (char c : line) lines_ += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    lines_ += '\n';
    ++count_;
  }
  // A line that begins with the terminal's bell, its one control byte.
  void add_ringing(const std::string& line) {
    lines_ += '\a';
    add(line);
  }
  bool json_;
  std::string lines_;
  long count_ = 0;
};

// The status line at the bottom of a terminal, redrawn in place; none
// without a terminal.
class status_line {
 public:
  status_line() : tty_(::isatty(STDOUT_FILENO) == 1) {}
  bool shown() const { return shown_; }
  // Writes `lines` above the status line and draws `status` again; false
  // when standard output takes no more (closed, or its disk full).
  bool write(const std::string& lines, const std::string& status) {
    std::string out;
    if (shown_) out += "\r\x1b[K";
    out += lines;
    shown_ = false;
    if (tty_ && !status.empty()) {
      winsize ws{};
      size_t cols = ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1 ? ws.ws_col - 1 : 79;
      out += status.substr(0, cols);
      shown_ = true;
    }
    if (out.empty()) return true;
    return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0;
  }
  // Leaves the terminal's line as it was found.
  void clear() {
    if (shown_) write("", "");
  }

 private:
  bool tty_;
  bool shown_ = false;
};

}  // namespace follow_parts
