// common/units.hpp — output units and their factor per inch (Visio's internal unit).
#pragma once
#include <string_view>

namespace common {
inline constexpr double INCHES_TO_MM = 25.4;

// Exactly "mm" means millimetres; any other text (normally "in") means inches.
constexpr double unit_factor(std::string_view units) { return units == "mm" ? INCHES_TO_MM : 1.0; }
constexpr bool is_millimetres(std::string_view units) { return units == "mm"; }
}  // namespace common
