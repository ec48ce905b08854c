// converter/line_patterns.hpp — Visio's built-in line patterns as DXF linetypes.
//
// Visio draws its patterns 2..23 as sequences of dashes and gaps measured in line weights, so a
// thicker line has longer dashes. Each pattern is one LTYPE whose elements are the sequence for a
// line of the reference weight (1 pt), in page inches; an outline carries its own weight as the
// entity's linetype scale (group 48). $LTSCALE takes page inches to drawing units at the drawing's
// scale, so a plot at that scale shows every dash at Visio's paper length, and a user who reloads
// a familiar linetype (DASHED, CENTER, ...) from acad.lin still gets it scaled per line.
#pragma once
#include <optional>
#include <string_view>
#include <vector>

namespace converter {
struct LinePattern {
    int number;                   // Visio's LinePattern
    std::string_view name;        // AutoCAD's familiar name where one has this shape, else VISIO_PATTERN_NN
    std::string_view description;
    std::vector<double> weights;  // Visio's dash, gap, dash, gap, ... in line weights
};

// The line weight an LTYPE's elements are drawn for: 1 pt, in inches.
inline constexpr double PATTERN_REFERENCE_WEIGHT_IN = 1.0 / 72.0;

// Patterns 2..23 in order.
const std::vector<LinePattern>& line_patterns();
// The pattern of a LinePattern number; none for 0, 1 and anything outside 2..23.
const LinePattern* line_pattern(int number);

// The LTYPE elements of a pattern (page inches at the reference weight): a dash > 0, a gap < 0,
// and a dash one weight long as a dot (0) whose length goes to the gap after it, so the pattern
// keeps Visio's period.
std::vector<double> linetype_elements(const LinePattern& pattern);

// The entity linetype scale of an outline `weight_in` inches wide; none for no usable weight
// (the LTYPE then shows the reference weight's pattern).
std::optional<double> linetype_scale(double weight_in);
}  // namespace converter
