// Curves from NURBSTo, SplineStart/SplineKnot and PolylineTo rows, and rounded corners: drawings
// built from XML, converted, and the DXF's vertices checked against curves this test evaluates
// on its own (Cox-de Boor basis functions, not the converter's de Boor steps).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>

#include "common/numbers.hpp"
#include "converter/curves.hpp"
#include "converter/page.hpp"
#include "support.hpp"
#include "tag_list.hpp"
#include "vsdx_builder.hpp"

namespace {
namespace fs = std::filesystem;
using dxf::Vec2;

struct Poly {
    std::vector<dxf::Vertex> v;
    bool closed = false;
};

std::string cell(const std::string& n, const std::string& v) { return "<Cell N='" + n + "' V='" + v + "'/>"; }

// A shape 4 x 2 in at the page's lower left corner (local = page inches) with one geometry section.
std::string shape(int id, const std::string& rows, const std::string& extra = {}, const std::string& attrs = {}) {
    return "<Shape ID='" + std::to_string(id) + "' Type='Shape'" + attrs + ">" + cell("PinX", "2") + cell("PinY", "1") +
           cell("Width", "4") + cell("Height", "2") + cell("LocPinX", "2") + cell("LocPinY", "1") + extra +
           "<Section N='Geometry' IX='0'>" + cell("NoFill", "1") + rows + "</Section></Shape>";
}

// Converts the package (inches, 1:1) and returns the LWPOLYLINEs of its only page.
// `audit`: also run both DXF checkers over the file (slow; once per kind of curve is enough).
std::vector<Poly> polylines(const testsupport::VsdxSpec& pkg, bool audit = false) {
    auto dir = testsupport::fresh_dir("curves-");
    testsupport::write_vsdx(dir / "c.vsdx", pkg);
    // Loose entities: master instances would otherwise be blocks, drawn in their own coordinates.
    auto result = converter::convert_file(dir / "c.vsdx", dir / "out", converter::Options{"in", 1.0, false});
    EXPECT_EQ(result.size(), 1u);
    if (audit) {
        auto check = testsupport::check_dxf_files({result.at(0).first});
        EXPECT_EQ(check.status, 0) << check.output;
    }
    std::ifstream in(result.at(0).first, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<Poly> out;
    for (const auto& e : dxftest::entity_tags(text.str())) {
        if (e.type != "LWPOLYLINE") continue;
        Poly p;
        for (const auto& [c, v] : e.tags) {
            double n = common::parse_number(v).value_or(NAN);
            if (c == 70) p.closed = (static_cast<int>(n) & 1) != 0;
            if (c == 10) p.v.push_back({n, 0, 0});
            if (c == 20) p.v.back().y = n;
            if (c == 42) p.v.back().bulge = n;
        }
        out.push_back(std::move(p));
    }
    return out;
}

std::vector<Poly> page_polylines(const std::string& shapes_xml, bool audit = false) {
    testsupport::VsdxSpec pkg;
    pkg.pages.push_back(testsupport::page_spec("P", shapes_xml));
    return polylines(pkg, audit);
}

// ---- the test's own rational B-spline: basis functions by the Cox-de Boor recursion ----
double basis(std::size_t i, int p, double u, const std::vector<double>& k, bool last_span) {
    if (p == 0) {
        if (k[i] <= u && u < k[i + 1]) return 1;
        // At the domain's end the last non-empty span owns u.
        return last_span && u == k[i + 1] && k[i] < k[i + 1] ? 1 : 0;
    }
    double a = 0, b = 0;
    if (k[i + p] > k[i]) a = (u - k[i]) / (k[i + p] - k[i]) * basis(i, p - 1, u, k, last_span);
    if (k[i + p + 1] > k[i + 1]) b = (k[i + p + 1] - u) / (k[i + p + 1] - k[i + 1]) * basis(i + 1, p - 1, u, k, last_span);
    return a + b;
}

struct Reference {
    int p;
    std::vector<Vec2> pts;
    std::vector<double> knots;  // complete: pts.size() + p + 1
    std::vector<double> w;
    Vec2 at(double u) const {
        bool end = u >= knots[pts.size()];
        double x = 0, y = 0, d = 0;
        for (std::size_t i = 0; i < pts.size(); ++i) {
            double b = basis(i, p, u, knots, end) * w[i];
            x += b * pts[i].x;
            y += b * pts[i].y;
            d += b;
        }
        return {x / d, y / d};
    }
    std::vector<Vec2> samples(int n) const {
        double u0 = knots[p], u1 = knots[pts.size()];
        std::vector<Vec2> out;
        for (int i = 0; i <= n; ++i) out.push_back(at(u0 + (u1 - u0) * i / n));
        return out;
    }
};

double segment_distance(Vec2 p, Vec2 a, Vec2 b) {
    double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
    return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

// Every vertex lies on the curve, and every point of the curve lies within `tol` of the polyline.
void expect_follows(const Poly& poly, const Reference& ref, double tol, const std::string& what) {
    auto curve = ref.samples(4000);
    double worst_vertex = 0, worst_curve = 0;
    for (const auto& v : poly.v) {
        double best = INFINITY;
        for (std::size_t i = 0; i + 1 < curve.size(); ++i) best = std::min(best, segment_distance({v.x, v.y}, curve[i], curve[i + 1]));
        worst_vertex = std::max(worst_vertex, best);
    }
    for (auto q : curve) {
        double best = INFINITY;
        for (std::size_t i = 0; i + 1 < poly.v.size(); ++i)
            best = std::min(best, segment_distance(q, {poly.v[i].x, poly.v[i].y}, {poly.v[i + 1].x, poly.v[i + 1].y}));
        worst_curve = std::max(worst_curve, best);
    }
    EXPECT_LT(worst_vertex, 1e-5) << what;  // the reference is itself 4000 chords
    EXPECT_LE(worst_curve, tol * 1.01) << what;
    ASSERT_FALSE(poly.v.empty());
    Vec2 first = ref.pts.front(), last = ref.pts.back();
    EXPECT_NEAR(poly.v.front().x, first.x, 1e-9) << what;
    EXPECT_NEAR(poly.v.front().y, first.y, 1e-9) << what;
    EXPECT_NEAR(poly.v.back().x, last.x, 1e-9) << what;
    EXPECT_NEAR(poly.v.back().y, last.y, 1e-9) << what;
}

const double TOL = 1e-3 * std::hypot(4.0, 2.0);  // a thousandth of the shape's diagonal
}  // namespace

TEST(CurveNurbs, RowsAreEvaluatedWithinTheChordTolerance) {
    // Degree 3, six control points, knots 0 0 0 0 1 3 6 6 6 6 (non-uniform), weights not all 1.
    // The E cell holds the four middle points: type 0 as fractions of 4 x 2, type 1 in inches.
    struct Case {
        std::string what, e_points;
        int x_type, y_type;
    };
    const std::vector<Vec2> mid{{1.0, 1.8}, {1.6, 0.2}, {2.6, 1.9}, {3.2, 0.4}};
    const std::vector<double> knots{0, 0, 1}, weights{1, 2.5, 0.5, 1.5};
    auto e_points = [&](int xt, int yt) {
        std::string s;
        for (std::size_t i = 0; i < mid.size(); ++i)
            s += ", " + common::format_shortest(xt == 0 ? mid[i].x / 4 : mid[i].x) + ", " +
                 common::format_shortest(yt == 0 ? mid[i].y / 2 : mid[i].y) + ", " +
                 common::format_shortest(i == 0 ? 0 : knots[i - 1]) + ", " + common::format_shortest(weights[i]);
        return s;
    };
    Reference ref{3, {{0.2, 0.3}, mid[0], mid[1], mid[2], mid[3], {3.8, 1.5}}, {0, 0, 0, 0, 1, 3, 6, 6, 6, 6},
                  {0.8, 1, 2.5, 0.5, 1.5, 1.2}};
    for (auto [xt, yt] : {std::pair{0, 0}, {1, 1}, {0, 1}}) {
        std::string row = "<Row T='MoveTo' IX='1'>" + cell("X", "0.2") + cell("Y", "0.3") + "</Row><Row T='NURBSTo' IX='2'>" +
                          cell("X", "3.8") + cell("Y", "1.5") + cell("A", "3") + cell("B", "1.2") + cell("C", "0") +
                          cell("D", "0.8") + cell("E", "NURBS(6, 3, " + std::to_string(xt) + ", " + std::to_string(yt) +
                                                          e_points(xt, yt) + ")") +
                          "</Row>";
        // Knots as the row lists them: C, one per E point (0 0 0 1), A, the last (6).
        auto polys = page_polylines(shape(1, row), xt == 0 && yt == 0);
        ASSERT_EQ(polys.size(), 1u);
        expect_follows(polys[0], ref, TOL, "types " + std::to_string(xt) + "," + std::to_string(yt));
    }
}

TEST(CurveNurbs, APageRowTakesItsCellsFromTheMastersRow) {
    // The page row holds only X and Y ('Inh' formulas in real files); A-E come from the master.
    std::string master_row = "<Row T='MoveTo' IX='1'>" + cell("X", "0") + cell("Y", "0") + "</Row><Row T='NURBSTo' IX='2'>" +
                             cell("X", "4") + cell("Y", "0") + cell("A", "0") + cell("B", "1") + cell("C", "0") +
                             cell("D", "1") + cell("E", "NURBS(1, 3, 0, 0, 0.25, 1, 0, 3, 0.75, 1, 0, 1)") + "</Row>";
    testsupport::VsdxSpec pkg;
    pkg.masters.push_back(testsupport::master_spec("2", "Arch", shape(5, master_row)));
    std::string page_rows = "<Row T='NURBSTo' IX='2'><Cell N='X' V='4' F='Inh'/><Cell N='Y' V='1' F='Inh'/></Row>";
    pkg.pages.push_back(testsupport::page_spec(
        "P", "<Shape ID='1' Type='Shape' Master='2'><Section N='Geometry' IX='0'>" + page_rows + "</Section></Shape>"));
    auto polys = polylines(pkg);
    ASSERT_EQ(polys.size(), 1u);
    Reference ref{3, {{0, 0}, {1, 2}, {3, 2}, {4, 1}}, {0, 0, 0, 0, 1, 1, 1, 1}, {1, 3, 1, 1}};
    expect_follows(polys[0], ref, TOL, "inherited");
    EXPECT_GT(polys[0].v.size(), 8u);
}

TEST(CurveSpline, SplineStartAndKnotsMakeOneCurve) {
    // SplineStart: X, Y second control point, A second knot, B first knot, C last knot, D degree.
    std::string rows = "<Row T='MoveTo' IX='1'>" + cell("X", "0") + cell("Y", "0") + "</Row><Row T='SplineStart' IX='2'>" +
                       cell("X", "1") + cell("Y", "2") + cell("A", "0") + cell("B", "0") + cell("C", "3") + cell("D", "2") +
                       "</Row><Row T='SplineKnot' IX='3'>" + cell("X", "2") + cell("Y", "0") + cell("A", "0") +
                       "</Row><Row T='SplineKnot' IX='4'>" + cell("X", "3") + cell("Y", "2") + cell("A", "1") +
                       "</Row><Row T='SplineKnot' IX='5'>" + cell("X", "4") + cell("Y", "0") + cell("A", "2") +
                       "</Row><Row T='LineTo' IX='6'>" + cell("X", "4") + cell("Y", "-1") + "</Row>";
    auto polys = page_polylines(shape(1, rows));
    ASSERT_EQ(polys.size(), 1u);
    Poly curve = polys[0];
    ASSERT_GE(curve.v.size(), 3u);
    EXPECT_NEAR(curve.v.back().y, -1, 1e-9);  // the LineTo after the knots
    curve.v.pop_back();
    Reference ref{2, {{0, 0}, {1, 2}, {2, 0}, {3, 2}, {4, 0}}, {0, 0, 0, 1, 2, 3, 3, 3}, {1, 1, 1, 1, 1}};
    expect_follows(curve, ref, TOL, "spline");
}

TEST(CurvePolyline, FormulaPointsInBothCoordinateTypes) {
    struct Case {
        std::string a;
        std::vector<Vec2> expected;
    };
    const Case cases[] = {
        // fractions of the 4 x 2 shape (as Rel rows give them)
        {"POLYLINE(0, 0, 0.25, 0.5, 0.5, 0, 0.75,1)", {{0, 0}, {1, 1}, {2, 0}, {3, 2}, {4, 1}}},
        {"POLYLINE(1, 1, 1, 1, 2, 0)", {{0, 0}, {1, 1}, {2, 0}, {4, 1}}},
        {"POLYLINE(0, 1, 0.5, 0.5)", {{0, 0}, {2, 0.5}, {4, 1}}},
        {"POLYLINE(0, 0)", {{0, 0}, {4, 1}}},
        {"POLYLINE(0, 0, 1", {{0, 0}, {4, 1}}},  // damaged: the row is a straight line to its end
    };
    for (const auto& c : cases) {
        std::string rows = "<Row T='MoveTo' IX='1'>" + cell("X", "0") + cell("Y", "0") + "</Row><Row T='PolylineTo' IX='2'>" +
                           cell("X", "4") + cell("Y", "1") + cell("A", c.a) + "</Row>";
        auto polys = page_polylines(shape(1, rows));
        ASSERT_EQ(polys.size(), 1u) << c.a;
        ASSERT_EQ(polys[0].v.size(), c.expected.size()) << c.a;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_NEAR(polys[0].v[i].x, c.expected[i].x, 1e-9) << c.a << " #" << i;
            EXPECT_NEAR(polys[0].v[i].y, c.expected[i].y, 1e-9) << c.a << " #" << i;
        }
    }
}

TEST(CurveRounding, RectangleCornersBecomeArcsLimitedByShortSides) {
    const std::string rect = "<Row T='MoveTo' IX='1'>" + cell("X", "0") + cell("Y", "0") + "</Row><Row T='LineTo' IX='2'>" +
                             cell("X", "4") + cell("Y", "0") + "</Row><Row T='LineTo' IX='3'>" + cell("X", "4") +
                             cell("Y", "2") + "</Row><Row T='LineTo' IX='4'>" + cell("X", "0") + cell("Y", "2") +
                             "</Row><Row T='LineTo' IX='5'>" + cell("X", "0") + cell("Y", "0") + "</Row>";
    // (Rounding, radius drawn): 1.5 is more than half the 2 in side allows, so the radius is 1.
    for (auto [rounding, radius] : {std::pair{0.25, 0.25}, {1.5, 1.0}}) {
        auto polys = page_polylines(shape(1, rect, cell("Rounding", common::format_shortest(rounding))), rounding > 1);
        ASSERT_EQ(polys.size(), 1u);
        const auto& v = polys[0].v;
        ASSERT_EQ(v.size(), 9u) << rounding;  // two vertices per corner and the closing one
        int arcs = 0;
        for (std::size_t i = 0; i + 1 < v.size(); ++i) {
            if (v[i].bulge == 0) continue;
            ++arcs;
            // A quarter circle turning left (the rectangle runs anticlockwise).
            EXPECT_NEAR(v[i].bulge, std::tan(std::numbers::pi / 8), 1e-9);
            EXPECT_NEAR(std::hypot(v[i + 1].x - v[i].x, v[i + 1].y - v[i].y), radius * std::sqrt(2.0), 1e-9) << rounding;
        }
        EXPECT_EQ(arcs, 4) << rounding;
        EXPECT_NEAR(v[0].x, radius, 1e-9);  // the run starts where its first side leaves the corner
        EXPECT_NEAR(v[0].y, 0, 1e-9);
        EXPECT_NEAR(v[7].x, 0, 1e-9);  // and ends with the first corner's arc
        EXPECT_NEAR(v[7].y, radius, 1e-9);
        EXPECT_NE(v[7].bulge, 0);
    }
}

TEST(CurveFormula, ArgumentsOfAFormula) {
    struct Case {
        std::string text, function;
        std::optional<std::vector<double>> expected;
    };
    const Case cases[] = {
        {"NURBS(1, 3, 0, 0, 0.5,0.25,0,1)", "NURBS", std::vector<double>{1, 3, 0, 0, 0.5, 0.25, 0, 1}},
        {"  nurbs ( 2 , -1e-3 ) ", "NURBS", std::vector<double>{2, -1e-3}},
        {"POLYLINE()", "POLYLINE", std::vector<double>{}},
        {"POLYLINE(1, 1)", "NURBS", std::nullopt},
        {"NURBS(1, x)", "NURBS", std::nullopt},
        {"NURBS(1, 1e999)", "NURBS", std::nullopt},
        {"NURBS(1, 2", "NURBS", std::nullopt},
        {"", "NURBS", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(converter::formula_arguments(c.text, c.function), c.expected) << c.text;
}

TEST(CurveNurbs, DataThatMakesNoCurveGivesNoPoints) {
    using converter::Nurbs;
    EXPECT_TRUE(converter::tessellate_nurbs(Nurbs{3, {{0, 0}}, {0, 1}, {1}}, 0.01).empty());
    EXPECT_TRUE(converter::tessellate_nurbs(Nurbs{0, {{0, 0}, {1, 1}}, {0, 1}, {1, 1}}, 0.01).empty());
    EXPECT_TRUE(converter::tessellate_nurbs(Nurbs{1, {{0, 0}, {NAN, 1}}, {0, 0, 1}, {1, 1}}, 0.01).empty());
    // Fewer points than the degree asks for: the degree drops, the curve still reaches its end.
    auto pts = converter::tessellate_nurbs(Nurbs{3, {{0, 0}, {1, 2}, {2, 0}}, {0, 0, 1}, {1, 1, 1}}, 0.001);
    ASSERT_FALSE(pts.empty());
    EXPECT_NEAR(pts.back().x, 2, 1e-9);
    EXPECT_NEAR(pts.back().y, 0, 1e-9);
}
