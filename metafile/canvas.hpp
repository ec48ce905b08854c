// metafile/canvas.hpp — the state GDI keeps while a metafile plays (private to metafile/).
//
// Both readers decode their records into calls on a Canvas: it holds the transforms, the
// selected pen, brush and font, the clip, the path bracket and the saved states, and turns
// drawing calls into picture items in device units.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "metafile/picture.hpp"

namespace metafile::detail {
struct Xform {
    double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
    Point apply(Point p) const { return {p.x * m11 + p.y * m21 + dx, p.x * m12 + p.y * m22 + dy}; }
    // This transform followed by `next`.
    Xform then(const Xform& next) const;
};

struct Pen {
    bool none = false;
    common::Rgb colour;
    double width = 0;  // logical units; 0 is a cosmetic pen, one device pixel wide
};
struct Brush {
    bool none = false;
    common::Rgb colour{255, 255, 255};
};
struct Font {
    double height = 0;      // logical units: negative gives the em size, positive the cell height
    double escapement = 0;  // tenths of a degree, counter-clockwise as the picture shows
    int weight = 400;
    bool italic = false;
    std::string face;
};

enum class MapMode { text = 1, lometric, himetric, loenglish, hienglish, twips, isotropic, anisotropic };

struct State {
    Xform world;
    MapMode map_mode = MapMode::text;
    Point window_org, viewport_org, window_ext{1, 1}, viewport_ext{1, 1};
    Pen pen;
    Brush brush;
    Font font;
    common::Rgb text_colour;
    unsigned text_align = 0;      // TA_* bits
    std::optional<Rect> clip;     // device units; none: the whole picture
    // A clip path's figures (device units), inside `clip`: what is drawn is cut to their union.
    std::vector<std::vector<Point>> clip_shapes;
    Point position;               // the current position, logical units
};

class Canvas {
public:
    // `device_per_mm`: device units in a millimetre, for the metric mapping modes. With
    // `logical_is_device` the page transform is left out (WMF, which has no device).
    Canvas(Picture& picture, double device_per_mm, bool logical_is_device);

    State state;

    void save();
    void restore(int which);  // negative: that many saves back; positive: the n-th saved state

    Xform to_device() const;  // logical to device units under the current state
    Point device(Point logical) const;
    Point device_vector(Point logical) const;  // the linear part only

    void begin_path();
    void end_path();
    void abort_path();
    void move_to(Point p);
    void line_to(Point p);
    void bezier_to(Point c1, Point c2, Point end);
    void close_figure();

    // Whole figures: inside a path bracket they join the path; outside they are drawn.
    void polyline(const std::vector<Point>& points);
    void polygons(const std::vector<std::vector<Point>>& loops);
    void polybezier(const std::vector<Point>& points);  // start point, then three points a curve
    void rectangle(Point a, Point b);
    void ellipse(Point a, Point b);
    // A rectangle whose corners are quarters of an ellipse `corner` wide and high.
    void round_rectangle(Point a, Point b, Point corner);
    // Part of the ellipse in the box a-b, counter-clockwise as the picture shows it, from where
    // the ray from its centre through `from` meets it to where the ray through `to` does: an
    // open arc, one joined by a line from the current position (ARCTO), closed by its chord, or
    // closed through the centre (a pie).
    enum class ArcKind { open, joined, chord, pie };
    void arc(Point a, Point b, Point from, Point to, ArcKind kind);
    // ANGLEARC: a line from the current position, then `sweep` degrees of the circle about
    // `centre` from `start` degrees (counter-clockwise as the picture shows it).
    void angle_arc(Point centre, double radius, double start, double sweep);

    void fill_path();
    void stroke_path();
    void stroke_and_fill_path();
    // The path made the clip (mode as EXTSELECTCLIPRGN's; an unusual path is reduced to its box).
    void clip_to_path(int mode);
    void intersect_clip(Point a, Point b);         // logical corners
    void combine_clip(std::optional<Rect> device_rect, int mode, bool exact);
    void combine_clip_shapes(std::vector<std::vector<Point>> shapes, int mode);

    void text(Point reference, std::string utf8);
    // A bitmap stretched over the logical rectangle at `at` with extent `size`.
    void bitmap(Bitmap pixels, Point at, Point size);
    void fill_rect(Point at, Point size);  // the brush over a logical rectangle (PATCOPY)

    void approximated() { ++out_.approximated; }
    void skipped() { ++out_.skipped; }

private:
    Picture& out_;
    double device_per_mm_;
    bool logical_is_device_;
    std::vector<State> saved_;
    bool in_path_ = false;
    std::vector<Figure> path_;  // device units, as GDI keeps a path
    std::size_t points_ = 0;

    Xform page() const;
    std::optional<Stroke> stroke() const;
    std::optional<common::Rgb> fill() const;
    Figure& open_figure();
    void count(std::size_t n);
    void emit(Path path);
    std::vector<Figure> clip_to_shapes(const std::vector<Figure>& figures);
    void join_line(Point from, Point to);
};

// Bezier segment from `a` through controls `b`, `c` to `d`, flattened into `out` (a excluded).
void flatten_bezier(Point a, Point b, Point c, Point d, std::vector<Point>& out);
}  // namespace metafile::detail
