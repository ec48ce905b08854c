// converter/fills.cpp — fills as HATCH entities.
#include "converter/fills.hpp"

#include <cmath>

#include "common/angles.hpp"
#include "common/layers.hpp"

namespace converter {
namespace {
// A family of parallel solid lines at `angle` degrees, `spacing` apart. Quarter turns are exact,
// so vertical lines get an offset of exactly 0 across the x and every maths library agrees.
dxf::PatternLine lines_at(double angle, double spacing) {
    auto [cs, sn] = common::cos_sin_deg(angle);
    return {angle, {0, 0}, {-spacing * sn, spacing * cs}, {}};
}

// Distance between the lines of a fill pattern, in page inches (about as fine as Visio draws them).
constexpr double PATTERN_SPACING_IN = 0.0625;

dxf::Attribs hatch_attribs(const std::string& layer, const Colour& colour) {
    dxf::Attribs a;
    a.layer = layer;
    a.color = 256;
    a.true_color = common::true_colour(colour.rgb);
    a.alpha = alpha_byte(colour.alpha);
    return a;
}
}  // namespace

std::optional<dxf::HatchPattern> fill_pattern(int pattern, double spacing) {
    if (pattern < 2 || pattern > 24 || !(spacing > 0) || !std::isfinite(spacing)) return std::nullopt;
    dxf::HatchPattern p;
    p.scale = spacing / 0.125;  // acad.pat draws these families an eighth of a unit apart
    switch (pattern) {
        case 3: case 9: case 13:  // horizontal lines
            p.name = "LINE";
            p.lines = {lines_at(0, spacing)};
            break;
        case 4: case 10: case 14:  // vertical lines
            p.name = "LINE";
            p.angle = 90;
            p.lines = {lines_at(90, spacing)};
            break;
        case 5: case 11:  // rising diagonals
            p.name = "ANSI31";
            p.lines = {lines_at(45, spacing)};
            break;
        case 6: case 12:  // falling diagonals
            p.name = "ANSI31";
            p.angle = 90;
            p.lines = {lines_at(135, spacing)};
            break;
        case 7: case 15:  // square grid
            p.name = "NET";
            p.lines = {lines_at(0, spacing), lines_at(90, spacing)};
            break;
        case 8:  // diagonal grid
            p.name = "ANSI37";
            p.lines = {lines_at(45, spacing), lines_at(135, spacing)};
            break;
        default: {  // dots and shading
            p.name = "DOTS";
            p.scale = spacing / 0.03125;
            dxf::PatternLine dots = lines_at(0, spacing);
            dots.dashes = {0, -2 * spacing};
            p.lines = {dots};
            break;
        }
    }
    return p;
}

void draw_fill(dxf::Document& doc, const std::vector<dxf::HatchLoop>& loops, const FillStyle& fill,
               const std::string& layer, double spacing) {
    if (loops.empty()) return;
    if (fill.gradient) {
        dxf::Attribs a = hatch_attribs(layer, fill.foreground);
        doc.add_hatch(loops, a, &*fill.gradient);
        return;
    }
    if (auto pattern = fill_pattern(fill.pattern, spacing)) {
        if (fill.background) doc.add_hatch(loops, hatch_attribs(layer, *fill.background));
        doc.add_hatch(loops, hatch_attribs(layer, fill.foreground), nullptr, &*pattern);
        return;
    }
    doc.add_hatch(loops, hatch_attribs(layer, fill.foreground));
}

std::vector<dxf::HatchLoop> offset_loops(std::vector<dxf::HatchLoop> loops, double dx, double dy) {
    for (auto& loop : loops) {
        loop.centre = {loop.centre.x + dx, loop.centre.y + dy};
        for (auto& v : loop.vertices) {
            v.x += dx;
            v.y += dy;
        }
    }
    return loops;
}
bool draw_shape(dxf::Document& doc, const std::vector<GeometrySection>& sections, const ShapeStyle& style,
                const ShapePlace& place, ConversionReport& report) {
    bool drew = false;
    // What the fill pass found in each section; the outline pass reports it where it draws no outline.
    std::vector<std::optional<ConvertedEntry>> filled(sections.size());
    if (style.fill) {
        std::vector<dxf::HatchLoop> loops;
        for (std::size_t i = 0; i < sections.size(); ++i) {
            ConversionReport fill_report;
            try {
                emit_section(doc, sections[i], place.mapping, place.scale, place.layer, std::nullopt, &loops, fill_report,
                             place.id, place.type, place.width, place.height, {place.finish.rounding, {}});
                if (!fill_report.converted.empty()) filled[i] = fill_report.converted.front();
            } catch (const std::exception& e) {
                // The outline pass meets the same fault and records it.
                if (!style.outline) report.errors.push_back({place.id, "geom: " + std::string(e.what())});
            }
        }
        if (style.shadow && place.casts_shadow && !loops.empty()) {
            try {
                if (!doc.has_layer(common::VISIO_SHADOW.name))
                    doc.add_layer(common::VISIO_SHADOW.name, common::VISIO_SHADOW.aci);
                FillStyle shadow{style.shadow->colour, std::nullopt, 1, std::nullopt};
                draw_fill(doc, offset_loops(loops, style.shadow->dx * place.paper_scale, style.shadow->dy * place.paper_scale),
                          shadow, std::string(common::VISIO_SHADOW.name), 0);
            } catch (const std::exception& e) {
                report.errors.push_back({place.id, "shadow: " + std::string(e.what())});
            }
        }
        try {
            draw_fill(doc, loops, *style.fill, place.layer, PATTERN_SPACING_IN * place.paper_scale);
            drew = !loops.empty();
            if (place.filled) *place.filled = drew;
        } catch (const std::exception& e) {
            report.errors.push_back({place.id, "fill: " + std::string(e.what())});
        }
    }
    for (std::size_t i = 0; i < sections.size(); ++i) {
        // The shape's first vertex is in its first section, its last in its last.
        PathFinish here = place.finish;
        if (i != 0) here.ends.begin = {};
        if (i + 1 != sections.size()) here.ends.end = {};
        bool outlined = false;
        try {
            outlined = style.outline && emit_section(doc, sections[i], place.mapping, place.scale, place.layer,
                                                     style.outline, nullptr, report, place.id, place.type, place.width,
                                                     place.height, here);
        } catch (const std::exception& e) {
            report.errors.push_back({place.id, "geom: " + std::string(e.what())});
        }
        if (outlined) drew = true;
        else if (filled[i] && drew) report.converted.push_back(*filled[i]);
    }
    return drew;
}
}  // namespace converter
