// Drawing one geometry section: what reaches the DXF, read back from the document's text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "common/error.hpp"
#include "common/numbers.hpp"
#include "converter/fills.hpp"
#include "converter/geometry.hpp"
#include "converter/options.hpp"
#include "support.hpp"
#include "tag_list.hpp"

using converter::GeometryRow;
using converter::GeometrySection;
using converter::Mapping;
using dxf::Vec2;

namespace {
// INF and NaN are the non-finite cells the GeometryNotFinite cases feed in; PI turns the degrees
// of rotations and tilts into radians.
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double PI = std::numbers::pi;

// ---- a tiny reader of the entities section: pairs of code/value lines ----
struct Entity {
    // type is the entity's name, such as LWPOLYLINE or HATCH; tags keeps every code/value pair in
    // file order, so codes that repeat, like one 10 per vertex, are all kept.
    std::string type;
    std::vector<std::pair<int, std::string>> tags;
    // Returns the value of the nth group with this code. nth is counted down only when the code
    // matches, because the && stops first, so num(10, 1) is the second 10. A missing group records
    // a test failure and gives NaN, which fails any later comparison instead of stopping the loop
    // over cases.
    double num(int code, int nth = 0) const {
        for (const auto& [c, v] : tags)
            if (c == code && nth-- == 0) return common::parse_number(v).value();
        ADD_FAILURE() << type << " has no group " << code;
        return NaN;
    }
};

// Each entity that dxftest::entity_tags finds in the document's text is moved into an Entity, in
// the order it was written.
std::vector<Entity> entities(const dxf::Document& doc) {
    std::vector<Entity> out;
    for (auto& e : dxftest::entity_tags(doc.to_string())) out.push_back({std::move(e.type), std::move(e.tags)});
    return out;
}

// Joins the types with single spaces, e.g. "HATCH LWPOLYLINE". No entities gives "", which the
// cases use to mean nothing was drawn, and the order shows whether hatches come before outlines.
std::string types(const std::vector<Entity>& ents) {
    std::string s;
    for (const auto& e : ents) s += (s.empty() ? "" : " ") + e.type;
    return s;
}

// LWPOLYLINE vertices with their bulges.
std::vector<dxf::Vertex> vertices(const Entity& e) {
    // Group 10 opens a new vertex with its x; 20 and 42 set the y and bulge of the latest one and
    // are ignored before any 10. A value that doesn't parse becomes NaN.
    std::vector<dxf::Vertex> out;
    for (const auto& [c, v] : e.tags) {
        double n = common::parse_number(v).value_or(NaN);
        if (c == 10) out.push_back({n, 0, 0});
        if (c == 20 && !out.empty()) out.back().y = n;
        if (c == 42 && !out.empty()) out.back().bulge = n;
    }
    return out;
}

// ---- building sections ----
GeometryRow row(std::string type, std::vector<std::pair<std::string, converter::CellValue>> cells = {}) {
    // Each cell pairs a column name (X, Y, A to D) with a number or text; text cells such as
    // formulas or "#N/A" stand for rows that can't be evaluated.
    return {std::move(type), std::move(cells)};
}
// Flags come first, in GeometrySection's aggregate order; no flags means none of NoShow, NoLine or
// NoFill is set.
GeometrySection section(std::vector<GeometryRow> rows, std::map<std::string, bool> flags = {}) {
    return {std::move(flags), std::move(rows)};
}
// move and line give absolute rows in the shape's local units, before the mapping and scale are
// applied.
GeometryRow move(double x, double y) { return row("MoveTo", {{"X", x}, {"Y", y}}); }
GeometryRow line(double x, double y) { return row("LineTo", {{"X", x}, {"Y", y}}); }

// drew is draw_shape's answer, ents is what reached the document, and report holds the shape's
// converted and error entries.
struct Drawn {
    bool drew = false;
    std::vector<Entity> ents;
    converter::ConversionReport report;
};

// The defaults draw an outline only, on layer "0", of a 2 x 1 shape with the identity mapping at
// scale 1; the Rel rows take their fractions of width and height.
struct Options {
    Mapping mapping{};
    double scale = 1.0;
    bool outline = true;
    std::optional<common::Rgb> fill;
    double width = 2, height = 1;
    std::string layer = "0";
};

// Each call writes into a fresh document, so ents holds only this shape. The id "7" is what every
// report entry must carry, and the scale fills both of ShapePlace's scale slots.
Drawn draw(const GeometrySection& s, const Options& o = {}) {
    dxf::Document doc;
    Drawn d;
    converter::ShapeStyle style;
    if (o.outline) style.outline = dxf::Attribs{};  // layer "0"
    if (o.fill) style.fill = converter::FillStyle{{*o.fill}, std::nullopt, 1, std::nullopt};
    const std::string id = "7", type = "Shape";
    converter::ShapePlace place{o.mapping, o.scale, o.scale, o.layer, id, type, o.width, o.height, true, {}};
    d.drew = converter::draw_shape(doc, {s}, style, place, d.report);
    d.ents = entities(doc);
    return d;
}

// Its true colour is 0xFF0000, the group 420 value expected on every hatch.
const common::Rgb RED{255, 0, 0};

// deg becomes radians (30 gives about 0.5236), and the cosine/sine pair fills the four linear
// entries; tx and ty are the mapping's last two entries.
Mapping rotation(double deg, double tx = 0, double ty = 0) {
    double r = deg * PI / 180;
    return {std::cos(r), std::sin(r), -std::sin(r), std::cos(r), tx, ty};
}
// Mirror in x (a FlipX), then the given mapping.
Mapping flipped(const Mapping& m) { return {-m.a, -m.b, m.c, m.d, m.e, m.f}; }

// The expected output position of a local point: it is mapped by m, then both coordinates,
// translation included, are multiplied by scale.
Vec2 image(const Mapping& m, double scale, Vec2 p) {
    Vec2 q = m(p);
    return {q.x * scale, q.y * scale};
}
}  // namespace

TEST(GeometryGate, FlagsAndStyleChooseWhatIsDrawn) {
    // A unit square that returns to its start; with a red fill and an outline it gives one HATCH
    // and one LWPOLYLINE unless a flag removes one.
    const std::vector<GeometryRow> square{move(0, 0), line(1, 0), line(1, 1), line(0, 1), line(0, 0)};
    struct Case {
        const char* what;
        std::map<std::string, bool> flags;
        bool outline;
        std::optional<common::Rgb> fill;
        const char* entities;
    } cases[] = {
        {"NoShow hides everything", {{"NoShow", true}}, true, RED, ""},
        {"NoLine leaves the fill", {{"NoLine", true}}, true, RED, "HATCH"},
        {"NoFill leaves the outline", {{"NoFill", true}}, true, RED, "LWPOLYLINE"},
        {"false flags change nothing", {{"NoShow", false}, {"NoFill", false}}, true, RED, "HATCH LWPOLYLINE"},
        {"neither outline nor fill", {}, false, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        Options o;
        o.outline = c.outline;
        o.fill = c.fill;
        Drawn d = draw(section(square, c.flags), o);
        EXPECT_EQ(types(d.ents), c.entities) << c.what;
        // drew must be true exactly when some entity was written, i.e. the expected string is
        // non-empty, and the report gets one converted entry per drawn shape and none otherwise.
        EXPECT_EQ(d.drew, *c.entities != '\0') << c.what;
        EXPECT_EQ(d.report.converted.size(), d.drew ? 1u : 0u) << c.what;
    }
}

TEST(GeometryPaths, VertexRunsBecomePolylinesWithHatchesFirst) {
    struct Case {
        const char* what;
        std::vector<GeometryRow> rows;
        const char* entities;                 // with a red fill
        std::vector<std::size_t> vertex_counts;  // of the LWPOLYLINEs
        std::vector<bool> closed;
        const char* kind;                     // "" when nothing is drawn
    } cases[] = {
        {"closed rectangle", {move(0, 0), line(2, 0), line(2, 1), line(0, 1), line(0, 0)}, "HATCH LWPOLYLINE", {5},
         {true}, "PATH"},
        {"two runs, each closed or open on its own",
         {move(0, 0), line(1, 0), line(1, 1), line(0, 0), move(3, 0), line(4, 0), line(4, 1)},
         "HATCH LWPOLYLINE LWPOLYLINE", {4, 3}, {true, false}, "PATH"},
        {"a lone MoveTo is dropped", {move(5, 5), move(0, 0), line(1, 0)}, "LWPOLYLINE", {2}, {false}, "PATH"},
        {"a section of one MoveTo draws nothing", {move(0, 0)}, "", {}, {}, ""},
        {"two vertices joined by an arc get no hatch", {move(0, 0), row("ArcTo", {{"X", 2.0}, {"Y", 0.0}, {"A", 0.5}})},
         "LWPOLYLINE", {2}, {false}, "PATH"},
        {"an Ellipse row wins over the lines before it",
         {move(0, 0), line(1, 0), row("Ellipse", {{"X", 1.0}, {"Y", 1.0}, {"A", 2.0}, {"B", 1.0}, {"C", 1.0}, {"D", 1.5}})},
         "HATCH ELLIPSE", {}, {}, "ELLIPSE"},
        {"an Ellipse row without radii is one more vertex",
         {move(0, 0), line(1, 0), row("Ellipse", {{"X", 1.0}, {"Y", 1.0}})}, "HATCH LWPOLYLINE", {3}, {false}, "PATH"},
        {"a collinear elliptical arc is 16 straight points",
         {move(0, 0), row("EllipticalArcTo", {{"X", 2.0}, {"Y", 0.0}, {"A", 1.0}, {"B", 0.0}})}, "HATCH LWPOLYLINE", {17},
         {false}, "PATH (curves tessellated)"},
        {"an elliptical arc as first row is only its end point",
         {row("EllipticalArcTo", {{"X", 2.0}, {"Y", 0.0}, {"A", 1.0}, {"B", 1.0}}), line(2, 1)}, "LWPOLYLINE", {2},
         {false}, "PATH (curves tessellated)"},
        {"a cubic curve adds 12 points",
         {move(0, 0), line(1, 0), row("CubBezTo", {{"X", 2.0}, {"Y", 1.0}, {"A", 1.5}, {"B", 0.0}, {"C", 2.0}, {"D", 0.5}})},
         "HATCH LWPOLYLINE", {14}, {false}, "PATH (curves tessellated)"},
        {"a row whose Y is text is skipped",
         {move(0, 0), line(1, 0), row("LineTo", {{"X", 1.0}, {"Y", std::string("Height*0.5")}}), line(1, 1)},
         "HATCH LWPOLYLINE", {3}, {false}, "PATH"},
        {"a spline row is its end point", {move(0, 0), row("SplineStart", {{"X", 1.0}, {"Y", 1.0}})}, "LWPOLYLINE", {2},
         {false}, "PATH (curves tessellated)"},
    };
    // Every case draws with a red fill, so whether a HATCH appears is the section's own doing.
    // Counts come only from LWPOLYLINEs, in written order: MoveTo and LineTo give 2 vertices and
    // the cubic's 12 make 14, while the elliptical arc adds 16 to its start, making 17.
    for (const auto& c : cases) {
        Options o;
        o.fill = RED;
        Drawn d = draw(section(c.rows), o);
        EXPECT_EQ(types(d.ents), c.entities) << c.what;
        std::vector<std::size_t> counts;
        std::vector<bool> closed;
        for (const auto& e : d.ents) {
            if (e.type == "HATCH") {
                // 0xFF0000 is 16711680, red's true colour.
                EXPECT_EQ(e.num(420), 0xFF0000) << c.what;
            }
            if (e.type != "LWPOLYLINE") continue;
            counts.push_back(vertices(e).size());
            // Bit 1 of group 70 is an LWPOLYLINE's closed flag.
            closed.push_back((static_cast<int>(e.num(70)) & 1) == 1);
        }
        EXPECT_EQ(counts, c.vertex_counts) << c.what;
        EXPECT_EQ(closed, c.closed) << c.what;
        // A non-empty kind needs exactly one converted entry with that kind and shape id "7"; an
        // empty one needs draw_shape to return false and nothing to be reported.
        if (*c.kind) {
            ASSERT_EQ(d.report.converted.size(), 1u) << c.what;
            EXPECT_EQ(d.report.converted[0].kind, c.kind) << c.what;
            EXPECT_EQ(d.report.converted[0].shape_id, "7");
        } else {
            EXPECT_FALSE(d.drew) << c.what;
            EXPECT_TRUE(d.report.converted.empty()) << c.what;
        }
    }
}

TEST(GeometryPaths, RowsLandWhereTheirFormSays) {
    // A 2 x 1 shape at scale 10; each case gives the row(s) after MoveTo(0, 0) and the vertex to check.
    struct Case {
        const char* what;
        std::vector<GeometryRow> rows;
        // Vertex 0 is the run's start. With the curve split in 12 steps, vertex 2 after MoveTo and
        // LineTo is the quadratic at t = 1/12 from (1,0) via (1,0.5) to (1,1): y =
        // 2(11/12)(1/12)*0.5 + (1/12)^2, times 10.
        std::size_t index;  // which vertex
        // The relative elliptical arc ends at (2,0) and passes (1,0.5): a circle of radius 1.25
        // centred at (1,-0.75). Its half-way point, vertex 8, is (1,0.5), which becomes (10,5) at
        // scale 10.
        Vec2 want;          // output units
    } cases[] = {
        {"RelLineTo is a fraction of width and height", {row("RelLineTo", {{"X", 0.5}, {"Y", 1.0}})}, 1, {10, 10}},
        {"RelMoveTo starts the run there", {row("RelMoveTo", {{"X", 1.0}, {"Y", 0.5}}), line(0, 0)}, 0, {20, 5}},
        {"a cubic curve ends on its end point",
         {line(1, 0), row("CubBezTo", {{"X", 2.0}, {"Y", 1.0}, {"A", 1.5}, {"B", 0.0}, {"C", 2.0}, {"D", 0.5}})}, 13,
         {20, 10}},
        {"an InfiniteLine does not move the curve's start",
         {line(1, 0), row("InfiniteLine", {{"X", 9.0}, {"Y", 9.0}, {"A", 8.0}, {"B", 8.0}}),
          row("QuadBezTo", {{"X", 1.0}, {"Y", 1.0}, {"A", 1.0}, {"B", 0.5}})},
         2, {10, 10 * (2 * (11.0 / 12) * (1.0 / 12) * 0.5 + (1.0 / 144))}},
        {"a cubic curve missing its second pair is quadratic",
         {line(1, 0), row("CubBezTo", {{"X", 1.0}, {"Y", 1.0}, {"A", 1.0}, {"B", 0.5}})}, 2,
         {10, 10 * (2 * (11.0 / 12) * (1.0 / 12) * 0.5 + (1.0 / 144))}},
        {"a relative cubic scales its control points",
         {row("RelCubBezTo", {{"X", 1.0}, {"Y", 1.0}, {"A", 0.0}, {"B", 1.0}, {"C", 1.0}, {"D", 1.0}})}, 6,
         {10 * 2 * 0.5, 10 * 0.875}},
        {"a coordinate the row leaves out is 0 (a timeline's interval marks)",
         {row("MoveTo", {{"X", 1.0}}), row("LineTo", {{"X", 1.0}, {"Y", 1.0}})}, 0, {10, 0}},
        {"a coordinate holding an error value leaves the row out",
         {line(1, 0), row("LineTo", {{"X", 2.0}, {"Y", std::string("#N/A")}}), line(2, 1)}, 2, {20, 10}},
        {"a relative elliptical arc scales its third point, not its ratio",
         {row("RelEllipticalArcTo", {{"X", 1.0}, {"Y", 0.0}, {"A", 0.5}, {"B", 0.5}, {"C", 0.0}, {"D", 1.0}})}, 8,
         {10, 5}},
    };
    // With width 2, height 1 and scale 10, a RelLineTo of (0.5, 1) lands at (0.5*2, 1*1)*10 = (10,
    // 10). For RelCubBezTo the end is (2,1) and the controls are (0,1) and (2,1); vertex 6 is t =
    // 6/12, giving x = (0+0+6+2)/8 = 1 and y = (0+3+3+1)/8 = 0.875, times 10.
    for (const auto& c : cases) {
        // The leading MoveTo(0, 0) is dropped when a case starts with its own move, which is why
        // RelMoveTo's point is vertex 0.
        std::vector<GeometryRow> rows{move(0, 0)};
        rows.insert(rows.end(), c.rows.begin(), c.rows.end());
        Options o;
        o.scale = 10;
        Drawn d = draw(section(rows), o);
        // Without a fill, every case gives one LWPOLYLINE only.
        ASSERT_EQ(types(d.ents), "LWPOLYLINE") << c.what;
        auto v = vertices(d.ents[0]);
        ASSERT_LT(c.index, v.size()) << c.what;
        EXPECT_NEAR(v[c.index].x, c.want.x, 1e-9) << c.what;
        EXPECT_NEAR(v[c.index].y, c.want.y, 1e-9) << c.what;
    }
}

TEST(GeometryPaths, ClosureToleranceFollowsTheScale) {
    struct Case {
        double scale, gap;  // gap in inches between the run's first and last point
        bool closed;
    } cases[] = {{25.4, 0.5e-6, true}, {25.4, 1.5e-6, false}, {1.0, 0.5e-6, true}, {1.0, 1.5e-6, false},
                 {0.01, 0.5e-4, true}, {0.01, 1.5e-4, false}};
    // In output units the gaps are 25.4 times, equal to, or a hundredth of the inch gap. At scale
    // 0.01 a gap of 0.5e-4 inch is 0.5e-6 units and still closes, while at 25.4 a gap of 1.5e-6
    // inch, 3.81e-5 units, stays open.
    for (const auto& c : cases) {
        Options o;
        o.scale = c.scale;
        // The run ends at (0, gap), so the gap is all that separates its last point from its
        // first.
        Drawn d = draw(section({move(0, 0), line(1, 0), line(1, 1), line(0, c.gap)}), o);
        ASSERT_EQ(d.ents.size(), 1u);
        EXPECT_EQ((static_cast<int>(d.ents[0].num(70)) & 1) == 1, c.closed) << c.scale << " " << c.gap;
    }
}

// A flipped door swing must open to the side the page shows: the DXF arc's midpoint is the
// local arc's midpoint carried through the shape's mapping.
TEST(GeometryArcs, BulgeFollowsTheMappingIncludingMirrors) {
    struct Case {
        const char* what;
        Mapping mapping;
        double bow;
    } cases[] = {
        {"unmoved", Mapping{}, 0.5},
        {"turned 30 degrees", rotation(30, 4, 1), 0.5},
        {"flipped in x", flipped(Mapping{1, 0, 0, 1, 3, 0}), 0.5},
        {"flipped in y", Mapping{1, 0, 0, -1, 0, 2}, 0.5},
        {"flipped and turned", flipped(rotation(120, 1, 1)), -0.7},
        {"flipped twice through groups", flipped(flipped(rotation(45))), 0.5},
        {"flipped, negative bow", Mapping{1, 0, 0, -1, 0, 2}, -1.0},
    };
    for (const auto& c : cases) {
        const double scale = 25.4;
        Options o;
        o.mapping = c.mapping;
        o.scale = scale;
        Drawn d = draw(section({move(0, 0), row("ArcTo", {{"X", 2.0}, {"Y", 0.0}, {"A", c.bow}})}), o);
        ASSERT_EQ(types(d.ents), "LWPOLYLINE") << c.what;
        auto v = vertices(d.ents[0]);
        // Two vertices: the start, which carries the bulge, and the ArcTo's end.
        ASSERT_EQ(v.size(), 2u);
        // Midpoint of a bulged segment: the chord's midpoint moved by the sagitta to the right of travel.
        double cx = v[1].x - v[0].x, cy = v[1].y - v[0].y, chord = std::hypot(cx, cy);
        // The bulge is the sagitta over half the chord. For example, bulge 0.5 on a chord of 2 *
        // 25.4 = 50.8 gives a sagitta of 12.7, the local bow 0.5 times the scale.
        double sagitta = v[0].bulge * chord / 2;
        Vec2 dxf_mid{(v[0].x + v[1].x) / 2 + sagitta * cy / chord, (v[0].y + v[1].y) / 2 - sagitta * cx / chord};
        // Locally the chord runs along +x, so the arc's midpoint lies the bow to its right.
        Vec2 want = image(c.mapping, scale, {1.0, -c.bow});
        EXPECT_NEAR(dxf_mid.x, want.x, 1e-9) << c.what;
        EXPECT_NEAR(dxf_mid.y, want.y, 1e-9) << c.what;
    }
}

// The DXF ellipse must pass through the images of the local ellipse's points, whatever the
// mapping and whichever semi-axis is longer, with a ratio a DXF reader accepts.
TEST(GeometryEllipse, AxesComeFromTheMappedEndPoints) {
    struct Case {
        const char* what;
        Mapping mapping;
        double r1, r2, tilt_deg;  // semi-axis to (A, B), to (C, D), direction of (A, B)
    } cases[] = {
        {"tilted", Mapping{}, 2.0, 1.0, 30},
        {"tilted in a flipped shape", flipped(Mapping{1, 0, 0, 1, 5, 0}), 2.0, 1.0, 30},
        {"tilted in a flipped, turned shape", flipped(rotation(70, 2, 3)), 2.0, 0.5, -20},
        {"flipped in y", Mapping{1, 0, 0, -1, 0, 4}, 1.5, 1.0, 60},
        {"second axis longer", Mapping{}, 1.0, 3.0, 0},
        {"second axis longer, tilted and flipped", flipped(rotation(15)), 1.0, 2.0, 40},
    };
    for (const auto& c : cases) {
        // X, Y is the centre, u is the tilt direction and w is at right angles to it, so (A, B)
        // and (C, D) end perpendicular semi-axes of lengths r1 and r2.
        const double scale = 25.4, X = 1.0, Y = 1.5, t = c.tilt_deg * PI / 180;
        Vec2 u{std::cos(t), std::sin(t)}, w{-std::sin(t), std::cos(t)};
        GeometryRow e = row("Ellipse", {{"X", X}, {"Y", Y}, {"A", X + c.r1 * u.x}, {"B", Y + c.r1 * u.y},
                                        {"C", X + c.r2 * w.x}, {"D", Y + c.r2 * w.y}});
        Options o;
        o.mapping = c.mapping;
        o.scale = scale;
        o.fill = RED;
        Drawn d = draw(section({e}), o);
        ASSERT_EQ(types(d.ents), "HATCH ELLIPSE") << c.what;
        const Entity& el = d.ents[1];
        // Groups 11/21 give the major axis end point relative to the centre, so their length is
        // the major semi-axis.
        Vec2 centre{el.num(10), el.num(20)}, major{el.num(11), el.num(21)};
        double ratio = el.num(40);
        EXPECT_GT(ratio, 0) << c.what;
        EXPECT_LE(ratio, 1) << c.what;
        double a = std::hypot(major.x, major.y), b = a * ratio;
        // The major axis is the longer radius, whichever row pair gave it, e.g. 3 * 25.4 = 76.2
        // for "second axis longer".
        EXPECT_NEAR(a, std::max(c.r1, c.r2) * scale, 1e-9) << c.what;
        // Eight points at 45-degree steps of the local parameter, each mapped, must satisfy the
        // ellipse equation in the DXF ellipse's own frame.
        for (int k = 0; k < 8; ++k) {
            double s = k * PI / 4;
            Vec2 p = image(c.mapping, scale,
                           {X + c.r1 * u.x * std::cos(s) + c.r2 * w.x * std::sin(s),
                            Y + c.r1 * u.y * std::cos(s) + c.r2 * w.y * std::sin(s)});
            double dx = p.x - centre.x, dy = p.y - centre.y;
            // along and across are the offset's coordinates along the major axis direction and its
            // perpendicular.
            double along = (dx * major.x + dy * major.y) / a, across = (-dx * major.y + dy * major.x) / a;
            EXPECT_NEAR(along * along / (a * a) + across * across / (b * b), 1.0, 1e-9) << c.what << " at " << k;
        }
        // The hatch's ellipse edge is the same ellipse.
        const Entity& hatch = d.ents[0];
        std::size_t edge = 0;
        // Group 72 with value 3 marks an elliptic arc edge in the hatch's boundary.
        while (edge < hatch.tags.size() &&
               !(hatch.tags[edge].first == 72 && common::parse_int(hatch.tags[edge].second) == 3))
            ++edge;
        ASSERT_LT(edge, hatch.tags.size()) << c.what << ": no ellipse edge";
        // Searching only from that edge on, num finds the edge's own groups 11, 21 and 40 rather
        // than any earlier in the hatch.
        Entity rest{"EDGE", {hatch.tags.begin() + static_cast<long>(edge), hatch.tags.end()}};
        EXPECT_NEAR(rest.num(11), major.x, 1e-9) << c.what;
        EXPECT_NEAR(rest.num(21), major.y, 1e-9) << c.what;
        EXPECT_NEAR(rest.num(40), ratio, 1e-12) << c.what;
    }
}

TEST(GeometryEllipse, NearlyEqualRadiiMakeACircleAndTinyOnesFallThrough) {
    struct Case {
        double r2;  // first radius is 1 output unit
        const char* entities;
        double ratio;  // of the ELLIPSE
    } cases[] = {{1.0, "CIRCLE", 0},          {1.0000000001, "CIRCLE", 0}, {1.00001, "ELLIPSE", 1 / 1.00001},
                 {0.25, "ELLIPSE", 0.25},     {1e-8, "ELLIPSE", 1e-6},     {1e-10, "LWPOLYLINE", 0}};
    // The first radius is 1 (A = 1 at scale 1), and the LineTo after the row shows what becomes of
    // it when no ellipse is made. With r2 = 1.00001 the second axis is the major one, so the ratio
    // is 1/1.00001; r2 = 1e-8 still yields an ELLIPSE, with ratio 1e-6, while 1e-10 leaves the row
    // a vertex of an LWPOLYLINE.
    for (const auto& c : cases) {
        Drawn d = draw(section({row("Ellipse", {{"X", 0.0}, {"Y", 0.0}, {"A", 1.0}, {"B", 0.0}, {"C", 0.0}, {"D", c.r2}}),
                                line(1, 1)}));
        ASSERT_EQ(types(d.ents), c.entities) << c.r2;
        // CIRCLE and LWPOLYLINE have no ratio to check.
        if (d.ents[0].type == "ELLIPSE") {
            EXPECT_DOUBLE_EQ(d.ents[0].num(40), c.ratio) << c.r2;
        }
    }
}

// A cell holding 1e999 must fail the section as a whole, before anything reaches the DXF.
TEST(GeometryNotFinite, SectionFailsAndDrawsNothing) {
    struct Case {
        const char* what;
        std::vector<GeometryRow> rows;
        // Only the overflow case uses 25.4, where 1e308 * 25.4 is past the largest double.
        double scale = 1.0;
    } cases[] = {
        {"infinite end point", {move(0, 0), line(INF, 1), line(0, 1)}},
        {"NaN end point", {move(0, 0), line(1, NaN), line(0, 1)}},
        {"infinite bow", {move(0, 0), row("ArcTo", {{"X", 1.0}, {"Y", 0.0}, {"A", INF}}), line(0, 1)}},
        {"infinite axis angle",
         {move(0, 0), row("EllipticalArcTo", {{"X", 1.0}, {"Y", 1.0}, {"A", 0.2}, {"B", 0.7}, {"C", INF}, {"D", 1.0}})}},
        {"NaN axis ratio",
         {move(0, 0), row("EllipticalArcTo", {{"X", 1.0}, {"Y", 1.0}, {"A", 0.2}, {"B", 0.7}, {"C", 0.0}, {"D", NaN}})}},
        {"infinite control point", {move(0, 0), row("CubBezTo", {{"X", 1.0}, {"Y", 1.0}, {"A", INF}, {"B", 0.0}})}},
        {"infinite ellipse centre", {row("Ellipse", {{"X", INF}, {"Y", 0.0}, {"A", 1.0}, {"B", 0.0}, {"C", 0.0}, {"D", 1.0}})}},
        {"ellipse radius overflowing with the scale",
         {row("Ellipse", {{"X", 0.0}, {"Y", 0.0}, {"A", 1e308}, {"B", 0.0}, {"C", 0.0}, {"D", 1.0}})}, 25.4},
        {"good run before a bad one", {move(0, 0), line(1, 0), line(1, 1), move(0, 0), line(INF, 0)}},
    };
    for (const auto& c : cases) {
        dxf::Document doc;
        converter::ConversionReport report;
        dxf::Attribs outline;
        std::vector<dxf::HatchLoop> loops;
        // emit_section is called directly, with a hatch loop list, and each case must throw
        // common::Error.
        EXPECT_THROW(converter::emit_section(doc, section(c.rows), Mapping{}, c.scale, "0", outline, &loops, report, "7",
                                              "Shape", 1, 1),
                     common::Error)
            << c.what;
        // Nothing is written even in the last case, where a closed run comes before the bad one,
        // and neither list of the report gains an entry.
        EXPECT_EQ(doc.entity_count(), 0u) << c.what;
        EXPECT_TRUE(report.converted.empty() && report.errors.empty()) << c.what;
    }
}

TEST(GeometryFill, AFailingHatchIsReportedAndTheOutlineStillDrawn) {
    Options o;
    o.fill = RED;
    o.layer = "NO_SUCH_LAYER";  // the writer refuses the hatch on it; the outline keeps layer 0
    Drawn d = draw(section({move(0, 0), line(1, 0), line(1, 1), line(0, 0)}), o);
    EXPECT_TRUE(d.drew);
    EXPECT_EQ(types(d.ents), "LWPOLYLINE");
    // The fill's failure is one error entry whose message begins "fill: " (rfind at position 0
    // tests the prefix), while the outline still counts as one converted shape.
    ASSERT_EQ(d.report.errors.size(), 1u);
    EXPECT_EQ(d.report.errors[0].shape_id, "7");
    EXPECT_EQ(d.report.errors[0].message.rfind("fill: ", 0), 0u) << d.report.errors[0].message;
    ASSERT_EQ(d.report.converted.size(), 1u);
}

TEST(GeometryCurves, EllipticalArcPassesThroughItsThirdPoint) {
    // r is cos 45 degrees, so (r, r) is the unit circle's point half way from (1, 0) to (0, 1);
    // the third point (-1, 0) turns that half way into (-r, -r).
    const double r = std::sqrt(0.5);
    struct Case {
        const char* what;
        Vec2 start, end, third;
        double angle, ratio;
        Mapping mapping;
        double scale;
        Vec2 at_half;  // expected local point of vertex 8 (half way)
    } cases[] = {
        {"quarter circle", {1, 0}, {0, 1}, {r, r}, 0, 1, Mapping{}, 1, {r, r}},
        {"the long way round when the third point says so", {1, 0}, {0, 1}, {-1, 0}, 0, 1, Mapping{}, 1, {-r, -r}},
        {"ratio 0 counts as a circle", {1, 0}, {0, 1}, {r, r}, 0, 0, Mapping{}, 1, {r, r}},
        {"tilted ellipse, major twice the minor", {2 * std::cos(PI / 6), 2 * std::sin(PI / 6)},
         {-std::sin(PI / 6), std::cos(PI / 6)}, {2 * r * std::cos(PI / 6) - r * std::sin(PI / 6), 2 * r * std::sin(PI / 6) + r * std::cos(PI / 6)},
         PI / 6, 2, Mapping{}, 1,
         {2 * r * std::cos(PI / 6) - r * std::sin(PI / 6), 2 * r * std::sin(PI / 6) + r * std::cos(PI / 6)}},
        {"through a flipped mapping and a scale", {1, 0}, {0, 1}, {r, r}, 0, 1, flipped(Mapping{1, 0, 0, 1, 3, 0}), 2,
         {r, r}},
        {"third point on the chord: a straight line", {0, 0}, {2, 0}, {1, 0}, 0, 1, Mapping{}, 1, {1, 0}},
        {"end on start: copies of the start", {1, 1}, {1, 1}, {2, 2}, 0, 1, Mapping{}, 1, {1, 1}},
    };
    for (const auto& c : cases) {
        auto pts = converter::tessellate_elliptical(c.start, c.end, c.third, c.angle, c.ratio, c.mapping, c.scale);
        // The returned points leave out the start: the last one is the end, and index 7, the
        // eighth, is the half-way point the case gives. Every bulge is 0 because the curve comes
        // back as straight pieces.
        ASSERT_EQ(pts.size(), static_cast<std::size_t>(converter::ARC_SEG)) << c.what;
        // Expected points go through the same mapping and scale as the arc, so a flipped case
        // still states its points locally.
        Vec2 end = image(c.mapping, c.scale, c.end), half = image(c.mapping, c.scale, c.at_half);
        EXPECT_NEAR(pts.back().x, end.x, 1e-9) << c.what;
        EXPECT_NEAR(pts.back().y, end.y, 1e-9) << c.what;
        EXPECT_NEAR(pts[7].x, half.x, 1e-9) << c.what;
        EXPECT_NEAR(pts[7].y, half.y, 1e-9) << c.what;
        for (const auto& p : pts) EXPECT_EQ(p.bulge, 0.0);
    }
}

TEST(GeometryCurves, HelpersOnKnownValues) {
    // With two samples, bezier returns the points at t = 0.5 and t = 1, not the start; the cubic
    // at 0.5 is ((0+0+3+1)/8, (0+3+3+0)/8) = (0.5, 0.75).
    auto cubic = converter::bezier({{0, 0}, {0, 1}, {1, 1}, {1, 0}}, 2);
    ASSERT_EQ(cubic.size(), 2u);
    EXPECT_EQ(cubic[0], (Vec2{0.5, 0.75}));
    EXPECT_EQ(cubic[1], (Vec2{1, 0}));
    // The quadratic at 0.5 is 0.25*P0 + 0.5*P1 + 0.25*P2 = (1, 1).
    auto quad = converter::bezier({{0, 0}, {1, 2}, {2, 0}}, 2);
    ASSERT_EQ(quad.size(), 2u);
    EXPECT_EQ(quad[0], (Vec2{1, 1}));
    EXPECT_EQ(quad[1], (Vec2{2, 0}));

    struct Bulge {
        Vec2 a, b;
        double bow, want;
    } bulges[] = {{{0, 0}, {2, 0}, 1, 1}, {{0, 0}, {2, 0}, -0.5, -0.5}, {{1, 1}, {1, 1}, 1, 0}, {{0, 0}, {2, 0}, 1e-13, 0}};
    for (const auto& c : bulges) EXPECT_DOUBLE_EQ(converter::bulge_from_bow(c.a, c.b, c.bow), c.want);

    // The centre is equally far from all three points; collinear points have no centre, so the
    // result is empty.
    auto centre = converter::circumcircle({0, 0}, {2, 0}, {0, 2});
    ASSERT_TRUE(centre);
    EXPECT_EQ(*centre, (Vec2{1, 1}));
    EXPECT_FALSE(converter::circumcircle({0, 0}, {1, 1}, {2, 2}));
}

// Every kind of entity a section makes, in a flipped and turned shape, read by outside checkers.
TEST(GeometryOutput, OutsideReadersAcceptWhatASectionWrites) {
    dxf::Document doc;
    converter::ConversionReport report;
    dxf::Attribs outline;
    // A true colour and a lineweight on the outline make the readers check those groups too.
    outline.true_color = 0x3366CC;
    outline.lineweight = 50;
    const Mapping m = flipped(rotation(25, 40, 30));
    // The first ellipse has radii 0.5 and 1; the second has equal radii of 1, the case the CIRCLE
    // test covers; the third runs a line, a circular arc, an elliptical arc and a cubic through
    // one path.
    const std::vector<GeometrySection> sections{
        section({row("Ellipse", {{"X", 1.0}, {"Y", 1.0}, {"A", 1.5}, {"B", 1.0}, {"C", 1.0}, {"D", 2.0}})}),
        section({row("Ellipse", {{"X", 4.0}, {"Y", 1.0}, {"A", 5.0}, {"B", 1.0}, {"C", 4.0}, {"D", 2.0}})}),
        section({move(0, 0), line(2, 0), row("ArcTo", {{"X", 2.0}, {"Y", 2.0}, {"A", 0.4}}),
                 row("EllipticalArcTo", {{"X", 0.0}, {"Y", 2.0}, {"A", 1.0}, {"B", 2.6}, {"C", 0.3}, {"D", 1.5}}),
                 row("CubBezTo", {{"X", 0.0}, {"Y", 0.0}, {"A", -0.5}, {"B", 1.5}, {"C", 0.5}, {"D", 0.5}})}),
    };
    // All three sections add their loops to one list, which a single hatch fills after the loop.
    std::vector<dxf::HatchLoop> loops;
    for (const auto& s : sections)
        EXPECT_TRUE(converter::emit_section(doc, s, m, 25.4, "0", outline, &loops, report, "1", "Shape", 2, 2));
    doc.add_hatch(loops, dxf::Attribs{});
    ASSERT_EQ(report.converted.size(), 3u);
    auto path = testsupport::fresh_dir("geometry") / "sections.dxf";
    doc.save(path);
    // A non-zero status means an outside checker rejected the saved file, and its output says why.
    auto check = testsupport::check_dxf_files({path});
    EXPECT_EQ(check.status, 0) << check.output;
}
