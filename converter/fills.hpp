// converter/fills.hpp — a shape's fill and shadow as HATCH entities: solid, gradient or pattern
// over a solid background, every closed path of the shape one loop of the same HATCH.
#pragma once
#include <string>
#include <vector>

#include "converter/cells.hpp"
#include "converter/geometry.hpp"
#include "converter/report.hpp"
#include "converter/style.hpp"
#include "dxf/document.hpp"

namespace converter {
// The AutoCAD pattern drawn for Visio fill pattern 2..24, its lines `spacing` apart (drawing
// units); nullopt for other numbers.
std::optional<dxf::HatchPattern> fill_pattern(int pattern, double spacing);
// Draws the fill of `loops` on `layer`: a gradient, a pattern over its background, or a solid
// fill; `spacing` is a pattern's line distance in drawing units. Throws when the writer refuses it.
void draw_fill(dxf::Document& doc, const std::vector<dxf::HatchLoop>& loops, const FillStyle& fill,
               const std::string& layer, double spacing);
// Where and as what one shape is drawn.
struct ShapePlace {
    const Mapping& mapping;    // local inches to page inches
    double scale;              // output units per drawing inch
    double paper_scale;        // output units per page inch (shadow offsets, pattern spacing)
    const std::string& layer;
    const std::string& id;
    const std::string& type;
    double width, height;      // the shape's, in inches
    bool casts_shadow;         // false off the page
    PathFinish finish;         // rounding, and line ends at the shape's first and last vertex
    bool* filled = nullptr;    // when given, set to whether a fill was drawn
};
// Draws a shape's geometry: its shadow (layer VISIO_SHADOW), one fill whose loops are every
// closed path of every section, then the outlines; true when anything was drawn. Failures of
// one section or of the fill are recorded in `report` and the rest is still drawn.
bool draw_shape(dxf::Document& doc, const std::vector<GeometrySection>& sections, const ShapeStyle& style,
                const ShapePlace& place, ConversionReport& report);
// `loops` moved by (dx, dy) drawing units.
std::vector<dxf::HatchLoop> offset_loops(std::vector<dxf::HatchLoop> loops, double dx, double dy);
}  // namespace converter
