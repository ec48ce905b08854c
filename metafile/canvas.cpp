// metafile/canvas.cpp — the state GDI keeps while a metafile plays.
#include "metafile/canvas.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>
#include <utility>

#include "common/error.hpp"
#include "common/limits.hpp"

namespace metafile::detail {
namespace {
// Each cubic curve becomes 12 straight steps. A full ellipse becomes 64 points, and partial arcs
// get a share of 64 in proportion to their sweep.
constexpr int BEZIER_STEPS = 12;
constexpr int ELLIPSE_STEPS = 64;
// GDI's region-combine modes; the other modes (XOR 3, DIFF 4) fall to the branches that leave the
// clip as it was.
constexpr int RGN_AND = 1, RGN_OR = 2, RGN_COPY = 5;
// TA_CENTER (6) contains TA_RIGHT's bit (2), and TA_BASELINE (24) contains TA_BOTTOM's (8).
// Masking with the wider value and comparing for it first tells the cases apart.
constexpr unsigned TA_RIGHT = 2, TA_CENTER = 6, TA_BOTTOM = 8, TA_BASELINE = 24;
// Cell height to em size: the internal leading GDI's usual faces keep above the capitals.
constexpr double CELL_TO_EM = 0.8;

// Grows `r` to take in the points.
void take_in(Rect& r, const std::vector<Point>& points) {
    // Each point can only widen the box; the box never shrinks here.
    for (const auto& p : points) {
        r.left = std::min(r.left, p.x);
        r.top = std::min(r.top, p.y);
        r.right = std::max(r.right, p.x);
        r.bottom = std::max(r.bottom, p.y);
    }
}

// An inverted infinite box: the first point taken in sets all four sides. A box built from no
// points keeps left > right and counts as inside any box in inside().
constexpr Rect NOTHING{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};

Rect bounds_of(const std::vector<Point>& points) {
    Rect r = NOTHING;
    take_in(r, points);
    return r;
}

Rect bounds_of(const std::vector<Figure>& figures) {
    Rect r = NOTHING;
    for (const auto& f : figures) take_in(r, f.points);
    return r;
}

// Inclusive on all four sides, so a figure touching the clip edge needs no clipping.
bool inside(const Rect& outer, const Rect& inner) {
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
           inner.bottom <= outer.bottom;
}

// Boxes that do not overlap collapse to zero width or height instead of turning inside out.
// Example: x ranges 0..10 and 20..30 give left 20 and right 10, which is then raised to 20.
Rect intersect(const Rect& a, const Rect& b) {
    Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

// One edge of the clip rectangle, for the polygon clipper.
struct Edge {
    // The edge is vertical (x = limit) when axis is 0 and horizontal when it is 1; keep_above
    // keeps the side with coordinates at or past the limit.
    int axis;      // 0 x, 1 y
    double limit;
    bool keep_above;
    bool in(Point p) const {
        double v = axis == 0 ? p.x : p.y;
        return keep_above ? v >= limit : v <= limit;
    }
    // Called only when a and b lie on different sides, so av and bv differ and t lies between 0
    // and 1.
    Point cross(Point a, Point b) const {
        double av = axis == 0 ? a.x : a.y, bv = axis == 0 ? b.x : b.y;
        double t = (limit - av) / (bv - av);
        return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
    }
};

// Sutherland–Hodgman clipping against the four box sides in turn. Example: the square
// (0,0),(10,0),(10,10),(0,10) clipped at left = 5 becomes (5,0),(10,0),(10,10),(5,10). A polygon
// wholly outside ends empty and stops the loop early.
std::vector<Point> clip_polygon(std::vector<Point> poly, const Rect& r) {
    const Edge edges[4] = {{0, r.left, true}, {0, r.right, false}, {1, r.top, true}, {1, r.bottom, false}};
    for (const Edge& e : edges) {
        if (poly.empty()) break;
        std::vector<Point> next;
        for (std::size_t i = 0; i < poly.size(); ++i) {
            Point a = poly[i], b = poly[(i + 1) % poly.size()];
            bool ia = e.in(a), ib = e.in(b);
            if (ia) next.push_back(a);
            if (ia != ib) next.push_back(e.cross(a, b));
        }
        poly = std::move(next);
    }
    return poly;
}

// The z component of (a-o) x (b-o): positive and negative values mean opposite turns, and 0 means
// the three points lie on a line.
double cross(Point o, Point a, Point b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// True when the polygon turns one way only (a rounded rectangle, an ellipse, a box).
bool convex(const std::vector<Point>& poly) {
    // Collinear triples are skipped. A polygon with no turn at all, including one with fewer than
    // three points, returns false, so combine_clip_shapes replaces it by its box.
    int sign = 0;
    for (std::size_t i = 0; i < poly.size(); ++i) {
        double c = cross(poly[i], poly[(i + 1) % poly.size()], poly[(i + 2) % poly.size()]);
        if (c == 0) continue;
        int s = c > 0 ? 1 : -1;
        if (sign && s != sign) return false;
        sign = s;
    }
    return sign != 0;
}

// Sutherland-Hodgman against a convex polygon.
std::vector<Point> clip_convex(std::vector<Point> subject, const std::vector<Point>& clip) {
    // The shoelace sum gives the clip polygon's winding, which decides which side of each edge
    // counts as inside. A zero sum takes the <= 0 branch.
    double orientation = 0;
    for (std::size_t i = 0; i < clip.size(); ++i) orientation += cross({0, 0}, clip[i], clip[(i + 1) % clip.size()]);
    std::vector<Point> next;
    for (std::size_t e = 0; e < clip.size() && !subject.empty(); ++e) {
        Point a = clip[e], b = clip[(e + 1) % clip.size()];
        auto in = [&](Point p) { return orientation > 0 ? cross(a, b, p) >= 0 : cross(a, b, p) <= 0; };
        // An edge with the whole subject on its inner side leaves it as it is.
        if (std::all_of(subject.begin(), subject.end(), in)) continue;
        next.clear();
        // Carries each vertex's inside test forward as ip, so each point is tested once per edge.
        bool ip = in(subject[0]);
        for (std::size_t i = 0; i < subject.size(); ++i) {
            Point p = subject[i], q = subject[i + 1 < subject.size() ? i + 1 : 0];
            bool iq = in(q);
            if (ip) next.push_back(p);
            if (ip != iq) {
                // Cross product of the edge direction and the segment direction; it is zero for
                // parallel lines, and then no crossing point is added.
                double d = (b.x - a.x) * (q.y - p.y) - (b.y - a.y) * (q.x - p.x);
                if (d != 0) {
                    // t is how far from p toward q the segment meets the line through a and b.
                    double t = ((b.x - a.x) * (a.y - p.y) - (b.y - a.y) * (a.x - p.x)) / d;
                    next.push_back({p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t});
                }
            }
            ip = iq;
        }
        subject.swap(next);
    }
    return subject;
}

// Liang-Barsky: the part of segment a-b inside r, or nullopt.
std::optional<std::pair<Point, Point>> clip_segment(Point a, Point b, const Rect& r) {
    // Liang–Barsky clipping with the four pairs in the order left, right, top, bottom. Entering
    // sides raise t0 and leaving sides lower t1. Example: (-5,0) to (5,0) in x 0..10, y -1..1
    // gives t0 0.5 and t1 1, so (0,0) to (5,0).
    double t0 = 0, t1 = 1, dx = b.x - a.x, dy = b.y - a.y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - r.left, r.right - a.x, a.y - r.top, r.bottom - a.y};
    for (int i = 0; i < 4; ++i) {
        // A segment parallel to this side is rejected only when it lies wholly outside it.
        if (p[i] == 0) {
            if (q[i] < 0) return std::nullopt;
            continue;
        }
        double t = q[i] / p[i];
        if (p[i] < 0) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
        if (t0 > t1) return std::nullopt;
    }
    return std::pair{Point{a.x + dx * t0, a.y + dy * t0}, Point{a.x + dx * t1, a.y + dy * t1}};
}
}  // namespace

// Composes the two transforms so that this one applies first and n second. The translation row
// (dx, dy) is carried through n's linear part and then n's own offset is added.
Xform Xform::then(const Xform& n) const {
    Xform r;
    r.m11 = m11 * n.m11 + m12 * n.m21;
    r.m12 = m11 * n.m12 + m12 * n.m22;
    r.m21 = m21 * n.m11 + m22 * n.m21;
    r.m22 = m21 * n.m12 + m22 * n.m22;
    r.dx = dx * n.m11 + dy * n.m21 + n.dx;
    r.dy = dx * n.m12 + dy * n.m22 + n.dy;
    return r;
}

// Appends the points at t = 1/12 through 12/12 but not the start, so the caller's last point
// serves as the start. At t = 1 the weights are 0, 0, 0, 1, so the final point is exactly d.
void flatten_bezier(Point a, Point b, Point c, Point d, std::vector<Point>& out) {
    for (int i = 1; i <= BEZIER_STEPS; ++i) {
        double t = static_cast<double>(i) / BEZIER_STEPS, s = 1 - t;
        double k0 = s * s * s, k1 = 3 * s * s * t, k2 = 3 * s * t * t, k3 = t * t * t;
        out.push_back({k0 * a.x + k1 * b.x + k2 * c.x + k3 * d.x, k0 * a.y + k1 * b.y + k2 * c.y + k3 * d.y});
    }
}

}  // namespace metafile::detail

namespace metafile {
// Closed figures are clipped as polygons and kept only with at least three points. Each segment of
// an open figure is clipped alone, and pieces that meet end to start are joined again.
std::vector<Figure> clip_figures(const std::vector<Figure>& figures, const Rect& clip) {
    std::vector<Figure> out;
    for (const Figure& f : figures) {
        if (f.points.empty()) continue;
        if (f.closed) {
            auto poly = detail::clip_polygon(f.points, clip);
            if (poly.size() >= 3) out.push_back({std::move(poly), true});
            continue;
        }
        Figure piece;
        for (std::size_t i = 0; i + 1 < f.points.size(); ++i) {
            auto seg = detail::clip_segment(f.points[i], f.points[i + 1], clip);
            if (!seg) continue;
            // Point equality is exact. When the previous segment was cut at its end, or this one
            // at its start, the points differ and a new figure begins, so a line that leaves the
            // box and comes back gives two pieces.
            if (!piece.points.empty() && !(piece.points.back() == seg->first)) {
                out.push_back(std::move(piece));
                piece = {};
            }
            if (piece.points.empty()) piece.points.push_back(seg->first);
            piece.points.push_back(seg->second);
        }
        // A piece with a single point cannot occur here, but the size check keeps empty pieces
        // out.
        if (piece.points.size() >= 2) out.push_back(std::move(piece));
    }
    return out;
}
}  // namespace metafile

namespace metafile::detail {

// Everything drawn is appended to the picture's items. device_per_mm scales the metric map modes;
// logical_is_device makes page() the identity.
Canvas::Canvas(Picture& picture, double device_per_mm, bool logical_is_device)
    : out_(picture), device_per_mm_(device_per_mm), logical_is_device_(logical_is_device) {}

void Canvas::save() {
    // Caps the depth of saved states, so a picture that keeps saving without restoring fails with
    // an error instead of growing without bound.
    if (saved_.size() >= common::MAX_METAFILE_SAVED_STATES)
        throw common::Error("the picture saves its state more than " +
                            std::to_string(common::MAX_METAFILE_SAVED_STATES) + " times without restoring it");
    saved_.push_back(state);
}

// A negative `which` counts back from the newest state (-1 is the newest), and a positive one is
// 1-based from the oldest. The chosen state and all later ones are dropped. Example: with 3 saved,
// -1 restores saved_[2] and leaves 2; 1 restores saved_[0] and leaves none; 0 is ignored.
void Canvas::restore(int which) {
    long long n = saved_.size();
    long long index = which < 0 ? n + which : static_cast<long long>(which) - 1;
    if (index < 0 || index >= n) return;  // GDI ignores a state that was never saved
    state = saved_[static_cast<std::size_t>(index)];
    saved_.resize(static_cast<std::size_t>(index));
}

// Maps logical units to device units. Metric units per mm: lometric 0.1, himetric 0.01, loenglish
// 0.254, hienglish 0.0254, twips 25.4/1440; their y is negated because those modes grow upward.
// Example: himetric at 4 device units per mm gives sx 0.04 and sy -0.04.
Xform Canvas::page() const {
    Xform p;
    if (logical_is_device_) return p;
    double sx = 1, sy = 1;
    switch (state.map_mode) {
    case MapMode::text: break;
    case MapMode::lometric: sx = 0.1 * device_per_mm_, sy = -sx; break;
    case MapMode::himetric: sx = 0.01 * device_per_mm_, sy = -sx; break;
    case MapMode::loenglish: sx = 0.254 * device_per_mm_, sy = -sx; break;
    case MapMode::hienglish: sx = 0.0254 * device_per_mm_, sy = -sx; break;
    case MapMode::twips: sx = 25.4 / 1440 * device_per_mm_, sy = -sx; break;
    case MapMode::isotropic:
    case MapMode::anisotropic:
        // A zero window extent keeps the scale at 1 instead of dividing by zero.
        if (state.window_ext.x != 0 && state.window_ext.y != 0) {
            sx = state.viewport_ext.x / state.window_ext.x;
            sy = state.viewport_ext.y / state.window_ext.y;
            // Isotropic mode uses the smaller of the two magnitudes on both axes and keeps each
            // axis's sign.
            if (state.map_mode == MapMode::isotropic) {
                double m = std::min(std::fabs(sx), std::fabs(sy));
                sx = std::copysign(m, sx);
                sy = std::copysign(m, sy);
            }
        }
        break;
    }
    p.m11 = sx;
    p.m22 = sy;
    // The offsets send window_org to viewport_org.
    p.dx = state.viewport_org.x - state.window_org.x * sx;
    p.dy = state.viewport_org.y - state.window_org.y * sy;
    return p;
}

// World transform first, then page.
Xform Canvas::to_device() const { return state.world.then(page()); }
Point Canvas::device(Point p) const { return to_device().apply(p); }

// Subtracting the mapped origin drops the translation, leaving only how the transform scales and
// turns a vector.
Point Canvas::device_vector(Point v) const {
    Point o = device({0, 0}), e = device(v);
    return {e.x - o.x, e.y - o.y};
}

// Width 0 gives a 0-width stroke. Otherwise the area spanned by the mapped x and y pen vectors is
// square-rooted into one scale. Example: width 2 with scales 3 and -3 maps to (6,0) and (0,-6),
// area 36, width 6. A non-finite result becomes 0.
std::optional<Stroke> Canvas::stroke() const {
    if (state.pen.none) return std::nullopt;
    double w = 0;
    if (state.pen.width > 0) {
        Point a = device_vector({state.pen.width, 0}), b = device_vector({0, state.pen.width});
        w = std::sqrt(std::fabs(a.x * b.y - a.y * b.x));
    }
    return Stroke{state.pen.colour, std::isfinite(w) ? w : 0};
}

std::optional<common::Rgb> Canvas::fill() const {
    if (state.brush.none) return std::nullopt;
    return state.brush.colour;
}

// The total is kept over the whole canvas, so many small calls are limited just as one large one
// is.
void Canvas::count(std::size_t n) {
    points_ += n;
    if (points_ > common::MAX_METAFILE_POINTS)
        throw common::Error("the picture has more than " + std::to_string(common::MAX_METAFILE_POINTS) + " points");
}

void Canvas::emit(Path path) {
    // A path with neither pen nor brush draws nothing.
    if (!path.stroke && !path.fill) return;
    for (const auto& f : path.figures)
        for (const auto& p : f.points)
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) throw common::Error("the picture has a point out of range");
    // The box clip runs only when the path's bounds are not already inside it; the shape clip
    // follows it.
    if (state.clip) {
        Rect box = bounds_of(path.figures);
        if (!inside(*state.clip, box)) path.figures = clip_figures(path.figures, *state.clip);
    }
    if (!state.clip_shapes.empty()) path.figures = clip_to_shapes(path.figures);
    if (path.fill) {
        // Only closed figures are filled; an open one inside a filled path closes implicitly.
        for (auto& f : path.figures) f.closed = true;
    }
    // After clipping, figures with fewer than two points would draw nothing and are dropped. A
    // path left with no figures adds no item.
    std::erase_if(path.figures, [](const Figure& f) { return f.points.size() < 2; });
    if (path.figures.empty()) return;
    out_.items.emplace_back(std::move(path));
}

// Closed figures are cut to each clip shape (the pieces together cover their union); open ones
// keep what lies in the box around the shapes.
std::vector<Figure> Canvas::clip_to_shapes(const std::vector<Figure>& figures) {
    // Each shape's bounds are computed once. A closed figure whose bounds miss a shape's bounds
    // skips it, and each piece found is counted against the point limit.
    std::vector<Figure> out;
    std::vector<Rect> shape_bounds;
    shape_bounds.reserve(state.clip_shapes.size());
    Rect around = NOTHING;
    for (const auto& shape : state.clip_shapes) {
        shape_bounds.push_back(bounds_of(shape));
        take_in(around, shape);
    }
    for (const Figure& f : figures) {
        if (!f.closed) {
            for (auto& piece : clip_figures({f}, around)) out.push_back(std::move(piece));
            continue;
        }
        Rect fb = bounds_of(f.points);
        for (std::size_t k = 0; k < state.clip_shapes.size(); ++k) {
            const Rect& sb = shape_bounds[k];
            if (fb.right < sb.left || fb.left > sb.right || fb.bottom < sb.top || fb.top > sb.bottom) continue;
            auto piece = clip_convex(f.points, state.clip_shapes[k]);
            count(piece.size());
            if (piece.size() >= 3) out.push_back({std::move(piece), true});
        }
    }
    return out;
}

// A new figure starts at the mapped current position when there is none or the last one is closed,
// so a line after close_figure begins where the pen is.
Figure& Canvas::open_figure() {
    if (path_.empty() || path_.back().closed) {
        path_.push_back({{device(state.position)}, false});
        count(1);
    }
    return path_.back();
}

// Any unfinished path is discarded. end_path keeps path_ for the fill, stroke or clip call that
// follows, and abort_path discards it.
void Canvas::begin_path() {
    in_path_ = true;
    path_.clear();
}
void Canvas::end_path() { in_path_ = false; }
void Canvas::abort_path() {
    in_path_ = false;
    path_.clear();
}

void Canvas::move_to(Point p) {
    state.position = p;
    if (in_path_) {
        // An open figure holding only its start point is dropped, so repeated moves leave no lone
        // points.
        if (!path_.empty() && !path_.back().closed && path_.back().points.size() < 2) path_.pop_back();
        path_.push_back({{device(p)}, false});
        count(1);
    }
}

// Consecutive lines drawn outside a path with the same pen join one polyline.
void Canvas::join_line(Point from, Point to) {
    // Appends `to` to the last item only when that item is a single open stroke-only figure, with
    // the same colour and width, ending at `from`, and no clip is active. Appended points bypass
    // emit, so they must not need clipping.
    auto s = stroke();
    if (!s) return;
    if (!out_.items.empty()) {
        if (auto* last = std::get_if<Path>(&out_.items.back());
            last && !last->fill && last->stroke && last->stroke->colour == s->colour && last->stroke->width == s->width &&
            last->figures.size() == 1 && !last->figures[0].closed && last->figures[0].points.back() == from &&
            !state.clip && state.clip_shapes.empty()) {
            last->figures[0].points.push_back(to);
            return;
        }
    }
    emit(Path{{Figure{{from, to}, false}}, s, std::nullopt});
}

void Canvas::line_to(Point p) {
    // The point is counted before anything is drawn, so the limit is checked first.
    count(1);
    if (in_path_) open_figure().points.push_back(device(p));
    else join_line(device(state.position), device(p));
    state.position = p;
}

void Canvas::bezier_to(Point c1, Point c2, Point end) {
    // Outside a path each flattened step goes through join_line, so the whole curve normally joins
    // into one polyline.
    count(BEZIER_STEPS);
    const Xform t = to_device();
    Point from = t.apply(state.position);
    if (in_path_) {
        flatten_bezier(from, t.apply(c1), t.apply(c2), t.apply(end), open_figure().points);
    } else {
        std::vector<Point> flat;
        flat.reserve(BEZIER_STEPS);
        flatten_bezier(from, t.apply(c1), t.apply(c2), t.apply(end), flat);
        for (const Point& q : flat) {
            join_line(from, q);
            from = q;
        }
    }
    state.position = end;
}

// Outside a path, or with no figure yet, closing does nothing.
void Canvas::close_figure() {
    if (!in_path_ || path_.empty()) return;
    path_.back().closed = true;  // a line after it starts a new figure
}

// Outside a path a polyline is stroked only, never filled, and it does not move the current
// position.
void Canvas::polyline(const std::vector<Point>& points) {
    if (points.empty()) return;
    count(points.size());
    const Xform t = to_device();
    Figure f;
    f.points.reserve(points.size());
    for (const auto& p : points) f.points.push_back(t.apply(p));
    if (in_path_) path_.push_back(std::move(f));
    else emit(Path{{std::move(f)}, stroke(), std::nullopt});
}

// Each non-empty loop becomes a closed figure. Inside a path only the figures are kept, and the
// pen and brush are taken later by the fill or stroke call.
void Canvas::polygons(const std::vector<std::vector<Point>>& loops) {
    Path path{{}, stroke(), fill()};
    const Xform t = to_device();
    path.figures.reserve(loops.size());
    for (const auto& loop : loops) {
        if (loop.empty()) continue;
        count(loop.size());
        Figure f{{}, true};
        f.points.reserve(loop.size());
        for (const auto& p : loop) f.points.push_back(t.apply(p));
        path.figures.push_back(std::move(f));
    }
    if (in_path_) {
        for (auto& f : path.figures) path_.push_back(std::move(f));
        return;
    }
    emit(std::move(path));
}

void Canvas::polybezier(const std::vector<Point>& points) {
    if (points.empty()) return;
    // Each full group of three points after the first gives 12 flattened points, plus one for the
    // start. Example: 7 points make 2 curves and 25 points. Points after the last full group of
    // three are not drawn.
    count(points.size() / 3 * BEZIER_STEPS + 1);
    const Xform t = to_device();
    Figure f{{t.apply(points[0])}, false};
    f.points.reserve(points.size() / 3 * BEZIER_STEPS + 1);
    for (std::size_t i = 1; i + 2 < points.size(); i += 3)
        flatten_bezier(f.points.back(), t.apply(points[i]), t.apply(points[i + 1]), t.apply(points[i + 2]), f.points);
    if (in_path_) path_.push_back(std::move(f));
    else emit(Path{{std::move(f)}, stroke(), std::nullopt});
}

// The corners a, (b.x, a.y), b, (a.x, b.y) make one closed loop in either winding.
void Canvas::rectangle(Point a, Point b) { polygons({{a, {b.x, a.y}, b, {a.x, b.y}}}); }

void Canvas::ellipse(Point a, Point b) {
    // 64 points from angle 0, the rightmost point, with the loop closed by the polygon.
    Point c{(a.x + b.x) / 2, (a.y + b.y) / 2};
    double rx = std::fabs(b.x - a.x) / 2, ry = std::fabs(b.y - a.y) / 2;
    std::vector<Point> loop;
    for (int i = 0; i < ELLIPSE_STEPS; ++i) {
        double t = 2 * std::numbers::pi * i / ELLIPSE_STEPS;
        loop.push_back({c.x + rx * std::cos(t), c.y + ry * std::sin(t)});
    }
    polygons({loop});
}

namespace {
// Points of an ellipse about `c` with radii rx, ry, from angle t0 through `sweep` radians
// (angles measured with y down, so a negative sweep turns counter-clockwise on the page).
std::vector<Point> ellipse_points(Point c, double rx, double ry, double t0, double sweep) {
    // Full turn 64 steps, quarter turn 16, never fewer than 2. The loop includes both ends, so
    // steps + 1 points.
    int steps = std::max(2, static_cast<int>(std::ceil(std::fabs(sweep) / (2 * std::numbers::pi) * ELLIPSE_STEPS)));
    std::vector<Point> out;
    for (int i = 0; i <= steps; ++i) {
        double t = t0 + sweep * i / steps;
        out.push_back({c.x + rx * std::cos(t), c.y + ry * std::sin(t)});
    }
    return out;
}
}  // namespace

void Canvas::round_rectangle(Point a, Point b, Point corner) {
    double l = std::min(a.x, b.x), r = std::max(a.x, b.x), t = std::min(a.y, b.y), btm = std::max(a.y, b.y);
    // The corner gives the ellipse's width and height, so the radii are half of it, capped at half
    // the sides. Example: a 100 by 40 box with corner (30,60) gives rx 15 and ry 20.
    double rx = std::min(std::fabs(corner.x) / 2, (r - l) / 2), ry = std::min(std::fabs(corner.y) / 2, (btm - t) / 2);
    // A zero or NaN radius falls back to a plain rectangle.
    if (!(rx > 0) || !(ry > 0)) return rectangle(a, b);
    constexpr double q = std::numbers::pi / 2;
    std::vector<Point> loop;
    // Quarters from the top-right corner onward, each starting where its angle range begins;
    // straight edges join one quarter's end to the next one's start.
    for (auto [cx, cy, from] : {std::tuple{r - rx, t + ry, -q}, {r - rx, btm - ry, 0.0}, {l + rx, btm - ry, q},
                                {l + rx, t + ry, 2 * q}}) {
        auto quarter = ellipse_points({cx, cy}, rx, ry, from, q);
        loop.insert(loop.end(), quarter.begin(), quarter.end());
    }
    polygons({loop});
}

void Canvas::arc(Point a, Point b, Point from, Point to, ArcKind kind) {
    Point c{(a.x + b.x) / 2, (a.y + b.y) / 2};
    double rx = std::fabs(b.x - a.x) / 2, ry = std::fabs(b.y - a.y) / 2;
    if (!(rx > 0) || !(ry > 0)) return;
    // The rays' angles are measured on the ellipse scaled to a circle, so each endpoint's ray
    // picks the right point of the ellipse.
    double t0 = std::atan2((from.y - c.y) / ry, (from.x - c.x) / rx);
    double t1 = std::atan2((to.y - c.y) / ry, (to.x - c.x) / rx);
    // Counter-clockwise on a page whose y grows downwards: the angle falls. Equal rays draw
    // the whole ellipse.
    double sweep = t1 - t0;
    while (sweep >= 0) sweep -= 2 * std::numbers::pi;
    auto points = ellipse_points(c, rx, ry, t0, sweep);
    // open draws just the arc; joined runs line_to from the current position through the arc and
    // moves the position to its end; chord closes the points; pie adds the centre before closing.
    switch (kind) {
    case ArcKind::open: polyline(points); break;  // ARC leaves the current position alone
    case ArcKind::joined:
        for (const Point& p : points) line_to(p);
        break;
    case ArcKind::chord: polygons({points}); break;
    case ArcKind::pie:
        points.push_back(c);
        polygons({points});
        break;
    }
}

void Canvas::angle_arc(Point centre, double radius, double start, double sweep) {
    // Nothing is drawn for a radius that is not positive or for angles that are not finite. A
    // sweep beyond a full turn is limited to one turn.
    if (!(radius > 0) || !std::isfinite(start) || !std::isfinite(sweep)) return;
    sweep = std::clamp(sweep, -360.0, 360.0);
    constexpr double deg = std::numbers::pi / 180;
    // Degrees counter-clockwise become radians with y down, hence the negation. The first line_to
    // joins the current position to the arc's start.
    for (const Point& p : ellipse_points(centre, radius, radius, -start * deg, -sweep * deg)) line_to(p);
}

void Canvas::fill_path() {
    // After the move, path_ is cleared so the next path starts from a known empty state.
    emit(Path{std::move(path_), std::nullopt, fill()});
    path_.clear();
}
void Canvas::stroke_path() {
    emit(Path{std::move(path_), stroke(), std::nullopt});
    path_.clear();
}
void Canvas::stroke_and_fill_path() {
    emit(Path{std::move(path_), stroke(), fill()});
    path_.clear();
}

void Canvas::clip_to_path(int mode) {
    // Figures of fewer than three points enclose nothing and are removed first; an empty result
    // leaves the clip unchanged.
    std::erase_if(path_, [](const Figure& f) { return f.points.size() < 3; });
    if (path_.empty()) return;
    Rect box = bounds_of(path_);
    // A single axis-aligned rectangle clips exactly as a box.
    bool rectangle = path_.size() == 1 && (path_[0].points.size() == 4 || path_[0].points.size() == 5) &&
                     std::all_of(path_[0].points.begin(), path_[0].points.end(), [&](Point p) {
                         return (p.x == box.left || p.x == box.right) && (p.y == box.top || p.y == box.bottom);
                     });
    if (rectangle) {
        combine_clip(box, mode, true);
    } else {
        std::vector<std::vector<Point>> shapes;
        for (auto& f : path_) shapes.push_back(std::move(f.points));
        combine_clip_shapes(std::move(shapes), mode);
    }
    path_.clear();
}

void Canvas::combine_clip_shapes(std::vector<std::vector<Point>> shapes, int mode) {
    // Shapes that turn both ways cut as the box around them.
    bool exact = true;
    // Each shape that is not convex becomes the four corners of its bounding box and marks the
    // result as approximate.
    for (auto& shape : shapes)
        if (!convex(shape)) {
            Rect b = bounds_of(shape);
            shape = {{b.left, b.top}, {b.right, b.top}, {b.right, b.bottom}, {b.left, b.bottom}};
            exact = false;
        }
    // COPY replaces both the box and the shapes. For AND, earlier shapes are reduced to their
    // combined box, intersected into the clip box, and the new shapes take their place.
    if (mode == RGN_COPY) {
        state.clip.reset();
        state.clip_shapes = std::move(shapes);
    } else if (mode == RGN_AND) {
        // Two clip paths in a row: the later one is kept, inside the box the earlier one gave.
        if (!state.clip_shapes.empty()) {
            Rect b = NOTHING;
            for (const auto& s : state.clip_shapes) take_in(b, s);
            state.clip = state.clip ? intersect(*state.clip, b) : b;
            exact = false;
        }
        state.clip_shapes = std::move(shapes);
    } else {
        exact = false;  // union, XOR, difference: the clip stays as it was
    }
    // Every case that is not exact goes through approximated().
    if (!exact) approximated();
}

void Canvas::intersect_clip(Point a, Point b) {
    // The four logical corners are mapped separately, because a rotated or sheared transform does
    // not keep the rectangle a rectangle.
    Point c[4] = {device(a), device({b.x, a.y}), device(b), device({a.x, b.y})};
    Rect box{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (const Point& p : c) {
        box.left = std::min(box.left, p.x);
        box.top = std::min(box.top, p.y);
        box.right = std::max(box.right, p.x);
        box.bottom = std::max(box.bottom, p.y);
    }
    // True when the mapped edges stay horizontal and vertical, in either of the two corner orders
    // a quarter turn gives; otherwise the bounding box is only approximate.
    bool axis_aligned = (c[0].x == c[3].x && c[0].y == c[1].y) || (c[0].y == c[3].y && c[0].x == c[1].x);
    combine_clip(box, RGN_AND, axis_aligned);
}

void Canvas::combine_clip(std::optional<Rect> rect, int mode, bool exact) {
    // COPY with no rectangle removes all clipping. Other modes ignore a missing rectangle.
    if (mode == RGN_COPY) {
        state.clip = rect;
        state.clip_shapes.clear();
    } else if (!rect) {
        return;
    } else if (mode == RGN_AND) {
        state.clip = state.clip ? intersect(*state.clip, *rect) : *rect;
    } else if (mode == RGN_OR) {
        // A union of rectangles is kept as the box around them.
        if (state.clip)
            state.clip = Rect{std::min(state.clip->left, rect->left), std::min(state.clip->top, rect->top),
                              std::max(state.clip->right, rect->right), std::max(state.clip->bottom, rect->bottom)};
        exact = false;
    } else {
        exact = false;  // XOR and DIFF cut holes the box cannot hold: the clip stays as it was
    }
    if (!exact) approximated();
}

void Canvas::text(Point reference, std::string utf8) {
    if (utf8.empty()) return;
    const Font& f = state.font;
    // A negative height is the em itself; a positive one is the cell height, scaled by 0.8; zero
    // gives 12. Example: 20 gives 16, and -20 gives 20.
    double em = f.height < 0 ? -f.height : f.height > 0 ? f.height * CELL_TO_EM : 12.0;
    // Escapement is in tenths of a degree.
    double a = f.escapement / 10.0 * std::numbers::pi / 180.0;
    // Logical y grows downwards unless the mapping turns it: the direction follows the transform.
    Point dir = device_vector({std::cos(a), -std::sin(a)});
    Point up = device_vector({0, -em});
    double len = std::hypot(dir.x, dir.y), em_device = std::hypot(up.x, up.y);
    // Text whose direction or em maps to zero or non-finite is not drawn.
    if (!(len > 0) || !std::isfinite(len) || !(em_device > 0) || !std::isfinite(em_device)) return;
    Text t;
    t.text = std::move(utf8);
    t.at = device(reference);
    if (!std::isfinite(t.at.x) || !std::isfinite(t.at.y)) return;
    // Text is never cut. It is dropped when its reference point lies outside the clip box and kept
    // whole otherwise.
    if (state.clip && (t.at.x < state.clip->left || t.at.x > state.clip->right || t.at.y < state.clip->top ||
                       t.at.y > state.clip->bottom))
        return;
    t.direction = {dir.x / len, dir.y / len};
    t.em = em_device;
    t.face = f.face;
    // A weight of 600 or more is bold.
    t.bold = f.weight >= 600;
    t.italic = f.italic;
    t.colour = state.text_colour;
    // Masking with TA_CENTER and TA_BASELINE, as set up by the constants, picks centre before
    // right and baseline before bottom.
    unsigned h = state.text_align & TA_CENTER, v = state.text_align & TA_BASELINE;
    t.halign = h == TA_CENTER ? HAlign::centre : h == TA_RIGHT ? HAlign::right : HAlign::left;
    t.valign = v == TA_BASELINE ? VAlign::baseline : v == TA_BOTTOM ? VAlign::bottom : VAlign::top;
    out_.items.emplace_back(std::move(t));
}

void Canvas::bitmap(Bitmap b, Point at, Point size) {
    // The image is placed by its mapped origin and two edge vectors, so a rotated or flipped
    // mapping keeps its skew.
    b.origin = device(at);
    Point right = device({at.x + size.x, at.y}), below = device({at.x, at.y + size.y});
    b.across = {right.x - b.origin.x, right.y - b.origin.y};
    b.down = {below.x - b.origin.x, below.y - b.origin.y};
    for (double v : {b.origin.x, b.origin.y, b.across.x, b.across.y, b.down.x, b.down.y})
        if (!std::isfinite(v)) return;
    // A zero determinant means the image maps to a line or a point, and it is skipped.
    if (std::fabs(b.across.x * b.down.y - b.across.y * b.down.x) <= 0) return;
    if (state.clip) {
        // The box covers all four mapped corners, the fourth computed as origin + across + down.
        // An image wholly outside the clip is dropped.
        Rect box = bounds_of({Figure{{b.origin, right, below}, false}});
        box.right = std::max(box.right, b.origin.x + b.across.x + b.down.x);
        box.bottom = std::max(box.bottom, b.origin.y + b.across.y + b.down.y);
        if (box.right < state.clip->left || box.left > state.clip->right || box.bottom < state.clip->top ||
            box.top > state.clip->bottom)
            return;
        if (!inside(*state.clip, box)) approximated();  // drawn whole: an IMAGE is not cut
    }
    out_.items.emplace_back(std::move(b));
}

void Canvas::fill_rect(Point at, Point size) {
    // Filled with the current brush only and no outline; nothing is drawn without a brush.
    auto brush = fill();
    if (!brush) return;
    Point b{at.x + size.x, at.y + size.y};
    Path p{{Figure{{device(at), device({b.x, at.y}), device(b), device({at.x, b.y})}, true}}, std::nullopt, brush};
    count(4);
    emit(std::move(p));
}
}  // namespace metafile::detail
