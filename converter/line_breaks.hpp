// converter/line_breaks.hpp — where Visio ends the lines of a paragraph, from the faces' advance widths.
#pragma once
#include <cstddef>
#include <string_view>
#include <vector>

#include "converter/font_metrics.hpp"

namespace converter {
// A stretch of a paragraph in one format: its characters (UTF-8, no line breaks) and how wide
// they are drawn.
struct Stretch {
    std::string_view text;
    const Face* face = nullptr;  // nullptr: estimated_advance per character
    double em = 0;               // the font size in inches times the width factor (FontScale)
};

// A line end inside a paragraph, as byte offsets into the stretches' text taken as one string:
// the next line starts at `at`; the blanks in [blanks, at) end the line before and are not drawn.
struct LineBreak {
    std::size_t blanks = 0, at = 0;
    friend bool operator==(const LineBreak&, const LineBreak&) = default;
};

// Past a paragraph's own tab stops, tabs move to the next multiple of this many inches from
// the line's start.
inline constexpr double TAB_STOP_INCHES = 0.5;

// Where a tab that starts `from` inches after the line's start moves to: the first of `stops`
// (inches from the line's start, ascending) beyond it, else the next multiple of TAB_STOP_INCHES.
double tab_stop_after(double from, const std::vector<double>& stops);

// The line ends Visio makes in a paragraph `first_width` inches wide on its first line and
// `width` on the others: at blanks (which hang past the end), after hyphens, between East
// Asian characters, and inside a word wider than the line. A width of 0 or less breaks nothing.
// Tabs move to `tab_stops` (see tab_stop_after).
std::vector<LineBreak> break_lines(const std::vector<Stretch>& stretches, double first_width, double width,
                                   const std::vector<double>& tab_stops = {});
}  // namespace converter
