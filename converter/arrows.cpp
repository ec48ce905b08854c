// converter/arrows.cpp — the 45 built-in line ends as small drawings in a frame of their own
// (tip at the origin, pointing along +x, lengths in arrowhead widths), placed at a path's end.
//
// The shapes follow the names of Visio's line-end gallery; proportions are ours. Styles 7, 8,
// 19, 23, 26, 31-34, 36-38, 40 and 43-45 are drawn from their descriptions (curved-sided
// arrows as notched triangles, the circle-and-bar ends as a circle at the tip with bars behind).
#include "converter/arrows.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/numbers.hpp"
#include "converter/cells.hpp"

namespace converter {
namespace {
// Below this, a direction or a chord counts as zero length.
constexpr double TINY = 1e-12;
constexpr double MEDIUM_WIDTH_IN = 0.1;   // medium line end on a hairline, page inches
constexpr double WEIGHT_FACTOR = 3.0;     // each inch of line weight adds three to the width
// The size step of the medium line end: the default when the size cell is not finite, and the step
// at which the factor of sqrt(2) is raised to the power zero.
constexpr int MEDIUM_STEP = 2;

// FILLED parts are drawn as a hatch plus a closed outline, OUTLINE parts as a closed polyline
// only, and OPEN parts as an open polyline.
enum class Kind { FILLED, OUTLINE, OPEN };

// Points are in arrowhead widths in the line end's own frame; each vertex's bulge shapes the
// segment from it to the next vertex.
struct Part {
    Kind kind;
    std::vector<dxf::Vertex> pts;  // closed parts do not repeat their first vertex
};

// The setback is where the path stops before the tip, usually the back of the filled or outlined
// body; line_end_setback multiplies it by the width.
struct Design {
    std::vector<Part> parts;
    double setback = 0;  // in widths
};

// A triangle (tip at x0) `length` long and `half` wide each side, with an optional notch in its
// back (concave) or a bulge of its back (convex).
Part triangle(Kind kind, double length, double half = 0.5, double notch = 0, double back_bulge = 0, double x0 = 0) {
    // The bulge sits on the upper back corner, so it curves the back edge to the lower corner.
    // With a notch, the bulge is dropped and a back point set `notch` toward the tip is inserted.
    // For example, length 1 and notch 0.3 give (0,0), (-1,0.5), (-0.7,0), (-1,-0.5).
    Part p{kind, {{x0, 0, 0}, {x0 - length, half, notch == 0 ? back_bulge : 0}}};
    if (notch != 0) p.pts.push_back({x0 - length + notch, 0, 0});
    p.pts.push_back({x0 - length, -half, 0});
    return p;
}
// An open chevron: the tip is the middle vertex and both arms end `length` behind it.
Part vee(double length, double x0 = 0) { return {Kind::OPEN, {{x0 - length, 0.5, 0}, {x0, 0, 0}, {x0 - length, -0.5, 0}}}; }
// Two vertices with bulge 1 make two half circles; the closed polyline's last segment arcs back to
// the first vertex.
Part circle(Kind kind, double cx, double r) { return {kind, {{cx - r, 0, 1}, {cx + r, 0, 1}}}; }
Part square(Kind kind, double cx, double h) { return {kind, {{cx - h, -h, 0}, {cx + h, -h, 0}, {cx + h, h, 0}, {cx - h, h, 0}}}; }
// Tip at x0 and back corner `length` behind it, with the side corners halfway between.
Part diamond(Kind kind, double x0, double length, double half) {
    return {kind, {{x0, 0, 0}, {x0 - length / 2, half, 0}, {x0 - length, 0, 0}, {x0 - length / 2, -half, 0}}};
}
// A crossbar square to the line at x, extending `half` to each side.
Part bar(double x, double half = 0.5) { return {Kind::OPEN, {{x, half, 0}, {x, -half, 0}}}; }
Part slash() { return {Kind::OPEN, {{0.3, 0.5, 0}, {-0.3, -0.5, 0}}}; }
// A crow's foot: the lines spread from a point `length` behind the tip out to both corners on the
// tip's crossline.
Part foot(double length) { return {Kind::OPEN, {{0, 0.5, 0}, {-length, 0, 0}, {0, -0.5, 0}}}; }

constexpr double EQ = 0.866;  // an equilateral triangle's length in widths
constexpr double R = 0.35;    // circle radius, square half side

// An unknown style gives an empty Design with no parts and setback 0, so nothing is drawn and the
// path keeps its length. Open ends keep setback 0 so the line runs into the tip. A circle centred
// on the tip (style 20) stops the line at its back edge, R. A circle set behind the tip (styles 31
// and up) stops it at 2R.
Design design(int style) {
    using K = Kind;
    switch (style) {
        case 1: return {{vee(0.5)}, 0};
        case 2: return {{triangle(K::FILLED, 0.5)}, 0.5};
        case 3: return {{vee(1.0)}, 0};
        case 4: return {{triangle(K::FILLED, EQ)}, EQ};
        case 5: return {{triangle(K::FILLED, 1.0, 0.5, 0.3)}, 0.7};
        case 6: return {{triangle(K::FILLED, 0.8, 0.5, 0, 0.3)}, 0.8};
        case 7: return {{triangle(K::FILLED, 1.2, 0.35, 0.3)}, 0.9};
        case 8: return {{triangle(K::FILLED, 0.9, 0.5, 0.15)}, 0.75};
        case 9: return {{slash()}, 0};
        case 10: return {{circle(K::FILLED, 0, R)}, 0};
        case 11: return {{square(K::FILLED, 0, R)}, 0};
        case 12: return {{vee(1.5)}, 0};
        case 13: return {{triangle(K::FILLED, 1.5)}, 1.5};
        case 14: return {{triangle(K::OUTLINE, 1.5)}, 1.5};
        case 15: return {{triangle(K::OUTLINE, 0.5)}, 0.5};
        case 16: return {{triangle(K::OUTLINE, EQ)}, EQ};
        case 17: return {{triangle(K::OUTLINE, 1.0, 0.5, 0.3)}, 0.7};
        case 18: return {{triangle(K::OUTLINE, 0.8, 0.5, 0, 0.3)}, 0.8};
        case 19: return {{triangle(K::OUTLINE, 1.2, 0.35, 0.3)}, 0.9};
        case 20: return {{circle(K::OUTLINE, 0, R)}, R};
        case 21: return {{square(K::OUTLINE, 0, R)}, R};
        case 22: return {{diamond(K::OUTLINE, 0, 1.4, 0.35)}, 1.4};
        case 23: return {{slash(), bar(0)}, 0};
        case 24: return {{bar(-0.5)}, 0};
        case 25: return {{bar(-0.35), bar(-0.6)}, 0};
        case 26: return {{bar(-0.35), bar(-0.6), bar(-0.85)}, 0};
        case 27: return {{foot(0.8)}, 0};
        case 28: return {{foot(0.8), bar(-1.0)}, 0};
        case 29: return {{foot(0.8), circle(K::OUTLINE, -1.15, 0.25)}, 0};
        case 30: return {{bar(-0.4), circle(K::OUTLINE, -0.9, 0.25)}, 0};
        case 31: return {{circle(K::OUTLINE, -R, R), bar(-0.95)}, 2 * R};
        case 32: return {{circle(K::OUTLINE, -R, R), bar(-0.95), bar(-1.2)}, 2 * R};
        case 33: return {{circle(K::OUTLINE, -R, R), bar(-0.95), bar(-1.2), bar(-1.45)}, 2 * R};
        case 34: return {{circle(K::OUTLINE, -R, R), diamond(K::OUTLINE, -2 * R, 0.8, 0.3)}, 2 * R + 0.8};
        case 35: return {{circle(K::FILLED, -R, R), bar(-0.95)}, 2 * R};
        case 36: return {{circle(K::FILLED, -R, R), bar(-0.95), bar(-1.2)}, 2 * R};
        case 37: return {{circle(K::FILLED, -R, R), bar(-0.95), bar(-1.2), bar(-1.45)}, 2 * R};
        case 38: return {{circle(K::FILLED, -R, R), diamond(K::FILLED, -2 * R, 0.8, 0.3)}, 2 * R + 0.8};
        case 39: return {{triangle(K::FILLED, EQ), triangle(K::FILLED, EQ, 0.5, 0, 0, -EQ)}, 2 * EQ};
        case 40: return {{triangle(K::OUTLINE, EQ), triangle(K::OUTLINE, EQ, 0.5, 0, 0, -EQ)}, 2 * EQ};
        case 41: return {{circle(K::OUTLINE, -R, R)}, 2 * R};
        case 42: return {{circle(K::FILLED, -R, R)}, 2 * R};
        case 43: return {{vee(0.5), vee(0.5, -0.4)}, 0};
        case 44: return {{vee(0.5), bar(-0.65)}, 0};
        case 45: return {{vee(0.5), vee(0.5, -0.4), bar(-1.05)}, 0};
        default: return {};
    }
}

// The style a cell names: 0 for none (or a value that is no style), 4 (filled triangle) with
// `custom` set for a document's own line end.
std::pair<int, bool> style_of(const vsdx::Shape& shape, std::string_view name) {
    // The value is truncated, so "3.7" gives style 3. Values below 1 give 0. A value above 45, or
    // any formula with USE(, gives the filled triangle with custom set, even when the value is no
    // number.
    auto c = shape.cell(name);
    if (!c) return {0, false};
    bool custom = c->formula.find("USE(") != std::string_view::npos;
    auto v = common::parse_number(c->value);
    if (!custom && (!v || !std::isfinite(*v))) return {0, false};
    double s = v ? std::trunc(*v) : 0;
    if (custom || s > LINE_END_STYLES) return {4, true};
    return {s >= 1 ? static_cast<int>(s) : 0, false};
}

// Arc length from the bulge: the included angle is 4·atan(bulge), the radius is chord /
// (2·sin(|angle|/2)), and the length is radius·|angle|. For example, bulge 1 on chord 2 gives
// angle π, radius 1 and length π.
double length_of(dxf::Vertex a, dxf::Vertex b) {
    double chord = std::hypot(b.x - a.x, b.y - a.y);
    if (a.bulge == 0 || chord < TINY) return chord;
    double theta = 4 * std::atan(a.bulge);
    return chord / (2 * std::sin(std::fabs(theta) / 2)) * std::fabs(theta);
}

// A bulge belongs to the segment that leaves its vertex. After reversal, each vertex takes the
// negated bulge of its new successor, because the arc now runs the other way. The new last vertex
// starts no segment, so its bulge is 0.
std::vector<dxf::Vertex> reversed(const std::vector<dxf::Vertex>& run) {
    std::vector<dxf::Vertex> out(run.rbegin(), run.rend());
    for (std::size_t j = 0; j + 1 < out.size(); ++j) out[j].bulge = -out[j + 1].bulge;
    if (!out.empty()) out.back().bulge = 0;
    return out;
}
}  // namespace

// The step is truncated and clamped to 0..6. A weight that is not positive or not finite counts as
// a hairline. For example, step 4 and weight 0.01 give (0.1 + 0.03)·2 = 0.26 in.
double line_end_width(double size_step, double line_weight) {
    double step = std::clamp(std::isfinite(size_step) ? std::trunc(size_step) : MEDIUM_STEP, 0.0, 6.0);
    double weight = std::isfinite(line_weight) && line_weight > 0 ? line_weight : 0.0;
    return (MEDIUM_WIDTH_IN + WEIGHT_FACTOR * weight) * std::pow(std::numbers::sqrt2, step - MEDIUM_STEP);
}

// LineWeight is read in inches and defaults to 0. The width is set only for an end with a style,
// so an end without one keeps width 0.
LineEnds line_ends(const vsdx::Shape& shape, double paper_scale, const Palette& palette) {
    LineEnds out;
    double weight = cell(shape, "LineWeight", 0.0);
    const std::optional<vsdx::Theme::LineEnds> theme = palette.themed_line_ends(shape);
    // A cell counts as themed only when the palette gives theme line ends and its value is exactly
    // "Themed".
    auto themed = [&](std::string_view name) {
        auto c = shape.cell(name);
        return theme && c && c->value == "Themed";
    };
    auto fill = [&](LineEnd& end, std::string_view style, std::string_view size, long long theme_style,
                    long long theme_size) {
        auto [s, custom] = style_of(shape, style);
        if (themed(style)) {
            // A themed style outside 1..45 means no line end. A themed style is never custom.
            s = theme_style >= 1 && theme_style <= LINE_END_STYLES ? static_cast<int>(theme_style) : 0;
            custom = false;
        }
        end.style = s;
        end.custom = custom;
        // A size cell that is absent or not a number falls back to the medium step.
        const double step = themed(size) ? static_cast<double>(theme_size) : cell(shape, size, MEDIUM_STEP);
        if (s > 0) end.width = line_end_width(step, weight) * paper_scale;
    };
    // Without a theme the zero arguments are never read, because themed() is false.
    fill(out.begin, "BeginArrow", "BeginArrowSize", theme ? theme->begin : 0, theme ? theme->begin_size : 0);
    fill(out.end, "EndArrow", "EndArrowSize", theme ? theme->end : 0, theme ? theme->end_size : 0);
    return out;
}

// A custom end uses style 4, so its setback is EQ widths. Style 0 gives 0.
double line_end_setback(const LineEnd& end) { return design(end.style).setback * end.width; }

std::vector<std::string> draw_line_end(dxf::Document& doc, const LineEnd& end, dxf::Vec2 tip, dxf::Vec2 direction,
                                       const dxf::Attribs& outline) {
    std::vector<std::string> kinds;
    double len = std::hypot(direction.x, direction.y);
    // Nothing is drawn, and an empty list is returned, for no style, a width that is not positive
    // or is NaN, or a direction that is zero or not finite.
    if (end.style <= 0 || !(end.width > 0) || !(len > TINY) || !std::isfinite(len)) return kinds;
    // d is the unit direction and n its left normal. place() rotates and scales each local point
    // by w about the tip. The body lies at negative x, so it falls behind the tip along the path.
    // Because the rotation keeps orientation, each bulge keeps its sign.
    dxf::Vec2 d{direction.x / len, direction.y / len}, n{-d.y, d.x};
    const double w = end.width;
    auto place = [&](const std::vector<dxf::Vertex>& pts) {
        std::vector<dxf::Vertex> out;
        out.reserve(pts.size());
        for (const auto& p : pts)
            out.push_back({tip.x + w * (p.x * d.x + p.y * n.x), tip.y + w * (p.x * d.y + p.y * n.y), p.bulge});
        return out;
    };
    dxf::Attribs line = outline;
    line.linetype.reset();  // a dashed arrowhead is no arrowhead
    line.linetype_scale.reset();
    dxf::Attribs solid = line;
    // The hatch takes colour 256, which in DXF is ByLayer, when the outline sets no colour of its
    // own.
    if (!solid.color && !solid.true_color) solid.color = 256;
    for (const Part& part : design(end.style).parts) {
        auto pts = place(part.pts);
        // The hatch boundary is closed by repeating the first vertex with bulge 0. The last
        // original vertex keeps its bulge, so a circle's closing arc stays in the boundary.
        if (part.kind == Kind::FILLED) {
            auto boundary = pts;
            boundary.push_back({pts.front().x, pts.front().y, 0});
            doc.add_hatch_polyline(boundary, solid);
            kinds.emplace_back("HATCH");
        }
        // Every part, filled or not, also gets its outline. Each HATCH is therefore listed just
        // before its LWPOLYLINE.
        doc.add_lwpolyline(pts, part.kind != Kind::OPEN, line);
        kinds.emplace_back("LWPOLYLINE");
    }
    return kinds;
}

void shorten_end(std::vector<dxf::Vertex>& run, double length) {
    // Nothing happens for a length that is not positive or is NaN, or for a run of fewer than two
    // vertices.
    if (!(length > 0) || run.size() < 2) return;
    double total = 0;
    for (std::size_t i = 0; i + 1 < run.size(); ++i) total += length_of(run[i], run[i + 1]);
    if (!(total > length)) return;  // a path no longer than its line end keeps its whole length
    // Whole trailing segments covered by the remaining length are dropped. The new last vertex
    // starts no segment, so its bulge is cleared. Because the total exceeds the length, the loop
    // always ends in the partial cut below.
    while (run.size() >= 2) {
        dxf::Vertex& a = run[run.size() - 2];
        dxf::Vertex& b = run.back();
        double seg = length_of(a, b);
        if (length >= seg) {
            length -= seg;
            run.pop_back();
            run.back().bulge = 0;
            continue;
        }
        // The fraction of the last segment to keep. For example, segment (0,0)-(4,0) with length 1
        // gives keep 0.75 and a new end at (3,0).
        double keep = 1 - length / seg;
        if (a.bulge == 0) {
            b.x = a.x + (b.x - a.x) * keep;
            b.y = a.y + (b.y - a.y) * keep;
        } else {
            double theta = 4 * std::atan(a.bulge);
            double cx = (a.x + b.x) / 2, cy = (a.y + b.y) / 2;
            double chord = std::hypot(b.x - a.x, b.y - a.y);
            // A positive bulge (counter-clockwise) below a half turn puts the centre on the
            // chord's left. The start point is rotated about that centre by the kept angle t, and
            // the shortened arc's bulge is tan(t/4).
            double h = (chord / 2) / std::tan(theta / 2);  // centre from the chord's middle, to the left
            double lx = -(b.y - a.y) / chord, ly = (b.x - a.x) / chord;
            double ox = cx + lx * h, oy = cy + ly * h;
            double t = theta * keep, cs = std::cos(t), sn = std::sin(t);
            double rx = a.x - ox, ry = a.y - oy;
            b.x = ox + rx * cs - ry * sn;
            b.y = oy + rx * sn + ry * cs;
            a.bulge = std::tan(t / 4);
        }
        return;
    }
}

void shorten_start(std::vector<dxf::Vertex>& run, double length) {
    // Cuts the reversed run at its end and reverses it back; reversed() keeps each bulge
    // consistent both ways.
    auto r = reversed(run);
    shorten_end(r, length);
    run = reversed(r);
}
}  // namespace converter
