// converter/line_patterns.cpp — the sequences of Visio's line patterns 2..23.
#include "converter/line_patterns.hpp"

#include <cmath>

namespace converter {
// Builds the table on the first call as a function-local static, so the returned reference stays
// valid for the program's life and the pointers line_pattern hands out point into it.
const std::vector<LinePattern>& line_patterns() {
    // Visio's sequences (dash, gap, ... in line weights). The short family (9..15) and the long
    // family (16..22) follow AutoCAD's half-size ("2") and double-size ("X2") names.
    static const std::vector<LinePattern> table = {
        {2, "DASHED", "Dashed __ __ __", {6, 3}},
        {3, "DOT", "Dot . . . .", {1, 3}},
        {4, "DASHDOT", "Dash dot __ . __", {6, 3, 1, 3}},
        {5, "DIVIDE", "Divide __ . . __", {6, 3, 1, 3, 1, 3}},
        {6, "VISIO_PATTERN_06", "Visio pattern 06 __ __ . __ __ .", {6, 3, 6, 3, 1, 3}},
        {7, "CENTER", "Center ____ _ ____", {14, 2, 6, 2}},
        {8, "PHANTOM", "Phantom ____ _ _ ____", {14, 2, 6, 2, 6, 2}},
        {9, "DASHED2", "Dashed (.5x) _ _ _", {3, 2}},
        {10, "DOT2", "Dot (.5x) .....", {1, 2}},
        {11, "DASHDOT2", "Dash dot (.5x) _ . _", {3, 2, 1, 2}},
        {12, "DIVIDE2", "Divide (.5x) _ . . _", {3, 2, 1, 2, 1, 2}},
        {13, "VISIO_PATTERN_13", "Visio pattern 13 _ _ . _ _ .", {3, 2, 3, 2, 1, 2}},
        {14, "CENTER2", "Center (.5x) ___ _ ___", {7, 2, 3, 2}},
        {15, "PHANTOM2", "Phantom (.5x) ___ _ _ ___", {7, 2, 3, 2, 3, 2}},
        {16, "DASHEDX2", "Dashed (2x) ____  ____", {11, 5}},
        {17, "DOTX2", "Dot (2x) .  .  .", {1, 5}},
        {18, "DASHDOTX2", "Dash dot (2x) ____  .  ____", {11, 5, 1, 5}},
        {19, "DIVIDEX2", "Divide (2x) ____  . .  ____", {11, 5, 1, 5, 1, 5}},
        {20, "VISIO_PATTERN_20", "Visio pattern 20 ____  ____  .  ____", {11, 5, 11, 5, 1, 5}},
        {21, "CENTERX2", "Center (2x) ________  ____  ________", {27, 5, 11, 5}},
        {22, "PHANTOMX2", "Phantom (2x) ________  ____  ____  ________", {27, 5, 11, 5, 11, 5}},
        {23, "VISIO_PATTERN_23", "Visio pattern 23 - - - -", {2, 2}},
    };
    return table;
}

// A linear search over the 22 entries; the first entry with a matching number is returned, and no
// entry matches 0, 1 or any number outside 2..23.
const LinePattern* line_pattern(int number) {
    for (const auto& p : line_patterns())
        if (p.number == number) return &p;
    return nullptr;
}

std::vector<double> linetype_elements(const LinePattern& pattern) {
    std::vector<double> out;
    // Even indices are dashes and odd ones gaps; each weight times the reference weight (1/72
    // inch) gives page inches.
    for (std::size_t i = 0; i < pattern.weights.size(); ++i) {
        double length = pattern.weights[i] * PATTERN_REFERENCE_WEIGHT_IN;
        if (i % 2 == 1) {
            out.push_back(-length);
        } else if (pattern.weights[i] == 1) {
            // For DOT {1, 3}, the dot becomes 0.0 and the gap is consumed here as -(3 + 1)/72
            // inch, so the period stays four weights; the loop then moves past that gap.
            out.push_back(0.0);
            // The dot's own length joins the gap that follows it.
            if (i + 1 < pattern.weights.size()) out.push_back(-(pattern.weights[++i] + 1) * PATTERN_REFERENCE_WEIGHT_IN);
        } else {
            out.push_back(length);
        }
    }
    return out;
}

std::optional<double> linetype_scale(double weight_in) {
    // Zero, negative, NaN or infinite weights give no scale.
    if (!std::isfinite(weight_in) || weight_in <= 0) return std::nullopt;
    // For example, a 2 pt outline (2/72 inch) gives a scale of 2.
    double scale = weight_in / PATTERN_REFERENCE_WEIGHT_IN;
    // Checked again because a huge finite weight times 72 can overflow to infinity.
    return std::isfinite(scale) && scale > 0 ? std::optional<double>(scale) : std::nullopt;
}
}  // namespace converter
