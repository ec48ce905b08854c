// converter/geometry.cpp — one geometry section of a shape as DXF entities.
//
// Circular arcs travel as bulges and full ellipses as ELLIPSE, so they stay exact in CAD; only
// elliptical arcs and Bézier curves, which an LWPOLYLINE cannot hold, become fixed point counts.
#include "converter/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/error.hpp"
#include "converter/options.hpp"

namespace converter {
namespace {
constexpr double PI = std::numbers::pi;
constexpr double TINY = 1e-12;            // bow, chord, collinearity
constexpr double LEAST_RADIUS = 1e-09;    // ellipse radius and axis ratio
constexpr double CIRCLE_TOLERANCE = 1e-06;
constexpr double LEAST_ELLIPSE_RATIO = 1e-06;

bool flag(const GeometrySection& section, const std::string& name) {
    auto it = section.flags.find(name);
    return it != section.flags.end() && it->second;
}

double distance(dxf::Vec2 a, dxf::Vec2 b) { return std::hypot(b.x - a.x, b.y - a.y); }

bool finite(dxf::Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

struct PointStep {
    const Mapping& mapping;
    double scale;
    dxf::Vec2 operator()(double x, double y) const {
        dxf::Vec2 p = mapping(x, y);
        return {p.x * scale, p.y * scale};
    }
    dxf::Vec2 operator()(dxf::Vec2 p) const { return (*this)(p.x, p.y); }
};

dxf::Attribs fill_attribs(const std::string& layer, common::Rgb fill) {
    dxf::Attribs a;
    a.layer = layer;
    a.color = 256;
    a.true_color = common::true_color(fill);
    return a;
}

// A cell holding 1e999 or NaN would otherwise reach the writer through arithmetic; stopping it
// here fails the whole section at once instead of leaving half of it drawn.
void require_finite(const std::vector<std::vector<dxf::Vertex>>& polylines) {
    for (const auto& run : polylines)
        for (const auto& v : run)
            if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.bulge))
                throw common::Error("the geometry holds a number that is not finite");
}

// Pass 1: the first Ellipse row with two usable radii becomes the whole section.
bool emit_ellipse(dxf::Document& msp, const GeometryRow& row, const PointStep& step, bool draw_outline,
                  bool draw_fill, const std::string& layer, const std::optional<dxf::Attribs>& outline,
                  const std::optional<common::Rgb>& fill) {
    double x = num(row.cells, "X", 0.0).value();
    double y = num(row.cells, "Y", 0.0).value();
    double a = num(row.cells, "A", x).value();
    double b = num(row.cells, "B", y).value();
    double c = num(row.cells, "C", x).value();
    double d = num(row.cells, "D", y).value();
    double r1 = std::hypot(a - x, b - y) * step.scale;
    double r2 = std::hypot(c - x, d - y) * step.scale;
    if (r1 <= LEAST_RADIUS || r2 <= LEAST_RADIUS) return false;

    // The axes are taken from the mapped axis end points rather than from a rotation angle, so
    // a flip through the groups turns a tilted ellipse the way the page shows it.
    dxf::Vec2 centre = step(x, y);
    dxf::Vec2 end1 = step(a, b), end2 = step(c, d);
    dxf::Vec2 major{end1.x - centre.x, end1.y - centre.y};
    dxf::Vec2 minor{end2.x - centre.x, end2.y - centre.y};
    double major_len = r1, minor_len = r2;
    // A DXF ellipse holds minor over major, so the longer semi-axis leads.
    if (minor_len > major_len) {
        std::swap(major, minor);
        std::swap(major_len, minor_len);
    }
    // CAD programs take 1e-6 as the flattest ellipse they build; a flatter one is a line to the eye.
    double ratio = std::max(minor_len / major_len, LEAST_ELLIPSE_RATIO);
    if (!finite(centre) || !finite(major) || !std::isfinite(ratio) || !(ratio > 0))
        throw common::Error("the ellipse holds a number that is not finite");

    if (draw_fill) msp.add_hatch_ellipse(centre, major, ratio, fill_attribs(layer, *fill));
    if (draw_outline) {
        dxf::Attribs attribs = *outline;
        if (std::fabs(r1 - r2) < CIRCLE_TOLERANCE)
            msp.add_circle(centre, r1, attribs);
        else
            msp.add_ellipse(centre, major, ratio, attribs);
    }
    return true;
}

// Brings an angle into [ref - pi, ref + pi].
double near_angle(double angle, double ref) {
    if (!std::isfinite(angle) || !std::isfinite(ref)) return angle;
    double turns = std::round((angle - ref) / (2 * PI));
    angle -= turns * 2 * PI;
    while (angle > ref + PI) angle -= 2 * PI;
    while (angle < ref - PI) angle += 2 * PI;
    return angle;
}
}  // namespace

std::vector<dxf::Vec2> bezier(const std::vector<dxf::Vec2>& p, int n) {
    if (p.size() != 3 && p.size() != 4) throw common::Error("a Bezier curve needs three or four control points");
    std::vector<dxf::Vec2> out;
    if (n <= 0) return out;
    out.reserve(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i) {
        double t = static_cast<double>(i) / n, u = 1 - t;
        if (p.size() == 4) {
            double k0 = u * u * u, k1 = 3 * u * u * t, k2 = 3 * u * t * t, k3 = t * t * t;
            out.push_back({k0 * p[0].x + k1 * p[1].x + k2 * p[2].x + k3 * p[3].x,
                           k0 * p[0].y + k1 * p[1].y + k2 * p[2].y + k3 * p[3].y});
        } else {
            double k0 = u * u, k1 = 2 * u * t, k2 = t * t;
            out.push_back({k0 * p[0].x + k1 * p[1].x + k2 * p[2].x, k0 * p[0].y + k1 * p[1].y + k2 * p[2].y});
        }
    }
    return out;
}

double bulge_from_bow(dxf::Vec2 start, dxf::Vec2 end, double bow) {
    double chord = distance(start, end);
    if (chord < TINY || std::fabs(bow) < TINY) return 0.0;
    return bow / (chord / 2);
}

std::optional<dxf::Vec2> circumcircle(dxf::Vec2 a, dxf::Vec2 b, dxf::Vec2 c) {
    double d = 2 * (a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y));
    if (!(std::fabs(d) >= TINY)) return std::nullopt;
    double a2 = a.x * a.x + a.y * a.y, b2 = b.x * b.x + b.y * b.y, c2 = c.x * c.x + c.y * c.y;
    return dxf::Vec2{(a2 * (b.y - c.y) + b2 * (c.y - a.y) + c2 * (a.y - b.y)) / d,
                     (a2 * (c.x - b.x) + b2 * (a.x - c.x) + c2 * (b.x - a.x)) / d};
}

std::vector<dxf::Vertex> tessellate_elliptical(dxf::Vec2 start, dxf::Vec2 end, dxf::Vec2 third, double axis_angle,
                                                double axis_ratio, const Mapping& mapping, double scale) {
    // A non-finite angle or ratio would quietly turn the arc into a straight chord; a cell like
    // that is damage, and the section fails as it would for a non-finite point.
    if (!finite(start) || !finite(end) || !finite(third) || !std::isfinite(axis_angle) || !std::isfinite(axis_ratio))
        throw common::Error("the elliptical arc holds a number that is not finite");
    PointStep step{mapping, scale};
    double ratio = (axis_ratio == 0 || std::fabs(axis_ratio) <= LEAST_RADIUS) ? 1.0 : axis_ratio;
    double cs = std::cos(axis_angle), sn = std::sin(axis_angle);
    // In circle space the ellipse is a circle: turn its major axis onto x, then stretch y.
    auto to_circle = [&](dxf::Vec2 p) { return dxf::Vec2{p.x * cs + p.y * sn, (-p.x * sn + p.y * cs) * ratio}; };
    auto from_circle = [&](dxf::Vec2 p) {
        double y = p.y / ratio;
        return dxf::Vec2{p.x * cs - y * sn, p.x * sn + y * cs};
    };

    std::vector<dxf::Vertex> out;
    out.reserve(ARC_SEG);
    dxf::Vec2 s = to_circle(start), e = to_circle(end), m = to_circle(third);
    auto centre = circumcircle(s, m, e);
    if (!centre) {
        for (int i = 1; i <= ARC_SEG; ++i) {
            double t = static_cast<double>(i) / ARC_SEG;
            dxf::Vec2 p = step(start.x + (end.x - start.x) * t, start.y + (end.y - start.y) * t);
            out.push_back({p.x, p.y, 0.0});
        }
        return out;
    }
    double radius = distance(*centre, s);
    double a0 = std::atan2(s.y - centre->y, s.x - centre->x);
    double a1 = near_angle(std::atan2(e.y - centre->y, e.x - centre->x), a0);
    double am = near_angle(std::atan2(m.y - centre->y, m.x - centre->x), a0);
    // The third point decides the way round: when it is not on the short way, take the long one.
    if (!(am >= std::min(a0, a1) && am <= std::max(a0, a1))) a1 += a1 > a0 ? -2 * PI : 2 * PI;
    for (int i = 1; i <= ARC_SEG; ++i) {
        double angle = a0 + (a1 - a0) * i / ARC_SEG;
        dxf::Vec2 p = step(from_circle({centre->x + radius * std::cos(angle), centre->y + radius * std::sin(angle)}));
        out.push_back({p.x, p.y, 0.0});
    }
    return out;
}

bool emit_section(dxf::Document& msp, const GeometrySection& section, const Mapping& mapping, double scale,
                   const std::string& layer, const std::optional<dxf::Attribs>& outline,
                   const std::optional<common::Rgb>& fill, ConversionReport& report, const std::string& shape_id,
                   const std::string& shape_type, double width, double height) {
    if (flag(section, "NoShow")) return false;
    bool draw_outline = outline.has_value() && !flag(section, "NoLine");
    bool draw_fill = fill.has_value() && !flag(section, "NoFill");
    if (!draw_outline && !draw_fill) return false;
    PointStep step{mapping, scale};

    for (const auto& row : section.rows) {
        if (row.type != "Ellipse") continue;
        if (emit_ellipse(msp, row, step, draw_outline, draw_fill, layer, outline, fill)) {
            report.converted.push_back({shape_id, shape_type, "ELLIPSE"});
            return true;
        }
    }

    // A mirrored mapping turns every arc the other way round; the bulge's sign carries that.
    const double bulge_sign = mapping.mirrored() ? -1.0 : 1.0;
    std::vector<std::vector<dxf::Vertex>> polylines;
    std::vector<dxf::Vertex> run;
    auto finish = [&] {
        if (run.size() >= 2) polylines.push_back(run);
        run.clear();
    };
    auto append = [&](dxf::Vec2 p) { run.push_back({p.x, p.y, 0.0}); };
    dxf::Vec2 last{0, 0};
    bool tessellated = false;

    for (const auto& row : section.rows) {
        bool rel = row.type.starts_with("Rel");
        std::string_view base = rel ? std::string_view(row.type).substr(3) : std::string_view(row.type);
        if (base == "InfiniteLine") continue;
        auto xv = num(row.cells, "X"), yv = num(row.cells, "Y");
        if (!xv || !yv) continue;
        double kx = rel ? width : 1.0, ky = rel ? height : 1.0;
        dxf::Vec2 local{*xv * kx, *yv * ky};
        dxf::Vec2 p = step(local);
        // Control points given in the row's own form (relative rows scale with the shape).
        auto control = [&](const char* cx, const char* cy) -> std::optional<dxf::Vec2> {
            auto u = num(row.cells, cx), v = num(row.cells, cy);
            if (!u || !v) return std::nullopt;
            return dxf::Vec2{*u * kx, *v * ky};
        };

        if (base == "MoveTo") {
            finish();
            append(p);
        } else if (base == "ArcTo") {
            double bow = num(row.cells, "A", 0.0).value() * kx * scale;
            if (!run.empty()) {
                dxf::Vertex& v = run.back();
                v.bulge = bulge_sign * bulge_from_bow({v.x, v.y}, p, bow);
            }
            append(p);
        } else if (base == "EllipticalArcTo") {
            auto third = control("A", "B");
            if (third && !run.empty()) {
                auto pts = tessellate_elliptical(last, local, *third, num(row.cells, "C", 0.0).value(),
                                                  num(row.cells, "D", 1.0).value(), mapping, scale);
                run.insert(run.end(), pts.begin(), pts.end());
            } else {
                append(p);
            }
            tessellated = true;
        } else if (base == "CubBezTo" || base == "QuadBezTo") {
            std::vector<dxf::Vec2> ctrl{last};
            if (auto c1 = control("A", "B")) ctrl.push_back(*c1);
            if (base == "CubBezTo")
                if (auto c2 = control("C", "D")) ctrl.push_back(*c2);
            ctrl.push_back(local);
            if (ctrl.size() >= 3) {
                for (dxf::Vec2 q : bezier(ctrl, BEZ_SEG)) append(step(q));
            } else {
                append(p);
            }
            tessellated = true;
        } else if (base == "NURBSTo" || base == "SplineKnot" || base == "PolylineTo" || base == "SplineStart") {
            append(p);
            tessellated = true;
        } else {
            append(p);  // LineTo, an Ellipse row passed over, and any row known only by its end point
        }
        last = local;
    }
    finish();
    if (polylines.empty()) return false;
    require_finite(polylines);

    bool drew = false;
    const double close_tolerance = CIRCLE_TOLERANCE * std::max(scale, 1.0);
    for (const auto& poly : polylines) {
        bool closed = distance({poly.front().x, poly.front().y}, {poly.back().x, poly.back().y}) < close_tolerance;
        // A section whose NoFill is false fills its path even where the path is not closed (as
        // Visio documents the cell and draws it); a fill needs an area, so three vertices at least.
        if (draw_fill && poly.size() >= 3) {
            try {
                msp.add_hatch_polyline(poly, fill_attribs(layer, *fill));
                drew = true;
            } catch (const std::exception& e) {
                report.errors.push_back({shape_id, "fill: " + std::string(e.what())});
            }
        }
        if (draw_outline) {
            msp.add_lwpolyline(poly, closed, *outline);
            drew = true;
        }
    }
    if (drew) report.converted.push_back({shape_id, shape_type, tessellated ? "PATH (curves tessellated)" : "PATH"});
    return drew;
}
}  // namespace converter
