// converter/cells.hpp — a shape's cells as numbers and texts, its geometry as drawing rows, and
// where its local coordinates land on the page. The inheritance itself is the reader's.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/angles.hpp"
#include "dxf/types.hpp"
#include "vsdx/reader.hpp"

namespace converter {
// A geometry row's cell: a number where the text parses as one, the text itself otherwise.
using CellValue = std::variant<double, std::string>;
using RowCells = std::vector<std::pair<std::string, CellValue>>;  // small; looked up linearly

struct GeometryRow {
    std::string type;  // MoveTo, LineTo, ArcTo, EllipticalArcTo, Ellipse, RelMoveTo, ...
    RowCells cells;
};

struct GeometrySection {
    std::map<std::string, bool> flags;  // NoFill, NoLine, NoShow, ...
    std::vector<GeometryRow> rows;      // ascending row index; rows without a type left out
};

// Affine map from a shape's local inches to its parent's (or, composed, the page's).
struct Mapping {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;  // x' = a x + c y + e; y' = b x + d y + f
    dxf::Vec2 operator()(double x, double y) const { return {a * x + c * y + e, b * x + d * y + f}; }
    dxf::Vec2 operator()(dxf::Vec2 p) const { return (*this)(p.x, p.y); }
    // True when the map reverses orientation (an odd number of flips through the groups).
    bool mirrored() const { return a * d - b * c < 0; }
};

// A flag cell's value read as Visio does: anything but 0 and FALSE is true.
bool is_true(std::string_view text);
// The cell's value as a number; the fallback when absent or not a number.
double cell(const vsdx::Shape& shape, std::string_view name, double fallback = 0.0);
// The cell's value as written (V), or nullopt when nothing supplies one.
std::optional<std::string> cell_str(const vsdx::Shape& shape, std::string_view name);
// Cells of one row of a named section (Character, Paragraph) with inheritance applied: the row
// with that index, else the section's first row. Empty when the shape has no such section.
std::map<std::string, std::string> section_cells(const vsdx::Shape& shape, std::string_view section, long long row = 0);
// Every geometry section with its rows as numbers; throws on a non-integer index.
std::vector<GeometrySection> geometry_sections(const vsdx::Shape& shape);
// The cell's value when it is a number, else the fallback.
std::optional<double> num(const RowCells& cells, std::string_view name, std::optional<double> fallback = std::nullopt);
// Cosine and sine, exact at whole quarter turns (common/angles.hpp).
using common::CosSin;
using common::cos_sin;
// The shape's own mapping (local to parent); throws when a flip cell is not finite.
Mapping shape_transform(const vsdx::Shape& shape);
// Applies inner, then outer; inner itself when outer is absent.
Mapping compose(const Mapping& inner, const std::optional<Mapping>& outer);
// Degrees in [-180, 180] of the image of the local x axis at (x, y).
double direction_deg(const Mapping& mapping, double x, double y);
}  // namespace converter
