// The game's clock as its screens write it ("12:51:11 PM Sun Aug 03, 2053")
// in ISO 8601 ("2053-08-03T12:51:11"), which sorts as time does.
#pragma once

#include <string>

// "" for a text of another shape.
std::string iso_time(const std::string& game_text);
