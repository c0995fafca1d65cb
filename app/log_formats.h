// The scan formats of the log's line kinds, in one place, so that a test can
// hold the scanner to the standard library on every one of them.
#pragma once

#include "line_scan.h"

namespace log_format {

inline constexpr char has_warps[] = "%*s %5d %5s %10s %*s %*s %*s%5d %*s %5d %*s %5d %*s %5d %*s %5d %*s %5d";
inline constexpr char header[] = "%*s %5s %5d %*s %27s %27s %27s %27s";
inline constexpr char planet[] = "%*s %*s %27s %27s %27s";
inline constexpr char warps[] = "%*s%*s%*s%*s%5d%*s%5d%*s%5d%*s%5d%*s%5d%*s%5d";
inline constexpr char direction[] = "%*s %*s %27s";
inline constexpr char product[] = "%*s %*s %*s %*s %27s";
inline constexpr char units[] = "%*s %5d";
inline constexpr char offer[] = "%*s %*s %*s %*s %5ld";
inline constexpr char offer_word[] = "%*s %*s %27s";
inline constexpr char credits[] = "%*s %*s %27s %27s";

inline constexpr const char* all[] = {has_warps, header, planet, warps, direction, product, units, offer,
                                      offer_word, credits};

// The same, taken apart once, at compile time.
namespace compiled {
inline constexpr line_scan::format has_warps = line_scan::compile(log_format::has_warps);
inline constexpr line_scan::format header = line_scan::compile(log_format::header);
inline constexpr line_scan::format planet = line_scan::compile(log_format::planet);
inline constexpr line_scan::format warps = line_scan::compile(log_format::warps);
inline constexpr line_scan::format direction = line_scan::compile(log_format::direction);
inline constexpr line_scan::format product = line_scan::compile(log_format::product);
inline constexpr line_scan::format units = line_scan::compile(log_format::units);
inline constexpr line_scan::format offer = line_scan::compile(log_format::offer);
inline constexpr line_scan::format offer_word = line_scan::compile(log_format::offer_word);
inline constexpr line_scan::format credits = line_scan::compile(log_format::credits);
}  // namespace compiled

}  // namespace log_format
