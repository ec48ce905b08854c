#include "dxf/document.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <unordered_map>

#include "common/angles.hpp"
#include "common/error.hpp"
#include "common/lineweight.hpp"
#include "common/text.hpp"
#include "dxf/extents.hpp"
#include "dxf/strings.hpp"
#include "dxf/tags.hpp"
#include "platform/files.hpp"

namespace dxf {
using detail::Bounds;
using detail::TagWriter;

namespace {
constexpr std::string_view SAVED_BY = "Talvik Linaform";
constexpr std::string_view FONT_FILE = "arial.ttf";

void require_finite(double v, std::string_view what) {
    if (!std::isfinite(v)) throw common::Error(std::string(what) + " is not a finite number");
}
void require_finite(Vec2 p, std::string_view what) {
    require_finite(p.x, what);
    require_finite(p.y, what);
}
void require_positive(double v, std::string_view what) {
    require_finite(v, what);
    if (v <= 0) throw common::Error(std::string(what) + " must be greater than zero");
}

// RASTERVARIABLES numbers its units differently from $INSUNITS.
int raster_units(int insunits) {
    switch (insunits) {
    case 4: return 1;   // mm
    case 5: return 2;   // cm
    case 6: return 3;   // m
    case 7: return 4;   // km
    case 1: return 5;   // in
    case 2: return 6;   // ft
    case 10: return 7;  // yd
    case 3: return 8;   // mile
    default: return 0;
    }
}

bool metric(int insunits) { return insunits >= 4 && insunits <= 7; }

// A block's entities without their handles and owners: two renditions are the same block
// when this text is the same.
std::string without_handles(std::string_view content) {
    std::string out;
    out.reserve(content.size());
    std::size_t pos = 0;
    while (pos < content.size()) {
        std::size_t code_end = content.find('\n', pos);
        if (code_end == std::string_view::npos) break;
        std::size_t value_end = content.find('\n', code_end + 1);
        if (value_end == std::string_view::npos) value_end = content.size();
        std::string_view code = content.substr(pos, code_end - pos);
        out.append(content.substr(pos, code_end + 1 - pos));
        if (code != "  5" && code != "330") out.append(content.substr(code_end + 1, value_end - code_end - 1));
        out.push_back('\n');
        pos = value_end + 1;
    }
    return out;
}

// An attribute tag: symbol-name rules, no blanks, upper case.
std::string attribute_tag(std::string_view tag) {
    std::string out = detail::layer_name(tag);
    for (char& c : out) {
        if (c == ' ' || c == '\t') c = '_';
        else if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out.empty() ? std::string("DATA") : out;
}

// A value for an attribute or an XDATA string: one line, at most 250 bytes.
std::string one_line_value(std::string_view text, std::string_view what) {
    std::string flat = detail::clean_name(text);
    std::string value = detail::clean_value(flat, what);
    if (value.size() > 250) {
        std::size_t cut = 250;
        while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
        value.resize(cut);
    }
    return value;
}
}  // namespace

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
    Bounds bounds;

    struct Block {
        std::string name;
        std::uint64_t record = 0, begin = 0, end = 0;
        std::string content;
        Bounds bounds;
        bool attdefs = false;
    };
    std::vector<Block> blocks;
    std::unordered_map<std::string, std::size_t> block_by_content;  // family + content -> index
    std::optional<Block> open;
    bool paused = false;
    bool in_block() const { return open && !paused; }

    bool colour_by_layer = false;
    std::optional<Hyperlink> hyperlink;
    std::uint64_t appid_pe_url = take();
    bool pe_url = false;

    Impl() { layers.push_back({"0", LayerStyle{}, take()}); }

    std::string& target_buffer() { return in_block() ? open->content : entity_buffer(); }
    Bounds& target_bounds() { return in_block() ? open->bounds : bounds; }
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
        std::optional<int> color, true_color, lineweight, alpha;
    };
    Resolved resolve(const Attribs& a) {
        Resolved r;
        std::string name = detail::layer_name(a.layer);
        const Layer* layer = find_layer(name);
        if (!layer) throw common::Error("layer \"" + name + "\" does not exist");
        r.layer = layer->name;
        if (a.linetype) {
            std::string lt = detail::layer_name(*a.linetype);
            if (detail::iequals(lt, "ByLayer")) r.linetype = "ByLayer";
            else if (detail::iequals(lt, "ByBlock")) r.linetype = "ByBlock";
            else if (detail::iequals(lt, "Continuous")) r.linetype = "Continuous";
            else if (const Linetype* l = find_linetype(lt)) r.linetype = l->name;
            else throw common::Error("linetype \"" + lt + "\" does not exist");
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

    std::uint64_t begin_entity(TagWriter& w, std::string_view type, const Resolved& r) {
        std::uint64_t h = take();
        w.tag(0, type);
        w.handle(5, h);
        w.handle(330, in_block() ? open->record : model_record);
        w.tag(100, "AcDbEntity");
        w.tag(8, r.layer);
        if (!r.linetype.empty()) w.tag(6, r.linetype);
        if (r.color) w.integer(62, *r.color);
        if (r.true_color) w.integer(420, *r.true_color);
        if (r.lineweight) w.integer(370, *r.lineweight);
        if (r.alpha) w.integer(440, 0x02000000 | *r.alpha);
        if (!in_block()) ++entity_count;
        return h;
    }

    // XDATA closes an entity: the hyperlink, on model-space entities only.
    void end_entity(TagWriter& w) {
        if (in_block() || !hyperlink) return;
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

    std::string write_document() const;
};

Document::Document() : impl_(std::make_unique<Impl>()) {}
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

void Document::set_insunits(int insunits) { impl_->insunits = insunits; }
void Document::set_lwdisplay(bool on) { impl_->lwdisplay = on; }
void Document::set_ltscale(double scale) {
    require_positive(scale, "linetype scale");
    impl_->ltscale = scale;
}
void Document::add_custom_property(std::string_view tag, std::string_view value) {
    std::string name = detail::clean_value(detail::clean_name(tag), "custom property name");
    impl_->custom.emplace_back(std::move(name), detail::clean_value(value, "custom property value"));
}

bool Document::has_layer(std::string_view name) const {
    return impl_->find_layer(detail::layer_name(name)) != nullptr;
}
void Document::add_layer(std::string_view name, int aci, bool off) {
    std::string n = detail::layer_name(name);
    if (n.empty()) throw common::Error("a layer needs a name");
    if (impl_->find_layer(n)) return;
    if (aci < 1 || aci > 255) throw common::Error("layer colour " + std::to_string(aci) + " is not 1..255");
    LayerStyle style;
    style.aci = aci;
    style.off = off;
    impl_->layers.push_back({std::move(n), style, impl_->take()});
}
void Document::add_layer(std::string_view name, const LayerStyle& style) {
    std::string n = detail::layer_name(name);
    if (n.empty()) throw common::Error("a layer needs a name");
    if (impl_->find_layer(n)) return;
    if (style.aci < 1 || style.aci > 255) throw common::Error("layer colour " + std::to_string(style.aci) + " is not 1..255");
    if (style.true_color && (*style.true_color < 0 || *style.true_color > 0xFFFFFF))
        throw common::Error("true colour is not a 24-bit value");
    impl_->layers.push_back({std::move(n), style, impl_->take()});
}
void Document::set_layer_off(std::string_view name, bool off) {
    std::string n = detail::layer_name(name);
    Impl::Layer* layer = impl_->find_layer(n);
    if (!layer) throw common::Error("layer \"" + n + "\" does not exist");
    layer->style.off = off;
}

void Document::begin_block() {
    if (impl_->open) throw common::Error("a block is already open");
    Impl::Block b;
    b.record = impl_->take();
    b.begin = impl_->take();
    b.end = impl_->take();
    impl_->open = std::move(b);
    impl_->paused = false;
}
void Document::model_space_pause(bool pause) { impl_->paused = pause; }
bool Document::block_open() const { return impl_->open.has_value(); }
void Document::drop_block() {
    impl_->open.reset();
    impl_->paused = false;
}
std::size_t Document::block_count() const { return impl_->blocks.size(); }

std::string Document::end_block(std::string_view name, std::string_view family) {
    if (!impl_->open) throw common::Error("no block is open");
    Impl::Block b = std::move(*impl_->open);
    impl_->open.reset();
    impl_->paused = false;
    std::string key(family);
    key += '\x1f';
    key += without_handles(b.content);
    if (auto it = impl_->block_by_content.find(key); it != impl_->block_by_content.end())
        return impl_->blocks[it->second].name;
    std::string base = detail::layer_name(name);
    if (base.empty()) base = "BLOCK";
    if (base[0] == '*') base[0] = '_';
    base = common::first_chars_utf8(base, 240);
    std::string unique = base;
    for (int n = 2; impl_->find_block(unique) || detail::iequals(unique, "*Model_Space") ||
                    detail::iequals(unique, "*Paper_Space");
         ++n)
        unique = base + "_" + std::to_string(n);
    b.name = unique;
    impl_->block_by_content.emplace(std::move(key), impl_->blocks.size());
    impl_->blocks.push_back(std::move(b));
    return unique;
}

void Document::set_colour_by_layer(bool on) { impl_->colour_by_layer = on; }
void Document::set_hyperlink(std::optional<Hyperlink> link) {
    if (link) {
        link->address = one_line_value(link->address, "hyperlink");
        link->sub_address = one_line_value(link->sub_address, "hyperlink");
        link->description = one_line_value(link->description, "hyperlink");
        if (link->address.empty() && link->sub_address.empty()) link.reset();
    }
    impl_->hyperlink = std::move(link);
}

void Document::add_attdef(std::string_view tag, std::string_view prompt, std::string_view default_value, Vec2 at,
                          double height, bool invisible, const Attribs& attribs) {
    if (!impl_->in_block()) throw common::Error("an attribute definition belongs in a block");
    require_finite(at, "attribute position");
    require_positive(height, "attribute height");
    std::string t = attribute_tag(tag);
    std::string p = one_line_value(prompt, "attribute prompt");
    std::string v = one_line_value(default_value, "attribute value");
    auto r = impl_->resolve(attribs);
    TagWriter w(impl_->target_buffer());
    impl_->begin_entity(w, "ATTDEF", r);
    w.tag(100, "AcDbText");
    w.point3(10, at.x, at.y);
    w.real(40, height);
    w.tag(1, v);
    w.tag(7, "Standard");
    w.tag(100, "AcDbAttributeDefinition");
    w.tag(3, p);
    w.tag(2, t);
    w.integer(70, invisible ? 1 : 0);
    impl_->open->attdefs = true;
}

std::string Document::add_insert(std::string_view block, Vec2 at, Vec2 scale, double rotation_deg,
                                 const std::vector<AttributeValue>& attributes, const Attribs& attribs) {
    if (impl_->in_block()) throw common::Error("blocks inside blocks are not written");
    const Impl::Block* b = impl_->find_block(block);
    if (!b) throw common::Error("block \"" + std::string(block) + "\" does not exist");
    require_finite(at, "insertion point");
    require_finite(scale, "insertion scale");
    if (scale.x == 0 || scale.y == 0) throw common::Error("insertion scale is zero");
    require_finite(rotation_deg, "insertion rotation");
    struct Checked {
        std::string tag, value;
        const AttributeValue* a;
    };
    std::vector<Checked> checked;
    for (const auto& a : attributes) {
        require_finite(a.at, "attribute position");
        require_positive(a.height, "attribute height");
        require_finite(a.rotation_deg, "attribute rotation");
        checked.push_back({attribute_tag(a.tag), one_line_value(a.value, "attribute value"), &a});
    }
    auto r = impl_->resolve(attribs);
    TagWriter w(impl_->target_buffer());
    auto h = impl_->begin_entity(w, "INSERT", r);
    w.tag(100, "AcDbBlockReference");
    if (!checked.empty()) w.integer(66, 1);
    w.tag(2, b->name);
    w.point3(10, at.x, at.y);
    w.real(41, scale.x);
    w.real(42, scale.y);
    w.real(43, 1);
    w.real(50, rotation_deg);
    impl_->end_entity(w);
    if (auto box = b->bounds.box()) detail::add_insert(impl_->bounds, *box, at, scale, rotation_deg);
    if (checked.empty()) return TagWriter::hex(h);
    for (const auto& c : checked) {
        w.tag(0, "ATTRIB");
        w.handle(5, impl_->take());
        w.handle(330, h);
        w.tag(100, "AcDbEntity");
        w.tag(8, r.layer);
        w.tag(100, "AcDbText");
        w.point3(10, c.a->at.x, c.a->at.y);
        w.real(40, c.a->height);
        w.tag(1, c.value);
        w.real(50, c.a->rotation_deg);
        w.tag(7, "Standard");
        w.tag(100, "AcDbAttribute");
        w.tag(2, c.tag);
        w.integer(70, c.a->invisible ? 1 : 0);
        if (!c.a->invisible) detail::add_text(impl_->bounds, c.a->at, c.a->height, c.a->rotation_deg, c.value, 0, 0);
    }
    w.tag(0, "SEQEND");
    w.handle(5, impl_->take());
    w.handle(330, h);
    w.tag(100, "AcDbEntity");
    w.tag(8, r.layer);
    return TagWriter::hex(h);
}
bool Document::has_linetype(std::string_view name) const {
    std::string n = detail::layer_name(name);
    return detail::iequals(n, "ByLayer") || detail::iequals(n, "ByBlock") || detail::iequals(n, "Continuous") ||
           impl_->find_linetype(n) != nullptr;
}
void Document::add_linetype(std::string_view name, std::string_view description, const std::vector<double>& elements) {
    std::string n = detail::layer_name(name);
    if (n.empty()) throw common::Error("a linetype needs a name");
    if (has_linetype(n)) return;
    for (double e : elements) require_finite(e, "linetype element");
    impl_->linetypes.push_back({std::move(n), detail::clean_value(description, "linetype description"), elements,
                                impl_->take()});
}

bool Document::has_text_style(std::string_view name) const {
    return !impl_->find_text_style(detail::layer_name(name)).empty();
}

void Document::add_text_style(std::string_view name, std::string_view font_file, std::string_view family) {
    std::string n = detail::layer_name(name);
    if (n.empty()) throw common::Error("a text style needs a name");
    if (has_text_style(n)) return;
    impl_->text_styles.push_back({std::move(n), detail::clean_value(font_file, "font file"),
                                  detail::clean_value(family, "font family"), impl_->take()});
}

std::string Document::add_line(Vec2 a, Vec2 b, const Attribs& attribs) {
    require_finite(a, "line start");
    require_finite(b, "line end");
    auto r = impl_->resolve(attribs);
    TagWriter w(impl_->target_buffer());
    auto h = impl_->begin_entity(w, "LINE", r);
    w.tag(100, "AcDbLine");
    w.point3(10, a.x, a.y);
    w.point3(11, b.x, b.y);
    impl_->bounds.add(a.x, a.y);
    impl_->bounds.add(b.x, b.y);
    impl_->end_entity(w);
    return TagWriter::hex(h);
}

std::string Document::add_lwpolyline(const std::vector<Vertex>& vertices, bool closed, const Attribs& attribs) {
    if (vertices.size() < 2) throw common::Error("a polyline needs at least two vertices");
    for (const Vertex& v : vertices) {
        require_finite(Vec2{v.x, v.y}, "polyline vertex");
        require_finite(v.bulge, "polyline bulge");
    }
    auto r = impl_->resolve(attribs);
    TagWriter w(impl_->target_buffer());
    auto h = impl_->begin_entity(w, "LWPOLYLINE", r);
    w.tag(100, "AcDbPolyline");
    w.integer(90, static_cast<long long>(vertices.size()));
    // 128: the dash pattern runs on around the vertices, as the source drew it.
    int flags = (closed ? 1 : 0) | (r.linetype.empty() ? 0 : 128);
    w.integer(70, flags);
    for (const Vertex& v : vertices) {
        w.real(10, v.x);
        w.real(20, v.y);
        if (v.bulge != 0) w.real(42, v.bulge);
    }
    detail::add_polyline(impl_->target_bounds(), vertices, closed);
    impl_->end_entity(w);
    return TagWriter::hex(h);
}

std::string Document::add_circle(Vec2 centre, double radius, const Attribs& attribs) {
    require_finite(centre, "circle centre");
    require_positive(radius, "circle radius");
    auto r = impl_->resolve(attribs);
    TagWriter w(impl_->target_buffer());
    auto h = impl_->begin_entity(w, "CIRCLE", r);
    w.tag(100, "AcDbCircle");
    w.point3(10, centre.x, centre.y);
    w.real(40, radius);
    detail::add_arc(impl_->target_bounds(), centre, radius, 0, 360);
    impl_->end_entity(w);
    return TagWriter::hex(h);
}

namespace {
void check_ellipse(Vec2 centre, Vec2 major, double ratio) {
    require_finite(centre, "ellipse centre");
    require_finite(major, "ellipse major axis");
    require_finite(ratio, "ellipse axis ratio");
    if (major.x == 0 && major.y == 0) throw common::Error("ellipse major axis has no length");
    if (!(ratio > 0 && ratio <= 1)) throw common::Error("ellipse axis ratio must lie in (0, 1]");
}
}  // namespace

std::string Document::add_ellipse(Vec2 centre, Vec2 major_axis, double ratio, const Attribs& attribs) {
    check_ellipse(centre, major_axis, ratio);
    auto r = impl_->resolve(attribs);
    TagWriter w(impl_->target_buffer());
    auto h = impl_->begin_entity(w, "ELLIPSE", r);
    w.tag(100, "AcDbEllipse");
    w.point3(10, centre.x, centre.y);
    w.point3(11, major_axis.x, major_axis.y);
    w.point3(210, 0, 0, 1);
    w.real(40, ratio);
    w.real(41, 0);
    w.real(42, 2 * std::numbers::pi);
    detail::add_ellipse(impl_->target_bounds(), centre, major_axis, ratio);
    impl_->end_entity(w);
    return TagWriter::hex(h);
}

namespace {
void begin_hatch(TagWriter& w) {
    w.tag(100, "AcDbHatch");
    w.point3(10, 0, 0);
    w.point3(210, 0, 0, 1);
    w.tag(2, "SOLID");
    w.integer(70, 1);
    w.integer(71, 0);
    w.integer(91, 1);
}
void end_hatch(TagWriter& w) {
    w.integer(75, 0);
    w.integer(76, 1);
    w.integer(98, 0);
}
}  // namespace

std::string Document::add_hatch_polyline(const std::vector<Vertex>& boundary, const Attribs& attribs) {
    if (boundary.size() < 2) throw common::Error("a fill boundary needs at least two vertices");
    bool bulges = false;
    for (const Vertex& v : boundary) {
        require_finite(Vec2{v.x, v.y}, "fill boundary vertex");
        require_finite(v.bulge, "fill boundary bulge");
        bulges = bulges || v.bulge != 0;
    }
    auto r = impl_->resolve(attribs);
    TagWriter w(impl_->target_buffer());
    auto h = impl_->begin_entity(w, "HATCH", r);
    begin_hatch(w);
    w.integer(92, 3);  // outer boundary, polyline
    w.integer(72, bulges ? 1 : 0);
    w.integer(73, 1);
    w.integer(93, static_cast<long long>(boundary.size()));
    for (const Vertex& v : boundary) {
        w.real(10, v.x);
        w.real(20, v.y);
        if (bulges) w.real(42, v.bulge);
    }
    w.integer(97, 0);
    end_hatch(w);
    detail::add_polyline(impl_->target_bounds(), boundary, true);
    impl_->end_entity(w);
    return TagWriter::hex(h);
}

std::string Document::add_hatch_ellipse(Vec2 centre, Vec2 major_axis, double ratio, const Attribs& attribs) {
    check_ellipse(centre, major_axis, ratio);
    auto r = impl_->resolve(attribs);
    TagWriter w(impl_->target_buffer());
    auto h = impl_->begin_entity(w, "HATCH", r);
    begin_hatch(w);
    w.integer(92, 1);  // outer boundary, edges
    w.integer(93, 1);
    w.integer(72, 3);
    w.point(10, centre.x, centre.y);
    w.point(11, major_axis.x, major_axis.y);
    w.real(40, ratio);
    w.real(50, 0);
    w.real(51, 360);
    w.integer(73, 1);
    w.integer(97, 0);
    end_hatch(w);
    detail::add_ellipse(impl_->target_bounds(), centre, major_axis, ratio);
    impl_->end_entity(w);
    return TagWriter::hex(h);
}

std::string Document::add_hatch(const std::vector<HatchLoop>& loops, const Attribs& attribs, const HatchGradient* gradient,
                                const HatchPattern* pattern) {
    if (loops.empty()) throw common::Error("a fill needs at least one boundary");
    if (gradient && pattern) throw common::Error("a fill is a gradient or a pattern, not both");
    for (const HatchLoop& loop : loops) {
        if (loop.vertices.empty()) {
            check_ellipse(loop.centre, loop.major_axis, loop.ratio);
        } else {
            if (loop.vertices.size() < 2) throw common::Error("a fill boundary needs at least two vertices");
            for (const Vertex& v : loop.vertices) {
                require_finite(Vec2{v.x, v.y}, "fill boundary vertex");
                require_finite(v.bulge, "fill boundary bulge");
            }
        }
    }
    if (gradient) {
        require_finite(gradient->angle, "gradient angle");
        for (int c : {gradient->color1, gradient->color2})
            if (c < 0 || c > 0xFFFFFF) throw common::Error("gradient colour is not a 24-bit value");
        if (gradient->name.empty() || detail::clean_name(gradient->name) != gradient->name)
            throw common::Error("gradient name is not a plain name");
    }
    if (pattern) {
        require_finite(pattern->angle, "pattern angle");
        require_positive(pattern->scale, "pattern scale");
        if (pattern->name.empty() || detail::clean_name(pattern->name) != pattern->name)
            throw common::Error("pattern name is not a plain name");
        for (const PatternLine& l : pattern->lines) {
            require_finite(l.angle, "pattern line angle");
            require_finite(l.base, "pattern line base");
            require_finite(l.offset, "pattern line offset");
            for (double d : l.dashes) require_finite(d, "pattern dash");
        }
    }
    auto r = impl_->resolve(attribs);
    TagWriter w(impl_->target_buffer());
    auto h = impl_->begin_entity(w, "HATCH", r);
    w.tag(100, "AcDbHatch");
    w.point3(10, 0, 0);
    w.point3(210, 0, 0, 1);
    w.tag(2, pattern ? std::string_view(pattern->name) : std::string_view("SOLID"));
    w.integer(70, pattern ? 0 : 1);
    w.integer(71, 0);
    w.integer(91, static_cast<long long>(loops.size()));
    bool first = true;
    for (const HatchLoop& loop : loops) {
        if (loop.vertices.empty()) {
            w.integer(92, first ? 1 : 16);  // edges: outer, then the others
            w.integer(93, 1);
            w.integer(72, 3);
            w.point(10, loop.centre.x, loop.centre.y);
            w.point(11, loop.major_axis.x, loop.major_axis.y);
            w.real(40, loop.ratio);
            w.real(50, 0);
            w.real(51, 360);
            w.integer(73, 1);
            detail::add_ellipse(impl_->target_bounds(), loop.centre, loop.major_axis, loop.ratio);
        } else {
            bool bulges = std::any_of(loop.vertices.begin(), loop.vertices.end(), [](const Vertex& v) { return v.bulge != 0; });
            w.integer(92, first ? 3 : 18);  // polyline: outer, then the others
            w.integer(72, bulges ? 1 : 0);
            w.integer(73, 1);
            w.integer(93, static_cast<long long>(loop.vertices.size()));
            for (const Vertex& v : loop.vertices) {
                w.real(10, v.x);
                w.real(20, v.y);
                if (bulges) w.real(42, v.bulge);
            }
            detail::add_polyline(impl_->target_bounds(), loop.vertices, true);
        }
        w.integer(97, 0);
        first = false;
    }
    w.integer(75, 0);  // odd parity: a loop inside another is a hole
    w.integer(76, 1);
    if (pattern) {
        w.real(52, pattern->angle);
        w.real(41, pattern->scale);
        w.integer(77, 0);
        w.integer(78, static_cast<long long>(pattern->lines.size()));
        for (const PatternLine& l : pattern->lines) {
            w.real(53, l.angle);
            w.real(43, l.base.x);
            w.real(44, l.base.y);
            w.real(45, l.offset.x);
            w.real(46, l.offset.y);
            w.integer(79, static_cast<long long>(l.dashes.size()));
            for (double d : l.dashes) w.real(49, d);
        }
    }
    w.integer(98, 0);
    if (gradient) {
        w.integer(450, 1);
        w.integer(451, 0);
        w.real(460, gradient->angle);
        w.real(461, 0);
        w.integer(452, 0);
        w.real(462, 0);
        w.integer(453, 2);
        w.real(463, 0);
        w.integer(421, gradient->color1);
        w.real(463, 1);
        w.integer(421, gradient->color2);
        w.tag(470, gradient->name);
    }
    impl_->end_entity(w);
    return TagWriter::hex(h);
}

std::string Document::add_mtext(std::string_view text, Vec2 insert, double char_height, double reference_width,
                                double rotation_deg, Attachment attachment, const Attribs& attribs,
                                std::string_view style, double line_spacing) {
    require_finite(insert, "text position");
    require_positive(char_height, "text height");
    require_finite(reference_width, "text width");
    if (reference_width < 0) throw common::Error("text width is negative");
    require_finite(rotation_deg, "text rotation");
    int att = static_cast<int>(attachment);
    if (att < 1 || att > 9) throw common::Error("text attachment is not 1..9");
    require_positive(line_spacing, "line spacing");
    // AutoCAD accepts factors from 0.25 to 4.
    if (line_spacing < 0.25 || line_spacing > 4) throw common::Error("line spacing is outside 0.25..4");
    std::string_view style_name = impl_->find_text_style(detail::layer_name(style));
    if (style_name.empty()) throw common::Error("text style \"" + std::string(style) + "\" does not exist");
    std::string value = detail::clean_value(text, "text");
    // A tab is MTEXT's ^I (after the cleaning, which makes every other caret literal).
    for (std::size_t i = 0; (i = value.find('\t', i)) != std::string::npos; i += 2) value.replace(i, 1, "^I");
    auto r = impl_->resolve(attribs);
    auto [cs, sn] = common::cos_sin_deg(rotation_deg);
    Vec2 dir{cs, sn};
    TagWriter w(impl_->target_buffer());
    auto h = impl_->begin_entity(w, "MTEXT", r);
    w.tag(100, "AcDbMText");
    w.point3(10, insert.x, insert.y);
    w.real(40, char_height);
    w.real(41, reference_width);
    w.integer(71, att);
    w.integer(72, 1);
    auto chunks = detail::mtext_chunks(value);
    for (std::size_t i = 0; i + 1 < chunks.size(); ++i) w.tag(3, chunks[i]);
    w.tag(1, chunks.back());
    w.tag(7, style_name);
    w.point3(210, 0, 0, 1);
    w.point3(11, dir.x, dir.y);
    if (line_spacing != 1.0) {
        w.integer(73, 1);
        w.real(44, line_spacing);
    }
    detail::add_mtext(impl_->target_bounds(), insert, char_height, reference_width, dir, att, value);
    impl_->end_entity(w);
    return TagWriter::hex(h);
}

std::string Document::add_text(std::string_view text, Vec2 at, double height, double rotation_deg, TextAlign align,
                               const Attribs& attribs) {
    require_finite(at, "text position");
    require_positive(height, "text height");
    require_finite(rotation_deg, "text rotation");
    std::string value = detail::clean_value(text, "text");
    auto r = impl_->resolve(attribs);
    TagWriter w(impl_->target_buffer());
    auto h = impl_->begin_entity(w, "TEXT", r);
    bool centred = align == TextAlign::MIDDLE_CENTER;
    w.tag(100, "AcDbText");
    w.point3(10, at.x, at.y);
    w.real(40, height);
    w.tag(1, value);
    w.real(50, rotation_deg);
    w.tag(7, "Standard");
    if (centred) {
        w.integer(72, 1);
        w.point3(11, at.x, at.y);
    }
    w.tag(100, "AcDbText");
    if (centred) w.integer(73, 2);
    detail::add_text(impl_->target_bounds(), at, height, rotation_deg, value, centred ? 1 : 0, centred ? 2 : 0);
    impl_->end_entity(w);
    return TagWriter::hex(h);
}

std::string Document::add_image_def(std::string_view file_name, int pixel_width, int pixel_height) {
    std::string file = detail::clean_value(file_name, "image file name");
    if (file.empty()) throw common::Error("an image needs a file name");
    if (pixel_width <= 0 || pixel_height <= 0) throw common::Error("image size in pixels must be positive");
    for (const auto& d : impl_->image_defs)
        if (d.file == file) return TagWriter::hex(d.handle);
    // The dictionary key: the file's base name, made unique.
    std::string base = file;
    if (auto slash = base.find_last_of("/\\"); slash != std::string::npos) base.erase(0, slash + 1);
    if (auto dot = base.find_last_of('.'); dot != std::string::npos && dot > 0) base.erase(dot);
    base = detail::layer_name(base);
    if (base.empty()) base = "image";
    std::string key = base;
    for (int n = 2;; ++n) {
        bool taken = std::any_of(impl_->image_defs.begin(), impl_->image_defs.end(),
                                 [&](const auto& d) { return detail::iequals(d.key, key); });
        if (!taken) break;
        key = base + "_" + std::to_string(n);
    }
    impl_->image_defs.push_back({std::move(key), std::move(file), pixel_width, pixel_height, impl_->take(), {}});
    return TagWriter::hex(impl_->image_defs.back().handle);
}

std::string Document::add_image(const std::string& image_def, Vec2 insert, double width, double height,
                                double rotation_deg, const Attribs& attribs) {
    require_finite(insert, "image position");
    require_positive(width, "image width");
    require_positive(height, "image height");
    require_finite(rotation_deg, "image rotation");
    auto def = std::find_if(impl_->image_defs.begin(), impl_->image_defs.end(),
                            [&](const auto& d) { return TagWriter::hex(d.handle) == image_def; });
    if (def == impl_->image_defs.end()) throw common::Error("image definition " + image_def + " does not exist");
    auto r = impl_->resolve(attribs);
    auto [cs, sn] = common::cos_sin_deg(rotation_deg);
    double pw = def->width, ph = def->height;
    Vec2 u{cs * width / pw, sn * width / pw};
    Vec2 v{-sn * height / ph, cs * height / ph};
    TagWriter w(impl_->target_buffer());
    auto h = impl_->begin_entity(w, "IMAGE", r);
    std::uint64_t reactor = impl_->take();
    w.tag(100, "AcDbRasterImage");
    w.integer(90, 0);
    w.point3(10, insert.x, insert.y);
    w.point3(11, u.x, u.y);
    w.point3(12, v.x, v.y);
    w.point(13, pw, ph);
    w.handle(340, def->handle);
    w.integer(70, 3);
    w.integer(280, 0);
    w.integer(281, 50);
    w.integer(282, 50);
    w.integer(283, 0);
    w.handle(360, reactor);
    w.integer(71, 1);
    w.integer(91, 2);
    w.point(14, -0.5, -0.5);
    w.point(14, pw - 0.5, ph - 0.5);
    def->reactors.emplace_back(reactor, h);
    detail::add_image(impl_->target_bounds(), insert, u, v, pw, ph);
    impl_->end_entity(w);
    return TagWriter::hex(h);
}

std::optional<Box> Document::extents() const { return impl_->bounds.box(); }
std::size_t Document::entity_count() const { return impl_->entity_count; }

std::string Document::to_string() const { return impl_->write_document(); }

void Document::save(const std::filesystem::path& path) const {
    platform::write_file_atomically(path, impl_->write_document());
}

namespace {
void table_head(TagWriter& w, std::string_view name, std::uint64_t h, std::size_t count) {
    w.tag(0, "TABLE");
    w.tag(2, name);
    w.handle(5, h);
    w.tag(330, "0");
    w.tag(100, "AcDbSymbolTable");
    w.integer(70, static_cast<long long>(count));
}
void record_head(TagWriter& w, std::string_view type, std::uint64_t h, std::uint64_t owner, std::string_view marker,
                 int handle_code = 5) {
    w.tag(0, type);
    w.handle(handle_code, h);
    w.handle(330, owner);
    w.tag(100, "AcDbSymbolTableRecord");
    w.tag(100, marker);
}
// A STYLE record with a TrueType file; the family goes into the ACAD XDATA (34: regular face).
void style_record(TagWriter& w, std::uint64_t h, std::uint64_t owner, std::string_view name, std::string_view file,
                  std::string_view family) {
    record_head(w, "STYLE", h, owner, "AcDbTextStyleTableRecord");
    w.tag(2, name);
    w.integer(70, 0);
    w.real(40, 0);
    w.real(41, 1);
    w.real(50, 0);
    w.integer(71, 0);
    w.real(42, 2.5);
    w.tag(3, file);
    w.tag(4, "");
    if (!family.empty()) {
        w.tag(1001, "ACAD");
        w.tag(1000, family);
        w.integer(1071, 34);
    }
}
void reactors(TagWriter& w, std::initializer_list<std::uint64_t> owners) {
    w.tag(102, "{ACAD_REACTORS");
    for (auto o : owners) w.handle(330, o);
    w.tag(102, "}");
}
void class_record(TagWriter& w, std::string_view dxf_name, std::string_view cpp_name, std::string_view app, int flags,
                  bool entity) {
    w.tag(0, "CLASS");
    w.tag(1, dxf_name);
    w.tag(2, cpp_name);
    w.tag(3, app);
    w.integer(90, flags);
    w.integer(91, 0);
    w.integer(280, 0);
    w.integer(281, entity ? 1 : 0);
}
void ltype_record(TagWriter& w, std::uint64_t h, std::uint64_t owner, std::string_view name, std::string_view description,
                  const std::vector<double>& elements) {
    record_head(w, "LTYPE", h, owner, "AcDbLinetypeTableRecord");
    w.tag(2, name);
    w.integer(70, 0);
    w.tag(3, description);
    w.integer(72, 65);
    w.integer(73, static_cast<long long>(elements.size()));
    double total = 0;
    for (double e : elements) total += std::abs(e);
    w.real(40, total);
    for (double e : elements) {
        w.real(49, e);
        w.integer(74, 0);
    }
}
void layout(TagWriter& w, std::uint64_t h, std::uint64_t dict, std::string_view name, int tab, bool model,
            std::uint64_t block_record) {
    w.tag(0, "LAYOUT");
    w.handle(5, h);
    reactors(w, {dict});
    w.handle(330, dict);
    w.tag(100, "AcDbPlotSettings");
    w.tag(1, "");
    w.tag(2, "none_device");
    w.tag(4, "ISO_A4_(210.00_x_297.00_MM)");
    w.tag(6, "");
    for (int code = 40; code <= 47; ++code) w.real(code, code == 44 ? 210 : code == 45 ? 297 : 0);
    w.real(48, 0);
    w.real(49, 0);
    w.real(140, 0);
    w.real(141, 0);
    w.real(142, 1);
    w.real(143, 1);
    w.integer(70, model ? 1024 : 0);
    w.integer(72, 1);
    w.integer(73, 0);
    w.integer(74, 5);
    w.tag(7, "");
    w.integer(75, 16);
    w.integer(76, 0);
    w.integer(77, 2);
    w.integer(78, 300);
    w.real(147, 1);
    w.real(148, 0);
    w.real(149, 0);
    w.tag(100, "AcDbLayout");
    w.tag(1, name);
    w.integer(70, 1);
    w.integer(71, tab);
    w.point(10, 0, 0);
    w.point(11, 420, 297);
    w.point3(12, 0, 0);
    w.point3(14, 0, 0);
    w.point3(15, 0, 0);
    w.real(146, 0);
    w.point3(13, 0, 0);
    w.point3(16, 1, 0);
    w.point3(17, 0, 1);
    w.integer(76, 0);
    w.handle(330, block_record);
}
}  // namespace

std::string Document::Impl::write_document() const {
    std::string out;
    std::size_t block_bytes = 0;
    for (const auto& b : blocks) block_bytes += b.content.size() + 400;
    out.reserve(entity_bytes() + block_bytes + 24000 + 200 * (layers.size() + linetypes.size()) + 600 * image_defs.size());
    TagWriter w(out);
    bool images = !image_defs.empty();

    // Extents and the view that shows them.
    Box ext = bounds.box().value_or(Box{{0, 0}, {0, 0}});
    double ew = ext.max.x - ext.min.x, eh = ext.max.y - ext.min.y;
    constexpr double ASPECT = 1.5;
    double view_h = std::max(eh, ew / ASPECT) * 1.05;
    if (!(view_h > 0) || !std::isfinite(view_h)) view_h = bounds.empty() ? 100 : 1;
    Vec2 view_c{(ext.min.x + ext.max.x) / 2, (ext.min.y + ext.max.y) / 2};
    if (bounds.empty()) view_c = {view_h * ASPECT / 2, view_h / 2};

    // HEADER
    w.tag(0, "SECTION");
    w.tag(2, "HEADER");
    w.tag(9, "$ACADVER");
    w.tag(1, "AC1027");
    w.tag(9, "$DWGCODEPAGE");
    w.tag(3, "ANSI_1252");
    w.tag(9, "$LASTSAVEDBY");
    w.tag(1, SAVED_BY);
    for (const auto& [tag, value] : custom) {
        w.tag(9, "$CUSTOMPROPERTYTAG");
        w.tag(1, tag);
        w.tag(9, "$CUSTOMPROPERTY");
        w.tag(1, value);
    }
    w.tag(9, "$INSBASE");
    w.point3(10, 0, 0);
    w.tag(9, "$EXTMIN");
    w.point3(10, ext.min.x, ext.min.y);
    w.tag(9, "$EXTMAX");
    w.point3(10, ext.max.x, ext.max.y);
    w.tag(9, "$LTSCALE");
    w.real(40, ltscale);
    w.tag(9, "$INSUNITS");
    w.integer(70, insunits);
    w.tag(9, "$MEASUREMENT");
    w.integer(70, metric(insunits) ? 1 : 0);
    w.tag(9, "$LWDISPLAY");
    w.integer(290, lwdisplay ? 1 : 0);
    w.tag(9, "$HANDSEED");
    w.handle(5, next);
    w.tag(0, "ENDSEC");

    // CLASSES
    w.tag(0, "SECTION");
    w.tag(2, "CLASSES");
    class_record(w, "ACDBDICTIONARYWDFLT", "AcDbDictionaryWithDefault", "ObjectDBX Classes", 0, false);
    class_record(w, "ACDBPLACEHOLDER", "AcDbPlaceHolder", "ObjectDBX Classes", 0, false);
    class_record(w, "LAYOUT", "AcDbLayout", "ObjectDBX Classes", 0, false);
    if (images) {
        class_record(w, "RASTERVARIABLES", "AcDbRasterVariables", "ISM", 0, false);
        class_record(w, "IMAGE", "AcDbRasterImage", "ISM", 2175, true);
        class_record(w, "IMAGEDEF", "AcDbRasterImageDef", "ISM", 0, false);
        class_record(w, "IMAGEDEF_REACTOR", "AcDbRasterImageDefReactor", "ISM", 1, false);
    }
    w.tag(0, "ENDSEC");

    // TABLES
    w.tag(0, "SECTION");
    w.tag(2, "TABLES");
    table_head(w, "VPORT", t_vport, 1);
    record_head(w, "VPORT", vport_active, t_vport, "AcDbViewportTableRecord");
    w.tag(2, "*Active");
    w.integer(70, 0);
    w.point(10, 0, 0);
    w.point(11, 1, 1);
    w.point(12, view_c.x, view_c.y);
    w.point(13, 0, 0);
    w.point(14, 10, 10);
    w.point(15, 10, 10);
    w.point3(16, 0, 0, 1);
    w.point3(17, 0, 0, 0);
    w.real(40, view_h);
    w.real(41, ASPECT);
    w.real(42, 50);
    w.real(43, 0);
    w.real(44, 0);
    w.real(50, 0);
    w.real(51, 0);
    w.integer(71, 0);
    w.integer(72, 1000);
    w.integer(73, 1);
    w.integer(74, 3);
    w.integer(75, 0);
    w.integer(76, 0);
    w.integer(77, 0);
    w.integer(78, 0);
    w.integer(281, 0);
    w.integer(65, 1);
    w.point3(110, 0, 0);
    w.point3(111, 1, 0);
    w.point3(112, 0, 1);
    w.integer(79, 0);
    w.real(146, 0);
    w.tag(0, "ENDTAB");

    table_head(w, "LTYPE", t_ltype, 3 + linetypes.size());
    ltype_record(w, lt_byblock, t_ltype, "ByBlock", "", {});
    ltype_record(w, lt_bylayer, t_ltype, "ByLayer", "", {});
    ltype_record(w, lt_continuous, t_ltype, "Continuous", "Solid line", {});
    for (const auto& lt : linetypes) ltype_record(w, lt.handle, t_ltype, lt.name, lt.description, lt.elements);
    w.tag(0, "ENDTAB");

    table_head(w, "LAYER", t_layer, layers.size());
    for (const auto& l : layers) {
        record_head(w, "LAYER", l.handle, t_layer, "AcDbLayerTableRecord");
        w.tag(2, l.name);
        w.integer(70, l.style.locked ? 4 : 0);
        w.integer(62, l.style.off ? -l.style.aci : l.style.aci);
        if (l.style.true_color) w.integer(420, *l.style.true_color);
        w.tag(6, "Continuous");
        if (!l.style.plot) w.integer(290, 0);
        w.integer(370, -3);
        w.handle(390, placeholder);
    }
    w.tag(0, "ENDTAB");

    table_head(w, "STYLE", t_style, 1 + text_styles.size());
    style_record(w, style_standard, t_style, "Standard", FONT_FILE, {});
    for (const auto& t : text_styles) style_record(w, t.handle, t_style, t.name, t.file, t.family);
    w.tag(0, "ENDTAB");

    table_head(w, "VIEW", t_view, 0);
    w.tag(0, "ENDTAB");
    table_head(w, "UCS", t_ucs, 0);
    w.tag(0, "ENDTAB");

    table_head(w, "APPID", t_appid, pe_url ? 2 : 1);
    record_head(w, "APPID", appid_acad, t_appid, "AcDbRegAppTableRecord");
    w.tag(2, "ACAD");
    w.integer(70, 0);
    if (pe_url) {
        record_head(w, "APPID", appid_pe_url, t_appid, "AcDbRegAppTableRecord");
        w.tag(2, "PE_URL");
        w.integer(70, 0);
    }
    w.tag(0, "ENDTAB");

    table_head(w, "DIMSTYLE", t_dimstyle, 1);
    w.tag(100, "AcDbDimStyleTable");
    w.integer(71, 1);
    w.handle(340, dimstyle_standard);
    record_head(w, "DIMSTYLE", dimstyle_standard, t_dimstyle, "AcDbDimStyleTableRecord", 105);
    w.tag(2, "Standard");
    w.integer(70, 0);
    w.tag(0, "ENDTAB");

    table_head(w, "BLOCK_RECORD", t_block_record, 2 + blocks.size());
    for (auto [h, name, lay] : {std::tuple{model_record, "*Model_Space", layout_model},
                                std::tuple{paper_record, "*Paper_Space", layout_paper}}) {
        record_head(w, "BLOCK_RECORD", h, t_block_record, "AcDbBlockTableRecord");
        w.tag(2, name);
        w.handle(340, lay);
        w.integer(70, 0);
        w.integer(280, 1);
        w.integer(281, 0);
    }
    for (const auto& b : blocks) {
        record_head(w, "BLOCK_RECORD", b.record, t_block_record, "AcDbBlockTableRecord");
        w.tag(2, b.name);
        w.tag(340, "0");
        w.integer(70, insunits);
        w.integer(280, 1);
        w.integer(281, 0);
    }
    w.tag(0, "ENDTAB");
    w.tag(0, "ENDSEC");

    // BLOCKS
    w.tag(0, "SECTION");
    w.tag(2, "BLOCKS");
    for (auto [rec, begin, end, name, paper] : {std::tuple{model_record, model_block, model_end, "*Model_Space", false},
                                                std::tuple{paper_record, paper_block, paper_end, "*Paper_Space", true}}) {
        w.tag(0, "BLOCK");
        w.handle(5, begin);
        w.handle(330, rec);
        w.tag(100, "AcDbEntity");
        if (paper) w.integer(67, 1);
        w.tag(8, "0");
        w.tag(100, "AcDbBlockBegin");
        w.tag(2, name);
        w.integer(70, 0);
        w.point3(10, 0, 0);
        w.tag(3, name);
        w.tag(1, "");
        w.tag(0, "ENDBLK");
        w.handle(5, end);
        w.handle(330, rec);
        w.tag(100, "AcDbEntity");
        if (paper) w.integer(67, 1);
        w.tag(8, "0");
        w.tag(100, "AcDbBlockEnd");
    }
    for (const auto& b : blocks) {
        w.tag(0, "BLOCK");
        w.handle(5, b.begin);
        w.handle(330, b.record);
        w.tag(100, "AcDbEntity");
        w.tag(8, "0");
        w.tag(100, "AcDbBlockBegin");
        w.tag(2, b.name);
        w.integer(70, b.attdefs ? 2 : 0);
        w.point3(10, 0, 0);
        w.tag(3, b.name);
        w.tag(1, "");
        out.append(b.content);
        w.tag(0, "ENDBLK");
        w.handle(5, b.end);
        w.handle(330, b.record);
        w.tag(100, "AcDbEntity");
        w.tag(8, "0");
        w.tag(100, "AcDbBlockEnd");
    }
    w.tag(0, "ENDSEC");

    // ENTITIES
    w.tag(0, "SECTION");
    w.tag(2, "ENTITIES");
    for (const auto& chunk : entities) out.append(chunk);
    w.tag(0, "ENDSEC");

    // OBJECTS
    w.tag(0, "SECTION");
    w.tag(2, "OBJECTS");
    w.tag(0, "DICTIONARY");
    w.handle(5, root);
    w.tag(330, "0");
    w.tag(100, "AcDbDictionary");
    w.integer(281, 1);
    w.tag(3, "ACAD_GROUP");
    w.handle(350, groups);
    if (images) {
        w.tag(3, "ACAD_IMAGE_DICT");
        w.handle(350, image_dict);
        w.tag(3, "ACAD_IMAGE_VARS");
        w.handle(350, raster_vars);
    }
    w.tag(3, "ACAD_LAYOUT");
    w.handle(350, layouts);
    w.tag(3, "ACAD_PLOTSTYLENAME");
    w.handle(350, plot_styles);

    w.tag(0, "DICTIONARY");
    w.handle(5, groups);
    reactors(w, {root});
    w.handle(330, root);
    w.tag(100, "AcDbDictionary");
    w.integer(281, 1);

    if (images) {
        w.tag(0, "DICTIONARY");
        w.handle(5, image_dict);
        reactors(w, {root});
        w.handle(330, root);
        w.tag(100, "AcDbDictionary");
        w.integer(281, 1);
        for (const auto& d : image_defs) {
            w.tag(3, d.key);
            w.handle(350, d.handle);
        }
        w.tag(0, "RASTERVARIABLES");
        w.handle(5, raster_vars);
        reactors(w, {root});
        w.handle(330, root);
        w.tag(100, "AcDbRasterVariables");
        w.integer(90, 0);
        w.integer(70, 0);
        w.integer(71, 1);
        w.integer(72, raster_units(insunits));
    }

    w.tag(0, "DICTIONARY");
    w.handle(5, layouts);
    reactors(w, {root});
    w.handle(330, root);
    w.tag(100, "AcDbDictionary");
    w.integer(281, 1);
    w.tag(3, "Layout1");
    w.handle(350, layout_paper);
    w.tag(3, "Model");
    w.handle(350, layout_model);

    w.tag(0, "ACDBDICTIONARYWDFLT");
    w.handle(5, plot_styles);
    reactors(w, {root});
    w.handle(330, root);
    w.tag(100, "AcDbDictionary");
    w.integer(281, 1);
    w.tag(3, "Normal");
    w.handle(350, placeholder);
    w.tag(100, "AcDbDictionaryWithDefault");
    w.handle(340, placeholder);

    w.tag(0, "ACDBPLACEHOLDER");
    w.handle(5, placeholder);
    reactors(w, {plot_styles});
    w.handle(330, plot_styles);

    layout(w, layout_model, layouts, "Model", 0, true, model_record);
    layout(w, layout_paper, layouts, "Layout1", 1, false, paper_record);

    for (const auto& d : image_defs) {
        w.tag(0, "IMAGEDEF");
        w.handle(5, d.handle);
        w.tag(102, "{ACAD_REACTORS");
        w.handle(330, image_dict);
        for (const auto& [reactor, image] : d.reactors) w.handle(330, reactor);
        w.tag(102, "}");
        w.handle(330, image_dict);
        w.tag(100, "AcDbRasterImageDef");
        w.integer(90, 0);
        w.tag(1, d.file);
        w.point(10, d.width, d.height);
        w.point(11, 1, 1);
        w.integer(280, 1);
        w.integer(281, 0);
        for (const auto& [reactor, image] : d.reactors) {
            w.tag(0, "IMAGEDEF_REACTOR");
            w.handle(5, reactor);
            w.handle(330, image);
            w.tag(100, "AcDbRasterImageDefReactor");
            w.integer(90, 2);
            w.handle(330, image);
        }
    }
    w.tag(0, "ENDSEC");
    w.tag(0, "EOF");
    return out;
}
}  // namespace dxf
