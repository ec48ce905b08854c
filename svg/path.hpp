// svg/path.hpp — SVG path data (the `d` attribute) as absolute segments.
//
// The converter flattens each segment itself (a fixed number of points per curve), so it needs
// every segment with its own kind and its point at t, which whole-SVG libraries do not give:
// they turn everything into cubic curves.
#pragma once
#include <string_view>
#include <vector>

namespace svg {
struct Point {
    double x = 0, y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

enum class SegmentKind { LINE, CUBIC, QUADRATIC, ARC };

// One drawn piece of a path, in absolute user units. A move starts no segment: a new sub-path
// shows as a segment whose start is not the previous segment's end. A closepath is the LINE
// back to the sub-path's first point.
class Segment {
public:
    static Segment line(Point start, Point end);
    static Segment cubic(Point start, Point c1, Point c2, Point end);
    static Segment quadratic(Point start, Point c, Point end);
    // An elliptical arc in endpoint form, converted to centre form; zero radii give a LINE,
    // radii too small to reach the end point are scaled up.
    static Segment arc(Point start, double rx, double ry, double x_axis_rotation_deg, bool large_arc, bool sweep,
                       Point end);

    SegmentKind kind() const { return kind_; }
    Point start() const { return start_; }
    Point end() const { return end_; }
    bool is_straight() const { return kind_ == SegmentKind::LINE; }
    // t in [0, 1]; t = 0 gives exactly start() and t = 1 exactly end().
    Point point_at(double t) const;

    // Control points (CUBIC: c1 and c2; QUADRATIC: c1) and the arc's centre form, for tests.
    Point c1() const { return c1_; }
    Point c2() const { return c2_; }
    Point centre() const { return centre_; }
    double rx() const { return rx_; }
    double ry() const { return ry_; }
    double theta1_deg() const;
    double dtheta_deg() const;

private:
    SegmentKind kind_ = SegmentKind::LINE;
    Point start_, end_, c1_, c2_;
    Point centre_;
    double rx_ = 0, ry_ = 0, cos_phi_ = 1, sin_phi_ = 0, theta1_ = 0, dtheta_ = 0;
};

// Parses path data: every command absolute and relative (M L H V C S Q T A Z), implicit repeated
// commands, numbers such as "1e-3", ".5.5" and "-1-2", arc flags written without separators.
// Empty or blank data gives no segments. Malformed data throws common::Error naming the offset.
std::vector<Segment> parse_path(std::string_view d);
}  // namespace svg
