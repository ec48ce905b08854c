// converter/arrows.hpp — line ends (arrowheads, circles, crow's feet, ...) at the first and last
// point of an open path, and the shortening of the path where the line end covers it.
#pragma once
#include <string>
#include <vector>

#include "converter/colour.hpp"
#include "dxf/document.hpp"
#include "vsdx/reader.hpp"

namespace converter {
inline constexpr int LINE_END_STYLES = 45;  // Visio's built-in styles 1..45; 0 is none

struct LineEnd {
    int style = 0;        // 0 none, 1..45
    double width = 0;     // across the line end, output units
    bool custom = false;  // a document's own line end, drawn as the filled triangle
};

struct LineEnds {
    LineEnd begin, end;
};

// Arrowhead width in page inches for a size step (0 very small .. 6 colossal) and a line weight
// in inches: the medium size is 0.1 in plus three line weights, each step a factor sqrt(2).
double line_end_width(double size_step, double line_weight);
// The shape's BeginArrow/EndArrow with their sizes; `paper_scale` takes page inches to output
// units (line ends keep their paper size in a scaled drawing, as text does). Cells written
// "Themed" (a theme's connectors) take the line ends `palette`'s theme gives the shape.
LineEnds line_ends(const vsdx::Shape& shape, double paper_scale, const Palette& palette);

// How far before the tip the line stops (0 where the line runs into the tip).
double line_end_setback(const LineEnd& end);
// Draws the line end with its tip at `tip`, pointing along `direction` (away from the path).
// The outline's layer, colour and lineweight are kept; dashes are not. Returns the entity kinds
// drawn ("HATCH", "LWPOLYLINE"). Throws when the writer refuses an entity.
std::vector<std::string> draw_line_end(dxf::Document& doc, const LineEnd& end, dxf::Vec2 tip, dxf::Vec2 direction,
                                       const dxf::Attribs& outline);

// Removes `length` from the start (or the end) of a run along its segments and arcs; a run not
// longer than that keeps its whole length.
void shorten_start(std::vector<dxf::Vertex>& run, double length);
void shorten_end(std::vector<dxf::Vertex>& run, double length);
}  // namespace converter
