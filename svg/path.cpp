// svg/path.cpp — path data scanner and the segment geometry.
#include "svg/path.hpp"

#include <cmath>
#include <numbers>
#include <string>

#include "common/error.hpp"
#include "common/numbers.hpp"

namespace svg {
namespace {
constexpr double DEG = std::numbers::pi / 180.0;

bool is_wsp(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads the grammar of SVG path data by hand: numbers may run into each other ("-1-2", ".5.5")
// and arc flags need no separator, which a split at blanks and commas cannot express.
class Scanner {
public:
    explicit Scanner(std::string_view text) : s_(text) {}

    bool at_end() const { return i_ >= s_.size(); }
    char peek() const { return at_end() ? '\0' : s_[i_]; }
    void advance() { ++i_; }
    void skip_wsp() {
        while (!at_end() && is_wsp(s_[i_])) ++i_;
    }
    void skip_comma_wsp() {
        skip_wsp();
        if (peek() == ',') {
            ++i_;
            skip_wsp();
        }
    }
    bool at_number() const {
        const char c = peek();
        return is_digit(c) || c == '.' || c == '+' || c == '-';
    }

    double number() {
        const std::size_t from = i_;
        std::size_t j = i_;
        if (j < s_.size() && (s_[j] == '+' || s_[j] == '-')) ++j;
        std::size_t digits = 0;
        while (j < s_.size() && is_digit(s_[j])) ++j, ++digits;
        if (j < s_.size() && s_[j] == '.') {
            ++j;
            while (j < s_.size() && is_digit(s_[j])) ++j, ++digits;
        }
        if (digits == 0) fail("a number expected");
        if (j < s_.size() && (s_[j] == 'e' || s_[j] == 'E')) {
            std::size_t k = j + 1;
            if (k < s_.size() && (s_[k] == '+' || s_[k] == '-')) ++k;
            if (k < s_.size() && is_digit(s_[k])) {
                while (k < s_.size() && is_digit(s_[k])) ++k;
                j = k;
            }
        }
        const auto value = common::parse_number(s_.substr(from, j - from));
        if (!value || !std::isfinite(*value)) fail("a finite number expected");
        i_ = j;
        return *value;
    }

    bool flag() {
        const char c = peek();
        if (c != '0' && c != '1') fail("an arc flag (0 or 1) expected");
        ++i_;
        return c == '1';
    }

    [[noreturn]] void fail(const std::string& what) const {
        const std::string offset = common::format_shortest(static_cast<double>(i_));
        throw common::Error("Invalid SVG path data at offset " + offset + ": " + what);
    }

private:
    std::string_view s_;
    std::size_t i_ = 0;
};

int arg_count(char cmd) {
    switch (cmd) {
    case 'M': case 'L': case 'T': return 2;
    case 'H': case 'V': return 1;
    case 'C': return 6;
    case 'S': case 'Q': return 4;
    case 'A': return 7;
    default: return 0;  // Z
    }
}

double angle_between(double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
}
}  // namespace

Segment Segment::line(Point start, Point end) {
    Segment s;
    s.kind_ = SegmentKind::LINE;
    s.start_ = start;
    s.end_ = end;
    return s;
}

Segment Segment::cubic(Point start, Point c1, Point c2, Point end) {
    Segment s = line(start, end);
    s.kind_ = SegmentKind::CUBIC;
    s.c1_ = c1;
    s.c2_ = c2;
    return s;
}

Segment Segment::quadratic(Point start, Point c, Point end) {
    Segment s = line(start, end);
    s.kind_ = SegmentKind::QUADRATIC;
    s.c1_ = c;
    return s;
}

Segment Segment::arc(Point start, double rx, double ry, double x_axis_rotation_deg, bool large_arc, bool sweep,
                     Point end) {
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    if (rx == 0 || ry == 0) return line(start, end);

    // Endpoint to centre parameterisation, as the SVG implementation notes give it.
    const double phi = std::fmod(x_axis_rotation_deg, 360.0) * DEG;
    const double cp = std::cos(phi), sp = std::sin(phi);
    const double hx = (start.x - end.x) / 2, hy = (start.y - end.y) / 2;
    const double x1p = cp * hx + sp * hy;
    const double y1p = -sp * hx + cp * hy;

    const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
    if (lambda > 1) {
        const double grow = std::sqrt(lambda);
        rx *= grow;
        ry *= grow;
    }
    const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
    const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
    double coef = den == 0 ? 0 : std::sqrt(std::max(0.0, num / den));
    if (large_arc == sweep) coef = -coef;
    const double cxp = coef * rx * y1p / ry;
    const double cyp = -coef * ry * x1p / rx;

    Segment s = line(start, end);
    s.kind_ = SegmentKind::ARC;
    s.rx_ = rx;
    s.ry_ = ry;
    s.cos_phi_ = cp;
    s.sin_phi_ = sp;
    s.centre_ = {cp * cxp - sp * cyp + (start.x + end.x) / 2, sp * cxp + cp * cyp + (start.y + end.y) / 2};
    const double ux = (x1p - cxp) / rx, uy = (y1p - cyp) / ry;
    const double vx = (-x1p - cxp) / rx, vy = (-y1p - cyp) / ry;
    s.theta1_ = angle_between(1, 0, ux, uy);
    double dtheta = angle_between(ux, uy, vx, vy);
    if (!sweep && dtheta > 0) dtheta -= 2 * std::numbers::pi;
    if (sweep && dtheta < 0) dtheta += 2 * std::numbers::pi;
    s.dtheta_ = dtheta;
    return s;
}

double Segment::theta1_deg() const { return theta1_ / DEG; }
double Segment::dtheta_deg() const { return dtheta_ / DEG; }

Point Segment::point_at(double t) const {
    if (t <= 0) return start_;
    if (t >= 1) return end_;
    const double u = 1 - t;
    switch (kind_) {
    case SegmentKind::LINE:
        return {u * start_.x + t * end_.x, u * start_.y + t * end_.y};
    case SegmentKind::QUADRATIC:
        return {u * u * start_.x + 2 * u * t * c1_.x + t * t * end_.x,
                u * u * start_.y + 2 * u * t * c1_.y + t * t * end_.y};
    case SegmentKind::CUBIC:
        return {u * u * u * start_.x + 3 * u * u * t * c1_.x + 3 * u * t * t * c2_.x + t * t * t * end_.x,
                u * u * u * start_.y + 3 * u * u * t * c1_.y + 3 * u * t * t * c2_.y + t * t * t * end_.y};
    case SegmentKind::ARC: {
        const double th = theta1_ + t * dtheta_;
        const double ex = rx_ * std::cos(th), ey = ry_ * std::sin(th);
        return {cos_phi_ * ex - sin_phi_ * ey + centre_.x, sin_phi_ * ex + cos_phi_ * ey + centre_.y};
    }
    }
    return end_;
}

namespace {
// The command letter at the scanner (consumed), or the command in force repeated when more
// numbers follow; `cmd` is the command in force, as written (case tells relative).
char next_command(Scanner& sc, char cmd) {
    const char c = sc.peek();
    const char upper = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (std::string_view("MLHVCSQTAZ").find(upper) != std::string_view::npos) {
        sc.advance();
        return c;
    }
    if (sc.at_number() && cmd != '\0' && cmd != 'Z' && cmd != 'z') {
        // An implicit repetition: after a move, further pairs are lines.
        if (cmd == 'M') return 'L';
        if (cmd == 'm') return 'l';
        return cmd;
    }
    sc.fail(std::string("unexpected character '") + c + "'");
}

// The arguments of one command (arc flags read as 0 or 1).
void read_arguments(Scanner& sc, char up, double (&a)[7]) {
    const int n = arg_count(up);
    sc.skip_wsp();
    for (int k = 0; k < n; ++k) {
        if (k > 0) sc.skip_comma_wsp();
        if (up == 'A' && (k == 3 || k == 4))
            a[k] = sc.flag() ? 1 : 0;
        else
            a[k] = sc.number();
    }
}

// Where the path stands between commands, and the segments drawn so far.
struct PathState {
    std::vector<Segment> out;
    Point cur, sub_start;
    Point last_ctrl;   // the second control point of the previous C/S, or control of Q/T
    char prev = '\0';  // upper-case letter of the previous command

    // The first control point of a smooth curve: the previous one mirrored through the current
    // point when the previous command was a curve of the same family, else the current point.
    Point smooth_control(bool follows_curve) const {
        return follows_curve ? Point{2 * cur.x - last_ctrl.x, 2 * cur.y - last_ctrl.y} : cur;
    }
    void line_to(Point e) {
        out.push_back(Segment::line(cur, e));
        cur = e;
    }
    void cubic_to(Point c1, Point c2, Point e) {
        out.push_back(Segment::cubic(cur, c1, c2, e));
        last_ctrl = c2;
        cur = e;
    }
    void quadratic_to(Point c1, Point e) {
        out.push_back(Segment::quadratic(cur, c1, e));
        last_ctrl = c1;
        cur = e;
    }
    // One command with its arguments; `origin` is the current point for a relative command.
    void apply(char up, const double (&a)[7], Point origin);
};

void PathState::apply(char up, const double (&a)[7], Point origin) {
    auto pt = [&](int k) { return Point{a[k] + origin.x, a[k + 1] + origin.y}; };
    switch (up) {
    case 'M': cur = sub_start = pt(0); break;
    case 'L': line_to(pt(0)); break;
    case 'H': line_to({a[0] + origin.x, cur.y}); break;
    case 'V': line_to({cur.x, a[0] + origin.y}); break;
    case 'C': cubic_to(pt(0), pt(2), pt(4)); break;
    case 'S': cubic_to(smooth_control(prev == 'C' || prev == 'S'), pt(0), pt(2)); break;
    case 'Q': quadratic_to(pt(0), pt(2)); break;
    case 'T': quadratic_to(smooth_control(prev == 'Q' || prev == 'T'), pt(0)); break;
    case 'A': {
        const Point e = pt(5);
        // Identical end points: the arc is left out, as SVG defines.
        if (!(e == cur)) out.push_back(Segment::arc(cur, a[0], a[1], a[2], a[3] != 0, a[4] != 0, e));
        cur = e;
        break;
    }
    case 'Z':
        // A closepath that is already at the start adds nothing but a repeated point.
        if (!(cur == sub_start)) out.push_back(Segment::line(cur, sub_start));
        cur = sub_start;
        break;
    }
    prev = up;
}
}  // namespace

std::vector<Segment> parse_path(std::string_view d) {
    PathState path;
    Scanner sc(d);
    char cmd = '\0';  // the command in force, as written (case tells relative)

    sc.skip_wsp();
    while (!sc.at_end()) {
        cmd = next_command(sc, cmd);
        const bool rel = cmd >= 'a' && cmd <= 'z';
        const char up = static_cast<char>(rel ? cmd - 32 : cmd);
        if (path.prev == '\0' && up != 'M') sc.fail("path data must begin with a move");

        double a[7] = {};
        read_arguments(sc, up, a);
        path.apply(up, a, rel ? path.cur : Point{0, 0});

        sc.skip_wsp();
        if (sc.peek() == ',') {
            // A comma may only separate repeated argument groups.
            sc.advance();
            sc.skip_wsp();
            if (up == 'Z' || !sc.at_number()) sc.fail("a number expected after ','");
        }
    }
    return std::move(path.out);
}
}  // namespace svg
