// metafile/wmf.cpp — the WMF record walk.
#include <algorithm>
#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "common/error.hpp"
#include "common/limits.hpp"
#include "metafile/bytes.hpp"
#include "metafile/canvas.hpp"
#include "metafile/dib.hpp"
#include "metafile/reader.hpp"

namespace metafile {
namespace {
using detail::Bytes;
using detail::Canvas;

constexpr std::uint32_t PLACEABLE_KEY = 0x9AC6CDD7;
constexpr std::size_t PLACEABLE_BYTES = 22, HEADER_BYTES = 18;
constexpr std::uint16_t PS_NULL = 5, BS_NULL = 1, BS_SOLID = 0;
constexpr std::uint32_t ROP_SRCCOPY = 0xCC0020, ROP_PATCOPY = 0xF00021, ROP_NOP = 0xAA0029;

enum Function : std::uint16_t {
    END = 0x0000, SETBKMODE = 0x0102, SETMAPMODE = 0x0103, SETPOLYFILLMODE = 0x0106, SAVEDC = 0x001E,
    RESTOREDC = 0x0127, SETTEXTCOLOR = 0x0209, SETTEXTALIGN = 0x012E, SETWINDOWORG = 0x020B,
    SETWINDOWEXT = 0x020C, SETVIEWPORTORG = 0x020D, SETVIEWPORTEXT = 0x020E, CREATEPENINDIRECT = 0x02FA,
    CREATEBRUSHINDIRECT = 0x02FC, CREATEFONTINDIRECT = 0x02FB, CREATEPALETTE = 0x00F7, CREATEREGION = 0x06FF,
    DIBCREATEPATTERNBRUSH = 0x0142, CREATEPATTERNBRUSH = 0x01F9, SELECTOBJECT = 0x012D, DELETEOBJECT = 0x01F0,
    MOVETO = 0x0214, LINETO = 0x0213, POLYGON = 0x0324, POLYLINE = 0x0325, POLYPOLYGON = 0x0538,
    RECTANGLE = 0x041B, ELLIPSE = 0x0418, TEXTOUT = 0x0521, EXTTEXTOUT = 0x0A32, STRETCHDIB = 0x0F43,
    DIBSTRETCHBLT = 0x0B41, DIBBITBLT = 0x0940, INTERSECTCLIPRECT = 0x0416, EXCLUDECLIPRECT = 0x0415,
    ARC = 0x0817, PIE = 0x081A, CHORD = 0x0830, ROUNDRECT = 0x061C, PATBLT = 0x061D, BITBLT = 0x0922,
    STRETCHBLT = 0x0B23, FILLREGION = 0x0228, PAINTREGION = 0x012B, SETPIXEL = 0x041F,
};

struct Other {};  // palettes, regions: they take a slot in the object table
using Object = std::variant<std::monostate, detail::Pen, detail::Brush, detail::Font, Other>;

// Builds the colour from three consecutive bytes starting at `at`, taken in order; the byte after
// them is never read.
common::Rgb colorref(const Bytes& b, std::size_t at) { return {b.u8(at), b.u8(at + 1), b.u8(at + 2)}; }

class WmfWalk {
public:
    // `picture_` is declared before `canvas_`, so it is already constructed when the canvas is
    // given it here; reordering those members would hand the canvas an unconstructed picture.
    explicit WmfWalk(std::string_view bytes) : file_(bytes), canvas_(picture_, 1.0, true) {}

    Picture run() {
        std::size_t at = 0;
        std::optional<Rect> placed;
        // The placeable header is optional: only a file whose first four bytes hold the key has
        // it, and the standard header then starts after its 22 bytes.
        if (file_.has(0, 4) && file_.u32(0) == PLACEABLE_KEY) {
            if (!file_.has(0, PLACEABLE_BYTES)) throw common::Error("the picture ends inside its header");
            Rect r{double(file_.i16(6)), double(file_.i16(8)), double(file_.i16(10)), double(file_.i16(12))};
            // A placeable box with zero width or height is ignored, so `frame()` falls back to the
            // window.
            if (r.width() != 0 && r.height() != 0) placed = r;
            at = PLACEABLE_BYTES;
        }
        if (!file_.has(at, HEADER_BYTES) || file_.u16(at + 2) != 9) throw common::Error("the picture has no WMF header");
        // The table starts with as many empty slots as the header declares, capped at the limit;
        // `create()` may grow it later up to the same cap.
        objects_.resize(std::min<std::size_t>(file_.u16(at + 10), common::MAX_METAFILE_OBJECTS));
        at += HEADER_BYTES;

        std::size_t records = 0;
        // The walk stops at an END record or at the end of the bytes; a file with no END record is
        // not an error.
        while (at < file_.size()) {
            if (!file_.has(at, 6)) throw common::Error("the picture ends inside a record");
            // The size field counts 16-bit words, so a stored 3 gives 6 bytes, exactly the
            // record's own size and function fields with no parameters.
            std::uint64_t size = std::uint64_t{file_.u32(at)} * 2;
            std::uint16_t function = file_.u16(at + 4);
            if (size < 6 || !file_.has(at, size))
                throw common::Error("record " + std::to_string(records + 1) + " runs past the end of the picture");
            // The count is raised before the END test, so the END record also counts toward the
            // limit.
            if (++records > common::MAX_METAFILE_RECORDS)
                throw common::Error("the picture has more than " + std::to_string(common::MAX_METAFILE_RECORDS) +
                                    " records");
            if (function == END) break;
            Bytes r(file_.span(at, size));
            record(function, r);
            at += size;
        }
        // The frame is worked out only after the walk, because SETWINDOWORG and SETWINDOWEXT may
        // come anywhere and the last of each wins.
        picture_.frame = frame(placed);
        if (picture_.items.empty()) throw common::Error("the picture draws nothing");
        return std::move(picture_);
    }

private:
    Bytes file_;
    Picture picture_;
    Canvas canvas_;
    std::vector<Object> objects_;
    std::optional<Point> window_org_, window_ext_;
    // The pixel budget is handed to every bitmap decode, starting at the limit for the whole
    // picture.
    std::uint64_t pixels_left_ = common::MAX_METAFILE_PIXELS;

    // The placeable header's box, else the window the picture sets, else what it draws.
    Rect frame(const std::optional<Rect>& placed) const {
        Rect r;
        if (placed) r = *placed;
        else if (window_ext_ && window_ext_->x != 0 && window_ext_->y != 0) {
            Point o = window_org_.value_or(Point{});
            r = {o.x, o.y, o.x + window_ext_->x, o.y + window_ext_->y};
        } else {
            throw common::Error("the picture gives neither a placeable header nor a window");
        }
        // A window with a negative extent is turned into a positive box: origin (0,0) with extent
        // (100,-50) gives top -50 and bottom 0.
        if (r.right < r.left) std::swap(r.left, r.right);
        if (r.bottom < r.top) std::swap(r.top, r.bottom);
        return r;
    }

    // WMF writes most coordinate pairs y first.
    static Point yx(const Bytes& r, std::size_t at) { return {double(r.i16(at + 2)), double(r.i16(at))}; }
    // Point arrays are stored x first, unlike the single pairs that `yx` reads.
    static Point xy(const Bytes& r, std::size_t at) { return {double(r.i16(at)), double(r.i16(at + 2))}; }

    static std::vector<Point> points(const Bytes& r, std::size_t at, std::size_t count) {
        // Each point is two 16-bit values, so a count of n needs 4n bytes from `at`; counts fit in
        // 16 bits, so the product cannot overflow.
        if (!r.has(at, count * 4)) throw common::Error("a record is shorter than its points");
        std::vector<Point> out;
        out.reserve(count);
        for (std::size_t i = 0; i < count; ++i) out.push_back(xy(r, at + i * 4));
        return out;
    }

    // A new object takes the lowest free slot of the table.
    void create(Object o) {
        // Slots freed by DELETEOBJECT are reused first: with slots [pen, empty, brush], a new font
        // lands at index 1, which is the index later SELECTOBJECT records use.
        for (auto& slot : objects_)
            if (std::holds_alternative<std::monostate>(slot)) {
                slot = std::move(o);
                return;
            }
        if (objects_.size() >= common::MAX_METAFILE_OBJECTS) throw common::Error("the picture holds too many objects");
        objects_.push_back(std::move(o));
    }

    void select(std::uint16_t index) {
        // An index past the table is ignored, and so is selecting an empty slot or a palette or
        // region, leaving the current pen, brush and font as they were.
        if (index >= objects_.size()) return;
        const Object& o = objects_[index];
        if (auto* p = std::get_if<detail::Pen>(&o)) canvas_.state.pen = *p;
        else if (auto* b = std::get_if<detail::Brush>(&o)) canvas_.state.brush = *b;
        else if (auto* f = std::get_if<detail::Font>(&o)) canvas_.state.font = *f;
    }

    void font(const Bytes& r) {
        detail::Font f;
        f.height = r.i16(6);
        f.escapement = r.i16(10);
        f.weight = r.i16(14);
        f.italic = r.u8(16) != 0;
        // The face is read from at most 32 bytes starting at offset 24; a record that ends by
        // offset 24 leaves the face empty.
        if (r.size() > 24) f.face = detail::ansi_to_utf8(r.span(24, std::min<std::size_t>(32, r.size() - 24)));
        create(f);
    }

    void text(Point at, std::string_view bytes) { canvas_.text(at, detail::ansi_to_utf8(bytes)); }

    // DIBBITBLT, DIBSTRETCHBLT, STRETCHDIB: the destination and, when the record carries one,
    // the bitmap.
    void blit(std::uint16_t function, const Bytes& r) {
        std::uint32_t rop = r.u32(6);
        if (rop == ROP_NOP) return;
        Point at, size;
        std::size_t dib = 0;
        // A record without a bitmap has exactly the function's high byte plus 3 words: DIBBITBLT
        // gives 9 + 3 = 12 words, so a 24-byte DIBBITBLT carries no bitmap.
        bool has_bitmap = r.size() / 2 != static_cast<std::size_t>((function >> 8) + 3);
        if (function == STRETCHDIB) {
            size = yx(r, 20), at = yx(r, 24), dib = 28;
        } else if (function == DIBSTRETCHBLT) {
            // Without a bitmap the record has one more 16-bit field before the destination, so the
            // destination starts two bytes later.
            std::size_t d = has_bitmap ? 18 : 20;
            size = yx(r, d), at = yx(r, d + 4), dib = d + 8;
        } else {
            std::size_t d = has_bitmap ? 14 : 16;
            size = yx(r, d), at = yx(r, d + 4), dib = d + 8;
        }
        if (!has_bitmap) {
            // With no bitmap, only a pattern copy can be drawn, as a rectangle filled from the
            // destination; any other raster operation counts as skipped.
            if (rop == ROP_PATCOPY) return canvas_.fill_rect(at, size);
            return canvas_.skipped();
        }
        // A packed bitmap needs at least its 40-byte header before it is decoded.
        if (!r.has(dib, 40)) throw common::Error("a bitmap record is shorter than its bitmap");
        auto bitmap = detail::decode_packed_dib(r.span(dib, r.size() - dib), pixels_left_);
        // A bitmap that cannot be decoded is counted as skipped rather than ending the read.
        if (!bitmap) return canvas_.skipped();
        // Any operation other than a plain source copy is still drawn as a copy, and counted as
        // approximated.
        if (rop != ROP_SRCCOPY) canvas_.approximated();
        canvas_.bitmap(std::move(*bitmap), at, size);
    }

    void record(std::uint16_t function, const Bytes& r) {
        auto& s = canvas_.state;
        switch (function) {
        // These modes are read but change nothing in the model.
        case SETBKMODE: case SETPOLYFILLMODE: case SETMAPMODE: break;
        case SETWINDOWORG: window_org_ = yx(r, 6); break;
        case SETWINDOWEXT: window_ext_ = yx(r, 6); break;
        case SETVIEWPORTORG: case SETVIEWPORTEXT: break;  // the frame is given in logical units
        case SAVEDC: canvas_.save(); break;
        // The saved-state index is signed and passed through as read.
        case RESTOREDC: canvas_.restore(r.i16(6)); break;
        case SETTEXTCOLOR: s.text_colour = colorref(r, 6); break;
        case SETTEXTALIGN: s.text_align = r.u16(6); break;
        case CREATEPENINDIRECT: {
            detail::Pen p;
            std::uint16_t style = r.u16(6);
            // Only the low four bits of the style say whether the pen draws at all.
            p.none = (style & 0xF) == PS_NULL;
            // Widths of -1, 0 and 1 all become 0, the thinnest line; -3 becomes 3.
            p.width = std::abs(r.i16(8)) > 1 ? std::abs(r.i16(8)) : 0;
            p.colour = colorref(r, 12);
            create(p);
            break;
        }
        case CREATEBRUSHINDIRECT: {
            std::uint16_t style = r.u16(6);
            // Hatched and other brush styles are kept as a solid fill of their colour and counted
            // as approximated.
            if (style != BS_SOLID && style != BS_NULL) canvas_.approximated();
            create(detail::Brush{style == BS_NULL, colorref(r, 8)});
            break;
        }
        case CREATEFONTINDIRECT: font(r); break;
        case DIBCREATEPATTERNBRUSH: case CREATEPATTERNBRUSH:
            canvas_.approximated();
            // A pattern brush becomes solid mid-grey, so the slot is filled and areas drawn with
            // it still show.
            create(detail::Brush{false, {128, 128, 128}});
            break;
        // Palettes and regions take a slot only so that later object indices match the file's.
        case CREATEPALETTE: case CREATEREGION: create(Other{}); break;
        case SELECTOBJECT: select(r.u16(6)); break;
        case DELETEOBJECT:
            // Freeing a slot does not change what is currently selected into the state.
            if (r.u16(6) < objects_.size()) objects_[r.u16(6)] = std::monostate{};
            break;
        case MOVETO: canvas_.move_to(yx(r, 6)); break;
        case LINETO: canvas_.line_to(yx(r, 6)); break;
        // The count is stored signed; a negative value becomes a large unsigned count, which makes
        // `points()` throw unless the record really holds that many points.
        case POLYGON: canvas_.polygons({points(r, 8, static_cast<std::uint16_t>(r.i16(6)))}); break;
        case POLYLINE: canvas_.polyline(points(r, 8, static_cast<std::uint16_t>(r.i16(6)))); break;
        case POLYPOLYGON: {
            std::size_t n = r.u16(6), total = 0;
            if (!r.has(8, n * 2)) throw common::Error("a record is shorter than its counts");
            for (std::size_t i = 0; i < n; ++i) total += r.u16(8 + i * 2);
            // Every loop is sliced from this one array, whose bounds were checked for the sum of
            // all counts.
            auto all = points(r, 8 + n * 2, total);
            std::vector<std::vector<Point>> loops;
            std::size_t next = 0;
            for (std::size_t i = 0; i < n; ++i) {
                std::size_t k = r.u16(8 + i * 2);
                loops.emplace_back(all.begin() + next, all.begin() + next + k);
                next += k;
            }
            canvas_.polygons(loops);
            break;
        }
        // The record stores the two corners in reverse order, so the pair at offset 10 is passed
        // first.
        case RECTANGLE: canvas_.rectangle(yx(r, 10), yx(r, 6)); break;
        case ELLIPSE: canvas_.ellipse(yx(r, 10), yx(r, 6)); break;
        case INTERSECTCLIPRECT: canvas_.intersect_clip(yx(r, 10), yx(r, 6)); break;
        // Excluded rectangles are not cut from the clip; each one is only counted.
        case EXCLUDECLIPRECT: canvas_.approximated(); break;
        case TEXTOUT: {
            // The string is padded to an even length and the position follows it: 5 bytes pad to
            // 6, so the point is read at offset 14.
            std::size_t n = r.u16(6), padded = (n + 1) / 2 * 2;
            text(yx(r, 8 + padded), r.span(8, n));
            break;
        }
        case EXTTEXTOUT: {
            std::size_t n = r.u16(10), options = r.u16(12), at = 14;
            if (options & 0x6) at += 8;  // ETO_OPAQUE, ETO_CLIPPED: a rectangle comes first
            // In this record the position comes before the count, at offset 6.
            text(yx(r, 6), r.span(at, n));
            break;
        }
        case STRETCHDIB: case DIBSTRETCHBLT: case DIBBITBLT: blit(function, r); break;
        case ARC: case PIE: case CHORD: {
            // End point, start point, then the box's lower-right and upper-left corners.
            using Kind = detail::Canvas::ArcKind;
            Kind kind = function == ARC ? Kind::open : function == PIE ? Kind::pie : Kind::chord;
            canvas_.arc(yx(r, 18), yx(r, 14), yx(r, 10), yx(r, 6), kind);
            break;
        }
        // The three pairs are passed in the reverse of their order in the record, as for
        // RECTANGLE.
        case ROUNDRECT: canvas_.round_rectangle(yx(r, 14), yx(r, 10), yx(r, 6)); break;
        case PATBLT: case BITBLT: case STRETCHBLT:
        case FILLREGION: case PAINTREGION: case SETPIXEL:
            // These records draw something this reader does not show, so each one is counted in
            // `skipped`.
            canvas_.skipped();
            break;
        // Any other function, including ones this reader does not know, is passed over without
        // being counted.
        default: break;
        }
    }
};
}  // namespace

// Each call walks the bytes with a fresh state and object table; any damage or limit throws
// common::Error.
Picture read_wmf(std::string_view bytes) { return WmfWalk(bytes).run(); }
}  // namespace metafile
