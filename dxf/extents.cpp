#include "dxf/extents.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "common/angles.hpp"
#include "common/numbers.hpp"
#include "dxf/strings.hpp"

namespace dxf::detail {
namespace {
constexpr double PI = std::numbers::pi;
constexpr double TWO_PI = 2 * std::numbers::pi;
// Width of one character in character heights. Real faces average about 0.6, but a reader
// that cannot measure the font (ezdxf, and LibreOffice scaling by the extents) takes 1.0:
// the wider figure keeps every reader's text inside $EXTMIN/$EXTMAX.
constexpr double CHAR_WIDTH = 1.0;
// Depth of the descenders below the baseline, in character heights, as those readers take it.
constexpr double DESCENT = 1.0 / 3.0;
// MTEXT's default distance between baselines, in character heights.
constexpr double LINE_PITCH = 5.0 / 3.0;

bool finite(double v) { return std::isfinite(v); }

// Is angle q within the sweep that starts at a0 and turns by sweep (signed, radians)?
bool in_sweep(double q, double a0, double sweep) {
    double d = sweep >= 0 ? q - a0 : a0 - q;
    d = std::fmod(d, TWO_PI);
    if (d < 0) d += TWO_PI;
    return d <= std::abs(sweep) + 1e-12;
}

// A rectangle given in the text's own frame (x along the direction, y up), placed at anchor.
void add_local_box(Bounds& b, Vec2 anchor, Vec2 dir, double x0, double y0, double x1, double y1) {
    Vec2 up{-dir.y, dir.x};
    for (double x : {x0, x1})
        for (double y : {y0, y1}) b.add(anchor.x + dir.x * x + up.x * y, anchor.y + dir.y * x + up.y * y);
}

// Visible characters per paragraph of MTEXT content: codes dropped, escapes counted as one.
std::vector<std::size_t> mtext_line_lengths(std::string_view s) {
    std::vector<std::size_t> lines{0};
    for (std::size_t i = 0; i < s.size();) {
        char c = s[i];
        if (c == '\\' && i + 1 < s.size()) {
            char e = s[i + 1];
            if (e == 'P') {
                lines.push_back(0);
                i += 2;
            } else if ((e == 'U' || e == 'u') && i + 6 < s.size() && s[i + 2] == '+') {
                ++lines.back();
                i += 7;
            } else if (std::string_view("fFHCcWQTApSA").find(e) != std::string_view::npos) {
                std::size_t semi = s.find(';', i);
                i = semi == std::string_view::npos ? s.size() : semi + 1;
            } else if (std::string_view("LlOoKkNX").find(e) != std::string_view::npos) {
                i += 2;
            } else {
                ++lines.back();
                i += 2;
            }
        } else if (c == '{' || c == '}') {
            ++i;
        } else if (c == '^' && i + 1 < s.size()) {
            ++lines.back();
            i += 2;
        } else {
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++lines.back();
            ++i;
        }
    }
    return lines;
}
}  // namespace

void Bounds::add(double x, double y) {
    if (!finite(x) || !finite(y)) return;
    if (!any_) {
        box_ = Box{{x, y}, {x, y}};
        any_ = true;
        return;
    }
    box_.min.x = std::min(box_.min.x, x);
    box_.min.y = std::min(box_.min.y, y);
    box_.max.x = std::max(box_.max.x, x);
    box_.max.y = std::max(box_.max.y, y);
}

namespace {
// What the arc from a to c with the given bulge adds beyond its end points: each of the
// 0/90/180/270 degree points of its circle that it passes.
void add_bulge_arc(Bounds& b, Vec2 a, Vec2 c, double bulge) {
    if (!finite(bulge) || std::abs(bulge) < 1e-12) return;
    double dx = c.x - a.x, dy = c.y - a.y;
    double chord = std::hypot(dx, dy);
    if (chord == 0) return;
    double r = chord * (1 + bulge * bulge) / (4 * std::abs(bulge));
    // The arc's middle lies to the right of a->c for a positive (counter-clockwise) bulge.
    Vec2 right{dy / chord, -dx / chord};
    double sagitta = bulge * chord / 2;
    Vec2 apex{(a.x + c.x) / 2 + right.x * sagitta, (a.y + c.y) / 2 + right.y * sagitta};
    double toward = bulge > 0 ? -r : r;
    Vec2 centre{apex.x + right.x * toward, apex.y + right.y * toward};
    double a0 = std::atan2(a.y - centre.y, a.x - centre.x);
    double sweep = 4 * std::atan(bulge);
    for (int q = 0; q < 4; ++q) {
        double angle = q * PI / 2;
        auto [cs, sn] = common::cos_sin(angle);
        if (in_sweep(angle, a0, sweep)) b.add(centre.x + r * cs, centre.y + r * sn);
    }
}
}  // namespace

void add_bulge_segment(Bounds& b, Vec2 a, Vec2 c, double bulge) {
    b.add(a.x, a.y);
    b.add(c.x, c.y);
    add_bulge_arc(b, a, c, bulge);
}

// Each vertex is added once: adding a point again never changes a box (not even the sign of a
// zero), so this is the same box as the segments' one by one.
void add_polyline(Bounds& b, std::span<const Vertex> v, bool closed) {
    if (v.empty()) return;
    b.add(v[0].x, v[0].y);
    for (std::size_t i = 0; i + 1 < v.size(); ++i) {
        b.add(v[i + 1].x, v[i + 1].y);
        if (v[i].bulge != 0) add_bulge_arc(b, {v[i].x, v[i].y}, {v[i + 1].x, v[i + 1].y}, v[i].bulge);
    }
    if (closed && v.size() > 1 && v.back().bulge != 0)
        add_bulge_arc(b, {v.back().x, v.back().y}, {v[0].x, v[0].y}, v.back().bulge);
}

void add_ellipse(Bounds& b, Vec2 centre, Vec2 major, double ratio) {
    double hw = std::sqrt(major.x * major.x + (ratio * major.y) * (ratio * major.y));
    double hh = std::sqrt(major.y * major.y + (ratio * major.x) * (ratio * major.x));
    b.add(centre.x - hw, centre.y - hh);
    b.add(centre.x + hw, centre.y + hh);
}

void add_ellipse_arc(Bounds& b, Vec2 centre, Vec2 major, double ratio, double t0, double t1) {
    double sweep = t1 - t0;
    if (!finite(sweep)) return;
    // Reduced in one step: a file may carry any angle, and turning 1e300 by 2 pi at a time never ends.
    if (sweep <= 0) {
        sweep = std::fmod(sweep, TWO_PI);
        if (sweep <= 0) sweep += TWO_PI;
    }
    if (sweep >= TWO_PI - 1e-9) {
        add_ellipse(b, centre, major, ratio);
        return;
    }
    Vec2 minor{-major.y * ratio, major.x * ratio};
    auto at = [&](double t) {
        b.add(centre.x + major.x * std::cos(t) + minor.x * std::sin(t),
              centre.y + major.y * std::cos(t) + minor.y * std::sin(t));
    };
    at(t0);
    at(t0 + sweep);
    double tx = std::atan2(minor.x, major.x), ty = std::atan2(minor.y, major.y);
    for (double t : {tx, tx + PI, ty, ty + PI})
        if (in_sweep(t, t0, sweep)) at(t);
}

void add_arc(Bounds& b, Vec2 centre, double radius, double a0_deg, double a1_deg) {
    // Whole turns dropped in degrees, where fmod is exact, before the change to radians.
    double a0 = std::fmod(a0_deg, 360.0) * PI / 180, a1 = std::fmod(a1_deg, 360.0) * PI / 180;
    add_ellipse_arc(b, centre, {radius, 0}, 1.0, a0, a1);
}

void add_text(Bounds& b, Vec2 anchor, double height, double rotation_deg, std::string_view text, int halign,
              int valign) {
    if (!finite(height) || height <= 0) {
        b.add(anchor.x, anchor.y);
        return;
    }
    double width = CHAR_WIDTH * height * static_cast<double>(utf8_length(text));
    double x0 = halign == 1 ? -width / 2 : halign == 2 ? -width : 0;
    double y0 = valign == 2 ? -height / 2 : valign == 3 ? -height : 0;
    auto [cs, sn] = common::cos_sin_deg(rotation_deg);
    add_local_box(b, anchor, {cs, sn}, x0, y0 - DESCENT * height, x0 + width, y0 + height);
}

void add_mtext(Bounds& b, Vec2 insert, double height, double ref_width, Vec2 direction, int attachment,
               std::string_view text) {
    if (!finite(height) || height <= 0) {
        b.add(insert.x, insert.y);
        return;
    }
    auto lines = mtext_line_lengths(text);
    double width = ref_width > 0 && finite(ref_width) ? ref_width : 0;
    if (width == 0)
        for (std::size_t n : lines) width = std::max(width, CHAR_WIDTH * height * static_cast<double>(n));
    double total = height * (1 + LINE_PITCH * static_cast<double>(lines.size() - 1));
    int a = std::clamp(attachment, 1, 9) - 1;
    int col = a % 3, row = a / 3;
    double x0 = col == 1 ? -width / 2 : col == 2 ? -width : 0;
    double y1 = row == 0 ? 0 : row == 1 ? total / 2 : total;
    double len = std::hypot(direction.x, direction.y);
    Vec2 dir = len > 0 && finite(len) ? Vec2{direction.x / len, direction.y / len} : Vec2{1, 0};
    add_local_box(b, insert, dir, x0, y1 - total - DESCENT * height, x0 + width, y1);
}

void add_image(Bounds& b, Vec2 insert, Vec2 u, Vec2 v, double w, double h) {
    for (double i : {0.0, w})
        for (double j : {0.0, h}) b.add(insert.x + u.x * i + v.x * j, insert.y + u.y * i + v.y * j);
}

namespace {
double num(std::string_view v) {
    auto d = common::parse_number(v);
    return d ? *d : std::nan("");
}
long long whole(std::string_view v) {
    auto d = common::parse_int(v);
    if (d) return *d;
    auto r = common::parse_number(v);  // some writers put "1.0" in integer codes
    return r && finite(*r) ? static_cast<long long>(*r) : 0;
}

// Every point of the entity that carries `x_code`/`x_code+10`, in order.
void add_points(Bounds& b, std::span<const Tag> tags, int x_code) {
    double x = std::nan("");
    for (const Tag& t : tags) {
        if (t.code == x_code) x = num(t.value);
        else if (t.code == x_code + 10 && finite(x)) {
            b.add(x, num(t.value));
            x = std::nan("");
        }
    }
}

std::optional<Box> hatch_extents(std::span<const Tag> tags) {
    Bounds b;
    std::size_t i = 0;
    while (i < tags.size() && tags[i].code != 91) ++i;
    // One boundary path at a time; 72/73 mean different things in polyline and edge paths.
    enum class Path { NONE, POLYLINE, EDGES } path = Path::NONE;
    std::vector<Vertex> poly;
    bool poly_closed = true;
    struct Edge {
        int type = 0;
        double x = NAN, y = NAN, x1 = NAN, y1 = NAN, r = NAN, a0 = NAN, a1 = NAN;
        int ccw = 1;
        int point_pairs = 0;
    } edge;
    auto finish_edge = [&] {
        Vec2 c{edge.x, edge.y};
        if (edge.type == 2 && finite(edge.r)) {
            if (edge.ccw) add_arc(b, c, edge.r, edge.a0, edge.a1);
            else add_arc(b, c, edge.r, 0, 360);
        } else if (edge.type == 3 && finite(edge.r)) {
            Vec2 major{edge.x1, edge.y1};
            if (edge.ccw) add_ellipse_arc(b, c, major, edge.r, edge.a0 * PI / 180, edge.a1 * PI / 180);
            else add_ellipse(b, c, major, edge.r);
        }
        edge = Edge{};
    };
    auto finish_path = [&] {
        if (path == Path::POLYLINE) add_polyline(b, poly, poly_closed);
        if (path == Path::EDGES) finish_edge();
        poly.clear();
        path = Path::NONE;
    };
    double px = NAN;
    for (++i; i < tags.size(); ++i) {
        const Tag& t = tags[i];
        if (t.code == 75 || t.code == 98) break;  // style and seed points follow the paths
        if (t.code == 92) {
            finish_path();
            path = (whole(t.value) & 2) ? Path::POLYLINE : Path::EDGES;
            poly_closed = true;
            continue;
        }
        if (path == Path::POLYLINE) {
            if (t.code == 73) poly_closed = whole(t.value) != 0;
            else if (t.code == 10) px = num(t.value);
            else if (t.code == 20) poly.push_back({px, num(t.value), 0});
            else if (t.code == 42 && !poly.empty()) poly.back().bulge = num(t.value);
        } else if (path == Path::EDGES) {
            switch (t.code) {
            case 72:
                finish_edge();
                edge.type = static_cast<int>(whole(t.value));
                break;
            case 10: edge.x = num(t.value); break;
            case 20:
                edge.y = num(t.value);
                if (edge.type == 1 || edge.type == 4) b.add(edge.x, edge.y);
                break;
            case 11: edge.x1 = num(t.value); break;
            case 21:
                edge.y1 = num(t.value);
                if (edge.type == 1 || edge.type == 4) b.add(edge.x1, edge.y1);
                break;
            case 40:
                if (edge.type == 2 || edge.type == 3) edge.r = num(t.value);
                break;
            case 50: edge.a0 = num(t.value); break;
            case 51: edge.a1 = num(t.value); break;
            case 73:
                if (edge.type == 2 || edge.type == 3) edge.ccw = whole(t.value) != 0;
                break;
            default: break;
            }
        }
    }
    finish_path();
    return b.box();
}

std::string joined_mtext(std::span<const Tag> tags) {
    std::string text, last;
    for (const Tag& t : tags) {
        if (t.code == 3) text.append(t.value);
        else if (t.code == 1) last.assign(t.value);
    }
    return text + last;
}
}  // namespace

void add_insert(Bounds& b, const Box& block_box, Vec2 at, Vec2 scale, double rotation_deg) {
    auto [c, s] = common::cos_sin_deg(rotation_deg);
    for (Vec2 p : {block_box.min, Vec2{block_box.max.x, block_box.min.y}, block_box.max,
                   Vec2{block_box.min.x, block_box.max.y}}) {
        double x = p.x * scale.x, y = p.y * scale.y;
        b.add(at.x + c * x - s * y, at.y + s * x + c * y);
    }
}

namespace {
// The first value of `code` in the entity's tags, or the fallback.
double first_real(std::span<const Tag> tags, int code, double fallback) {
    for (const Tag& t : tags)
        if (t.code == code) return num(t.value);
    return fallback;
}
long long first_int(std::span<const Tag> tags, int code, long long fallback) {
    for (const Tag& t : tags)
        if (t.code == code) return whole(t.value);
    return fallback;
}

void add_lwpolyline(Bounds& b, std::span<const Tag> tags) {
    std::vector<Vertex> v;
    double x = NAN;
    for (const Tag& t : tags) {
        if (t.code == 10) x = num(t.value);
        else if (t.code == 20) v.push_back({x, num(t.value), 0});
        else if (t.code == 42 && !v.empty()) v.back().bulge = num(t.value);
    }
    add_polyline(b, v, (first_int(tags, 70, 0) & 1) != 0);
}

// A POLYLINE with its VERTEX records (up to SEQEND).
void add_old_polyline(Bounds& b, std::span<const Tag> tags) {
    std::vector<Vertex> v;
    bool in_vertex = false;
    double x = NAN;
    for (const Tag& t : tags) {
        if (t.code == 0) in_vertex = t.value == "VERTEX";
        else if (!in_vertex) continue;
        else if (t.code == 10) x = num(t.value);
        else if (t.code == 20) v.push_back({x, num(t.value), 0});
        else if (t.code == 42 && !v.empty()) v.back().bulge = num(t.value);
    }
    add_polyline(b, v, (first_int(tags, 70, 0) & 1) != 0);
}

// TEXT, ATTDEF and ATTRIB: aligned and fitted text spans its two points; any other
// alignment is measured from the alignment point, the default one from the insertion point.
void add_single_line_text(Bounds& b, std::span<const Tag> tags) {
    std::string_view text;
    for (const Tag& t : tags)
        if (t.code == 1) text = t.value;
    int h = static_cast<int>(first_int(tags, 72, 0)), v = static_cast<int>(first_int(tags, 73, 0));
    Vec2 p1{first_real(tags, 10, NAN), first_real(tags, 20, NAN)};
    Vec2 p2{first_real(tags, 11, NAN), first_real(tags, 21, NAN)};
    double height = first_real(tags, 40, 1);
    if (h == 3 || h == 5) {  // aligned / fit: the text spans the two points
        b.add(p1.x, p1.y);
        b.add(p2.x, p2.y);
        auto [cs, sn] = common::cos_sin(std::atan2(p2.y - p1.y, p2.x - p1.x));
        b.add(p1.x - sn * height, p1.y + cs * height);
        b.add(p2.x - sn * height, p2.y + cs * height);
    } else {
        int halign = h == 4 ? 1 : std::clamp(h, 0, 2);
        int valign = h == 4 ? 2 : std::clamp(v, 0, 3);
        Vec2 anchor = (h != 0 || v != 0) && finite(p2.x) && finite(p2.y) ? p2 : p1;
        add_text(b, anchor, height, first_real(tags, 50, 0), text, halign, valign);
    }
}

void add_mtext_entity(Bounds& b, std::span<const Tag> tags) {
    Vec2 dir{first_real(tags, 11, NAN), first_real(tags, 21, NAN)};
    if (!finite(dir.x) || !finite(dir.y)) {
        auto [cs, sn] = common::cos_sin_deg(first_real(tags, 50, 0));
        dir = {cs, sn};
    }
    Vec2 insert{first_real(tags, 10, NAN), first_real(tags, 20, NAN)};
    add_mtext(b, insert, first_real(tags, 40, 1), first_real(tags, 41, 0), dir, static_cast<int>(first_int(tags, 71, 1)),
              joined_mtext(tags));
}

// An INSERT: its block's box placed, and its ATTRIBs.
void add_insert_entity(Bounds& b, std::span<const Tag> tags, const BlockExtents& block_extents) {
    // The INSERT's own tags end where its first ATTRIB begins.
    std::size_t own = !tags.empty() && tags[0].code == 0 ? 1 : 0;
    while (own < tags.size() && tags[own].code != 0) ++own;
    std::span<const Tag> head = tags.first(own);
    std::string_view name;
    double at_x = 0, at_y = 0, sx = 1, sy = 1, rot = 0;
    for (const Tag& t : head) {
        if (t.code == 2) name = t.value;
        else if (t.code == 10) at_x = num(t.value);
        else if (t.code == 20) at_y = num(t.value);
        else if (t.code == 41) sx = num(t.value);
        else if (t.code == 42) sy = num(t.value);
        else if (t.code == 50) rot = num(t.value);
    }
    if (auto box = block_extents(name)) add_insert(b, *box, {at_x, at_y}, {sx, sy}, rot);
    // Its ATTRIBs, invisible ones too: readers (ezdxf, LibreOffice) count them in the
    // extents, and an attribute lies beside its symbol, so the box grows little.
    std::size_t k = own;
    while (k < tags.size()) {
        std::size_t e = k + 1;
        while (e < tags.size() && tags[e].code != 0) ++e;
        if (tags[k].value == "ATTRIB") b.add(entity_extents("TEXT", tags.subspan(k + 1, e - k - 1)));
        k = e;
    }
}
}  // namespace

std::optional<Box> entity_extents(std::string_view type, std::span<const Tag> tags, const BlockExtents* block_extents) {
    Bounds b;
    auto first = [&](int code, double fallback) { return first_real(tags, code, fallback); };
    if (type == "LINE" || type == "POINT" || type == "SOLID" || type == "TRACE" || type == "3DFACE") {
        for (int code = 10; code <= 13; ++code) add_points(b, tags, code);
    } else if (type == "CIRCLE") {
        double r = first(40, NAN);
        add_arc(b, {first(10, NAN), first(20, NAN)}, r, 0, 360);
    } else if (type == "ARC") {
        add_arc(b, {first(10, NAN), first(20, NAN)}, first(40, NAN), first(50, 0), first(51, 360));
    } else if (type == "ELLIPSE") {
        add_ellipse_arc(b, {first(10, NAN), first(20, NAN)}, {first(11, NAN), first(21, NAN)}, first(40, 1), first(41, 0),
                        first(42, TWO_PI));
    } else if (type == "LWPOLYLINE") {
        add_lwpolyline(b, tags);
    } else if (type == "POLYLINE") {
        add_old_polyline(b, tags);
    } else if (type == "SPLINE" || type == "LEADER") {
        add_points(b, tags, 10);
        add_points(b, tags, 11);
    } else if (type == "HATCH") {
        return hatch_extents(tags);
    } else if (type == "TEXT" || type == "ATTDEF") {
        add_single_line_text(b, tags);
    } else if (type == "MTEXT") {
        add_mtext_entity(b, tags);
    } else if (type == "INSERT") {
        if (!block_extents) return std::nullopt;
        add_insert_entity(b, tags, *block_extents);
    } else if (type == "IMAGE" || type == "WIPEOUT") {
        add_image(b, {first(10, NAN), first(20, NAN)}, {first(11, NAN), first(21, NAN)}, {first(12, NAN), first(22, NAN)},
                  first(13, 1), first(23, 1));
    } else {
        return std::nullopt;
    }
    return b.box();
}
}  // namespace dxf::detail
