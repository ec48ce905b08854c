// dxf/document_impl.hpp — the state of a new document, shared by the files that build and
// write it (private to dxf/): handles of the fixed set-up, the tables, the kept blocks and the
// entity text, with the checks every entity passes before it is written.
//
// dxf/document.cpp holds the header values, the tables and the blocks, dxf/entities.cpp one
// function per entity kind, dxf/sections.cpp the file written out section by section.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "common/lineweight.hpp"
#include "dxf/document.hpp"
#include "dxf/extents.hpp"
#include "dxf/strings.hpp"
#include "dxf/tags.hpp"

namespace dxf {
namespace detail {
inline void require_finite(double v, std::string_view what) {
    if (!std::isfinite(v)) throw common::Error(std::string(what) + " is not a finite number");
}
inline void require_finite(Vec2 p, std::string_view what) {
    require_finite(p.x, what);
    require_finite(p.y, what);
}
inline void require_positive(double v, std::string_view what) {
    require_finite(v, what);
    if (v <= 0) throw common::Error(std::string(what) + " must be greater than zero");
}

// A file's text in order: what is written for it, and texts the document keeps (the blocks'
// contents, the entity chunks) referred to where they lie, so that saving copies none of them.
struct Pieces {
    std::deque<std::string> written;  // a deque: a piece never moves once begun
    std::vector<const std::string*> order;
    // The piece to write into next.
    std::string& text() {
        if (written.empty() || order.back() != &written.back()) order.push_back(&written.emplace_back());
        return written.back();
    }
    void refer(const std::string& kept) { order.push_back(&kept); }
};
}  // namespace detail

struct Document::Impl {
    std::uint64_t next = 1;
    std::uint64_t take() { return next++; }

    // The fixed set-up.
    std::uint64_t t_vport = take(), t_ltype = take(), t_layer = take(), t_style = take(), t_view = take(),
                  t_ucs = take(), t_appid = take(), t_dimstyle = take(), t_block_record = take();
    std::uint64_t vport_active = take(), lt_byblock = take(), lt_bylayer = take(), lt_continuous = take(),
                  style_standard = take(), appid_acad = take(), dimstyle_standard = take();
    std::uint64_t model_record = take(), paper_record = take(), model_block = take(), model_end = take(),
                  paper_block = take(), paper_end = take();
    std::uint64_t root = take(), groups = take(), layouts = take(), plot_styles = take(), placeholder = take(),
                  layout_model = take(), layout_paper = take(), image_dict = take(), raster_vars = take();

    int insunits = 0;
    bool lwdisplay = false;
    double ltscale = 1.0;
    std::vector<std::pair<std::string, std::string>> custom;

    struct Layer {
        std::string name;
        LayerStyle style;
        std::uint64_t handle;
        detail::Bounds bounds;  // of the model-space entities on the layer
    };
    std::vector<Layer> layers;
    struct Linetype {
        std::string name, description;
        std::vector<double> elements;
        std::uint64_t handle;
    };
    std::vector<Linetype> linetypes;
    struct TextStyle {
        std::string name, file, family;
        std::uint64_t handle;
    };
    std::vector<TextStyle> text_styles;  // besides Standard
    struct ImageDef {
        std::string key, file;
        int width, height;
        std::uint64_t handle;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> reactors;  // (reactor, image)
    };
    std::vector<ImageDef> image_defs;

    // Entity text in blocks of about CHUNK bytes: a growing single string would copy
    // everything written so far each time it doubles.
    static constexpr std::size_t CHUNK = std::size_t{1} << 20;
    std::vector<std::string> entities;
    std::size_t entity_count = 0;
    std::string& entity_buffer() {
        if (entities.empty() || entities.back().size() >= CHUNK) {
            entities.emplace_back();
            entities.back().reserve(CHUNK + CHUNK / 4);
        }
        return entities.back();
    }
    std::size_t entity_bytes() const {
        std::size_t n = 0;
        for (const auto& c : entities) n += c.size();
        return n;
    }
    // Model space as a whole reaches over every layer's bounds and these: what a block's content
    // adds to model space beyond its own box (nested inserts and their attributes).
    detail::Bounds bounds;
    std::optional<Box> model_box() const {
        detail::Bounds all = bounds;
        for (const auto& l : layers) all.add(l.bounds.box());
        return all.box();
    }

    struct Block {
        std::string name;
        std::uint64_t record = 0, begin = 0, end = 0;
        std::string content;
        // Where the values of the entities' handle and owner tags lie in `content` (offset,
        // length): two renditions of a block are the same when all but these is the same.
        std::vector<std::pair<std::size_t, std::size_t>> handle_values;
        detail::Bounds bounds;
        bool attdefs = false;
        void append_without_handles(std::string& out) const;
    };
    std::vector<Block> blocks;
    std::unordered_map<std::string, std::size_t> block_by_content;  // family + content -> index
    // The blocks being drawn, innermost last: a block begun inside another (a picture inside a
    // background page) is closed before it and may be inserted in it.
    std::vector<Block> open;
    bool paused = false;
    bool in_block() const { return !open.empty() && !paused; }

    bool colour_by_layer = false;
    std::optional<Hyperlink> hyperlink;
    std::uint64_t appid_pe_url = take();
    bool pe_url = false;
    std::vector<std::string> shape_data;  // XDATA strings of VISIO_SHAPE_DATA, while set
    std::uint64_t appid_shape_data = 0;   // its APPID's handle, taken when first written

    Impl() { layers.push_back({"0", LayerStyle{}, take(), {}}); }

    std::string& target_buffer() { return in_block() ? open.back().content : entity_buffer(); }
    // Where the next entity is written, with the document's number cache.
    detail::TagWriter writer() { return detail::TagWriter(target_buffer(), numbers); }
    mutable detail::NumberCache numbers;  // a memo only: the linetype table looks up its numbers too
    const Block* find_block(std::string_view name) const {
        for (const auto& b : blocks)
            if (detail::iequals(b.name, name)) return &b;
        return nullptr;
    }

    Layer* find_layer(std::string_view name) {
        for (auto& l : layers)
            if (detail::iequals(l.name, name)) return &l;
        return nullptr;
    }
    // The stored name of a text style, or empty when there is none.
    std::string_view find_text_style(std::string_view name) const {
        if (detail::iequals(name, "Standard")) return "Standard";
        for (auto& t : text_styles)
            if (detail::iequals(t.name, name)) return t.name;
        return {};
    }
    const Linetype* find_linetype(std::string_view name) const {
        for (auto& l : linetypes)
            if (detail::iequals(l.name, name)) return &l;
        return nullptr;
    }

    // What an entity's common part needs, checked before anything is written.
    struct Resolved {
        std::string_view layer, linetype;
        std::size_t layer_index = 0;
        std::optional<int> color, true_color, lineweight, alpha;
        std::optional<double> linetype_scale;
    };
    // What an entity adds to the extents goes to its block, or to its layer in model space.
    detail::Bounds& target_bounds(const Resolved& r) {
        return in_block() ? open.back().bounds : layers[r.layer_index].bounds;
    }
    // Where an insert's box and its attributes go: model space counts them even inside a block.
    detail::Bounds& model_bounds(const Resolved& r) { return in_block() ? bounds : layers[r.layer_index].bounds; }
    Resolved resolve(const Attribs& a) {
        Resolved r;
        std::string name = detail::layer_name(a.layer);
        const Layer* layer = find_layer(name);
        if (!layer) throw common::Error("layer \"" + name + "\" does not exist");
        r.layer = layer->name;
        r.layer_index = static_cast<std::size_t>(layer - layers.data());
        if (a.linetype) {
            std::string lt = detail::layer_name(*a.linetype);
            if (detail::iequals(lt, "ByLayer")) r.linetype = "ByLayer";
            else if (detail::iequals(lt, "ByBlock")) r.linetype = "ByBlock";
            else if (detail::iequals(lt, "Continuous")) r.linetype = "Continuous";
            else if (const Linetype* l = find_linetype(lt)) r.linetype = l->name;
            else throw common::Error("linetype \"" + lt + "\" does not exist");
        }
        if (a.linetype_scale) {
            detail::require_positive(*a.linetype_scale, "linetype scale");
            r.linetype_scale = a.linetype_scale;
        }
        // The layer's colour replaces the entity's own colour only; its lineweight stays.
        if (a.color && !colour_by_layer) {
            if (*a.color < 0 || *a.color > 256) throw common::Error("colour number " + std::to_string(*a.color) + " is not 0..256");
            r.color = a.color;
        }
        if (a.true_color && !colour_by_layer) {
            if (*a.true_color < 0 || *a.true_color > 0xFFFFFF) throw common::Error("true colour is not a 24-bit value");
            r.true_color = a.true_color;
        }
        if (a.alpha) {
            if (*a.alpha < 0 || *a.alpha > 255) throw common::Error("opacity " + std::to_string(*a.alpha) + " is not 0..255");
            r.alpha = a.alpha;
        }
        if (a.lineweight) {
            int lw = *a.lineweight;
            bool ok = lw == -1 || lw == -2 || lw == -3 ||
                      std::find(common::STD_LINEWEIGHTS.begin(), common::STD_LINEWEIGHTS.end(), lw) !=
                          common::STD_LINEWEIGHTS.end();
            if (!ok) throw common::Error("lineweight " + std::to_string(lw) + " is not a standard value");
            r.lineweight = lw;
        }
        return r;
    }

    std::uint64_t begin_entity(detail::TagWriter& w, std::string_view type, const Resolved& r) {
        std::uint64_t h = take();
        w.tag(0, type);
        handle_tag(w, 5, h);
        handle_tag(w, 330, in_block() ? open.back().record : model_record);
        w.tag(100, "AcDbEntity");
        w.tag(8, r.layer);
        if (!r.linetype.empty()) w.tag(6, r.linetype);
        if (r.color) w.integer(62, *r.color);
        if (r.true_color) w.integer(420, *r.true_color);
        if (r.lineweight) w.integer(370, *r.lineweight);
        if (r.linetype_scale) w.real(48, *r.linetype_scale);
        if (r.alpha) w.integer(440, 0x02000000 | *r.alpha);
        if (!in_block()) ++entity_count;
        return h;
    }

    // A handle or owner tag; in a block, where its value lies is noted.
    void handle_tag(detail::TagWriter& w, int code, std::uint64_t h) {
        std::string value = detail::TagWriter::hex(h);
        w.tag(code, value);
        if (!in_block()) return;
        Block& b = open.back();
        b.handle_values.emplace_back(b.content.size() - value.size() - 1, value.size());
    }

    // XDATA closes an entity: the hyperlink and the shape data, on model-space entities only.
    void end_entity(detail::TagWriter& w) {
        if (in_block()) return;
        if (!shape_data.empty()) {
            if (!appid_shape_data) appid_shape_data = take();
            w.tag(1001, "VISIO_SHAPE_DATA");
            for (const auto& s : shape_data) w.tag(1000, s);
        }
        if (!hyperlink) return;
        pe_url = true;
        w.tag(1001, "PE_URL");
        w.tag(1000, hyperlink->address);
        if (!hyperlink->description.empty() || !hyperlink->sub_address.empty()) {
            w.tag(1002, "{");
            w.tag(1000, hyperlink->description);
            w.tag(1000, hyperlink->sub_address);
            w.tag(1002, "}");
        }
    }

    // Writing the file (dxf/sections.cpp): one function per section and one per table.
    struct View {  // what the active viewport shows: the extents with a margin
        Vec2 centre;
        double height;
    };
    detail::Pieces write_pieces() const;
    std::string write_document() const;
    View active_view() const;
    void write_header(std::string& out) const;
    void write_classes(std::string& out) const;
    void write_tables(std::string& out) const;
    void write_vport_table(std::string& out) const;
    void write_ltype_table(std::string& out) const;
    void write_layer_table(std::string& out) const;
    void write_style_table(std::string& out) const;
    void write_appid_table(std::string& out) const;
    void write_dimstyle_table(std::string& out) const;
    void write_block_record_table(std::string& out) const;
    void write_blocks(detail::Pieces& out) const;
    void write_entities(detail::Pieces& out) const;
    void write_objects(std::string& out) const;
    void write_root_dictionary(std::string& out) const;
    void write_image_dictionary(std::string& out) const;
    void write_layout_dictionary(std::string& out) const;
    void write_plot_style_dictionary(std::string& out) const;
    void write_image_defs(std::string& out) const;
};
}  // namespace dxf
