// converter/curves.cpp — B-spline evaluation (de Boor on homogeneous points), adaptive
// flattening and corner rounding.
//
// Curves are written as LWPOLYLINE vertices rather than DXF SPLINE entities: the same vertices
// then bound the HATCH of a filled shape, carry the arrowheads' tangents and survive every CAD
// reader, and the chord tolerance keeps them within a thousandth of the shape's size.
#include "converter/curves.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

#include "common/numbers.hpp"

namespace converter {
namespace {
constexpr int MAX_DEGREE = 10;          // Visio writes 1..3; more is damage
constexpr int FIRST_PIECES = 4;         // pieces per knot span before refining
constexpr int MAX_REFINE_DEPTH = 10;    // halvings of one piece
constexpr double TINY = 1e-12;

double distance(dxf::Vec2 a, dxf::Vec2 b) { return std::hypot(b.x - a.x, b.y - a.y); }

// Distance from p to the segment a-b.
double off_chord(dxf::Vec2 p, dxf::Vec2 a, dxf::Vec2 b) {
    double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    if (len2 < TINY * TINY) return distance(p, a);
    double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0);
    return distance(p, {a.x + t * dx, a.y + t * dy});
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The curve after its knot vector and weights were made whole.
struct Curve {
    int p;
    const std::vector<dxf::Vec2>& pts;
    const std::vector<double>& knots;
    const std::vector<double>& weights;

    // de Boor's algorithm on (w x, w y, w); u inside [knots[p], knots[n]].
    dxf::Vec2 at(double u) const {
        const std::size_t n = pts.size();
        std::size_t k = static_cast<std::size_t>(p);
        while (k + 1 < n && knots[k + 1] <= u) ++k;
        struct H {
            double x, y, w;
        };
        std::vector<H> d(static_cast<std::size_t>(p) + 1);
        for (int j = 0; j <= p; ++j) {
            std::size_t i = k - static_cast<std::size_t>(p) + static_cast<std::size_t>(j);
            d[j] = {pts[i].x * weights[i], pts[i].y * weights[i], weights[i]};
        }
        for (int r = 1; r <= p; ++r)
            for (int j = p; j >= r; --j) {
                std::size_t i = k - static_cast<std::size_t>(p) + static_cast<std::size_t>(j);
                double span = knots[i + static_cast<std::size_t>(p) + 1 - static_cast<std::size_t>(r)] - knots[i];
                double a = span > TINY ? (u - knots[i]) / span : 0.0;
                d[j] = {(1 - a) * d[j - 1].x + a * d[j].x, (1 - a) * d[j - 1].y + a * d[j].y,
                        (1 - a) * d[j - 1].w + a * d[j].w};
            }
        const H& h = d[static_cast<std::size_t>(p)];
        if (std::fabs(h.w) < TINY) return {NAN, NAN};
        return {h.x / h.w, h.y / h.w};
    }

    void refine(double u0, dxf::Vec2 a, double u1, dxf::Vec2 b, double tolerance, int depth,
                std::vector<dxf::Vec2>& out) const {
        double um = (u0 + u1) / 2;
        dxf::Vec2 m = at(um);
        if (depth < MAX_REFINE_DEPTH && off_chord(m, a, b) > tolerance) {
            refine(u0, a, um, m, tolerance, depth + 1, out);
            refine(um, m, u1, b, tolerance, depth + 1, out);
        } else {
            out.push_back(b);
        }
    }
};
}  // namespace

std::optional<std::vector<double>> formula_arguments(std::string_view text, std::string_view function) {
    text = trim(text);
    if (text.size() < function.size() + 2 || text.back() != ')') return std::nullopt;
    for (std::size_t i = 0; i < function.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(function[i])))
            return std::nullopt;
    std::string_view rest = trim(text.substr(function.size()));
    if (rest.empty() || rest.front() != '(') return std::nullopt;
    rest = rest.substr(1, rest.size() - 2);
    std::vector<double> out;
    while (!trim(rest).empty()) {
        std::size_t comma = rest.find(',');
        auto v = common::parse_number(trim(rest.substr(0, comma)));
        if (!v || !std::isfinite(*v)) return std::nullopt;
        out.push_back(*v);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return out;
}

std::vector<dxf::Vec2> tessellate_nurbs(Nurbs c, double tolerance) {
    const std::size_t n = c.points.size();
    if (n < 2 || c.degree < 1 || c.knots.empty()) return {};
    for (auto p : c.points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return {};
    for (double k : c.knots)
        if (!std::isfinite(k)) return {};
    int p = std::min({c.degree, MAX_DEGREE, static_cast<int>(n) - 1});
    c.weights.resize(n, 1.0);
    for (double& w : c.weights)
        if (!std::isfinite(w) || w <= 0) w = 1.0;
    for (std::size_t i = 1; i < c.knots.size(); ++i) c.knots[i] = std::max(c.knots[i], c.knots[i - 1]);
    const std::size_t want = n + static_cast<std::size_t>(p) + 1;
    c.knots.resize(std::max(c.knots.size(), want), c.knots.back());
    c.knots.resize(want);

    const double u_begin = c.knots[static_cast<std::size_t>(p)], u_end = c.knots[n];
    if (!(u_end - u_begin > TINY)) return {c.points.back()};
    // Degree 1 with its ends clamped is the control polygon itself.
    if (p == 1 && c.knots[0] == c.knots[1] && c.knots[n] == c.knots[n + 1]) return {c.points.begin() + 1, c.points.end()};
    if (!(tolerance > 0) || !std::isfinite(tolerance)) tolerance = TINY;

    Curve curve{p, c.points, c.knots, c.weights};
    std::vector<dxf::Vec2> out;
    dxf::Vec2 prev = curve.at(u_begin);
    double u_prev = u_begin;
    for (std::size_t k = static_cast<std::size_t>(p); k < n; ++k) {
        double a = c.knots[k], b = c.knots[k + 1];
        if (!(b - a > TINY)) continue;
        for (int i = 1; i <= FIRST_PIECES; ++i) {
            double u = i == FIRST_PIECES ? b : a + (b - a) * i / FIRST_PIECES;
            // The end of the domain belongs to the last span: evaluate it from inside.
            dxf::Vec2 q = u >= u_end ? curve.at(std::nextafter(u_end, u_begin)) : curve.at(u);
            curve.refine(u_prev, prev, u, q, tolerance, 0, out);
            prev = q;
            u_prev = u;
        }
    }
    for (auto q : out)
        if (!std::isfinite(q.x) || !std::isfinite(q.y)) return {};
    return out;
}

std::vector<dxf::Vertex> round_corners(const std::vector<dxf::Vertex>& run, double radius, bool closed) {
    if (!(radius > 0) || !std::isfinite(radius) || run.size() < 3) return run;
    std::vector<dxf::Vertex> v = run;
    if (closed) v.pop_back();  // the repeated first vertex
    const std::size_t n = v.size();
    if (n < 3 && closed) return run;
    std::vector<dxf::Vertex> out;
    auto at = [&](std::size_t i) { return dxf::Vec2{v[i].x, v[i].y}; };
    for (std::size_t i = 0; i < n; ++i) {
        bool interior = closed || (i > 0 && i + 1 < n);
        std::size_t ip = (i + n - 1) % n, in = (i + 1) % n;
        // Only a corner between two straight segments is rounded.
        if (!interior || v[ip].bulge != 0 || v[i].bulge != 0) {
            out.push_back(v[i]);
            continue;
        }
        dxf::Vec2 c = at(i), a = at(ip), b = at(in);
        double la = distance(c, a), lb = distance(c, b);
        if (la < TINY || lb < TINY) {
            out.push_back(v[i]);
            continue;
        }
        dxf::Vec2 u{(a.x - c.x) / la, (a.y - c.y) / la}, w{(b.x - c.x) / lb, (b.y - c.y) / lb};
        double cosine = std::clamp(u.x * w.x + u.y * w.y, -1.0, 1.0);
        double half = std::acos(cosine) / 2;  // half the angle between the two sides
        if (half < 1e-6 || half > std::numbers::pi / 2 - 1e-6) {
            out.push_back(v[i]);
            continue;
        }
        double t = std::min({radius / std::tan(half), la / 2, lb / 2});
        double turn = std::numbers::pi - 2 * half;  // the arc's included angle
        double cross = (c.x - a.x) * (b.y - c.y) - (c.y - a.y) * (b.x - c.x);
        double bulge = std::tan(turn / 4) * (cross > 0 ? 1.0 : -1.0);
        out.push_back({c.x + u.x * t, c.y + u.y * t, bulge});
        out.push_back({c.x + w.x * t, c.y + w.y * t, 0.0});
    }
    if (closed) {
        // The run starts where its first side starts: a rounded first corner moves to the end.
        if (out.size() > n && out.front().bulge != 0) std::rotate(out.begin(), out.begin() + 1, out.end());
        out.push_back({out.front().x, out.front().y, 0.0});
    }
    return out;
}
}  // namespace converter
