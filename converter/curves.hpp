// converter/curves.hpp — rational B-spline curves as Visio's geometry rows give them, evaluated
// exactly and written as points within a chord tolerance; rounded corners between straight segments.
#pragma once
#include <optional>
#include <string_view>
#include <vector>

#include "dxf/types.hpp"

namespace converter {
// The numbers inside `function(...)`, e.g. NURBS(1, 3, 0, 0, ...) -> {1, 3, 0, 0, ...}; nullopt
// when the text is not a call of that function or an argument is not a number.
std::optional<std::vector<double>> formula_arguments(std::string_view text, std::string_view function);

struct Nurbs {
    int degree = 3;
    std::vector<dxf::Vec2> points;  // control points, first to last
    std::vector<double> knots;      // one per control point and the last knot, as Visio lists them
    std::vector<double> weights;    // one per control point
};

// The curve's points after its first control point, within `tolerance` of the curve (chord
// deviation); empty when the data cannot make a curve (too few points, no degree, not finite).
// The knot vector is completed as Visio leaves it: made non-decreasing, its last knot repeated
// up to points + degree + 1.
std::vector<dxf::Vec2> tessellate_nurbs(Nurbs curve, double tolerance);

// Replaces each corner between two straight segments with an arc of `radius` (a bulge), the
// tangent length limited to half of each adjacent segment. `closed` runs round their closing
// corner too (the run's last vertex repeats its first and stays so).
std::vector<dxf::Vertex> round_corners(const std::vector<dxf::Vertex>& run, double radius, bool closed);
}  // namespace converter
