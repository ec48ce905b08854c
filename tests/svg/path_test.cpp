// Path data: every command form resolved to absolute segments, curve points, malformed data.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/numbers.hpp"
#include "svg/path.hpp"

namespace {
using svg::Point;
using svg::SegmentKind;

struct Seg {
    char kind;  // L line, C cubic, Q quadratic, A arc
    double x0, y0, x1, y1;
};

char letter(SegmentKind k) {
    switch (k) {
    case SegmentKind::LINE: return 'L';
    case SegmentKind::CUBIC: return 'C';
    case SegmentKind::QUADRATIC: return 'Q';
    case SegmentKind::ARC: return 'A';
    }
    return '?';
}

std::string describe(const std::vector<svg::Segment>& segs) {
    std::string s;
    const auto xy = [](Point p) { return common::format_shortest(p.x) + "," + common::format_shortest(p.y); };
    for (const auto& g : segs) s += std::string(1, letter(g.kind())) + "(" + xy(g.start()) + ")->(" + xy(g.end()) + ") ";
    return s;
}

TEST(PathData, ResolvesEveryCommandToAbsoluteSegments) {
    struct Case {
        const char* d;
        std::vector<Seg> want;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"  \n ", {}},
        {"M 1 2", {}},
        {"M0,0 L10,0 L10,10", {{'L', 0, 0, 10, 0}, {'L', 10, 0, 10, 10}}},
        // implicit repetition after a move is a line, relative after a relative move
        {"M 0 0 10 0 10 10", {{'L', 0, 0, 10, 0}, {'L', 10, 0, 10, 10}}},
        {"m 5 5 10 0 0 10", {{'L', 5, 5, 15, 5}, {'L', 15, 5, 15, 15}}},
        {"M0 0L1 1 2 2", {{'L', 0, 0, 1, 1}, {'L', 1, 1, 2, 2}}},
        {"M0,0 L1,1, 2,2", {{'L', 0, 0, 1, 1}, {'L', 1, 1, 2, 2}}},
        {"M 1 1 l 2 3 l -1 -1", {{'L', 1, 1, 3, 4}, {'L', 3, 4, 2, 3}}},
        {"M 1 1 H 5 V 7 h -2 v -3", {{'L', 1, 1, 5, 1}, {'L', 5, 1, 5, 7}, {'L', 5, 7, 3, 7}, {'L', 3, 7, 3, 4}}},
        // numbers that run into each other
        {"M.5.5L-1-2", {{'L', 0.5, 0.5, -1, -2}}},
        {"M1e-3 2E+1L3e2,0", {{'L', 0.001, 20, 300, 0}}},
        {"M+1 -.5L1.5.25", {{'L', 1, -0.5, 1.5, 0.25}}},
        // closepath: a line back to the start, none when already there; relative after Z
        {"M 0 0 L 10 0 L 10 10 Z", {{'L', 0, 0, 10, 0}, {'L', 10, 0, 10, 10}, {'L', 10, 10, 0, 0}}},
        {"M 0 0 L 10 0 L 0 0 z", {{'L', 0, 0, 10, 0}, {'L', 10, 0, 0, 0}}},
        {"M 1 1 L 2 1 Z m 1 1 l 1 0", {{'L', 1, 1, 2, 1}, {'L', 2, 1, 1, 1}, {'L', 2, 2, 3, 2}}},
        {"M 0 0 L 1 0 M 5 5 L 6 5", {{'L', 0, 0, 1, 0}, {'L', 5, 5, 6, 5}}},
        // curves
        {"M 0 0 C 1 1 2 1 3 0", {{'C', 0, 0, 3, 0}}},
        {"M 1 1 c 1 1 2 1 3 0 s 2 -1 3 0", {{'C', 1, 1, 4, 1}, {'C', 4, 1, 7, 1}}},
        {"M 0 0 Q 1 1 2 0 T 4 0 t 2 0", {{'Q', 0, 0, 2, 0}, {'Q', 2, 0, 4, 0}, {'Q', 4, 0, 6, 0}}},
        {"M 0 0 A 5 5 0 0 1 10 0", {{'A', 0, 0, 10, 0}}},
        {"M 0 0 a 5 5 0 1 0 10 0", {{'A', 0, 0, 10, 0}}},
        // flags without separators, a zero radius as a line, identical end points left out
        {"M0 0a5 5 0 0110 0", {{'A', 0, 0, 10, 0}}},
        {"M 0 0 A 0 5 0 0 1 10 0", {{'L', 0, 0, 10, 0}}},
        {"M 3 3 A 5 5 0 0 1 3 3 L 4 3", {{'L', 3, 3, 4, 3}}},
    };
    for (const auto& c : cases) {
        const auto got = svg::parse_path(c.d);
        ASSERT_EQ(got.size(), c.want.size()) << c.d << " gave " << describe(got);
        for (std::size_t i = 0; i < got.size(); ++i) {
            const auto& g = got[i];
            const auto& w = c.want[i];
            EXPECT_EQ(letter(g.kind()), w.kind) << c.d << " #" << i;
            EXPECT_EQ(g.is_straight(), w.kind == 'L') << c.d << " #" << i;
            EXPECT_NEAR(g.start().x, w.x0, 1e-12) << c.d << " #" << i;
            EXPECT_NEAR(g.start().y, w.y0, 1e-12) << c.d << " #" << i;
            EXPECT_NEAR(g.end().x, w.x1, 1e-12) << c.d << " #" << i;
            EXPECT_NEAR(g.end().y, w.y1, 1e-12) << c.d << " #" << i;
        }
    }
}

TEST(PathData, ShorthandCurvesReflectThePreviousControlPointOnlyAfterTheirOwnKind) {
    auto segs = svg::parse_path("M 0 0 C 0 1 2 1 2 0 S 4 -1 4 0");
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_EQ(segs[1].c1(), (Point{2, -1}));
    EXPECT_EQ(segs[1].c2(), (Point{4, -1}));

    segs = svg::parse_path("M 0 0 L 2 0 S 4 -1 4 0");  // no curve before: first control = current point
    EXPECT_EQ(segs[1].c1(), (Point{2, 0}));

    segs = svg::parse_path("M 0 0 Q 1 2 2 0 T 4 0");
    EXPECT_EQ(segs[1].c1(), (Point{3, -2}));
    segs = svg::parse_path("M 0 0 C 1 2 1 2 2 0 T 4 0");  // T after a cubic does not reflect
    EXPECT_EQ(segs[1].c1(), (Point{2, 0}));
}

TEST(PathData, PointAtTFollowsEachKindAndEndsExactlyAtTheEndPoint) {
    struct Case {
        const char* d;
        double t;
        double x, y;
    };
    for (auto [d, t, x, y] : {
             Case{"M 0 0 L 10 20", 0.25, 2.5, 5},
             Case{"M 0 0 C 0 10 10 10 10 0", 0.5, 5, 7.5},
             Case{"M 0 0 Q 5 10 10 0", 0.5, 5, 5},
             // half circle of radius 5 about (5, 0), sweeping through positive y (SVG: downwards)
             Case{"M 0 0 A 5 5 0 0 0 10 0", 0.5, 5, 5},
             Case{"M 0 0 A 5 5 0 0 1 10 0", 0.5, 5, -5},
             Case{"M 0.1 0.7 A 3 2 30 1 1 7.3 -1.9", 1.0, 7.3, -1.9},
             Case{"M 0.1 0.7 A 3 2 30 1 1 7.3 -1.9", 0.0, 0.1, 0.7},
         }) {
        const auto segs = svg::parse_path(d);
        ASSERT_EQ(segs.size(), 1u) << d;
        const Point p = segs[0].point_at(t);
        EXPECT_NEAR(p.x, x, 1e-9) << d << " t=" << t;
        EXPECT_NEAR(p.y, y, 1e-9) << d << " t=" << t;
    }
}

TEST(PathData, ArcsTakeCentreFormWithFlagsAndRadiiScaledUp) {
    struct Case {
        const char* d;
        double cx, cy, rx, ry, dtheta_deg;
    };
    for (auto [d, cx, cy, rx, ry, dth] : {
             // radius 1 cannot span 10 units: scaled up to 5, a half turn either way
             Case{"M 0 0 A 1 1 0 0 1 10 0", 5, 0, 5, 5, 180},
             Case{"M 0 0 A 1 1 0 0 0 10 0", 5, 0, 5, 5, -180},
             // quarter circles: the four flag combinations choose centre and direction
             Case{"M 10 0 A 10 10 0 0 1 0 10", 0, 0, 10, 10, 90},
             Case{"M 10 0 A 10 10 0 1 0 0 10", 0, 0, 10, 10, -270},
             Case{"M 10 0 A 10 10 0 0 0 0 10", 10, 10, 10, 10, -90},
             Case{"M 10 0 A 10 10 0 1 1 0 10", 10, 10, 10, 10, 270},
             // negative radii count by their size; ellipse rotated a quarter turn
             Case{"M 0 0 A -5 -5 0 0 1 10 0", 5, 0, 5, 5, 180},
             Case{"M 0 -4 A 4 2 90 0 1 0 4", 0, 0, 4, 2, 180},
         }) {
        const auto segs = svg::parse_path(d);
        ASSERT_EQ(segs.size(), 1u) << d;
        const auto& a = segs[0];
        EXPECT_EQ(a.kind(), SegmentKind::ARC) << d;
        EXPECT_NEAR(a.centre().x, cx, 1e-9) << d;
        EXPECT_NEAR(a.centre().y, cy, 1e-9) << d;
        EXPECT_NEAR(a.rx(), rx, 1e-9) << d;
        EXPECT_NEAR(a.ry(), ry, 1e-9) << d;
        EXPECT_NEAR(a.dtheta_deg(), dth, 1e-9) << d;
        // every point lies on the ellipse (axis-aligned cases)
        if (rx == ry) {
            for (double t : {0.1, 0.37, 0.8}) {
                const Point p = a.point_at(t);
                EXPECT_NEAR(std::hypot(p.x - cx, p.y - cy), rx, 1e-9) << d << " t=" << t;
            }
        }
    }
}

TEST(PathData, MalformedDataFails) {
    for (const char* d : {
             "L 1 1",             // must begin with a move
             "10 10",             // no command at all
             "M 1",               // missing coordinate
             "M 1 1 L",           // command without arguments
             "M 1 1 L 2 x",       // not a number
             "M 1 1 X 2 2",       // unknown command
             "M 1 1 Z 2 2",       // numbers after a closepath
             "M 1 1 L 2 2,",      // trailing comma
             "M 1 1 L 2,,2",      // two commas
             "M 1 1 A 1 1 0 2 0 3 3",  // flag must be 0 or 1
             "M 1 1 L 1e 2",      // exponent without digits
             "M 1 1 L . 2",       // a point alone
             "M 1 1 L 1e999 2",   // not finite
         }) {
        EXPECT_THROW(svg::parse_path(d), common::Error) << d;
    }
}
}  // namespace
