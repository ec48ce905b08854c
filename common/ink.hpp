// common/ink.hpp — the colour a text is written in, so that it reads on white paper and on a CAD
// program's dark model space alike and plots as Visio prints it; and what lies under a text.
//
// ACI 7 is black on paper and white on a dark screen, a true colour the same on both. So black
// standing on the page is ACI 7 (it prints black, as Visio does, and shows on a dark screen), and
// so is any colour too dark to read on the dark screen (near-black greys, navy: they print black);
// black on a fill stays true black and white on a fill true white, because the fill keeps its
// colour on both backgrounds and ACI 7 would turn white on a white box on screen, or black on a
// dark box on paper. White on the page (nothing beneath it in Visio) becomes ACI 7 as well.
#pragma once
#include <optional>
#include <vector>

#include "common/colour.hpp"

namespace common {
// The fills a page has drawn so far, latest last, each as one outline (a shape's box, a path).
class Backdrops {
public:
    struct Point {
        double x = 0, y = 0;
    };
    // An outline of fewer than three points, or with a point that is not finite, is left out.
    void add(std::vector<Point> outline, Rgb colour);
    // The colour of the latest fill whose outline holds `at` (odd parity); nullopt: the page itself.
    std::optional<Rgb> under(Point at) const;

private:
    struct Entry {
        std::vector<Point> outline;
        Point min, max;
        Rgb colour;
    };
    std::vector<Entry> entries_;
};

// AutoCAD's default dark model space, against which a colour on the page must read.
inline constexpr Rgb DARK_MODEL_SPACE{33, 40, 48};
// The contrast below which a text does not read (WCAG's for large text).
inline constexpr double LEGIBLE_CONTRAST = 3.0;

// The true colour a text of colour `colour` (nullopt: none given, Visio's default black) is
// written in over `beneath` (nullopt: the page); nullopt: ACI 7.
std::optional<Rgb> text_ink(std::optional<Rgb> colour, std::optional<Rgb> beneath);

// WCAG contrast ratio of two colours (1 equal .. 21 black on white).
double contrast(Rgb a, Rgb b);
}  // namespace common
