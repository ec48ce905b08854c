// common/angles.hpp — cosine and sine that are exact at whole quarter turns.
#pragma once
#include <cmath>
#include <numbers>

namespace common {
// Cosine and sine of an angle in radians. At a whole number of quarter turns (within 1e-12 rad)
// they are exactly 0 and ±1, so no maths library's rounding (cos 90° is 6.1e-17 with glibc and
// 6.1e-17 with another last digit with mingw-w64's runtime) reaches a DXF file.
struct CosSin {
    double cos, sin;
};
inline CosSin cos_sin(double radians) {
    constexpr double quarter = std::numbers::pi / 2;
    double turns = std::round(radians / quarter);
    if (std::isfinite(turns) && std::fabs(radians - turns * quarter) <= 1e-12) {
        constexpr CosSin exact[] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        double k = std::fmod(turns, 4.0);
        return exact[static_cast<int>(k < 0 ? k + 4 : k)];
    }
    return {std::cos(radians), std::sin(radians)};
}
// The same for an angle in degrees.
inline CosSin cos_sin_deg(double degrees) { return cos_sin(degrees * std::numbers::pi / 180); }
}  // namespace common
