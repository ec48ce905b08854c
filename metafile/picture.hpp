// metafile/picture.hpp — what a Windows metafile draws, in a form a CAD writer can place.
//
// The readers walk EMF and WMF records and hand out this small model: outlines and filled
// areas with their pen and brush, lines of text with their face and size, and bitmaps as RGBA
// pixels. Coordinates are the metafile's device units with y growing downwards, as GDI draws;
// `frame` is the rectangle the picture is meant to fill, in the same units.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/colour.hpp"

namespace metafile {
struct Point {
    double x = 0, y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
    double left = 0, top = 0, right = 0, bottom = 0;
    double width() const { return right - left; }
    double height() const { return bottom - top; }
};

struct Stroke {
    common::Rgb colour;
    double width = 0;  // device units; 0 is the thinnest line the device draws
};

struct Figure {
    std::vector<Point> points;
    bool closed = false;
};

// One outline or filled area: every figure is stroked with `stroke`, and the closed ones are
// filled together with `fill` (a figure inside another is a hole under the even-odd rule,
// which is also how the winding rule's usual donuts come out).
struct Path {
    std::vector<Figure> figures;
    std::optional<Stroke> stroke;
    std::optional<common::Rgb> fill;
};

enum class HAlign { left, centre, right };
enum class VAlign { baseline, top, bottom };

struct Text {
    std::string text;          // UTF-8, one line
    Point at;                  // the reference point the alignment refers to
    Point direction{1, 0};     // unit vector along the baseline, in device units
    double em = 0;             // the font size (its em square), device units
    std::string face;          // empty when the font names none
    bool bold = false, italic = false;
    common::Rgb colour;
    HAlign halign = HAlign::left;
    VAlign valign = VAlign::baseline;
};

struct Bitmap {
    int width = 0, height = 0;           // pixels
    std::vector<std::uint8_t> rgba;      // rows top to bottom, 4 bytes a pixel
    Point origin;                        // where the top-left corner of the top row lands
    Point across, down;                  // the whole width and the whole height, as vectors
};

using Item = std::variant<Path, Text, Bitmap>;

struct Picture {
    Rect frame;                 // device units
    std::vector<Item> items;    // in drawing order
    int approximated = 0;       // clips reduced to their bounding box, raster operations drawn as copies
    int skipped = 0;            // drawing records this reader does not draw
};

// The figures cut to `clip`: closed ones clipped as polygons, open ones cut into the pieces
// that lie inside.
std::vector<Figure> clip_figures(const std::vector<Figure>& figures, const Rect& clip);
}  // namespace metafile
