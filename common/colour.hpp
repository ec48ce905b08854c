// common/colour.hpp — 24-bit true colour as DXF group 420 holds it.
#pragma once
#include <cstdint>

namespace common {
struct Rgb {
    int r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

constexpr std::int32_t true_colour(int r, int g, int b) { return r * 65536 + g * 256 + b; }
constexpr std::int32_t true_colour(Rgb c) { return true_colour(c.r, c.g, c.b); }
}  // namespace common
