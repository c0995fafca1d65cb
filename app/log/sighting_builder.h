// The builder's part for what a sector's display shows beyond its record,
// for the density scan and for a planet's display. map_builder owns it and
// tells it where each display begins and ends (a header; the warps line,
// the next header or a prompt), and hands it the display's lines that no
// line kind reads. A display is filed whole when it ends, under its
// header's sector: what it did not list is gone from that sector.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/sightings.h"

class sighting_builder {
 public:
  // Where the next line begins in the log's text.
  void at(int64_t offset) { offset_ = offset; }

  bool open() const { return screen_ != screen::none; }

  // A header of `sector`: the display before it ends, and this one begins.
  // `time`: the game's time as last reported, the `count`th report's.
  void header(int16_t sector, const std::string& time, uint64_t count, sightings& out);
  // A line of a kind of the display (ports, planets, ...) other than the
  // header and the warps: only the planets line is read, and kept only
  // where it says more than `record`, the record's planet field, holds.
  void planets_line(const char* line, const char* record);
  void other_kind();
  // A line of no kind while a display or a planet's display is open.
  void line(std::string_view text, sightings& out);
  // A stock row's line while a planet's display is open.
  void planet_row_line(std::string_view text);

  // "Planet #N in sector S: name": a planet's display begins.
  void planet_head(const char* line, const std::string& time, sightings& out);
  // A density scan's line; false when the line is none, for the caller to
  // read it as any "Sector" line.
  bool density_line(const char* line, const std::string& time, sightings& out, density_sighting& read);

  // The display (and a planet's display) ends: at the warps line, a prompt,
  // or the log's end.
  void close(sightings& out);

 private:
  enum class screen : uint8_t { none, display, planet };
  void end_display(sightings& out);
  // A display's lines are kept as they come and read once it ends, only
  // where they differ from those of its sector's display kept: a sector
  // shows the same planets each time. Each line has its tag first: 'P' a
  // planets line, 'p' one the record holds whole, 'K' another line of a
  // kind, 'L' one of none. A display of 'p' and 'K' alone lists nothing
  // beyond its record.
  void keep(char tag, std::string_view text);
  void read_kept();
  void read_planets(std::string_view line);
  void read_line(std::string_view text);
  std::string kept_;
  uint64_t time_count_ = 0;

  screen screen_ = screen::none;
  int64_t offset_ = 0;
  display_sighting display_;
  planet_sighting planet_;
  // The display's labelled kind a "        : ..." row continues, and whether
  // the rows below go on with the planets or the last group's ship.
  bool continues_ = false;
  hazard_kind last_ = hazard_kind::fighters;
  bool planets_open_ = false;
  bool group_open_ = false;
  int lines_ = 0;  // of no kind in this screen; a screen ends after as many as one can hold
};
