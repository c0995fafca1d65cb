// The scan formats of the log's line kinds, in one place, so that a test can
// hold the scanner to the standard library on every one of them.
#pragma once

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

}  // namespace log_format
