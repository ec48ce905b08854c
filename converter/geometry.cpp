// converter/geometry.cpp — one geometry section of a shape as DXF entities.
//
// Circular arcs travel as bulges and full ellipses as ELLIPSE, so they stay exact in CAD; only
// elliptical arcs and Bézier curves, which an LWPOLYLINE cannot hold, become fixed point counts.
#include "converter/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/error.hpp"
#include "converter/curves.hpp"
#include "converter/options.hpp"

namespace converter {
namespace {
// A row's X or Y: a cell the file leaves out (and no master supplies) is 0, as Visio reads it;
// one that holds no number (an error value) leaves the row out.
std::optional<double> coordinate(const RowCells& cells, std::string_view name) {
    for (const auto& [n, v] : cells)
        if (n == name) {
            if (const double* d = std::get_if<double>(&v)) return *d;
            return std::nullopt;
        }
    return 0.0;
}

constexpr double PI = std::numbers::pi;
constexpr double TINY = 1e-12;            // bow, chord, collinearity
constexpr double LEAST_RADIUS = 1e-09;    // ellipse radius and axis ratio
constexpr double CIRCLE_TOLERANCE = 1e-06;
constexpr double LEAST_ELLIPSE_RATIO = 1e-06;
constexpr double CURVE_TOLERANCE = 1e-03;   // of the shape's diagonal
constexpr double LEAST_TOLERANCE = 1e-06;   // inches, for shapes without size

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

// A cell holding 1e999 or NaN would otherwise reach the writer through arithmetic; stopping it
// here fails the whole section at once instead of leaving half of it drawn.
void require_finite(const std::vector<dxf::Vertex>& run) {
    for (const auto& v : run)
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.bulge))
            throw common::Error("the geometry holds a number that is not finite");
}

// Pass 1: the first Ellipse row with two usable radii becomes the whole section.
bool emit_ellipse(dxf::Document& msp, const GeometryRow& row, const PointStep& step, bool draw_outline,
                  std::vector<dxf::HatchLoop>* fill_loops, const std::optional<dxf::Attribs>& outline) {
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

    if (fill_loops) fill_loops->push_back({{}, centre, major, ratio});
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

// One open or closed vertex run and the path's direction where it leaves its first vertex and
// where it reaches its last (output units; absent until a row draws from the first vertex).
struct Run {
    std::vector<dxf::Vertex> v;
    std::optional<dxf::Vec2> start_dir, end_dir;
};

// Direction of a segment or arc (bulge on `a`) where it leaves a, and where it reaches b.
dxf::Vec2 turned(dxf::Vertex a, dxf::Vertex b, double sign) {
    dxf::Vec2 chord{b.x - a.x, b.y - a.y};
    double half = sign * 2 * std::atan(a.bulge);  // half the included angle
    double cs = std::cos(half), sn = std::sin(half);
    return {chord.x * cs - chord.y * sn, chord.x * sn + chord.y * cs};
}
dxf::Vec2 leaving(dxf::Vertex a, dxf::Vertex b) { return turned(a, b, -1.0); }
dxf::Vec2 arriving(dxf::Vertex a, dxf::Vertex b) { return turned(a, b, 1.0); }

// The direction from the first control point to the first distinct one, mapped to the page.
std::optional<dxf::Vec2> first_direction(const std::vector<dxf::Vec2>& ctrl, const PointStep& step) {
    dxf::Vec2 a = step(ctrl.front());
    for (std::size_t i = 1; i < ctrl.size(); ++i) {
        dxf::Vec2 b = step(ctrl[i]);
        if (distance(a, b) > TINY) return dxf::Vec2{b.x - a.x, b.y - a.y};
    }
    return std::nullopt;
}

// A cell's text (a number's cells have none).
std::string_view text(const RowCells& cells, std::string_view name) {
    for (const auto& [n, v] : cells)
        if (n == name)
            if (const std::string* s = std::get_if<std::string>(&v)) return *s;
    return {};
}

// A NURBSTo row's curve in local inches, after its first control point (the previous end point).
// X, Y: last control point; A: second-to-last knot; B: last weight; C: first knot; D: first
// weight; E: NURBS(lastKnot, degree, xType, yType, x1, y1, knot1, weight1, ...). Without a
// usable E the row is a straight line to its end.
std::vector<dxf::Vec2> nurbs_row(const GeometryRow& row, dxf::Vec2 start, dxf::Vec2 end, double width, double height,
                                 double tolerance) {
    auto args = formula_arguments(text(row.cells, "E"), "NURBS");
    if (!args || args->size() < 4 || (args->size() - 4) % 4 != 0) return {end};
    const auto& a = *args;
    Nurbs c;
    c.degree = static_cast<int>(std::clamp(a[1], 1.0, 10.0));
    double fx = a[2] == 0 ? width : 1.0, fy = a[3] == 0 ? height : 1.0;
    c.points.push_back(start);
    c.knots.push_back(num(row.cells, "C", 0.0).value());
    c.weights.push_back(num(row.cells, "D", 1.0).value());
    for (std::size_t i = 4; i + 3 < a.size(); i += 4) {
        c.points.push_back({a[i] * fx, a[i + 1] * fy});
        c.knots.push_back(a[i + 2]);
        c.weights.push_back(a[i + 3]);
    }
    c.points.push_back(end);
    c.knots.push_back(num(row.cells, "A", c.knots.back()).value());
    c.knots.push_back(a[0]);
    c.weights.push_back(num(row.cells, "B", 1.0).value());
    auto pts = tessellate_nurbs(std::move(c), tolerance);
    if (pts.empty()) return {end};
    // A curve that stops short of the row's end point (an unclamped knot vector) is joined to it.
    if (distance(pts.back(), end) > tolerance) pts.push_back(end);
    else pts.back() = end;
    return pts;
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
    // Plain variables, not a structured binding: clang 14 (the fuzz build) cannot capture those.
    const CosSin axis = cos_sin(axis_angle);
    const double cs = axis.cos, sn = axis.sin;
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

namespace {
// The vertex runs of one section's path, built row by row: each row kind adds its vertices to
// the current run (a MoveTo starts the next), curves flattened as they come.
class SectionPath {
public:
    SectionPath(const Mapping& mapping, double scale, double width, double height)
        : mapping_(mapping), step_{mapping, scale}, scale_(scale), width_(width), height_(height),
          // A mirrored mapping turns every arc the other way round; the bulge's sign carries that.
          bulge_sign_(mapping.mirrored() ? -1.0 : 1.0),
          // Curves are flattened to a thousandth of the shape's diagonal (local inches).
          tolerance_(std::max(CURVE_TOLERANCE * std::hypot(width, height), LEAST_TOLERANCE)) {}

    void add(const GeometryRow& row);
    // The runs of two vertices or more, once every row is in.
    std::vector<Run> finish() {
        finish_run();
        return std::move(runs_);
    }
    bool tessellated() const { return tessellated_; }

private:
    // A row's end point in local inches and on the page, and the exact tangents at its ends
    // where its drawn points are coarse.
    struct RowPoint {
        const GeometryRow& row;
        double kx, ky;  // relative rows scale with the shape
        dxf::Vec2 local{}, p{};
        std::optional<dxf::Vec2> start_dir{}, end_dir{};
        // Control points given in the row's own form.
        std::optional<dxf::Vec2> control(const char* cx, const char* cy) const {
            auto u = num(row.cells, cx), v = num(row.cells, cy);
            if (!u || !v) return std::nullopt;
            return dxf::Vec2{*u * kx, *v * ky};
        }
    };

    void move_to(const RowPoint& at);
    void arc_to(const RowPoint& at);
    void elliptical_arc_to(const RowPoint& at);
    void bezier_to(RowPoint& at, bool cubic);
    void nurbs_to(const RowPoint& at);
    void polyline_to(const RowPoint& at);
    void spline_start(const RowPoint& at);
    void spline_knot(const RowPoint& at);

    void append(dxf::Vec2 p) { run_.v.push_back({p.x, p.y, 0.0}); }
    void append_curve(const std::vector<dxf::Vec2>& local_points) {
        for (dxf::Vec2 q : local_points) append(step_(q));
    }
    void note_directions(std::size_t before, std::optional<dxf::Vec2> start_dir, std::optional<dxf::Vec2> end_dir);
    void flush_spline();
    void finish_run();

    const Mapping& mapping_;
    PointStep step_;
    double scale_, width_, height_;
    double bulge_sign_, tolerance_;
    std::vector<Run> runs_;
    Run run_;
    std::optional<Nurbs> spline_;  // SplineStart and its SplineKnot rows, drawn when the run of knots ends
    double spline_last_knot_ = 0;
    dxf::Vec2 last_{0, 0};
    bool tessellated_ = false;
};

void SectionPath::add(const GeometryRow& row) {
    bool rel = row.type.starts_with("Rel");
    std::string_view base = rel ? std::string_view(row.type).substr(3) : std::string_view(row.type);
    if (base == "InfiniteLine") return;
    auto xv = coordinate(row.cells, "X"), yv = coordinate(row.cells, "Y");
    if (!xv || !yv) return;
    if (base != "SplineKnot") flush_spline();
    const std::size_t before = run_.v.size();
    RowPoint at{row, rel ? width_ : 1.0, rel ? height_ : 1.0};
    at.local = {*xv * at.kx, *yv * at.ky};
    at.p = step_(at.local);

    if (base == "MoveTo") move_to(at);
    else if (base == "ArcTo") arc_to(at);
    else if (base == "EllipticalArcTo") elliptical_arc_to(at);
    else if (base == "CubBezTo" || base == "QuadBezTo") bezier_to(at, base == "CubBezTo");
    else if (base == "NURBSTo") nurbs_to(at);
    else if (base == "PolylineTo") polyline_to(at);
    else if (base == "SplineStart") spline_start(at);
    else if (base == "SplineKnot") spline_knot(at);
    else append(at.p);  // LineTo, an Ellipse row passed over, and any row known only by its end point

    note_directions(before, at.start_dir, at.end_dir);
    last_ = at.local;
}

void SectionPath::move_to(const RowPoint& at) {
    finish_run();
    append(at.p);
}

void SectionPath::arc_to(const RowPoint& at) {
    double bow = num(at.row.cells, "A", 0.0).value() * at.kx * scale_;
    if (!run_.v.empty()) {
        dxf::Vertex& v = run_.v.back();
        v.bulge = bulge_sign_ * bulge_from_bow({v.x, v.y}, at.p, bow);
    }
    append(at.p);
}

void SectionPath::elliptical_arc_to(const RowPoint& at) {
    auto third = at.control("A", "B");
    if (third && !run_.v.empty()) {
        auto pts = tessellate_elliptical(last_, at.local, *third, num(at.row.cells, "C", 0.0).value(),
                                         num(at.row.cells, "D", 1.0).value(), mapping_, scale_);
        run_.v.insert(run_.v.end(), pts.begin(), pts.end());
    } else {
        append(at.p);
    }
    tessellated_ = true;
}

void SectionPath::bezier_to(RowPoint& at, bool cubic) {
    std::vector<dxf::Vec2> ctrl{last_};
    if (auto c1 = at.control("A", "B")) ctrl.push_back(*c1);
    if (cubic)
        if (auto c2 = at.control("C", "D")) ctrl.push_back(*c2);
    ctrl.push_back(at.local);
    if (ctrl.size() >= 3) {
        append_curve(bezier(ctrl, BEZ_SEG));
        at.start_dir = first_direction(ctrl, step_);
        std::vector<dxf::Vec2> back(ctrl.rbegin(), ctrl.rend());
        if (auto d = first_direction(back, step_)) at.end_dir = dxf::Vec2{-d->x, -d->y};
    } else {
        append(at.p);
    }
    tessellated_ = true;
}

void SectionPath::nurbs_to(const RowPoint& at) {
    append_curve(nurbs_row(at.row, last_, at.local, width_, height_, tolerance_));
    tessellated_ = true;
}

// POLYLINE(xType, yType, x1, y1, ...): the points between, each a fraction of the shape's size
// (type 0) or in local inches (type 1), then the row's own end point.
void SectionPath::polyline_to(const RowPoint& at) {
    auto args = formula_arguments(text(at.row.cells, "A"), "POLYLINE");
    if (args && args->size() >= 2 && args->size() % 2 == 0) {
        double fx = (*args)[0] == 0 ? width_ : 1.0, fy = (*args)[1] == 0 ? height_ : 1.0;
        for (std::size_t i = 2; i + 1 < args->size(); i += 2) append(step_((*args)[i] * fx, (*args)[i + 1] * fy));
    }
    append(at.p);
}

// SplineStart: X, Y the second control point, A the second knot, B the first, C the last, D the
// degree; each SplineKnot adds a control point and its knot (A).
void SectionPath::spline_start(const RowPoint& at) {
    Nurbs s;
    s.degree = static_cast<int>(std::clamp(num(at.row.cells, "D", 3.0).value(), 1.0, 10.0));
    s.points = {last_, at.local};
    s.knots = {num(at.row.cells, "B", 0.0).value(), num(at.row.cells, "A", 0.0).value()};
    spline_last_knot_ = num(at.row.cells, "C", 1.0).value();
    if (run_.v.empty()) append(step_(last_));
    spline_ = std::move(s);
    tessellated_ = true;
}

void SectionPath::spline_knot(const RowPoint& at) {
    if (spline_) {
        spline_->points.push_back(at.local);
        spline_->knots.push_back(num(at.row.cells, "A", spline_->knots.back()).value());
    } else {
        append(at.p);
    }
}

// After a row added vertices to a run that had `before`: the directions at its ends, exact
// where given, else from the first and last segment the row drew.
void SectionPath::note_directions(std::size_t before, std::optional<dxf::Vec2> start_dir,
                                  std::optional<dxf::Vec2> end_dir) {
    if (run_.v.size() <= before || before == 0) return;
    if (before == 1) run_.start_dir = start_dir ? start_dir : leaving(run_.v[0], run_.v[1]);
    std::size_t n = run_.v.size();
    run_.end_dir = end_dir ? end_dir : arriving(run_.v[n - 2], run_.v[n - 1]);
}

void SectionPath::flush_spline() {
    if (!spline_) return;
    const std::size_t before = run_.v.size();
    dxf::Vec2 end = spline_->points.back();
    spline_->knots.push_back(spline_last_knot_);
    auto pts = tessellate_nurbs(std::move(*spline_), tolerance_);
    spline_.reset();
    if (pts.empty()) pts.push_back(end);
    append_curve(pts);
    note_directions(before, std::nullopt, std::nullopt);
}

void SectionPath::finish_run() {
    flush_spline();
    if (run_.v.size() >= 2) runs_.push_back(run_);
    run_ = Run{};
}

// Where a section's paths are drawn and whom they are reported for.
struct SectionTarget {
    dxf::Document& msp;
    const std::optional<dxf::Attribs>& outline;
    bool draw_outline;
    std::vector<dxf::HatchLoop>* fill_loops;  // null: no fill
    ConversionReport& report;
    const std::string& shape_id;
    const std::string& shape_type;
};

void add_line_end(const SectionTarget& t, const LineEnd& e, dxf::Vec2 tip, dxf::Vec2 dir) {
    try {
        draw_line_end(t.msp, e, tip, dir, *t.outline);
        if (e.custom) t.report.simplified.push_back({t.shape_id, t.shape_type, "custom line end - filled triangle"});
    } catch (const std::exception& ex) {
        t.report.errors.push_back({t.shape_id, "line end: " + std::string(ex.what())});
    }
}

// One run's outline and its line ends (null where none sits); the line stops at a line end's
// back where the line end covers it.
void draw_run_outline(const SectionTarget& t, const Run& r, bool closed, const LineEnd* begin, const LineEnd* end) {
    const auto& poly = r.v;
    dxf::Vec2 first{poly.front().x, poly.front().y}, final{poly.back().x, poly.back().y};
    std::vector<dxf::Vertex> line = poly;
    if (begin) shorten_start(line, line_end_setback(*begin));
    if (end) shorten_end(line, line_end_setback(*end));
    t.msp.add_lwpolyline(line, closed, *t.outline);
    if (begin) add_line_end(t, *begin, first, {-r.start_dir->x, -r.start_dir->y});
    if (end) add_line_end(t, *end, final, *r.end_dir);
}

// Fills and outlines every run; true when any loop was added or outline drawn.
bool draw_runs(const SectionTarget& t, std::vector<Run>& runs, double scale, const PathFinish& finish) {
    bool drew = false;
    const double close_tolerance = CIRCLE_TOLERANCE * std::max(scale, 1.0);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        Run& r = runs[i];
        auto& poly = r.v;
        bool closed = distance({poly.front().x, poly.front().y}, {poly.back().x, poly.back().y}) < close_tolerance;
        if (finish.rounding > 0) poly = round_corners(poly, finish.rounding, closed);
        // A section whose NoFill is false fills its path even where the path is not closed (as
        // Visio documents the cell and draws it); a fill needs an area, so three vertices at least.
        if (t.fill_loops && poly.size() >= 3) {
            t.fill_loops->push_back({poly, {}, {}, 1});
            drew = true;
        }
        if (!t.draw_outline) continue;
        // Line ends sit on the section's first and last vertex where the path is open there.
        const LineEnd* begin = i == 0 && !closed && finish.ends.begin.style > 0 && r.start_dir ? &finish.ends.begin : nullptr;
        const LineEnd* end =
            i + 1 == runs.size() && !closed && finish.ends.end.style > 0 && r.end_dir ? &finish.ends.end : nullptr;
        draw_run_outline(t, r, closed, begin, end);
        drew = true;
    }
    return drew;
}
}  // namespace

bool emit_section(dxf::Document& msp, const GeometrySection& section, const Mapping& mapping, double scale,
                   const std::string& /*layer*/, const std::optional<dxf::Attribs>& outline,
                   std::vector<dxf::HatchLoop>* fill_loops, ConversionReport& report, const std::string& shape_id,
                   const std::string& shape_type, double width, double height, const PathFinish& finish) {
    if (flag(section, "NoShow")) return false;
    bool draw_outline = outline.has_value() && !flag(section, "NoLine");
    if (flag(section, "NoFill")) fill_loops = nullptr;
    if (!draw_outline && !fill_loops) return false;
    PointStep step{mapping, scale};

    for (const auto& row : section.rows) {
        if (row.type != "Ellipse") continue;
        if (emit_ellipse(msp, row, step, draw_outline, fill_loops, outline)) {
            report.converted.push_back({shape_id, shape_type, "ELLIPSE"});
            return true;
        }
    }

    SectionPath path(mapping, scale, width, height);
    for (const auto& row : section.rows) path.add(row);
    std::vector<Run> runs = path.finish();
    if (runs.empty()) return false;
    for (const auto& r : runs) require_finite(r.v);

    SectionTarget target{msp, outline, draw_outline, fill_loops, report, shape_id, shape_type};
    bool drew = draw_runs(target, runs, scale, finish);
    if (drew)
        report.converted.push_back({shape_id, shape_type, path.tessellated() ? "PATH (curves tessellated)" : "PATH"});
    return drew;
}
}  // namespace converter
