// common/units.hpp — output units and their factor per inch (Visio's internal unit).
#pragma once
#include <cmath>
#include <string_view>

namespace common {
inline constexpr double INCHES_TO_MM = 25.4;

// Exactly "mm" means millimetres; any other text (normally "in") means inches.
constexpr double unit_factor(std::string_view units) { return units == "mm" ? INCHES_TO_MM : 1.0; }
constexpr bool is_millimetres(std::string_view units) { return units == "mm"; }
// The user's drawing scale 1:N as a factor; zero, negative or not a number counts as 1:1.
inline double user_scale(double n) { return std::isfinite(n) && n > 0 ? n : 1.0; }
}  // namespace common
