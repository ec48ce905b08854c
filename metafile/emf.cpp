// metafile/emf.cpp — the EMF record walk.
#include <cmath>
#include <optional>
#include <string>
#include <utility>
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

constexpr std::uint32_t EMF_SIGNATURE = 0x464D4520;  // " EMF"
// Object indices with this bit set name stock objects, handled by select_stock, never slots in
// objects_.
constexpr std::uint32_t STOCK = 0x80000000;
// The low four style bits give the line style. PS_GEOMETRIC marks a width in logical units.
constexpr std::uint32_t PS_NULL = 5, PS_STYLE_MASK = 0xF, PS_GEOMETRIC = 0x10000;
constexpr std::uint32_t BS_SOLID = 0, BS_NULL = 1, BS_HATCHED = 2;
// blit handles these raster operations itself. Any other operation with a source bitmap is drawn
// as a plain copy and counted as approximated.
constexpr std::uint32_t ROP_SRCCOPY = 0xCC0020, ROP_PATCOPY = 0xF00021, ROP_NOP = 0xAA0029;
constexpr std::uint32_t ROP_BLACKNESS = 0x000042, ROP_WHITENESS = 0xFF0062;
// The two halves of a bitmap drawn over what lies under it: a mask ANDed on (white keeps the
// background, black clears it), then the picture ORed on (black keeps what is there); or the
// other way round, a mask ORed on (white clears to white), then the picture ANDed on.
constexpr std::uint32_t ROP_SRCAND = 0x8800C6, ROP_SRCPAINT = 0xEE0086;

// These are record type numbers as read from the first u32 of each record.
enum Record : std::uint32_t {
    HEADER = 1, POLYBEZIER = 2, POLYGON = 3, POLYLINE = 4, POLYBEZIERTO = 5, POLYLINETO = 6, POLYPOLYLINE = 7,
    POLYPOLYGON = 8, SETWINDOWEXTEX = 9, SETWINDOWORGEX = 10, SETVIEWPORTEXTEX = 11, SETVIEWPORTORGEX = 12,
    END = 14, SETMAPMODE = 17, SETBKMODE = 18, SETPOLYFILLMODE = 19, SETTEXTALIGN = 22, SETTEXTCOLOR = 24,
    MOVETOEX = 27, EXCLUDECLIPRECT = 29, INTERSECTCLIPRECT = 30, SAVEDC = 33, RESTOREDC = 34,
    SETWORLDTRANSFORM = 35, MODIFYWORLDTRANSFORM = 36, SELECTOBJECT = 37, CREATEPEN = 38,
    CREATEBRUSHINDIRECT = 39, DELETEOBJECT = 40, ANGLEARC = 41, ELLIPSE = 42, RECTANGLE = 43, ROUNDRECT = 44,
    ARC = 45, CHORD = 46, PIE = 47, LINETO = 54, ARCTO = 55, POLYDRAW = 56, BEGINPATH = 59, ENDPATH = 60,
    CLOSEFIGURE = 61, FILLPATH = 62, STROKEANDFILLPATH = 63, STROKEPATH = 64, SELECTCLIPPATH = 67,
    ABORTPATH = 68, COMMENT = 70, FILLRGN = 71, EXTSELECTCLIPRGN = 75, BITBLT = 76, STRETCHBLT = 77,
    MASKBLT = 78, PLGBLT = 79, SETDIBITSTODEVICE = 80, STRETCHDIBITS = 81, EXTCREATEFONTINDIRECTW = 82,
    EXTTEXTOUTA = 83, EXTTEXTOUTW = 84, POLYBEZIER16 = 85, POLYGON16 = 86, POLYLINE16 = 87,
    POLYBEZIERTO16 = 88, POLYLINETO16 = 89, POLYPOLYLINE16 = 90, POLYPOLYGON16 = 91, POLYDRAW16 = 92,
    CREATEMONOBRUSH = 93, CREATEDIBPATTERNBRUSHPT = 94, EXTCREATEPEN = 95, POLYTEXTOUTA = 96,
    POLYTEXTOUTW = 97, SMALLTEXTOUT = 108, ALPHABLEND = 114, TRANSPARENTBLT = 116, GRADIENTFILL = 118,
};

using Object = std::variant<std::monostate, detail::Pen, detail::Brush, detail::Font>;

// Pixels of `colour` become transparent: under AND white, under OR black, leave the background.
void see_through(Bitmap& b, common::Rgb colour) {
    // The loop stops before any trailing partial pixel. Only the alpha byte is changed, so colours
    // stay as decoded.
    for (std::size_t i = 0; i + 3 < b.rgba.size(); i += 4)
        if (b.rgba[i] == colour.r && b.rgba[i + 1] == colour.g && b.rgba[i + 2] == colour.b) b.rgba[i + 3] = 0;
}

// Pixel size and the placement the canvas gave each bitmap must match exactly. Halves drawn even
// slightly apart stay two items.
bool same_place(const Bitmap& a, const Bitmap& b) {
    return a.width == b.width && a.height == b.height && a.origin == b.origin && a.across == b.across &&
           a.down == b.down;
}

// The second half of a pair over the first: where it draws, its colour; elsewhere the mask's
// or nothing. What the pair leaves on an empty page, as one bitmap.
void paint_over(Bitmap& mask, const Bitmap& paint) {
    // This walks mask's length. paint has the same pixel size because same_place was checked
    // first. Where paint is opaque its pixel, alpha included, replaces the mask's.
    for (std::size_t i = 0; i + 3 < mask.rgba.size(); i += 4)
        if (paint.rgba[i + 3] != 0)
            for (std::size_t k = 0; k < 4; ++k) mask.rgba[i + k] = paint.rgba[i + k];
}

// A colour reference is read as red, green, blue. Its fourth byte is ignored.
common::Rgb colorref(const Bytes& b, std::size_t at) { return {b.u8(at), b.u8(at + 1), b.u8(at + 2)}; }

class EmfWalk {
public:
    explicit EmfWalk(std::string_view bytes) : file_(bytes) {}

    // The walk reads records in file order. The first must be the header, which creates canvas_,
    // and every later record draws through canvas_. An END record stops the walk, so bytes after
    // it are never read.
    Picture run() {
        if (sniff(std::string_view(file_data())) != Format::emf) throw common::Error("not an EMF picture");
        std::size_t at = 0, records = 0;
        bool ended = false;
        while (!ended && at < file_.size()) {
            if (!file_.has(at, 8)) throw common::Error("the picture ends inside a record");
            std::uint32_t type = file_.u32(at), size = file_.u32(at + 4);
            // A size of at least 8 and a multiple of 4 makes `at` always advance, so the walk
            // cannot stall on a record.
            if (size < 8 || size % 4 != 0 || !file_.has(at, size))
                throw common::Error("record " + std::to_string(records + 1) + " runs past the end of the picture");
            if (++records > common::MAX_METAFILE_RECORDS)
                throw common::Error("the picture has more than " + std::to_string(common::MAX_METAFILE_RECORDS) +
                                    " records");
            Bytes r(file_.span(at, size));
            if (records == 1) {
                if (type != HEADER) throw common::Error("the picture does not start with its header");
                header(r);
            } else {
                ended = type == END;
                record(type, r);
            }
            at += size;
        }
        if (records == 0) throw common::Error("the picture is empty");
        // picture_ is moved out, so run gives a usable result only once per walk.
        return std::move(picture_);
    }

private:
    Bytes file_;
    Picture picture_;
    std::optional<Canvas> canvas_;
    std::vector<Object> objects_;
    // This one budget is shared by every bitmap in the file and shrinks as each is decoded.
    std::uint64_t pixels_left_ = common::MAX_METAFILE_PIXELS;
    // The item the last AND or OR bitmap was drawn as, and its operation: half of a pair.
    std::optional<std::pair<std::size_t, std::uint32_t>> mask_item_;

    std::string_view file_data() const { return file_.span(0, file_.size()); }

    void header(const Bytes& r) {
        // The bounds are inclusive, so +1 makes right and bottom exclusive: 0..99 gives width 100.
        Rect bounds{double(r.i32(8)), double(r.i32(12)), double(r.i32(16)) + 1, double(r.i32(20)) + 1};
        double device_w = r.i32(72), device_h = r.i32(76), mm_w = r.i32(80), mm_h = r.i32(84);
        // Device pixels over millimetres give pixels per millimetre, for example 1920 over 508 is
        // about 3.78. A missing or non-positive size falls back to 96 per inch, 96/25.4, also
        // about 3.78.
        double per_mm_x = mm_w > 0 && device_w > 0 ? device_w / mm_w : 96 / 25.4;
        double per_mm_y = mm_h > 0 && device_h > 0 ? device_h / mm_h : 96 / 25.4;
        // The frame is given in hundredths of a millimetre; it is the rectangle the picture
        // fills. A frame that says nothing falls back to the bounds of what is drawn.
        Rect frame{r.i32(24) * per_mm_x / 100, r.i32(28) * per_mm_y / 100, r.i32(32) * per_mm_x / 100,
                   r.i32(36) * per_mm_y / 100};
        picture_.frame = frame.width() > 0 && frame.height() > 0 ? frame : bounds;
        if (!(picture_.frame.width() > 0 && picture_.frame.height() > 0))
            throw common::Error("the picture's frame is empty");
        // The header's handle count sizes the table, up to the limit. slot() grows it later if
        // records use higher indices.
        std::size_t handles = r.u16(56);
        objects_.resize(std::min(handles, common::MAX_METAFILE_OBJECTS));
        // The canvas gets the mean of the two scales. Passing false keeps the page transform in
        // use.
        canvas_.emplace(picture_, (per_mm_x + per_mm_y) / 2, false);
    }

    Point point32(const Bytes& r, std::size_t at) const { return {double(r.i32(at)), double(r.i32(at + 4))}; }
    Point point16(const Bytes& r, std::size_t at) const { return {double(r.i16(at)), double(r.i16(at + 2))}; }

    // `count` points from `at`, 16- or 32-bit; the count must fit the record.
    std::vector<Point> points(const Bytes& r, std::size_t at, std::uint32_t count, bool small) const {
        std::size_t step = small ? 4 : 8;
        // The product is taken in size_t, so a large 32-bit count cannot wrap before the length
        // check.
        if (!r.has(at, std::size_t{count} * step)) throw common::Error("a record is shorter than its points");
        std::vector<Point> out;
        out.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i)
            out.push_back(small ? point16(r, at + i * step) : point32(r, at + i * step));
        return out;
    }

    // POLYPOLYGON and POLYPOLYLINE: counts, then every point.
    std::vector<std::vector<Point>> poly_points(const Bytes& r, bool small) const {
        // Layout: n counts as u32 from offset 32, then `total` points right after them.
        std::uint32_t n = r.u32(24), total = r.u32(28);
        if (!r.has(32, std::size_t{n} * 4)) throw common::Error("a record is shorter than its counts");
        std::vector<Point> all = points(r, 32 + std::size_t{n} * 4, total, small);
        std::vector<std::vector<Point>> out;
        std::size_t next = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint32_t k = r.u32(32 + i * 4);
            // This is written as a subtraction so next+k cannot overflow. Counts that add up to
            // less than `total` leave the remaining points unused.
            if (k > all.size() - next) throw common::Error("a record's counts exceed its points");
            out.emplace_back(all.begin() + next, all.begin() + next + k);
            next += k;
        }
        return out;
    }

    // Indices above the header's handle count are accepted up to the limit, and the table grows to
    // reach them.
    Object* slot(std::uint32_t index) {
        if (index >= common::MAX_METAFILE_OBJECTS) throw common::Error("an object index is out of range");
        if (index >= objects_.size()) objects_.resize(index + 1);
        return &objects_[index];
    }

    void select_stock(std::uint32_t which) {
        auto& s = canvas_->state;
        // Indices 0 to 4 give solid brushes from white to black, 5 a null brush, 6 and 7 white and
        // black cosmetic pens, and 8 a null pen. The font indices listed reset the default font.
        // Every other index changes nothing.
        switch (which) {
        case 0: s.brush = {false, {255, 255, 255}}; break;
        case 1: s.brush = {false, {192, 192, 192}}; break;
        case 2: s.brush = {false, {128, 128, 128}}; break;
        case 3: s.brush = {false, {64, 64, 64}}; break;
        case 4: s.brush = {false, {0, 0, 0}}; break;
        // Only `none` is set, so the brush keeps its previous colour.
        case 5: s.brush.none = true; break;
        case 6: s.pen = {false, {255, 255, 255}, 0}; break;
        case 7: s.pen = {false, {0, 0, 0}, 0}; break;
        case 8: s.pen.none = true; break;
        case 10: case 11: case 12: case 13: case 14: case 16: case 17: s.font = {}; break;
        default: break;
        }
    }

    void select(std::uint32_t index) {
        if (index & STOCK) return select_stock(index & ~STOCK);
        // An index past the table, or an empty slot, leaves the state unchanged.
        if (index >= objects_.size()) return;
        const Object& o = objects_[index];
        if (auto* p = std::get_if<detail::Pen>(&o)) canvas_->state.pen = *p;
        else if (auto* b = std::get_if<detail::Brush>(&o)) canvas_->state.brush = *b;
        else if (auto* f = std::get_if<detail::Font>(&o)) canvas_->state.font = *f;
    }

    detail::Pen pen(std::uint32_t style, double width, common::Rgb colour) const {
        detail::Pen p;
        p.none = (style & PS_STYLE_MASK) == PS_NULL;
        p.colour = colour;
        // A pen that is not geometric and is at most 1 wide becomes 0, a cosmetic pen one device
        // pixel wide. Geometric pens keep their width, even 0.
        p.width = (style & PS_GEOMETRIC) || width > 1 ? width : 0;
        return p;
    }

    detail::Brush brush(std::uint32_t style, common::Rgb colour) {
        // Both branches count the brush as approximated. Hatched and other non-solid styles are
        // drawn as a solid fill of their colour.
        if (style == BS_HATCHED) canvas_->approximated();  // hatching drawn as its colour
        else if (style != BS_SOLID && style != BS_NULL) canvas_->approximated();
        return {style == BS_NULL, colour};
    }

    void font(const Bytes& r) {
        detail::Font f;
        f.height = r.i32(12);
        f.escapement = r.i32(20);
        f.weight = r.i32(28);
        f.italic = r.u8(32) != 0;
        // The face name is up to 64 bytes, at most 32 UTF-16 units, from offset 40.
        f.face = detail::utf16_to_utf8(r.span(40, std::min<std::size_t>(64, r.size() - 40)), 32);
        *slot(r.u32(8)) = f;
    }

    void text(const Bytes& r, bool wide) {
        Point ref = point32(r, 36);
        std::uint32_t n = r.u32(44), off = r.u32(48);
        // For wide text, n counts UTF-16 units, two bytes each. For ANSI text, n counts bytes.
        std::size_t bytes = wide ? std::size_t{n} * 2 : n;
        if (!r.has(off, bytes)) throw common::Error("a text record is shorter than its text");
        std::string s = wide ? detail::utf16_to_utf8(r.span(off, bytes), n) : detail::ansi_to_utf8(r.span(off, bytes));
        canvas_->text(ref, std::move(s));
    }

    // Bitmap records: the DIB they carry (when any) over their destination rectangle.
    void blit(const Bytes& r, std::uint32_t type) {
        Point at, size;
        std::uint32_t rop = 0, off_bmi = 0, cb_bmi = 0, off_bits = 0, cb_bits = 0;
        // The two layouts keep the destination size, raster operation and bitmap offsets at
        // different places.
        if (type == STRETCHDIBITS) {
            at = point32(r, 24);
            size = point32(r, 72);
            off_bmi = r.u32(48), cb_bmi = r.u32(52), off_bits = r.u32(56), cb_bits = r.u32(60);
            rop = r.u32(68);
        } else {  // BITBLT, STRETCHBLT
            at = point32(r, 24);
            size = point32(r, 32);
            rop = r.u32(40);
            off_bmi = r.u32(84), cb_bmi = r.u32(88), off_bits = r.u32(92), cb_bits = r.u32(96);
        }
        // NOP leaves the destination untouched, so nothing is decoded or drawn.
        if (rop == ROP_NOP) return;
        if (cb_bmi == 0) {
            // A raster operation without a source: a fill with the brush (or black or white).
            if (rop == ROP_PATCOPY) return canvas_->fill_rect(at, size);
            if (rop == ROP_BLACKNESS || rop == ROP_WHITENESS) {
                // The brush is swapped only for this fill and then restored, so later drawing
                // still uses the selected brush.
                auto keep = canvas_->state.brush;
                canvas_->state.brush = {false, rop == ROP_BLACKNESS ? common::Rgb{0, 0, 0} : common::Rgb{255, 255, 255}};
                canvas_->fill_rect(at, size);
                canvas_->state.brush = keep;
                return;
            }
            // Any other operation without a source is dropped and counted as skipped.
            return canvas_->skipped();
        }
        if (!r.has(off_bmi, cb_bmi) || !r.has(off_bits, cb_bits))
            throw common::Error("a bitmap record points outside itself");
        // This throws when the bitmap would overrun the file's pixel budget. nullopt means a
        // format not decoded here.
        auto bitmap = detail::decode_dib(r.span(off_bmi, cb_bmi), r.span(off_bits, cb_bits), pixels_left_);
        if (!bitmap) return canvas_->skipped();
        if (rop == ROP_SRCAND || rop == ROP_SRCPAINT) return masked(std::move(*bitmap), at, size, rop);
        if (rop != ROP_SRCCOPY) canvas_->approximated();
        canvas_->bitmap(std::move(*bitmap), at, size);
    }

    // A mask and its picture (SRCAND and SRCPAINT, in either order, over one rectangle) become
    // one bitmap whose background shows through; either alone is drawn with its see-through
    // pixels.
    void masked(Bitmap bitmap, Point at, Point size, std::uint32_t rop) {
        // Under AND, white pixels leave the background as it is; under OR, black ones do. So those
        // pixels become transparent.
        see_through(bitmap, rop == ROP_SRCAND ? common::Rgb{255, 255, 255} : common::Rgb{0, 0, 0});
        auto& items = picture_.items;
        std::size_t before = items.size();
        canvas_->bitmap(std::move(bitmap), at, size);
        // If the canvas added no item, nothing is remembered, and any earlier pending half stays
        // pending.
        if (items.size() == before) return;
        // Halves pair only when the pending half is the item just before this one and used the
        // other operation. For example, SRCAND drawn as item 7 then SRCPAINT as item 8 merges into
        // item 7, and item 8 is removed.
        if (mask_item_ && mask_item_->first + 1 == before && mask_item_->second != rop) {
            auto* mask = std::get_if<Bitmap>(&items[mask_item_->first]);
            const auto& paint = std::get<Bitmap>(items.back());
            if (mask && same_place(*mask, paint)) {
                paint_over(*mask, paint);
                items.pop_back();
                mask_item_.reset();
                return;
            }
        }
        // Otherwise this bitmap becomes the pending half. A later opposite half can still join it.
        mask_item_ = std::pair{before, rop};
    }

    void clip_region(const Bytes& r) {
        std::uint32_t size = r.u32(8), mode = r.u32(12);
        // Without region data, only mode 5 acts: it passes no rectangle to combine_clip. Other
        // modes are ignored.
        if (size == 0) {
            if (mode == 5) canvas_->combine_clip(std::nullopt, 5, true);
            return;
        }
        // RGNDATAHEADER: its size, type, count of rectangles, ..., then the bounding rectangle.
        std::uint32_t count = r.u32(16 + 8);
        Rect box{double(r.i32(16 + 16)), double(r.i32(16 + 20)), double(r.i32(16 + 24)), double(r.i32(16 + 28))};
        canvas_->combine_clip(box, static_cast<int>(mode), count <= 1);
    }

    void record(std::uint32_t type, const Bytes& r) {
        Canvas& c = *canvas_;
        auto& s = c.state;
        switch (type) {
        // These records change nothing this reader draws.
        case END: case COMMENT: case SETBKMODE: break;
        case SETMAPMODE: {
            std::uint32_t m = r.u32(8);
            // Modes outside 1..8 fall back to text.
            s.map_mode = m >= 1 && m <= 8 ? static_cast<detail::MapMode>(m) : detail::MapMode::text;
            break;
        }
        case SETWINDOWEXTEX: s.window_ext = point32(r, 8); break;
        case SETWINDOWORGEX: s.window_org = point32(r, 8); break;
        case SETVIEWPORTEXTEX: s.viewport_ext = point32(r, 8); break;
        case SETVIEWPORTORGEX: s.viewport_org = point32(r, 8); break;
        case SETPOLYFILLMODE: break;  // both rules come out the same for the pictures seen
        case SETTEXTALIGN: s.text_align = r.u32(8); break;
        case SETTEXTCOLOR: s.text_colour = colorref(r, 8); break;
        case SAVEDC: c.save(); break;
        // The signed argument goes straight to Canvas::restore. Negative counts back from the
        // latest save; positive picks a saved state by number.
        case RESTOREDC: c.restore(r.i32(8)); break;
        case SETWORLDTRANSFORM: s.world = xform(r, 8); break;
        case MODIFYWORLDTRANSFORM: {
            std::uint32_t mode = r.u32(32);
            // Mode 1 resets to identity and mode 4 replaces. Mode 2 applies the record's transform
            // before the current world, mode 3 after it. Any other mode leaves the world
            // unchanged.
            if (mode == 1) s.world = {};
            else if (mode == 2) s.world = xform(r, 8).then(s.world);
            else if (mode == 3) s.world = s.world.then(xform(r, 8));
            else if (mode == 4) s.world = xform(r, 8);
            break;
        }
        case SELECTOBJECT: select(r.u32(8)); break;
        case DELETEOBJECT: {
            std::uint32_t i = r.u32(8);
            // Deleting empties the slot only. A pen, brush or font already selected into the state
            // stays in use.
            if (!(i & STOCK) && i < objects_.size()) objects_[i] = std::monostate{};
            break;
        }
        // The two pen layouts keep style, width and colour at different offsets. CREATEPEN's width
        // is signed, EXTCREATEPEN's unsigned.
        case CREATEPEN: *slot(r.u32(8)) = pen(r.u32(12), r.i32(16), colorref(r, 24)); break;
        case EXTCREATEPEN: *slot(r.u32(8)) = pen(r.u32(28), r.u32(32), colorref(r, 40)); break;
        case CREATEBRUSHINDIRECT: *slot(r.u32(8)) = brush(r.u32(12), colorref(r, 16)); break;
        case CREATEMONOBRUSH: case CREATEDIBPATTERNBRUSHPT:
            // A pattern is drawn as a grey fill: its colours are not worth decoding.
            c.approximated();
            *slot(r.u32(8)) = detail::Brush{false, {128, 128, 128}};
            break;
        case EXTCREATEFONTINDIRECTW: font(r); break;
        case MOVETOEX: c.move_to(point32(r, 8)); break;
        case LINETO: c.line_to(point32(r, 8)); break;
        case BEGINPATH: c.begin_path(); break;
        case ENDPATH: c.end_path(); break;
        case ABORTPATH: c.abort_path(); break;
        case CLOSEFIGURE: c.close_figure(); break;
        case FILLPATH: c.fill_path(); break;
        case STROKEPATH: c.stroke_path(); break;
        case STROKEANDFILLPATH: c.stroke_and_fill_path(); break;
        case SELECTCLIPPATH: c.clip_to_path(static_cast<int>(r.u32(8))); break;
        case INTERSECTCLIPRECT: c.intersect_clip(point32(r, 8), point32(r, 16)); break;
        case EXCLUDECLIPRECT: c.approximated(); break;
        case EXTSELECTCLIPRGN: clip_region(r); break;
        case RECTANGLE: c.rectangle(point32(r, 8), point32(r, 16)); break;
        case ELLIPSE: c.ellipse(point32(r, 8), point32(r, 16)); break;
        // A single polygon is wrapped as a one-loop list so both forms go through polygons().
        case POLYGON: case POLYGON16: c.polygons({points(r, 28, r.u32(24), type == POLYGON16)}); break;
        case POLYLINE: case POLYLINE16: c.polyline(points(r, 28, r.u32(24), type == POLYLINE16)); break;
        case POLYBEZIER: case POLYBEZIER16: c.polybezier(points(r, 28, r.u32(24), type == POLYBEZIER16)); break;
        case POLYLINETO: case POLYLINETO16:
            // Each point continues from the current position, as consecutive line_to calls.
            for (const Point& p : points(r, 28, r.u32(24), type == POLYLINETO16)) c.line_to(p);
            break;
        case POLYBEZIERTO: case POLYBEZIERTO16: {
            auto p = points(r, 28, r.u32(24), type == POLYBEZIERTO16);
            // Only whole groups of three points are drawn. A trailing one or two points are
            // dropped.
            for (std::size_t i = 0; i + 2 < p.size(); i += 3) c.bezier_to(p[i], p[i + 1], p[i + 2]);
            break;
        }
        case POLYPOLYGON: case POLYPOLYGON16: c.polygons(poly_points(r, type == POLYPOLYGON16)); break;
        case POLYPOLYLINE: case POLYPOLYLINE16:
            for (const auto& line : poly_points(r, type == POLYPOLYLINE16)) c.polyline(line);
            break;
        case EXTTEXTOUTW: text(r, true); break;
        case EXTTEXTOUTA: text(r, false); break;
        case BITBLT: case STRETCHBLT: case STRETCHDIBITS: blit(r, type); break;
        case ROUNDRECT: c.round_rectangle(point32(r, 8), point32(r, 16), point32(r, 24)); break;
        case ARC: case ARCTO: case CHORD: case PIE: {
            using Kind = Canvas::ArcKind;
            Kind kind = type == ARC ? Kind::open : type == ARCTO ? Kind::joined : type == CHORD ? Kind::chord : Kind::pie;
            c.arc(point32(r, 8), point32(r, 16), point32(r, 24), point32(r, 32), kind);
            break;
        }
        // The radius is read unsigned. The start and sweep angles are floats in degrees.
        case ANGLEARC: c.angle_arc(point32(r, 8), r.u32(16), r.f32(20), r.f32(24)); break;
        case POLYDRAW: case POLYDRAW16:
        case FILLRGN: case MASKBLT: case PLGBLT: case SETDIBITSTODEVICE: case POLYTEXTOUTA: case POLYTEXTOUTW:
        case SMALLTEXTOUT: case ALPHABLEND: case TRANSPARENTBLT: case GRADIENTFILL:
            // These records are recognised but not drawn. Each counts as skipped in the picture.
            c.skipped();
            break;
        default: break;  // state this reader does not need (palettes, colour spaces, modes)
        }
    }

    static detail::Xform xform(const Bytes& r, std::size_t at) {
        detail::Xform x{r.f32(at), r.f32(at + 4), r.f32(at + 8), r.f32(at + 12), r.f32(at + 16), r.f32(at + 20)};
        // Every coefficient must be finite, so NaN or infinity never reaches device coordinates.
        for (double v : {x.m11, x.m12, x.m21, x.m22, x.dx, x.dy})
            if (!std::isfinite(v)) throw common::Error("a transform in the picture is not a number");
        return x;
    }
};
}  // namespace

Format sniff(std::string_view bytes) {
    Bytes b(bytes);
    // An EMF starts with record type 1 and carries the signature at byte 40, so at least 44 bytes
    // are needed.
    if (b.has(0, 44) && b.u32(0) == 1 && b.u32(40) == EMF_SIGNATURE) return Format::emf;
    if (b.has(0, 4) && b.u32(0) == 0x9AC6CDD7) return Format::wmf;  // placeable header
    // Without the placeable header, a WMF is recognised by a first u16 of 1 or 2 followed by a u16
    // of 9.
    if (b.has(0, 18) && (b.u16(0) == 1 || b.u16(0) == 2) && b.u16(2) == 9) return Format::wmf;
    return Format::other;
}

Picture read_emf(std::string_view bytes) {
    Picture p = EmfWalk(bytes).run();
    // A file whose records were all state changes or skipped kinds is refused instead of returning
    // a blank picture.
    if (p.items.empty()) throw common::Error("the picture holds nothing drawn in plain EMF records");
    return p;
}

Picture read(std::string_view bytes) {
    switch (sniff(bytes)) {
    case Format::emf: return read_emf(bytes);
    case Format::wmf: return read_wmf(bytes);
    default: throw common::Error("not an EMF or WMF picture");
    }
}
}  // namespace metafile
