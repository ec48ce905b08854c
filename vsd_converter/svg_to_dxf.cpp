// vsd_converter/svg_to_dxf.cpp — walks LibreOffice's SVG and writes outlines, fills and text.
#include "vsd_converter/svg_to_dxf.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "common/error.hpp"
#include "common/ink.hpp"
#include "common/layers.hpp"
#include "common/limits.hpp"
#include "common/numbers.hpp"
#include "common/units.hpp"
#include "dxf/document.hpp"
#include "platform/files.hpp"

namespace vsd_converter {
namespace {
constexpr double DEG = std::numbers::pi / 180.0;
constexpr double POINT_TOLERANCE = 1e-06;  // user units: closer than this counts as the same point
constexpr int ELLIPSE_POINTS = 48;
constexpr double DEFAULT_FONT_SIZE = 353.0;  // user units: 10 pt at LibreOffice's 1/100 mm
constexpr double MIN_TEXT_HEIGHT = 0.5;      // paper mm
constexpr int MAX_DEPTH = common::MAX_SVG_DEPTH;  // element nesting; LibreOffice's pages stay below 50

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim_ws(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// Pieces of a list written with blanks and commas in any mix ("1,2 3 , 4").
std::vector<std::string_view> split_list(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (is_blank(s[i]) || s[i] == ',')) ++i;
        const std::size_t from = i;
        while (i < s.size() && !is_blank(s[i]) && s[i] != ',') ++i;
        if (i > from) out.push_back(s.substr(from, i - from));
    }
    return out;
}

double read_number(std::string_view text, std::string_view what) {
    const auto v = common::parse_number(text);
    if (!v || !std::isfinite(*v))
        throw common::Error("SVG " + std::string(what) + " \"" + std::string(text) + "\" is not a number");
    return *v;
}

std::vector<double> read_numbers(std::string_view text, std::string_view what) {
    std::vector<double> out;
    for (auto piece : split_list(text)) out.push_back(read_number(piece, what));
    return out;
}

// The number at the start of a length ("215.9mm", "25 cm") when it carries `unit`.
std::optional<double> leading_length(std::string_view text, std::string_view unit, bool* unreadable = nullptr) {
    std::size_t i = 0;
    while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.')) ++i;
    if (i == 0) return std::nullopt;
    std::size_t j = i;
    while (j < text.size() && is_blank(text[j])) ++j;
    if (text.substr(j, unit.size()) != unit) return std::nullopt;
    const auto v = common::parse_number(text.substr(0, i));
    if (!v && unreadable) *unreadable = true;
    return v;
}

std::string_view local_name(const pugi::xml_node& n) {
    std::string_view name = n.name();
    const auto colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// An attribute by plain name; nullopt when absent.
std::optional<std::string_view> attr(const pugi::xml_node& n, const char* name) {
    const auto a = n.attribute(name);
    if (!a) return std::nullopt;
    return std::string_view(a.value());
}

bool has_class_token(const pugi::xml_node& n, std::string_view token) {
    for (auto piece : split_list(n.attribute("class").value()))
        if (piece == token) return true;
    return false;
}

bool is_non_drawing(std::string_view kind) {
    for (std::string_view k : {"defs", "clipPath", "marker", "symbol", "pattern", "mask", "style", "title", "desc",
                               "metadata"})
        if (kind == k) return true;
    return false;
}

bool is_hidden(const pugi::xml_node& n) {
    return std::string_view(n.attribute("visibility").value()) == "hidden" ||
           std::string_view(n.attribute("display").value()) == "none";
}

bool is_page_group(const pugi::xml_node& n) { return local_name(n) == "g" && has_class_token(n, "Slide"); }

// Counts the page groups that the walk would reach, stopping at each (pages do not nest).
void count_pages(const pugi::xml_node& n, std::size_t& count) {
    for (auto child : n.children()) {
        if (child.type() != pugi::node_element) continue;
        if (is_non_drawing(local_name(child)) || is_hidden(child)) continue;
        if (is_page_group(child)) {
            ++count;
            continue;
        }
        count_pages(child, count);
    }
}

std::string file_name_utf8(const std::filesystem::path& p) {
    const auto u8 = p.filename().u8string();
    return std::string(u8.begin(), u8.end());
}

pugi::xml_document load_svg(const std::filesystem::path& svg_path) {
    const std::string content = platform::read_file(svg_path);
    pugi::xml_document doc;
    // Blank-only character data is kept: a fragment may be a single space between two runs.
    const auto res = doc.load_buffer(content.data(), content.size(), pugi::parse_default | pugi::parse_ws_pcdata);
    if (!res)
        throw common::Error("Cannot read SVG " + file_name_utf8(svg_path) + ": " + res.description());
    if (!doc.document_element()) throw common::Error("SVG has no root element");
    // The walk recurses; a file nested deeper than any drawing would be must not exhaust the stack.
    struct DepthCheck : pugi::xml_tree_walker {
        bool for_each(pugi::xml_node&) override { return depth() < MAX_DEPTH; }
    } check;
    if (!doc.traverse(check)) throw common::Error("SVG " + file_name_utf8(svg_path) + " is nested too deeply");
    return doc;
}

struct Page {  // what one call's walk shares
    explicit Page(dxf::Document& d) : doc(d) {}
    dxf::Document& doc;
    double s = 0.01;                      // paper mm per user unit
    double out = 1.0;                     // output units per paper mm: the user's units and scale
    double H = 0;                         // axis of the y flip
    std::optional<double> vb_w, vb_h;     // viewBox size when it holds exactly four numbers
    std::optional<double> page_w, page_h; // output units; set when the viewBox size is non-zero
    std::string_view root_stroke_width;
    int curve_segments = 12;
    std::optional<std::size_t> only_page; // walk just this page group
    std::size_t pages_seen = 0;
    SvgCounts counts;
    common::Backdrops backdrops;          // the fills drawn so far: what a text stands on

    dxf::Vec2 to_output(const Matrix& m, double x, double y) const {
        const auto p = apply(m, x, y);
        return {p.x * s * out, (H - p.y) * s * out};
    }
};

// The scale of a matrix along its axes. Taken from the column lengths so that a rotation keeps
// it exact; the mean of |a| and |d| would fall to rounding noise at a right angle.
double axis_scale(const Matrix& m) {
    const double k = (std::hypot(m.a, m.b) + std::hypot(m.c, m.d)) / 2;
    return k == 0 ? 1.0 : k;
}

bool off_page(const Page& pg, const std::vector<dxf::Vec2>& pts) {
    if (!pg.page_w || !pg.page_h) return false;
    const double margin = 0.01 * std::max(*pg.page_w, *pg.page_h);
    double min_x = pts[0].x, max_x = pts[0].x, min_y = pts[0].y, max_y = pts[0].y;
    for (const auto& p : pts) {
        min_x = std::min(min_x, p.x);
        max_x = std::max(max_x, p.x);
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
    }
    return max_x < -margin || min_x > *pg.page_w + margin || max_y < -margin || min_y > *pg.page_h + margin;
}

std::optional<int> lineweight(const Page& pg, const pugi::xml_node& el, const Matrix& m) {
    std::string_view text = el.attribute("stroke-width").value();
    if (text.empty()) text = pg.root_stroke_width;
    if (text.empty()) return std::nullopt;
    const auto w = common::parse_number(text);
    if (!w || !std::isfinite(*w)) return std::nullopt;
    const int lw = common::lineweight_from_mm(*w * pg.s * axis_scale(m));
    if (lw == 0) return std::nullopt;
    return lw;
}

bool is_black(const common::Rgb& c) { return c == common::Rgb{0, 0, 0}; }
bool is_white(const common::Rgb& c) { return c == common::Rgb{255, 255, 255}; }

// Line ends and other marks up to this size (paper mm) drawn black on the page are ACI 7, as
// text is, so they show on a dark model space; larger black fills keep their colour, since a
// text on them may be white.
constexpr double SMALL_MARK_MM = 6.5;

// The colour attributes of a fill: true colour, except a small black mark on the page (ACI 7).
void fill_colour(const Page& pg, const std::vector<dxf::Vec2>& pts, const common::Rgb& fill, dxf::Attribs& at) {
    double min_x = pts[0].x, max_x = pts[0].x, min_y = pts[0].y, max_y = pts[0].y;
    for (const auto& p : pts) {
        min_x = std::min(min_x, p.x);
        max_x = std::max(max_x, p.x);
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
    }
    const double size_mm = std::max(max_x - min_x, max_y - min_y) / pg.out;
    const dxf::Vec2 middle{(min_x + max_x) / 2, (min_y + max_y) / 2};
    if (is_black(fill) && size_mm <= SMALL_MARK_MM && !pg.backdrops.under({middle.x, middle.y})) {
        at.color = 7;
        return;
    }
    at.color = 256;
    at.true_color = common::true_colour(fill);
}

void emit_poly(Page& pg, const std::vector<dxf::Vec2>& pts, bool closed, const pugi::xml_node& el, const Matrix& m,
               const std::optional<common::Rgb>& fill, const std::optional<common::Rgb>& stroke) {
    if (pts.size() < 2) return;
    const bool off = off_page(pg, pts);
    if (fill && !is_white(*fill) && pts.size() >= 3) {
        dxf::Attribs at;
        at.layer = std::string(off ? common::VISIO_OFFPAGE.name : common::VISIO_FILL.name);
        fill_colour(pg, pts, *fill, at);
        std::vector<dxf::Vertex> boundary;
        boundary.reserve(pts.size());
        for (const auto& p : pts) boundary.push_back({p.x, p.y, 0});
        try {
            pg.doc.add_hatch_polyline(boundary, at);
            ++pg.counts.paths;
            std::vector<common::Backdrops::Point> outline;
            for (const auto& p : pts) outline.push_back({p.x, p.y});
            pg.backdrops.add(std::move(outline), *fill);
        } catch (const common::Error&) {
            // A fill the writer refuses is left out; the outline still follows.
        }
    }
    if (stroke) {
        dxf::Attribs at;
        at.layer = std::string(off ? common::VISIO_OFFPAGE.name : common::VISIO_IMPORT.name);
        if (!is_black(*stroke) && !is_white(*stroke)) at.true_color = common::true_colour(*stroke);
        at.lineweight = lineweight(pg, el, m);
        if (pts.size() == 2 && !closed) {
            pg.doc.add_line(pts[0], pts[1], at);
        } else {
            std::vector<dxf::Vertex> vs;
            vs.reserve(pts.size());
            for (const auto& p : pts) vs.push_back({p.x, p.y, 0});
            pg.doc.add_lwpolyline(vs, closed, at);
        }
        ++pg.counts.paths;
    }
}

// All character data inside a node, nested elements included, in document order.
void collect_text(const pugi::xml_node& n, std::string& out) {
    for (auto child : n.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            out += child.value();
        else if (child.type() == pugi::node_element)
            collect_text(child, out);
    }
}

// A fragment's characters as a TEXT holds them: no-break spaces and line breaks become blanks.
// Blanks at either end are kept, as they part it from the next fragment on its line.
std::string fragment_text(const pugi::xml_node& fragment) {
    std::string raw;
    collect_text(fragment, raw);
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\xC2' && i + 1 < raw.size() && raw[i + 1] == '\xA0') {  // U+00A0 no-break space
            out += ' ';
            ++i;
        } else if (c == '\n' || c == '\r' || c == '\t') {
            out += ' ';  // a TEXT holds one line; SVG shows these as blanks too
        } else {
            out += c;
        }
    }
    return out;
}

// The first non-empty value of `name` on the inner span, the fragment, then the fragment's
// ancestors up to the text element. LibreOffice puts font size and colour on the paragraph
// span that encloses the fragments, not on the fragment or the text element.
std::string_view inherited(const pugi::xml_node& inner, const pugi::xml_node& fragment, const pugi::xml_node& text,
                           const char* name) {
    if (inner) {
        std::string_view v = inner.attribute(name).value();
        if (!v.empty()) return v;
    }
    for (auto n = fragment; n; n = n.parent()) {
        std::string_view v = n.attribute(name).value();
        if (!v.empty()) return v;
        if (n == text) break;
    }
    return {};
}

pugi::xml_node first_nested_tspan(const pugi::xml_node& n) {
    for (auto child : n.children()) {
        if (child.type() != pugi::node_element) continue;
        if (local_name(child) == "tspan") return child;
        if (auto found = first_nested_tspan(child)) return found;
    }
    return {};
}

double font_size(std::string_view text) {
    std::string digits;
    for (char c : text)
        if ((c >= '0' && c <= '9') || c == '.') digits += c;
    if (digits.empty()) return DEFAULT_FONT_SIZE;
    const auto v = common::parse_number(digits);
    return v ? *v : DEFAULT_FONT_SIZE;
}

// One line of a text element as LibreOffice lays it out: the fragments (TextPosition spans)
// that follow each other on one baseline in one size and colour. LibreOffice starts a fragment
// at every change of format and sometimes at every character; one TEXT per line keeps the words
// together when a CAD program sets them in its own font.
struct TextLine {
    double x = 0, y = 0;             // the first fragment's position, user units before the transform
    double end = 0;                  // where the last fragment's characters end, estimated
    double size = DEFAULT_FONT_SIZE;
    std::string_view fill;
    std::string text;
};

// A rough advance per character, generous so that only a real gap (a tab stop, justified
// spacing) reads as one: such a gap becomes a blank between the fragments.
constexpr double EM_PER_CHARACTER = 0.6;

double estimated_end(double x, std::string_view text, double size) {
    std::size_t characters = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;  // UTF-8 lead bytes
    return x + static_cast<double>(characters) * EM_PER_CHARACTER * size;
}

void emit_line(Page& pg, const TextLine& line, const Matrix& m) {
    const std::string content(trim_ws(line.text));
    if (content.empty()) return;
    const double height = std::max(line.size * pg.s * 0.72 * axis_scale(m), MIN_TEXT_HEIGHT) * pg.out;
    const dxf::Vec2 at = pg.to_output(m, line.x, line.y);
    const dxf::Vec2 dir = pg.to_output(m, line.x + 100, line.y);
    const double rotation = std::atan2(dir.y - at.y, dir.x - at.x) / DEG;
    const auto colour = rgb(line.fill);

    dxf::Attribs attribs;
    attribs.layer = std::string(off_page(pg, {at}) ? common::VISIO_OFFPAGE.name : common::VISIO_TEXT.name);
    // What the line stands on is judged at its middle, half a capital above the baseline.
    const dxf::Vec2 middle = pg.to_output(m, (line.x + line.end) / 2, line.y - line.size * 0.36);
    const auto ink = common::text_ink(colour, pg.backdrops.under({middle.x, middle.y}));
    if (ink) attribs.true_color = common::true_colour(*ink);
    else if (colour) attribs.color = 7;  // black or white on the page: ACI 7, not the layer's green
    try {
        pg.doc.add_text(content, at, height, rotation, dxf::TextAlign::BASELINE_LEFT, attribs);
        ++pg.counts.text;
    } catch (const common::Error&) {
        // A text the writer refuses is left out; the rest of the page still converts.
    }
}

void emit_text(Page& pg, const pugi::xml_node& text, const Matrix& m) {
    std::optional<TextLine> line;
    const auto flush = [&] {
        if (line) emit_line(pg, *line, m);
        line.reset();
    };
    const auto add = [&](const pugi::xml_node& frag) {
        const auto read_coord = [&](const char* name) -> std::optional<double> {
            const auto a = frag.attribute(name);
            if (!a) return 0.0;
            const auto v = common::parse_number(a.value());
            if (!v || !std::isfinite(*v)) return std::nullopt;
            return v;
        };
        const auto fx = read_coord("x"), fy = read_coord("y");
        if (!fx || !fy) return;
        std::string content = fragment_text(frag);
        if (trim_ws(content).empty()) return;
        const pugi::xml_node inner = first_nested_tspan(frag);
        const double size = font_size(inherited(inner, frag, text, "font-size"));
        const std::string_view fill = inherited(inner, frag, text, "fill");
        const bool continues = line && *fy == line->y && *fx >= line->x && size == line->size && fill == line->fill;
        if (continues) {
            const bool apart = *fx > line->end + EM_PER_CHARACTER * size;
            if (apart && line->text.back() != ' ' && content.front() != ' ') line->text += ' ';
            line->text += content;
            line->end = std::max(line->end, estimated_end(*fx, content, size));
            return;
        }
        flush();
        line = TextLine{*fx, *fy, estimated_end(*fx, content, size), size, fill, std::move(content)};
    };
    const auto visit = [&](auto&& self, const pugi::xml_node& n) -> void {
        if (local_name(n) == "tspan" && std::string_view(n.attribute("class").value()) == "TextPosition") add(n);
        for (auto child : n.children())
            if (child.type() == pugi::node_element) self(self, child);
    };
    visit(visit, text);
    flush();
}

double geometry(const pugi::xml_node& el, const char* name) {
    const auto v = attr(el, name);
    if (!v) return 0;
    return read_number(*v, std::string(local_name(el)) + " " + name);
}

std::vector<dxf::Vec2> map_points(const Page& pg, const Matrix& m, const std::vector<svg::Point>& pts) {
    std::vector<dxf::Vec2> out;
    out.reserve(pts.size());
    for (const auto& p : pts) out.push_back(pg.to_output(m, p.x, p.y));
    return out;
}

// Returns false when the element ends at once (page background, unreadable path data), so that
// its children are not visited either.
bool draw_path(Page& pg, const pugi::xml_node& el, const Matrix& m, const std::optional<common::Rgb>& fill,
               const std::optional<common::Rgb>& stroke) {
    const std::string_view d = el.attribute("d").value();
    std::vector<svg::Segment> segs;
    try {
        segs = svg::parse_path(d);
    } catch (const common::Error&) {
        return false;
    }
    std::vector<std::vector<svg::Point>> subpaths;
    std::vector<svg::Point> cur;
    std::optional<svg::Point> prev_end;
    for (const auto& seg : segs) {
        if (prev_end && std::hypot(seg.start().x - prev_end->x, seg.start().y - prev_end->y) > POINT_TOLERANCE) {
            subpaths.push_back(std::move(cur));
            cur.clear();
        }
        if (cur.empty()) cur.push_back(seg.start());
        if (seg.is_straight()) {
            cur.push_back(seg.end());
        } else {
            for (int k = 1; k <= pg.curve_segments; ++k)
                cur.push_back(seg.point_at(static_cast<double>(k) / pg.curve_segments));
        }
        prev_end = seg.end();
    }
    if (!cur.empty()) subpaths.push_back(std::move(cur));

    const std::string_view trimmed = trim_ws(d);
    const bool ends_in_z = !trimmed.empty() && (trimmed.back() == 'z' || trimmed.back() == 'Z');
    for (const auto& sp : subpaths) {
        if (sp.empty()) continue;
        const bool closed =
            ends_in_z || std::hypot(sp.front().x - sp.back().x, sp.front().y - sp.back().y) < POINT_TOLERANCE;
        emit_poly(pg, map_points(pg, m, sp), closed, el, m, fill, stroke);
    }
    return true;
}

bool is_outline_kind(std::string_view kind) {
    for (std::string_view k : {"path", "rect", "polygon", "polyline", "line", "circle", "ellipse"})
        if (kind == k) return true;
    return false;
}

void walk(Page& pg, const pugi::xml_node& el, const Matrix& parent) {
    const std::string_view kind = local_name(el);
    if (is_non_drawing(kind) || is_hidden(el)) return;

    Matrix m = parent;
    if (const auto t = attr(el, "transform"); t && !t->empty()) m = compose(parse_transform(*t), parent);

    const auto visit_children = [&] {
        for (auto child : el.children())
            if (child.type() == pugi::node_element) walk(pg, child, m);
    };

    if (kind == "g") {
        if (pg.only_page && is_page_group(el) && pg.pages_seen++ != *pg.only_page) return;
        visit_children();
        return;
    }

    const auto fill_attr = attr(el, "fill");
    const auto stroke_attr = attr(el, "stroke");
    const auto fill = rgb(fill_attr.value_or(""));
    auto stroke = rgb(stroke_attr.value_or(""));
    if (!fill_attr && !stroke_attr && is_outline_kind(kind)) stroke = common::Rgb{0, 0, 0};

    if (std::string_view(el.attribute("class").value()).starts_with("BoundingBox")) return;

    if (kind == "rect") {
        const double x = geometry(el, "x"), y = geometry(el, "y");
        const double w = geometry(el, "width"), h = geometry(el, "height");
        if (pg.vb_w && pg.vb_h && *pg.vb_w != 0 && *pg.vb_h != 0 && w >= 0.95 * *pg.vb_w && h >= 0.95 * *pg.vb_h)
            return;  // the page background
        emit_poly(pg, map_points(pg, m, {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}), true, el, m, fill, stroke);
    } else if (kind == "line") {
        const svg::Point a{geometry(el, "x1"), geometry(el, "y1")};
        const svg::Point b{geometry(el, "x2"), geometry(el, "y2")};
        // A connector without a readable stroke is still part of the drawing.
        emit_poly(pg, map_points(pg, m, {a, b}), false, el, m, std::nullopt, stroke.value_or(common::Rgb{0, 0, 0}));
    } else if (kind == "polygon" || kind == "polyline") {
        const auto nums = read_numbers(el.attribute("points").value(), std::string(kind) + " points");
        std::vector<svg::Point> pts;
        for (std::size_t i = 0; i + 1 < nums.size(); i += 2) pts.push_back({nums[i], nums[i + 1]});
        const bool polygon = kind == "polygon";
        emit_poly(pg, map_points(pg, m, pts), polygon, el, m, polygon ? fill : std::nullopt, stroke);
    } else if (kind == "circle" || kind == "ellipse") {
        const double cx = geometry(el, "cx"), cy = geometry(el, "cy");
        const double rx = el.attribute("r") ? geometry(el, "r") : el.attribute("rx") ? geometry(el, "rx") : 0.0;
        const double ry = el.attribute("r") ? geometry(el, "r") : el.attribute("ry") ? geometry(el, "ry") : rx;
        std::vector<svg::Point> pts;
        pts.reserve(ELLIPSE_POINTS);
        for (int i = 0; i < ELLIPSE_POINTS; ++i) {
            const double phi = 2 * std::numbers::pi * i / ELLIPSE_POINTS;
            pts.push_back({cx + rx * std::cos(phi), cy + ry * std::sin(phi)});
        }
        emit_poly(pg, map_points(pg, m, pts), true, el, m, fill, stroke);
    } else if (kind == "path") {
        if (!draw_path(pg, el, m, fill, stroke)) return;
    } else if (kind == "text") {
        emit_text(pg, el, m);
        return;  // its children belong to the text step
    }
    visit_children();
}
}  // namespace

Matrix compose(const Matrix& p, const Matrix& q) {
    return {q.a * p.a + q.c * p.b,       q.b * p.a + q.d * p.b,       q.a * p.c + q.c * p.d,
            q.b * p.c + q.d * p.d,       q.a * p.e + q.c * p.f + q.e, q.b * p.e + q.d * p.f + q.f};
}

svg::Point apply(const Matrix& m, double x, double y) { return {m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f}; }

std::pair<double, double> svg_scale(std::string_view view_box, std::string_view width) {
    if (view_box.empty()) return {0.01, 0.0};
    const auto nums = read_numbers(view_box, "viewBox");
    if (nums.size() < 4) throw common::Error("SVG viewBox \"" + std::string(view_box) + "\" does not hold four numbers");
    const double vb_w = nums[2], H = nums[3];
    bool unreadable = false;
    const auto mm = leading_length(width, "mm", &unreadable);
    if (unreadable) throw common::Error("SVG width \"" + std::string(width) + "\" is not a number");
    if (mm && vb_w != 0) return {*mm / vb_w, H};
    return {0.01, H};
}

Matrix parse_transform(std::string_view text) {
    static constexpr std::string_view NAMES[] = {"matrix", "translate", "scale", "rotate", "skewX", "skewY"};
    Matrix m;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // The leftmost "name ( ... )" from here; a name not followed by its brackets is passed over.
        std::size_t best = std::string_view::npos;
        std::string_view name;
        std::size_t open = 0, close = 0;
        for (auto n : NAMES) {
            for (std::size_t at = text.find(n, pos); at != std::string_view::npos && at < best;
                 at = text.find(n, at + 1)) {
                std::size_t j = at + n.size();
                while (j < text.size() && is_blank(text[j])) ++j;
                if (j >= text.size() || text[j] != '(') continue;
                const std::size_t c = text.find(')', j + 1);
                if (c == std::string_view::npos) continue;
                best = at;
                name = n;
                open = j;
                close = c;
                break;
            }
        }
        if (best == std::string_view::npos) break;
        pos = close + 1;

        const auto args = read_numbers(trim_ws(text.substr(open + 1, close - open - 1)), "transform argument");
        Matrix t;
        if (name == "matrix") {
            if (args.size() != 6) continue;
            t = {args[0], args[1], args[2], args[3], args[4], args[5]};
        } else {
            if (args.empty()) throw common::Error("SVG transform " + std::string(name) + "() has no argument");
            if (name == "translate") {
                t = {1, 0, 0, 1, args[0], args.size() > 1 ? args[1] : 0.0};
            } else if (name == "scale") {
                t = {args[0], 0, 0, args.size() > 1 ? args[1] : args[0], 0, 0};
            } else if (name == "rotate") {
                const double th = args[0] * DEG;
                t = {std::cos(th), std::sin(th), -std::sin(th), std::cos(th), 0, 0};
                if (args.size() == 3) {
                    t = compose(compose({1, 0, 0, 1, -args[1], -args[2]}, t), {1, 0, 0, 1, args[1], args[2]});
                }
            } else if (name == "skewX") {
                t = {1, 0, std::tan(args[0] * DEG), 1, 0, 0};
            } else {
                t = {1, std::tan(args[0] * DEG), 0, 1, 0, 0};
            }
        }
        m = compose(t, m);
    }
    return m;
}

std::optional<common::Rgb> rgb(std::string_view text) {
    if (text.empty() || text == "none") return std::nullopt;
    if (text.starts_with("rgb(")) {
        std::size_t i = 4;
        int parts[3] = {};
        for (int k = 0; k < 3; ++k) {
            while (i < text.size() && is_blank(text[i])) ++i;
            const std::size_t from = i;
            long long v = 0;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
                v = std::min<long long>(v * 10 + (text[i] - '0'), 1000);  // saturates; clamped below
                ++i;
            }
            if (i == from) return std::nullopt;
            parts[k] = static_cast<int>(std::min<long long>(v, 255));
            while (i < text.size() && is_blank(text[i])) ++i;
            const char want = k < 2 ? ',' : ')';
            if (i >= text.size() || text[i] != want) return std::nullopt;
            ++i;
        }
        return common::Rgb{parts[0], parts[1], parts[2]};
    }
    if (text.starts_with("#") && text.size() >= 7) {
        int v[6];
        for (int k = 0; k < 6; ++k) {
            const char c = text[1 + k];
            if (c >= '0' && c <= '9') v[k] = c - '0';
            else if (c >= 'a' && c <= 'f') v[k] = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') v[k] = c - 'A' + 10;
            else return std::nullopt;
        }
        return common::Rgb{v[0] * 16 + v[1], v[2] * 16 + v[3], v[4] * 16 + v[5]};
    }
    return std::nullopt;
}

std::size_t svg_page_count(const std::filesystem::path& svg_path) {
    const auto doc = load_svg(svg_path);
    std::size_t count = 0;
    count_pages(doc.document_element(), count);
    return count;
}

SvgCounts svg_to_dxf(const std::filesystem::path& svg_path, const std::filesystem::path& dxf_path, int curve_segments,
                     std::optional<std::size_t> page, const Options& options) {
    // The export is the page at paper size; the user's scale enlarges it as it does a .vsdx
    // page, and line patterns, given in page inches, are scaled to paper size as there.
    const double scale = common::user_scale(options.scale);
    dxf::Document doc;
    doc.set_insunits(common::is_millimetres(options.units) ? dxf::INSUNITS_MM : dxf::INSUNITS_INCHES);
    doc.set_ltscale(common::unit_factor(options.units) * scale);
    for (const auto& layer : {common::VISIO_IMPORT, common::VISIO_TEXT, common::VISIO_FILL, common::VISIO_OFFPAGE})
        if (!doc.has_layer(layer.name)) doc.add_layer(layer.name, layer.aci, layer.name == common::VISIO_OFFPAGE.name);

    const auto svg = load_svg(svg_path);
    const auto root = svg.document_element();
    const std::string_view view_box = root.attribute("viewBox").value();
    const auto [s, H] = svg_scale(view_box, root.attribute("width").value());

    Page pg(doc);
    pg.s = s;
    pg.out = common::unit_factor(options.units) / common::INCHES_TO_MM * scale;
    pg.H = H;
    pg.root_stroke_width = root.attribute("stroke-width").value();
    pg.curve_segments = std::max(1, curve_segments);
    pg.only_page = page;
    if (!view_box.empty()) {
        const auto nums = read_numbers(view_box, "viewBox");
        if (nums.size() == 4) {
            pg.vb_w = nums[2];
            pg.vb_h = nums[3];
            if (nums[2] != 0 && nums[3] != 0) {
                pg.page_w = nums[2] * s * pg.out;
                pg.page_h = nums[3] * s * pg.out;
            }
        }
    }

    for (auto child : root.children())
        if (child.type() == pugi::node_element) walk(pg, child, Matrix{});

    if (options.before_save) options.before_save(doc, pg.counts);
    doc.save(dxf_path);
    return pg.counts;
}
}  // namespace vsd_converter
