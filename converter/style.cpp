// converter/style.cpp — how a shape's outlines are drawn and which colour fills it.
#include "converter/style.hpp"

#include <cmath>

#include "common/error.hpp"
#include "common/lineweight.hpp"
#include "converter/cells.hpp"

namespace converter {
const std::map<int, std::string> LINETYPES{
    {2, "DASHED"},  {3, "DOT"},      {4, "DASHDOT"}, {5, "DASHDOT"},  {6, "DASHDOT"},
    {7, "DASHED"},  {9, "DASHED2"},  {10, "DASHED2"}, {11, "DOT2"},   {12, "DASHDOT2"},
};

namespace {
constexpr common::Rgb BLACK{0, 0, 0};
constexpr common::Rgb WHITE{255, 255, 255};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A pattern number cut toward zero. It stays a double: a cell may hold any magnitude, and only
// small whole numbers mean something, so there is nothing to gain from an integer that could
// overflow.
double whole_pattern(const vsdx::Shape& shape, std::string_view name) {
    double value = cell(shape, name, 1.0);
    if (!std::isfinite(value)) throw common::Error(std::string(name) + " is not a finite number");
    return std::trunc(value);
}
}  // namespace

std::optional<common::Rgb> hex_to_rgb(const std::optional<std::string>& text) {
    if (!text || text->size() < 7 || (*text)[0] != '#') return std::nullopt;
    int parts[3];
    for (int i = 0; i < 3; ++i) {
        int hi = hex_digit((*text)[1 + 2 * i]);
        int lo = hex_digit((*text)[2 + 2 * i]);
        if (hi < 0 || lo < 0) return std::nullopt;
        parts[i] = hi * 16 + lo;
    }
    return common::Rgb{parts[0], parts[1], parts[2]};
}



std::pair<std::optional<dxf::Attribs>, std::optional<common::Rgb>> style(const vsdx::Shape& shape,
                                                                          const std::string& layer) {
    double line_pattern = whole_pattern(shape, "LinePattern");
    common::Rgb line_color = hex_to_rgb(cell_str(shape, "LineColor")).value_or(BLACK);

    dxf::Attribs attribs;
    attribs.layer = layer;
    // Black and white lines follow the layer's colour, so the drawing reads on either background.
    if (line_color != BLACK && line_color != WHITE) attribs.true_color = common::true_color(line_color);
    double weight_in = cell(shape, "LineWeight", 0.0);
    if (weight_in > 0) {
        int lw = common::snap_lineweight(weight_in * 25.4 * 100.0);
        if (lw > 0) attribs.lineweight = lw;
    }
    if (line_pattern >= 0 && line_pattern <= 100) {
        auto it = LINETYPES.find(static_cast<int>(line_pattern));
        if (it != LINETYPES.end()) attribs.linetype = it->second;
    }
    std::optional<dxf::Attribs> outline;
    if (line_pattern != 0 && line_color != WHITE) outline = attribs;

    std::optional<common::Rgb> fill;
    double fill_pattern = whole_pattern(shape, "FillPattern");
    if (fill_pattern > 0) {
        auto candidate = hex_to_rgb(cell_str(shape, "FillForegnd"));
        // A white fill inside a drawn outline only hides what lies beneath in the CAD drawing;
        // it is kept only where it is the shape's sole appearance.
        if (candidate && (*candidate != WHITE || !outline)) fill = candidate;
    }
    return {outline, fill};
}
}  // namespace converter
