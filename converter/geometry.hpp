// converter/geometry.hpp — drawing one geometry section of a shape.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "common/colour.hpp"
#include "converter/arrows.hpp"
#include "converter/cells.hpp"
#include "converter/report.hpp"
#include "dxf/document.hpp"

namespace converter {
// What a shape adds to its paths beyond the rows: rounded corners and line ends.
struct PathFinish {
    double rounding = 0;  // corner radius, output units
    LineEnds ends;        // at the section's first and last vertex when its path is open there
};

// Draws the section's outlines and adds its fill boundaries (output units) to `fill_loops`
// (null: no fill), so all sections of a shape fill as one; true (and reported as converted) when
// an outline was drawn or a loop added. Throws when the DXF writer refuses an entity (the
// walk records "geom: ...").
bool emit_section(dxf::Document& msp, const GeometrySection& section, const Mapping& mapping, double scale,
                   const std::string& layer, const std::optional<dxf::Attribs>& outline,
                   std::vector<dxf::HatchLoop>* fill_loops, ConversionReport& report, const std::string& shape_id,
                   const std::string& shape_type, double width, double height, const PathFinish& finish = {});

std::vector<dxf::Vec2> bezier(const std::vector<dxf::Vec2>& control_points, int n);
double bulge_from_bow(dxf::Vec2 start, dxf::Vec2 end, double bow);
std::optional<dxf::Vec2> circumcircle(dxf::Vec2 a, dxf::Vec2 b, dxf::Vec2 c);
// ARC_SEG vertices (output units) of the elliptical arc from start through `third` to end.
std::vector<dxf::Vertex> tessellate_elliptical(dxf::Vec2 start, dxf::Vec2 end, dxf::Vec2 third, double axis_angle,
                                                double axis_ratio, const Mapping& mapping, double scale);
}  // namespace converter
