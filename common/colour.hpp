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

// The AutoCAD colour number nearest to a true colour among the plain ones (1..6, the greys 8,
// 9, 250 and white 255): what a reader without true colour shows where both are written.
constexpr int nearest_aci(std::int32_t rgb) {
    struct Entry {
        int aci, r, g, b;
    };
    constexpr Entry plain[] = {{1, 255, 0, 0},   {2, 255, 255, 0}, {3, 0, 255, 0},     {4, 0, 255, 255},
                               {5, 0, 0, 255},   {6, 255, 0, 255}, {8, 128, 128, 128}, {9, 192, 192, 192},
                               {250, 51, 51, 51}, {255, 255, 255, 255}};
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    int best = 7;
    int best_d = -1;
    for (const auto& e : plain) {
        const int d = (e.r - r) * (e.r - r) + (e.g - g) * (e.g - g) + (e.b - b) * (e.b - b);
        if (best_d < 0 || d < best_d) {
            best_d = d;
            best = e.aci;
        }
    }
    return best;
}
}  // namespace common
