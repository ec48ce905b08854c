#include "converter/page.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>

#include "common/angles.hpp"
#include "common/error.hpp"
#include "common/layers.hpp"
#include "common/limits.hpp"
#include "common/numbers.hpp"
#include "common/text.hpp"
#include "common/units.hpp"
#include "converter/cells.hpp"
#include "converter/fills.hpp"
#include "converter/geometry.hpp"
#include "converter/layers.hpp"
#include "converter/line_patterns.hpp"
#include "converter/pictures.hpp"
#include "converter/shape_data.hpp"
#include "converter/style.hpp"
#include "converter/text.hpp"

namespace converter {
namespace fs = std::filesystem;

namespace {
constexpr const char* UNDETERMINED_LABEL = "undetermined (defaulting 1:1)";
// Groups nest a handful of levels in real drawings; a file nesting thousands deep is hostile
// and must not exhaust the stack.
constexpr int MAX_DEPTH = common::MAX_GROUP_DEPTH;
constexpr double BOX_MIN = 1e-09;

common::ScaleInfo undetermined() {
    common::ScaleInfo info;
    info.ratio = 1.0;
    info.label = UNDETERMINED_LABEL;
    return info;
}

std::optional<double> page_number(const std::optional<std::string>& text, bool& unreadable) {
    if (!text || text->empty()) return 0.0;
    auto v = common::parse_number(*text);
    if (!v) unreadable = true;
    return v;
}

// One code point of UTF-8 at s[i]: its value and length (length 1 for a stray byte).
std::pair<char32_t, std::size_t> decode(std::string_view s, std::size_t i) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return {0xFFFD, 1};
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return {0xFFFD, 1};
        cp = (cp << 6) | (c & 0x3F);
    }
    return {cp, len};
}

// Letters and digits of any script. Without a Unicode database below the window layer, the
// non-ASCII test excludes the blocks of punctuation, symbols, marks and spaces instead.
bool letter_or_digit(char32_t cp) {
    if (cp < 0x80) return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
    if (cp < 0xC0)
        return cp == 0xAA || cp == 0xB5 || cp == 0xBA || cp == 0xB2 || cp == 0xB3 || cp == 0xB9 ||
               (cp >= 0xBC && cp <= 0xBE);
    if (cp == 0xD7 || cp == 0xF7) return false;
    struct Range {
        char32_t lo, hi;
    };
    static constexpr Range not_alnum[] = {
        {0x02C2, 0x02C5}, {0x02D2, 0x02DF}, {0x0300, 0x036F}, {0x0482, 0x0489}, {0x055A, 0x055F},
        {0x0589, 0x058A}, {0x0591, 0x05C7}, {0x060C, 0x061F}, {0x064B, 0x065F}, {0x066A, 0x066D},
        {0x06D4, 0x06D4}, {0x0964, 0x0965}, {0x0E3F, 0x0E3F}, {0x0E4F, 0x0E4F}, {0x1680, 0x1680},
        {0x2000, 0x206F}, {0x20A0, 0x20FF}, {0x2190, 0x245F}, {0x2500, 0x2775}, {0x2794, 0x2BFF},
        {0x2E00, 0x2E7F}, {0x3000, 0x3004}, {0x3008, 0x3020}, {0x3030, 0x3030}, {0xD800, 0xF8FF},
        {0xFE00, 0xFE0F}, {0xFE30, 0xFE4F}, {0xFE50, 0xFE6F}, {0xFEFF, 0xFEFF}, {0xFF00, 0xFF0F},
        {0xFF1A, 0xFF20}, {0xFF3B, 0xFF40}, {0xFF5B, 0xFF65}, {0xFFE0, 0xFFFF}, {0x1F000, 0x1FAFF},
        {0xE0000, 0x10FFFF},
    };
    for (const auto& r : not_alnum)
        if (cp >= r.lo && cp <= r.hi) return false;
    return true;
}

// The page-name part of an output name: kept short enough that base + page name + suffix
// stays within the file systems' 255-byte limit.
constexpr std::size_t MAX_PAGE_NAME_BYTES = 160;

std::string file_safe_page_name(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        auto [cp, len] = decode(name, i);
        std::string piece = (cp == '-' || cp == '_' || (cp != 0xFFFD && letter_or_digit(cp)))
                                ? std::string(name.substr(i, len))
                                : std::string("_");
        if (out.size() + piece.size() > MAX_PAGE_NAME_BYTES) break;
        out += piece;
        i += len;
    }
    return out;
}

// Paper height of attribute text: 3 mm.
constexpr double ATTRIBUTE_PAPER_MM = 3.0;
constexpr double ATTRIBUTE_PITCH = 1.5;  // line pitch of stacked attributes, in heights

// How an INSERT reproduces a shape's own-coordinate mapping: rotation and a mirror in x.
struct Placement {
    double rotation_deg = 0;
    bool mirrored = false;
};
// nullopt when the linear part is no rotation (with or without one mirror) at unit scale.
std::optional<Placement> insert_placement(const Mapping& m) {
    constexpr double EPS = 1e-9;
    if (std::fabs(m.a * m.a + m.b * m.b - 1) > EPS || std::fabs(m.c * m.c + m.d * m.d - 1) > EPS ||
        std::fabs(m.a * m.c + m.b * m.d) > EPS)
        return std::nullopt;
    Placement p;
    p.mirrored = m.a * m.d - m.b * m.c < 0;
    // Mirrored: the first column is the rotated (-1, 0).
    double angle = p.mirrored ? std::atan2(-m.b, -m.a) : std::atan2(m.b, m.a);
    p.rotation_deg = angle * 180 / std::numbers::pi;
    if (std::fabs(p.rotation_deg) < 1e-12) p.rotation_deg = 0;
    return p;
}

struct Walker {
    PageContext& ctx;
    PageLayers layers;
    Palette default_palette{{}, nullptr, nullptr};

    // While an instance is drawn into a block: its content in the instance's own coordinates,
    // its text kept for model space until the block is known to hold.
    struct BlockDraw {
        std::string root_layer;
        bool failed = false;
        std::vector<std::function<void()>> text;
    };
    BlockDraw* block = nullptr;

    // Which master instances are blocks is settled by a first walk (`census`) that draws every
    // candidate into a scratch block: the kept block's name is its rendition, and a rendition
    // placed more than once on the page is worth a block.
    bool census = false;
    std::unordered_map<const vsdx::Shape*, std::string> rendition_of{};
    std::unordered_map<std::string, int> placements{};

    std::string shape_id(const vsdx::Shape& shape) const { return shape.id().empty() ? "?" : shape.id(); }

    // The DXF layer of the shape and whether that layer's colour replaces the shape's own.
    PageLayers::Placement layer_for(const vsdx::Shape& shape) {
        if (ctx.off_page) return {std::string(common::VISIO_OFFPAGE.name), false};
        if (ctx.one_layer) return {*ctx.one_layer, false};
        try {
            auto member = cell_str(shape, "LayerMember");
            if (member && !member->empty())
                if (auto placed = layers.place(*member, ctx.doc)) return *placed;
        } catch (const std::exception&) {
            // A layer that cannot be had leaves the shape on the import layer.
        }
        return {std::string(common::VISIO_IMPORT.name), false};
    }

    bool is_image(const vsdx::Shape& shape, const std::string& type) {
        try {
            if (type == "Foreign") return true;
            auto img = cell_str(shape, "ImgWidth");
            return img && !img->empty();
        } catch (const std::exception&) {
            return false;
        }
    }

    void update_off_page(const Mapping& mapping, double w, double h) {
        dxf::Vec2 corners[4] = {mapping(0, 0), mapping(w, 0), mapping(w, h), mapping(0, h)};
        double min_x = corners[0].x, max_x = corners[0].x, min_y = corners[0].y, max_y = corners[0].y;
        for (const auto& p : corners) {
            min_x = std::min(min_x, p.x);
            max_x = std::max(max_x, p.x);
            min_y = std::min(min_y, p.y);
            max_y = std::max(max_y, p.y);
        }
        double m = 0.01 * std::max(ctx.page_w, ctx.page_h);
        ctx.off_page = max_x < -m || min_x > ctx.page_w + m || max_y < -m || min_y > ctx.page_h + m;
    }

    // A drawn fill as what the texts drawn after it stand on: the shape's box in output units.
    // A fill that is mostly see-through leaves the page beneath.
    void add_backdrop(const FillStyle& fill, const Mapping& world, double w, double h) {
        if (fill.foreground.alpha < 0.5) return;
        std::vector<common::Backdrops::Point> corners;
        for (auto [x, y] : {std::pair{0.0, 0.0}, {w, 0.0}, {w, h}, {0.0, h}}) {
            dxf::Vec2 p = world(x, y);
            corners.push_back({p.x * ctx.scale, p.y * ctx.scale});
        }
        ctx.backdrops.add(std::move(corners), fill.foreground.rgb);
    }

    void review_box(const vsdx::Shape& shape, const Mapping& mapping, double w, double h, const std::string& type) {
        if (!(w > BOX_MIN && h > BOX_MIN)) return;
        try {
            std::vector<dxf::Vertex> box;
            for (auto [x, y] : {std::pair{0.0, 0.0}, {w, 0.0}, {w, h}, {0.0, h}, {0.0, 0.0}}) {
                dxf::Vec2 p = mapping(x, y);
                box.push_back({p.x * ctx.scale, p.y * ctx.scale, 0.0});
            }
            dxf::Attribs attribs;
            attribs.layer = ctx.off_page ? common::VISIO_OFFPAGE.name : common::REVIEW.name;
            ctx.doc.add_lwpolyline(box, true, attribs);
            if (!ctx.off_page) ctx.report.simplified.push_back({shape_id(shape), type, "no geometry - bounding box"});
        } catch (const std::exception&) {
            // A box that cannot be drawn is only a missing hint; the shape stays unreported.
        }
    }

    static std::vector<std::pair<std::string, std::string>> data_pairs(const vsdx::Shape& shape) {
        std::vector<std::pair<std::string, std::string>> out;
        try {
            for (auto& d : shape_data(shape)) out.emplace_back(d.label.empty() ? d.name : d.label, d.value);
        } catch (const std::exception&) {
            out.clear();  // data that cannot be read leaves the shape's drawing as it is
        }
        return out;
    }

    static std::optional<dxf::Hyperlink> hyperlink(const vsdx::Shape& shape) {
        try {
            return default_hyperlink(shape);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    // The first shape of a master instance: it has a master its group does not share.
    static bool instance_root(const vsdx::Shape& shape, const vsdx::Shape* parent) {
        return shape.master() && (!parent || parent->master() != shape.master());
    }

    // A line-like shape (connector, line, callout leader): a single shape with a begin and an
    // end point. Rack equipment glues to its rack with begin and end points too, but is a group.
    static bool one_dimensional(const vsdx::Shape& shape) {
        if (shape.type() == "Group") return false;
        try {
            auto begin = cell_str(shape, "BeginX"), end = cell_str(shape, "EndX");
            return begin && !begin->empty() && end && !end->empty();
        } catch (const std::exception&) {
            return false;
        }
    }

    bool holds_picture(const vsdx::Shape& shape, int depth) {
        if (depth > MAX_DEPTH) return false;
        if (is_image(shape, shape.type())) return true;
        for (const vsdx::Shape* child : shape.sub_shapes())
            if (child && holds_picture(*child, depth + 1)) return true;
        return false;
    }

    // What a CAD user counts or schedules is a block: a rendition placed more than once, an
    // instance that carries data, a group, a picture. A one-off plain shape stays loose.
    bool wants_block(const vsdx::Shape& shape, int depth) {
        auto it = rendition_of.find(&shape);
        if (it != rendition_of.end() && placements[it->second] > 1) return true;
        if (!shape.sub_shapes().empty() || holds_picture(shape, depth)) return true;
        try {
            return !shape_data(shape).empty();
        } catch (const std::exception&) {
            return false;
        }
    }

    double attribute_height() const { return ATTRIBUTE_PAPER_MM / INCHES_TO_MM * ctx.text_scale; }

    // Draws the instance into a new block in its own coordinates, with an ATTDEF per data row;
    // the name of the block kept for it (an earlier one of the same content, or this one), or
    // nullopt when it cannot be a block (the block dropped, the report as before).
    std::optional<std::string> make_block(const vsdx::Shape& shape, const Mapping& world, int depth,
                                          const std::vector<ShapeDatum>& data, BlockDraw& draw) {
        std::size_t converted = ctx.report.converted.size(), simplified = ctx.report.simplified.size(),
                    errors = ctx.report.errors.size();
        int images = ctx.report.images, geometry = ctx.report.picture_geometry, frames = ctx.report.picture_frames;
        ctx.doc.begin_block();
        block = &draw;
        draw_shape(shape, world, Mapping{}, depth);
        block = nullptr;
        // A block that would hold nothing (every member text only) is no block.
        if (ctx.report.converted.size() == converted && ctx.report.images == images) draw.failed = true;
        double height = attribute_height();
        if (!draw.failed) {
            try {
                for (std::size_t i = 0; i < data.size(); ++i) {
                    dxf::Vec2 at{0, -static_cast<double>(i + 1) * ATTRIBUTE_PITCH * height};
                    dxf::Attribs a;
                    a.layer = "0";
                    ctx.doc.add_attdef(data[i].name, data[i].label, "", at, height, true, a);
                }
            } catch (const std::exception&) {
                draw.failed = true;
            }
        }
        if (draw.failed) {
            ctx.doc.drop_block();
            ctx.report.converted.resize(converted);
            ctx.report.simplified.resize(simplified);
            ctx.report.errors.resize(errors);
            ctx.report.images = images;
            ctx.report.picture_geometry = geometry;
            ctx.report.picture_frames = frames;
            return std::nullopt;
        }
        const vsdx::Master& master = *shape.master();
        std::string name = master.name().empty() ? "MASTER_" + master.id() : master.name();
        return ctx.doc.end_block(name, master.id());
    }

    // Draws an instance as BLOCK + INSERT; false (nothing drawn, nothing reported) when it
    // cannot be one, so the caller draws it loose.
    bool draw_as_block(const vsdx::Shape& shape, const Mapping& world, const PageLayers::Placement& placed, int depth) {
        auto placement = insert_placement(world);
        if (!placement) return false;
        auto data = shape_data(shape);
        BlockDraw draw;
        draw.root_layer = placed.layer;
        auto made = make_block(shape, world, depth, data, draw);
        if (!made) return false;
        if (census) {
            rendition_of[&shape] = *made;
            ++placements[*made];
            return true;
        }
        const std::string& block_name = *made;
        double height = attribute_height();
        std::vector<dxf::AttributeValue> values;

        auto [cs, sn] = common::cos_sin_deg(placement->rotation_deg);
        double sx = placement->mirrored ? -1.0 : 1.0;
        dxf::Vec2 origin = world(0, 0);
        dxf::Vec2 at{origin.x * ctx.scale, origin.y * ctx.scale};
        for (std::size_t i = 0; i < data.size(); ++i) {
            double y = -static_cast<double>(i + 1) * ATTRIBUTE_PITCH * height;
            dxf::AttributeValue v;
            v.tag = data[i].name;
            v.value = data[i].value;
            v.at = {at.x - sn * y, at.y + cs * y};
            v.height = height;
            v.rotation_deg = placement->rotation_deg;
            values.push_back(std::move(v));
        }
        try {
            dxf::Attribs a;
            a.layer = placed.layer;
            ctx.doc.set_colour_by_layer(false);
            ctx.doc.set_hyperlink(hyperlink(shape));
            ctx.doc.add_insert(block_name, at, {sx, 1.0}, placement->rotation_deg, values, a);
            ctx.doc.set_hyperlink(std::nullopt);
        } catch (const std::exception& e) {
            ctx.doc.set_hyperlink(std::nullopt);
            ctx.report.errors.push_back({shape_id(shape), "insert: " + std::string(e.what())});
        }
        for (auto& text : draw.text) text();
        return true;
    }

    void walk(const vsdx::Shape& shape, const std::optional<Mapping>& parent, const vsdx::Shape* parent_shape,
              int depth) {
        if (depth > MAX_DEPTH) {
            ctx.report.errors.push_back({shape_id(shape), "groups nested more than " + std::to_string(MAX_DEPTH) +
                                                              " levels deep; shape and its members left out"});
            return;
        }
        try {
            Mapping mapping = compose(shape_transform(shape), parent);
            double w = cell(shape, "Width"), h = cell(shape, "Height");
            if (depth == 0 && ctx.page_w > 0 && ctx.page_h > 0) update_off_page(mapping, w, h);
            if (ctx.blocks && instance_root(shape, parent_shape) && !one_dimensional(shape) &&
                (census || wants_block(shape, depth))) {
                auto placed = layer_for(shape);
                if (draw_as_block(shape, mapping, placed, depth) && !census) return;
            }
            if (census) {
                // Instances inside a group that is drawn loose are walked one by one.
                for (const vsdx::Shape* child : shape.sub_shapes())
                    if (child) walk(*child, mapping, &shape, depth + 1);
                return;
            }
            draw_shape(shape, mapping, std::nullopt, depth);
        } catch (const std::exception& e) {
            ctx.report.errors.push_back({shape_id(shape), e.what()});
        }
    }

    // Draws a shape and its members: loose at `world`, or, while a block is open, its geometry
    // at `local` (the instance's own coordinates) and its text at `world` in model space.
    void draw_shape(const vsdx::Shape& shape, const Mapping& world, const std::optional<Mapping>& local, int depth) {
        if (depth > MAX_DEPTH) {
            ctx.report.errors.push_back({shape_id(shape), "groups nested more than " + std::to_string(MAX_DEPTH) +
                                                              " levels deep; shape and its members left out"});
            return;
        }
        try {
            double w = cell(shape, "Width"), h = cell(shape, "Height");
            auto placed = layer_for(shape);
            const std::string& layer = placed.layer;
            const auto& children = shape.sub_shapes();
            std::string type = shape.type().empty() ? "Shape" : shape.type();
            std::string id = shape_id(shape);
            const Mapping& geometry_map = block ? *local : world;
            // Inside a block, what sits on the instance's own layer goes on layer 0 and follows the INSERT.
            std::string geometry_layer = block && layer == block->root_layer ? std::string("0") : layer;

            ctx.doc.set_colour_by_layer(placed.colour_by_layer);
            if (!block) ctx.doc.set_hyperlink(hyperlink(shape));
            // A loose shape carries its data on its own entities, as a block carries attributes.
            if (!block && !census) ctx.doc.set_shape_data(data_pairs(shape));
            bool image = is_image(shape, type);
            if (image && block) {
                block->failed = true;
                return;
            }
            // A picture that cannot be drawn leaves its frame on REVIEW, never the shape's own
            // outline as well.
            bool drew = image && place_picture(ctx, shape, world, w, h, layer) != PictureOutcome::none;
            std::vector<GeometrySection> sections;
            if (!drew) sections = geometry_sections(shape);
            if (!sections.empty()) {
                const dxf::Vec2 middle = world(w / 2, h / 2);
                const bool over_fill = ctx.backdrops.under({middle.x * ctx.scale, middle.y * ctx.scale}).has_value();
                ShapeStyle look = style(shape, geometry_layer, ctx.palette ? *ctx.palette : default_palette, over_fill);
                PathFinish finish;
                finish.rounding = std::max(cell(shape, "Rounding", 0.0), 0.0) * ctx.scale;
                if (look.outline)
                    finish.ends = line_ends(shape, ctx.text_scale, ctx.palette ? *ctx.palette : default_palette);
                bool filled = false;
                ShapePlace place{geometry_map, ctx.scale, ctx.text_scale, geometry_layer, id, type, w, h,
                                 !ctx.off_page, finish, &filled};
                if (converter::draw_shape(ctx.doc, sections, look, place, ctx.report)) drew = true;
                if (filled) add_backdrop(*look.fill, world, w, h);
            }
            bool had_text = false;
            if (block) {
                // A member with nothing for the block (a device's label) keeps the block: its
                // text, or else its review box, goes to model space with the instance's text.
                bool nothing = sections.empty() && children.empty() && !drew && !image;
                bool by_layer = placed.colour_by_layer;
                auto link = hyperlink(shape);
                block->text.push_back([this, &shape, world, layer, by_layer, link, w, h, nothing, type] {
                    try {
                        ctx.doc.set_colour_by_layer(by_layer);
                        ctx.doc.set_hyperlink(link);
                        bool wrote = add_text(ctx.doc, shape, world, layer, ctx.scale, ctx.text_scale, w, h, ctx.palette,
                                              ctx.fonts, &ctx.backdrops);
                        if (nothing && !wrote) review_box(shape, world, w, h, type);
                    } catch (const std::exception& e) {
                        ctx.report.errors.push_back({shape_id(shape), e.what()});
                    }
                    ctx.doc.set_hyperlink(std::nullopt);
                    ctx.doc.set_colour_by_layer(false);
                });
            }
            ctx.doc.set_hyperlink(std::nullopt);
            ctx.doc.set_shape_data({});
            for (const vsdx::Shape* child : children) {
                if (!child) continue;
                if (block) {
                    if (block->failed) return;
                    Mapping own = shape_transform(*child);
                    draw_shape(*child, compose(own, world), compose(own, local), depth + 1);
                } else {
                    walk(*child, world, &shape, depth + 1);
                }
            }
            if (!block) {
                // Visio shows a group's text in front of its members, so it is written after them
                // (a later entity covers an earlier one) and stands on their fills.
                ctx.doc.set_colour_by_layer(placed.colour_by_layer);
                ctx.doc.set_hyperlink(hyperlink(shape));
                if (!census) ctx.doc.set_shape_data(data_pairs(shape));
                had_text = add_text(ctx.doc, shape, world, layer, ctx.scale, ctx.text_scale, w, h, ctx.palette, ctx.fonts,
                                    &ctx.backdrops);
                ctx.doc.set_hyperlink(std::nullopt);
                ctx.doc.set_shape_data({});
            }
            ctx.doc.set_colour_by_layer(false);
            if (!block && sections.empty() && children.empty() && !drew && !had_text && !image)
                review_box(shape, world, w, h, type);
        } catch (const std::exception& e) {
            ctx.doc.set_hyperlink(std::nullopt);
            ctx.doc.set_shape_data({});
            ctx.doc.set_colour_by_layer(false);
            if (block) block->failed = true;
            else ctx.report.errors.push_back({shape_id(shape), e.what()});
        }
    }
};
}  // namespace

std::string sanitize_layer(std::string_view value) {
    std::string out(value);
    for (char& c : out)
        if (std::string_view("<>/\\\":;?*|,=`").find(c) != std::string_view::npos) c = '_';
    out = common::first_chars_utf8(out, 255);
    return out.empty() ? std::string(common::VISIO_IMPORT.name) : out;
}

common::ScaleInfo scale_info(const vsdx::RecordedScale& recorded) {
    if (!recorded.drawing_scale || !recorded.page_scale) return undetermined();
    auto d = common::parse_number(*recorded.drawing_scale), p = common::parse_number(*recorded.page_scale);
    // A scale that is not a finite number would turn every coordinate into NaN or zero.
    if (!d || !p || *p == 0 || !std::isfinite(*d) || !std::isfinite(*p)) return undetermined();
    double ratio = *d / *p;
    if (!std::isfinite(ratio)) return undetermined();
    double whole = std::round(ratio);
    if (std::fabs(ratio - whole) < 0.01) ratio = whole;
    common::ScaleInfo info;
    info.ratio = ratio;
    info.label = std::fabs(ratio - 1.0) < 0.02 ? common::NOT_TO_SCALE_LABEL : "1:" + common::general(ratio);
    info.drawing_scale = *d;
    info.page_scale = *p;
    return info;
}

common::ScaleInfo detect_drawing_scale(const fs::path& vsdx_path) {
    try {
        return scale_info(vsdx::Document::read_recorded_scale(vsdx_path));
    } catch (const std::exception&) {
        return undetermined();
    }
}

namespace {
void prepare_document(dxf::Document& doc) {
    if (!doc.has_layer(common::VISIO_IMPORT.name)) doc.add_layer(common::VISIO_IMPORT.name, common::VISIO_IMPORT.aci);
    if (!doc.has_layer(common::REVIEW.name)) {
        dxf::LayerStyle review;
        review.aci = common::REVIEW.aci;
        review.plot = common::REVIEW.plot;
        doc.add_layer(common::REVIEW.name, review);
    }
    if (!doc.has_layer(common::VISIO_OFFPAGE.name))
        doc.add_layer(common::VISIO_OFFPAGE.name, common::VISIO_OFFPAGE.aci, /*off=*/true);
    for (const auto& lt : line_patterns()) {
        try {
            if (!doc.has_linetype(lt.name)) doc.add_linetype(lt.name, lt.description, linetype_elements(lt));
        } catch (const std::exception&) {
            // A missing linetype only makes outlines that ask for it fall back to solid.
        }
    }
}

void set_page_size(const vsdx::Page& page, PageContext& ctx) {
    bool unreadable = false;
    auto w = page_number(page.width(), unreadable);
    auto h = page_number(page.height(), unreadable);
    ctx.page_w = unreadable ? 0.0 : *w;
    ctx.page_h = unreadable ? 0.0 : *h;
}

// Walks the page's shapes into ctx.doc. With blocks, a first walk over a scratch document
// counts how often each rendition of a master is placed.
void draw_shapes(const vsdx::Page& page, PageContext& ctx) {
    const Palette standard({}, nullptr, nullptr);
    const Palette& palette = ctx.palette ? *ctx.palette : standard;
    Walker walker{ctx, PageLayers(page, palette)};
    if (ctx.blocks) {
        dxf::Document scratch;
        prepare_document(scratch);
        ConversionReport unused;
        PageContext counting{scratch, unused, ctx.scale, ctx.text_scale, ctx.page_w, ctx.page_h, false, nullptr, true,
                             ctx.palette, nullptr};
        Walker census{counting, PageLayers(page, palette)};
        census.census = true;
        for (const vsdx::Shape* shape : page.shapes())
            if (shape) census.walk(*shape, std::nullopt, nullptr, 0);
        walker.rendition_of = std::move(census.rendition_of);
        walker.placements = std::move(census.placements);
    }
    for (const vsdx::Shape* shape : page.shapes())
        if (shape) walker.walk(*shape, std::nullopt, nullptr, 0);
}

std::string page_label(const vsdx::Page& page) {
    return page.name().empty() ? "Background-" + page.id() : page.name();
}

// A background page as one block on a layer named after it, inserted at the origin: its shapes
// keep their place on the page, and switching the layer off hides them all. Their content sits
// on layer 0 (off-page shapes on VISIO_OFFPAGE), so it follows the INSERT's layer.
void draw_background(const vsdx::Page& background, PageContext& ctx) {
    if (background.shapes().empty()) return;
    dxf::Document& doc = ctx.doc;
    const std::string label = page_label(background);
    std::string layer = sanitize_layer(label);
    for (int k = 2; doc.has_layer(layer); ++k) layer = sanitize_layer(label + "_" + std::to_string(k));
    doc.add_layer(layer, common::VISIO_IMPORT.aci);

    PageContext inner{doc, ctx.report, ctx.scale, ctx.text_scale, 0.0, 0.0, false, ctx.images, false, ctx.palette,
                      ctx.fonts};
    inner.one_layer = "0";
    // The background's fills are what the page's texts stand on; its pictures' blocks serve the page too.
    inner.backdrops = std::move(ctx.backdrops);
    inner.picture_blocks = std::move(ctx.picture_blocks);
    set_page_size(background, inner);
    doc.begin_block();
    try {
        draw_shapes(background, inner);
    } catch (const std::exception& e) {
        doc.drop_block();
        ctx.backdrops = std::move(inner.backdrops);
        ctx.picture_blocks = std::move(inner.picture_blocks);
        ctx.report.errors.push_back({"background " + label, e.what()});
        return;
    }
    ctx.backdrops = std::move(inner.backdrops);
    ctx.picture_blocks = std::move(inner.picture_blocks);
    std::string name = doc.end_block(label, "background:" + background.id());
    dxf::Attribs attribs;
    attribs.layer = layer;
    doc.add_insert(name, {0.0, 0.0}, {1.0, 1.0}, 0.0, {}, attribs);
    // Drawn farthest first; listed nearest first.
    ctx.report.backgrounds.insert(ctx.report.backgrounds.begin(), label);
}
}  // namespace

std::vector<const vsdx::Page*> background_chain(const vsdx::Document& document, const vsdx::Page& page) {
    std::vector<const vsdx::Page*> chain;
    std::set<const vsdx::Page*> seen{&page};
    for (const vsdx::Page* at = &page; !at->back_page().empty();) {
        const vsdx::Page* next = nullptr;
        for (const vsdx::Page& p : document.pages())
            if (p.id() == at->back_page()) next = &p;
        if (!next || !seen.insert(next).second) break;
        chain.push_back(next);
        at = next;
    }
    return chain;
}

void convert_page(const vsdx::Page& page, PageContext& ctx, const std::vector<const vsdx::Page*>& backgrounds) {
    prepare_document(ctx.doc);
    // Visio draws the farthest background first, the page's own shapes last.
    for (auto it = backgrounds.rbegin(); it != backgrounds.rend(); ++it) {
        try {
            draw_background(**it, ctx);
        } catch (const std::exception& e) {
            ctx.report.errors.push_back({"background " + page_label(**it), e.what()});
        }
    }
    set_page_size(page, ctx);
    draw_shapes(page, ctx);
}

std::vector<std::pair<fs::path, ConversionReport>> convert_file(const fs::path& vsdx_path, const fs::path& output_dir,
                                                                const Options& options) {
    std::error_code ec;
    fs::create_directories(output_dir, ec);
    if (ec || !fs::is_directory(output_dir))
        throw common::Error("Cannot create output folder " + output_dir.string() + ": " + ec.message());

    std::string base = vsdx_path.stem().string();
    auto document = vsdx::Document::open(vsdx_path);
    // A negative recorded scale would mirror the whole drawing; geometry_scale treats it like a
    // missing one.
    const double scale = geometry_scale(options, scale_info(document->recorded_scale()).ratio);
    const double text = text_scale(options);
    ImagePlacer placer(*document, output_dir, base);
    FontMetrics fonts(options.font_folders, options.font_index_cache);

    std::vector<std::pair<fs::path, ConversionReport>> result;
    std::set<std::string> used;  // lower-cased file names already written in this run
    const auto& pages = document->pages();
    // A background page that a page is drawn on is part of that page's DXF, not a file of its own.
    std::vector<std::vector<const vsdx::Page*>> chains(pages.size());
    std::set<const vsdx::Page*> drawn_under;
    if (!options.separate_backgrounds) {
        for (std::size_t i = 0; i < pages.size(); ++i) {
            if (pages[i].is_background()) continue;
            chains[i] = background_chain(*document, pages[i]);
            drawn_under.insert(chains[i].begin(), chains[i].end());
        }
    }
    const std::size_t files = pages.size() - drawn_under.size();
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const vsdx::Page& page = pages[i];
        if (drawn_under.count(&page)) continue;
        std::size_t n = i + 1;
        ConversionReport report;
        dxf::Document doc;
        doc.set_insunits(common::is_millimetres(options.units) ? dxf::INSUNITS_MM : dxf::INSUNITS_INCHES);
        doc.set_lwdisplay(true);
        // Linetype patterns are given in page inches; the text scale takes them to paper size.
        doc.set_ltscale(text);

        // Every themed cell takes the theme's colours as Visio draws them (its own preview
        // pictures are the reference).
        Palette palette(*document, &page, true);
        PageContext ctx{doc, report, scale, text, 0.0, 0.0, false, &placer, options.blocks, &palette,
                        options.break_lines ? &fonts : nullptr};
        fonts.forget_missing();
        convert_page(page, ctx, chains[i]);
        placer.release_pictures();  // the next page reads what it shows; memory stays one page's
        report.faces_estimated = fonts.missing();
        if (!report.backgrounds.empty()) {
            std::string names;
            for (const auto& b : report.backgrounds) names += (names.empty() ? "" : ", ") + b;
            try {
                doc.add_custom_property("LINAFORM_BACKGROUND", names);
            } catch (const std::exception&) {
                // A name the header cannot hold; the background's layer still carries it.
            }
        }

        std::string stem = base;
        if (files > 1) {
            std::string name = page.name().empty() ? "Page" + std::to_string(n) : page.name();
            stem += "__" + file_safe_page_name(name);
        }
        // Two pages may give the same name (or one page another's default name): each gets a
        // file of its own, compared without regard to case as Windows and macOS do.
        // A name too long for the file system is shortened the same way on every run.
        std::string file = common::fit_file_name(stem, ".dxf");
        for (int k = 2; used.count(common::to_lower_ascii(file)); ++k)
            file = common::fit_file_name(stem + "_" + std::to_string(k), ".dxf");
        used.insert(common::to_lower_ascii(file));

        fs::path out = output_dir / fs::path(std::u8string(file.begin(), file.end()));
        if (options.before_save) options.before_save(doc, report);
        doc.save(out);
        result.emplace_back(out, std::move(report));
    }
    return result;
}
}  // namespace converter
