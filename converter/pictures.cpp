// converter/pictures.cpp — the picture a foreign shape shows, placed in its box.
#include "converter/pictures.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <variant>

#include "common/error.hpp"
#include "common/layers.hpp"
#include "common/lineweight.hpp"
#include "common/numbers.hpp"
#include "common/text.hpp"
#include "common/units.hpp"
#include "converter/fonts.hpp"
#include "converter/images.hpp"
#include "converter/page.hpp"
#include "converter/text.hpp"
#include "metafile/picture.hpp"

namespace converter {
namespace {
// Capitals take this much of the em square in the usual faces; TEXT heights are capitals.
constexpr double CAPITALS_PER_EM = 0.72;
// Relative to the box's larger side: a 2 x 1 inch box gives a tolerance of 2e-6 inch, so offsets
// that are only rounding noise do not count as a crop.
constexpr double CROP_TOLERANCE = 1e-6;

// Where the picture lies in the shape's own coordinates: the crop cells, else the whole box.
struct ImageBox {
    // In the shape's own inches: x and y are the picture's lower-left offset in the box, and w and
    // h are its size.
    double x = 0, y = 0, w = 0, h = 0;
    bool cropped = false;  // the picture reaches past the box, which shows only its part
};

// Reads the ImgOffset and ImgWidth/ImgHeight cells, defaulting to the whole box. Each axis falls
// back to the full box at offset 0 on its own when its size is not positive or is NaN, or its
// offset is not finite.
ImageBox image_box(const vsdx::Shape& shape, double width, double height) {
    ImageBox box{cell(shape, "ImgOffsetX", 0.0), cell(shape, "ImgOffsetY", 0.0), cell(shape, "ImgWidth", width),
                 cell(shape, "ImgHeight", height)};
    if (!(box.w > 0) || !std::isfinite(box.w) || !std::isfinite(box.x)) box.w = width, box.x = 0;
    if (!(box.h > 0) || !std::isfinite(box.h) || !std::isfinite(box.y)) box.h = height, box.y = 0;
    double tol = CROP_TOLERANCE * std::max(width, height);
    // Example: width 2, ImgOffsetX -0.5, ImgWidth 3 puts the picture at -0.5..2.5, past both
    // edges, so it is cropped.
    box.cropped = box.x < -tol || box.y < -tol || box.x + box.w > width + tol || box.y + box.h > height + tol;
    return box;
}

// Picture (device units, y down) to block coordinates (y up, origin at the frame's lower left).
struct BlockFrame {
    metafile::Rect frame;
    // Flips y: a point at the frame's bottom lands on y 0, and one at its top lands at the frame's
    // height.
    dxf::Vec2 operator()(metafile::Point p) const { return {p.x - frame.left, frame.bottom - p.y}; }
};

// Layer "0" inside a block lets the entity take the layer of the INSERT that shows it; the colour
// is always a fixed true colour.
dxf::Attribs colour_attribs(common::Rgb c) {
    dxf::Attribs a;
    a.layer = "0";
    a.true_color = common::true_colour(c);
    return a;
}

// Writes one picture's items into the block that is currently open, counting items that threw
// (failed) and bitmaps drawn inexactly (approximated).
struct ItemWriter {
    PageContext& ctx;
    ImagePlacer& images;
    const std::string& media;
    BlockFrame to_block;
    double paper_mm_per_unit;  // a device unit of the picture on paper, for pen widths
    int failed = 0, approximated = 0;

    std::vector<dxf::Vertex> vertices(const metafile::Figure& f) const {
        std::vector<dxf::Vertex> out;
        out.reserve(f.points.size());
        for (const auto& q : f.points) {
            dxf::Vec2 v = to_block(q);
            out.push_back({v.x, v.y, 0.0});
        }
        return out;
    }

    // Only closed figures with at least three points join the fill's single hatch. Every figure,
    // open or closed, is stroked as its own polyline.
    void path(const metafile::Path& p) {
        if (p.fill) {
            std::vector<dxf::HatchLoop> loops;
            for (const auto& f : p.figures) {
                if (!f.closed || f.points.size() < 3) continue;
                dxf::HatchLoop loop;
                loop.vertices = vertices(f);
                loops.push_back(std::move(loop));
            }
            if (!loops.empty()) ctx.doc.add_hatch(loops, colour_attribs(*p.fill));
        }
        if (!p.stroke) return;
        dxf::Attribs a = colour_attribs(p.stroke->colour);
        // The lineweight is set only when the pen has a width that maps to a positive DXF weight;
        // otherwise the entity keeps the default.
        if (p.stroke->width > 0) {
            int weight = common::lineweight_from_mm(p.stroke->width * paper_mm_per_unit);
            if (weight > 0) a.lineweight = weight;
        }
        for (const auto& f : p.figures) ctx.doc.add_lwpolyline(vertices(f), f.closed, a);
    }

    void text(const metafile::Text& t) {
        // The direction is y-down, so negating y gives a counter-clockwise angle: a direction of
        // (0, 1), pointing down the screen, becomes -90 degrees.
        double rotation = std::atan2(-t.direction.y, t.direction.x) * 180 / std::numbers::pi;
        int column = t.halign == metafile::HAlign::left ? 0 : t.halign == metafile::HAlign::centre ? 1 : 2;
        int row = t.valign == metafile::VAlign::top ? 0 : 2;  // MTEXT has no baseline: its bottom line
        // Attachment numbers run 1 to 9, row by row: top-left is 1, top-right 3, bottom-left 7 and
        // bottom-right 9. Baseline and bottom alignment both use the bottom row.
        auto attachment = static_cast<dxf::Attachment>(1 + row * 3 + column);
        std::string style = text_style(ctx.doc, t.face);
        // The height is that of the capitals: an em of 10 units gives 7.2.
        ctx.doc.add_mtext(detail::mtext_content(t.text), to_block(t.at), t.em * CAPITALS_PER_EM, 0.0, rotation,
                          attachment, colour_attribs(t.colour), style);
    }

    void bitmap(const metafile::Bitmap& b, std::size_t index) {
        // IMAGE spans its width along one direction and its height at a quarter turn to the
        // left of it: the bitmap's top-left corner and its two edges give both.
        dxf::Vec2 top_left = to_block(b.origin);
        // Both edges are turned into y-up block directions; up is the reverse of the bitmap's
        // downward edge.
        dxf::Vec2 across{b.across.x, -b.across.y}, up{-b.down.x, b.down.y};
        double w = std::hypot(across.x, across.y), h = std::hypot(up.x, up.y);
        if (!(w > 0) || !(h > 0)) return;
        // The cross product over both lengths is the sine of the angle from across to up. It is 1
        // only when up lies exactly a quarter turn left of across.
        double turn = (across.x * up.y - across.y * up.x) / (w * h);
        if (turn < 1 - 1e-6) ++approximated;  // mirrored or sheared: shown unmirrored
        auto file = images.bitmap_file(media, index);
        // The name is relative: the image folder's name, then the file name.
        std::string name = common::path_utf8(images.folder().filename()) + "/" + common::path_utf8(file.filename());
        std::string def = ctx.doc.add_image_def(name, b.width, b.height);
        dxf::Attribs a;
        a.layer = "0";
        // IMAGE is anchored at its lower-left corner, one up-edge below the top-left corner.
        dxf::Vec2 lower_left{top_left.x - up.x, top_left.y - up.y};
        dxf::ImageShow show;
        // Checks every fourth byte, the alpha of each RGBA pixel, and stops at the first one below
        // 255.
        for (std::size_t i = 3; i < b.rgba.size() && !show.see_through; i += 4) show.see_through = b.rgba[i] < 255;
        ctx.doc.add_image(def, lower_left, w, h, std::atan2(across.y, across.x) * 180 / std::numbers::pi, a, show);
    }

    void write(const metafile::Picture& picture) {
        // The item's index is passed to bitmap_file, so each bitmap in a picture gets its own
        // file.
        for (std::size_t i = 0; i < picture.items.size(); ++i) {
            try {
                const auto& item = picture.items[i];
                if (auto* p = std::get_if<metafile::Path>(&item)) path(*p);
                else if (auto* t = std::get_if<metafile::Text>(&item)) text(*t);
                else bitmap(std::get<metafile::Bitmap>(item), i);
            } catch (const std::exception&) {
                ++failed;  // one degenerate item costs only itself
            }
        }
    }
};

// The picture cut to the part the shape's box shows (box in picture device units).
metafile::Picture cropped(const metafile::Picture& picture, const metafile::Rect& visible) {
    // The frame is kept so that block coordinates, and with them the INSERT's origin and scale,
    // match the uncropped picture. Texts are kept only when their anchor lies inside, edges
    // included; bitmaps are kept whole.
    metafile::Picture out;
    out.frame = picture.frame;
    for (const auto& item : picture.items) {
        if (auto* p = std::get_if<metafile::Path>(&item)) {
            metafile::Path cut = *p;
            cut.figures = metafile::clip_figures(p->figures, visible);
            if (!cut.figures.empty()) out.items.emplace_back(std::move(cut));
        } else if (auto* t = std::get_if<metafile::Text>(&item)) {
            if (t->at.x >= visible.left && t->at.x <= visible.right && t->at.y >= visible.top &&
                t->at.y <= visible.bottom)
                out.items.push_back(item);
        } else {
            out.items.push_back(item);
        }
    }
    return out;
}

void draw_frame(PageContext& ctx, const Mapping& mapping, double w, double h) {
    std::vector<dxf::Vertex> box;
    // The corners of the w x h box are mapped to page inches, then scaled into output units.
    for (auto [x, y] : {std::pair{0.0, 0.0}, {w, 0.0}, {w, h}, {0.0, h}}) {
        dxf::Vec2 p = mapping(x, y);
        box.push_back({p.x * ctx.scale, p.y * ctx.scale, 0.0});
    }
    dxf::Attribs a;
    a.layer = ctx.off_page ? common::VISIO_OFFPAGE.name : common::REVIEW.name;
    ctx.doc.add_lwpolyline(box, true, a);
}

PictureOutcome frame(PageContext& ctx, const vsdx::Shape& shape, const Mapping& mapping, double w, double h,
                     const std::string& reason) {
    // The error is recorded before the frame is drawn, so it is reported even if drawing fails.
    ctx.report.errors.push_back({shape.id().empty() ? "?" : shape.id(), reason});
    ++ctx.report.picture_frames;
    try {
        if (w > 0 && h > 0) draw_frame(ctx, mapping, w, h);
    } catch (const std::exception&) {
        // The error is reported; a frame that cannot be drawn adds nothing to it.
    }
    return PictureOutcome::frame;
}

// How an INSERT reproduces a mapping's rotation and mirror; nullopt for a sheared one.
std::optional<std::pair<double, bool>> rotation_and_mirror(const Mapping& m) {
    // The mapping's two columns must have unit length and be at right angles within EPS; a scaled
    // or sheared mapping cannot be shown by an INSERT this way.
    constexpr double EPS = 1e-9;
    if (std::fabs(m.a * m.a + m.b * m.b - 1) > EPS || std::fabs(m.c * m.c + m.d * m.d - 1) > EPS ||
        std::fabs(m.a * m.c + m.b * m.d) > EPS)
        return std::nullopt;
    bool mirrored = m.mirrored();
    // INSERT mirrors through its negative x scale before it rotates, so the angle is taken from
    // the negated first column. A plain mirror with a = -1 and b = 0 gives 0 degrees with the
    // mirror flag set.
    double angle = mirrored ? std::atan2(-m.b, -m.a) : std::atan2(m.b, m.a);
    double deg = angle * 180 / std::numbers::pi;
    // Angles that are only rounding noise snap to exactly 0.
    return std::pair{std::fabs(deg) < 1e-12 ? 0.0 : deg, mirrored};
}

std::string block_name_for(const std::string& media) {
    std::size_t slash = media.find_last_of('/');
    std::string stem = media.substr(slash == std::string::npos ? 0 : slash + 1);
    // "media/image3.emf" gives "PICTURE_image3". A dot at position 0 is kept, so ".emf" stays
    // whole.
    if (auto dot = stem.rfind('.'); dot != std::string::npos && dot > 0) stem.erase(dot);
    return "PICTURE_" + stem;
}

// The picture as a block of this page's document, made on first use.
std::string picture_block(PageContext& ctx, ImagePlacer& images, const std::string& media,
                          const metafile::Picture& picture, const std::optional<metafile::Rect>& visible,
                          double paper_mm_per_unit, int& failed, int& approximated) {
    // Each picture and crop rectangle gets one block per page; the same picture under a different
    // crop gets a block of its own.
    std::string key = media;
    if (visible)
        key += "|" + common::format_shortest(visible->left) + "," + common::format_shortest(visible->top) + "," +
               common::format_shortest(visible->right) + "," + common::format_shortest(visible->bottom);
    // When the block already exists, failed and approximated are left as the caller set them.
    if (auto done = ctx.picture_blocks.find(key); done != ctx.picture_blocks.end()) return done->second;
    ItemWriter writer{ctx, images, media, BlockFrame{picture.frame}, paper_mm_per_unit};
    // If writing throws, the block is dropped before the exception is rethrown, so the document
    // never keeps a half-open block.
    ctx.doc.begin_block();
    try {
        writer.write(visible ? cropped(picture, *visible) : picture);
    } catch (...) {
        ctx.doc.drop_block();
        throw;
    }
    // One block per picture and crop already (picture_blocks): nothing to compare it with.
    std::string name = ctx.doc.end_block(block_name_for(media));
    ctx.picture_blocks.emplace(key, name);
    failed = writer.failed;
    approximated = writer.approximated;
    return name;
}

PictureOutcome place_metafile(PageContext& ctx, const vsdx::Shape& shape, const Mapping& mapping, double width,
                              double height, const std::string& layer, const std::string& media,
                              const metafile::Picture& picture) {
    auto placement = rotation_and_mirror(mapping);
    if (!placement) return frame(ctx, shape, mapping, width, height, "picture " + media + ": its shape is sheared");
    ImageBox box = image_box(shape, width, height);
    const metafile::Rect& f = picture.frame;
    // Example: a box 2 inches wide over a frame 1000 units wide gives kx = 0.002.
    double kx = box.w / f.width(), ky = box.h / f.height();  // drawing inches per picture unit
    std::optional<metafile::Rect> visible;
    if (box.cropped)
        visible = metafile::Rect{f.left + (0 - box.x) / kx, f.bottom - (height - box.y) / ky,
                                 f.left + (width - box.x) / kx, f.bottom - (0 - box.y) / ky};
    // Millimetres on paper per picture unit: the mean of kx and ky, turned from drawing inches
    // into page inches and then into millimetres.
    double paper_mm = std::sqrt(kx * ky) * ctx.scale / ctx.text_scale * INCHES_TO_MM;
    int failed = 0, approximated = picture.approximated;
    std::string block = picture_block(ctx, *ctx.images, media, picture, visible, paper_mm, failed, approximated);
    // The block's origin is the frame's lower-left corner, which lands on the picture's lower-left
    // corner in the box.
    dxf::Vec2 origin = mapping(box.x, box.y);
    dxf::Attribs a;
    a.layer = layer;
    ctx.doc.add_insert(block, {origin.x * ctx.scale, origin.y * ctx.scale},
                       {(placement->second ? -kx : kx) * ctx.scale, ky * ctx.scale}, placement->first, {}, a);
    std::string id = shape.id().empty() ? "?" : shape.id();
    // A picture is listed among the simplified shapes only when something was approximated,
    // skipped or failed.
    if (approximated > 0 || picture.skipped > 0 || failed > 0)
        ctx.report.simplified.push_back(
            {id, "Foreign", "picture " + media + " drawn approximately (" + std::to_string(approximated) +
                                " clips or fills simplified, " + std::to_string(picture.skipped + failed) +
                                " records not drawn)"});
    ++ctx.report.picture_geometry;
    return PictureOutcome::geometry;
}
}  // namespace

PictureOutcome place_picture(PageContext& ctx, const vsdx::Shape& shape, const Mapping& mapping, double width,
                             double height, const std::string& layer) {
    std::string kind;
    try {
        // A foreign type that cannot be read counts as none; the shape is still a picture when its
        // type is "Foreign".
        kind = shape.foreign_type();
    } catch (const std::exception&) {
    }
    if (kind.empty() && shape.type() != "Foreign") return PictureOutcome::none;
    // Without an image placer, nothing can be placed.
    if (!ctx.images) return PictureOutcome::none;
    std::optional<std::string> media;
    try {
        media = shape.foreign_media();
    } catch (const std::exception&) {
    }
    std::string id = shape.id().empty() ? "?" : shape.id();
    bool object = kind == "Object";
    if (!media)
        return frame(ctx, shape, mapping, width, height,
                     object ? "embedded object or control without a picture; not converted"
                            : "picture not found in the package");
    if (object)
        ctx.report.simplified.push_back({id, "Foreign", "embedded object or control drawn as its picture; the object "
                                                        "itself is not converted"});
    try {
        // Metafiles are tried first; anything else is placed as a raster image.
        if (const ImagePlacer::Metafile* mf = ctx.images->metafile(*media)) {
            if (!mf->picture) return frame(ctx, shape, mapping, width, height, mf->reason);
            // Held here: writing the block's bitmaps may make the placer let go of its pictures.
            std::shared_ptr<const metafile::Picture> picture = mf->picture;
            return place_metafile(ctx, shape, mapping, width, height, layer, *media, *picture);
        }
        ImageBox box = image_box(shape, width, height);
        std::optional<dxf::Vec2> shown;
        // For a cropped picture, place_image is given the box size it should show.
        if (box.cropped) shown = dxf::Vec2{width, height};
        if (!place_image(ctx, shape, mapping, box.x, box.y, box.w, box.h, layer, shown)) {
            // When place_image has already logged an error for this shape, the frame is counted
            // and drawn without a second error.
            if (!ctx.report.errors.empty() && ctx.report.errors.back().shape_id == id) {
                ++ctx.report.picture_frames;  // place_image said why
                draw_frame(ctx, mapping, width, height);
                return PictureOutcome::frame;
            }
            return frame(ctx, shape, mapping, width, height, "picture " + *media + " not found in the package");
        }
        return PictureOutcome::raster;
    } catch (const std::exception& e) {
        // Any exception while placing becomes a frame, with the exception's message as the reason.
        return frame(ctx, shape, mapping, width, height, "picture " + *media + ": " + e.what());
    }
}
}  // namespace converter
