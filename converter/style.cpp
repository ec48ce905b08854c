// converter/style.cpp — how a shape's outlines are drawn and which colour fills it.
#include "converter/style.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/error.hpp"
#include "common/lineweight.hpp"
#include "common/numbers.hpp"
#include "converter/cells.hpp"
#include "converter/line_patterns.hpp"

namespace converter {
namespace {
constexpr common::Rgb BLACK{0, 0, 0};
constexpr common::Rgb WHITE{255, 255, 255};

// A pattern number cut toward zero. It stays a double: a cell may hold any magnitude, and only
// small whole numbers mean something, so there is nothing to gain from an integer that could
// overflow.
double whole_pattern(const vsdx::Shape& shape, std::string_view name) {
    double value = cell(shape, name, 1.0);
    if (!std::isfinite(value)) throw common::Error(std::string(name) + " is not a finite number");
    return std::trunc(value);
}
}  // namespace




namespace {
// Old gradient patterns 25..40 (foreground to background): DXF name and angle in degrees.
struct OldGradient {
    const char* name;
    double angle;
};
constexpr OldGradient OLD_GRADIENTS[16] = {
    {"LINEAR", 0},    {"CYLINDER", 0},  {"LINEAR", 180},  {"LINEAR", 270},   {"CYLINDER", 90},   {"LINEAR", 90},
    {"LINEAR", 315},  {"LINEAR", 225},  {"LINEAR", 45},   {"LINEAR", 135},   {"SPHERICAL", 0},   {"HEMISPHERICAL", 0},
    {"HEMISPHERICAL", 90}, {"HEMISPHERICAL", 180}, {"HEMISPHERICAL", 270}, {"INVSPHERICAL", 0},
};

// FillGradientDir (0 linear, 1 radial, 2 rectangular, 3 path) as the nearest DXF gradient.
const char* gradient_name(double dir) {
    if (dir == 1 || dir == 2) return "SPHERICAL";
    if (dir == 3) return "CURVED";
    return "LINEAR";
}

// The stops of a FillGradient section, resolved; empty when the shape has none.
std::vector<Colour> gradient_stops(const vsdx::Shape& shape, const Palette& palette) {
    std::vector<Colour> stops;
    auto section = shape.section("FillGradient");
    if (!section) return stops;
    for (const auto& row : section->rows) {
        const vsdx::CellView* c = row.cell("GradientStopColor");
        if (!c) continue;
        auto colour = palette.resolve(shape, c->value, c->formula, ColourRole::fill);
        if (!colour) continue;
        if (const vsdx::CellView* t = row.cell("GradientStopColorTrans"))
            if (auto v = common::parse_number(t->value); v && std::isfinite(*v))
                colour->alpha *= 1.0 - std::clamp(*v, 0.0, 1.0);
        stops.push_back(*colour);
    }
    return stops;
}

std::optional<FillStyle> fill_style(const vsdx::Shape& shape, const Palette& palette, double pattern) {
    if (!(pattern >= 1 && pattern <= 40)) return std::nullopt;
    auto fg = palette.cell_colour(shape, "FillForegnd", ColourRole::fill, "FillForegndTrans");
    auto bg = palette.cell_colour(shape, "FillBkgnd", ColourRole::fill, "FillBkgndTrans");
    FillStyle fill;
    fill.pattern = static_cast<int>(pattern);
    if (cell(shape, "FillGradientEnabled", 0.0) != 0) {
        auto stops = gradient_stops(shape, palette);
        if (stops.empty() && !fg) return std::nullopt;
        fill.foreground = stops.empty() ? *fg : stops.front();
        fill.pattern = 1;
        if (stops.size() >= 2) {
            fill.background = stops.back();
            double angle = cell(shape, "FillGradientAngle", 0.0);
            fill.gradient = dxf::HatchGradient{gradient_name(cell(shape, "FillGradientDir", 0.0)),
                                               std::isfinite(angle) ? angle : 0.0, common::true_colour(fill.foreground.rgb),
                                               common::true_colour(fill.background->rgb)};
        }
        return fill;
    }
    if (!fg) return std::nullopt;
    fill.foreground = *fg;
    fill.background = bg;
    if (fill.pattern >= 25) {
        const OldGradient& g = OLD_GRADIENTS[fill.pattern - 25];
        if (!bg) {
            fill.pattern = 1;
            return fill;
        }
        fill.gradient = dxf::HatchGradient{g.name, g.angle * std::numbers::pi / 180, common::true_colour(fg->rgb),
                                           common::true_colour(bg->rgb)};
    }
    return fill;
}

std::optional<ShadowStyle> shadow_style(const vsdx::Shape& shape, const Palette& palette) {
    // A themed shadow pattern is the theme's effect, which the drawing does not show as a plain
    // offset copy; only a shadow the shape (or its style) sets casts one.
    auto pattern = shape.cell("ShdwPattern");
    if (!pattern || !common::parse_number(pattern->value)) return std::nullopt;
    if (!(whole_pattern(shape, "ShdwPattern") > 0)) return std::nullopt;
    auto colour = palette.cell_colour(shape, "ShdwForegnd", ColourRole::shadow, "ShdwForegndTrans");
    if (!colour) return std::nullopt;
    // Visio's default offset (an eighth of an inch down and to the right) where the shape sets none.
    double dx = cell(shape, "ShapeShdwOffsetX", 0.0), dy = cell(shape, "ShapeShdwOffsetY", 0.0);
    if (!std::isfinite(dx) || !std::isfinite(dy) || (dx == 0 && dy == 0)) {
        dx = 0.125;
        dy = -0.125;
    }
    return ShadowStyle{*colour, dx, dy};
}
}  // namespace

ShapeStyle style(const vsdx::Shape& shape, const std::string& layer, const Palette& palette, bool over_fill) {
    ShapeStyle out;
    double line_pattern = whole_pattern(shape, "LinePattern");
    Colour line = palette.cell_colour(shape, "LineColor", ColourRole::line, "LineColorTrans").value_or(Colour{BLACK});
    out.fill = fill_style(shape, palette, whole_pattern(shape, "FillPattern"));
    bool filled = out.fill && !(out.fill->pattern == 1 && !out.fill->gradient && out.fill->foreground.rgb == WHITE);
    // A white outline only shows where it lies over the shape's own fill; there it stays white.
    bool white = line.rgb == WHITE;

    dxf::Attribs attribs;
    attribs.layer = layer;
    // Black lines follow the layer's colour, so the drawing reads on either background.
    if (line.rgb != BLACK) attribs.true_color = common::true_colour(line.rgb);
    attribs.alpha = alpha_byte(line.alpha);
    double weight_in = cell(shape, "LineWeight", 0.0);
    if (weight_in > 0) {
        int lw = common::snap_lineweight(weight_in * 25.4 * 100.0);
        if (lw > 0) attribs.lineweight = lw;
    }
    if (line_pattern >= 0 && line_pattern <= 100) {
        if (const LinePattern* pattern = converter::line_pattern(static_cast<int>(line_pattern))) {
            attribs.linetype = std::string(pattern->name);
            // Visio measures its dashes in line weights; the LTYPE holds them for 1 pt.
            attribs.linetype_scale = linetype_scale(weight_in);
        }
    }
    if (line_pattern != 0 && (!white || filled)) out.outline = attribs;

    // A white fill inside a drawn outline on the page only hides lines beneath it in the CAD
    // drawing; it is kept where it is the shape's sole appearance, and over another fill, which
    // it covers as in Visio (the white inside of a ring drawn as a disc and a circle over it).
    if (out.fill && !filled && out.outline && !over_fill) out.fill.reset();
    out.shadow = shadow_style(shape, palette);
    return out;
}
}  // namespace converter
