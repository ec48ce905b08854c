// dxf/document.cpp — a new document's set-up, header values, tables and blocks, and its saving.
#include "dxf/document.hpp"

#include "common/text.hpp"
#include "dxf/document_impl.hpp"
#include "platform/files.hpp"

namespace dxf {
using detail::one_line_value;
using detail::require_finite;
using detail::require_positive;

// A block's entities without the values of their handles and owners: two renditions are the
// same block when this text is the same. The text between them is copied in whole runs.
void Document::Impl::Block::append_without_handles(std::string& out) const {
    // handle_values are noted as content grows, so offsets ascend; run marks where the last
    // skipped value ended. For a value at offset 10 with length 2, bytes 0..9 are copied, 10..11
    // skipped, and copying resumes at 12.
    std::size_t run = 0;
    for (auto [offset, length] : handle_values) {
        out.append(content, run, offset - run);
        run = offset + length;
    }
    out.append(content, run);
}

// The Impl is created at once; a moved-from Document holds none, so it may only be assigned to or
// destroyed.
Document::Document() : impl_(std::make_unique<Impl>()) {}
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

void Document::set_insunits(int insunits) { impl_->insunits = insunits; }
void Document::set_lwdisplay(bool on) { impl_->lwdisplay = on; }
void Document::set_ltscale(double scale) {
    // Zero, negative, NaN or infinite scales throw before the store, so the previous $LTSCALE
    // stays.
    require_positive(scale, "linetype scale");
    impl_->ltscale = scale;
}
void Document::add_custom_property(std::string_view tag, std::string_view value) {
    // The tag passes the name rules before the value check, and both run before emplace_back, so a
    // refused property adds nothing.
    std::string name = detail::clean_value(detail::clean_name(tag), "custom property name");
    impl_->custom.emplace_back(std::move(name), detail::clean_value(value, "custom property value"));
}

bool Document::has_layer(std::string_view name) const {
    return impl_->find_layer(detail::layer_name(name)) != nullptr;
}
// An existing layer returns before the colour is checked, so re-adding it, even with an
// out-of-range colour, neither throws nor changes its style. A handle is taken only for a layer
// actually added.
void Document::add_layer(std::string_view name, int aci, bool off, bool plot) {
    std::string n = detail::layer_name(name);
    if (n.empty()) throw common::Error("a layer needs a name");
    if (impl_->find_layer(n)) return;
    if (aci < 1 || aci > 255) throw common::Error("layer colour " + std::to_string(aci) + " is not 1..255");
    LayerStyle style;
    style.aci = aci;
    style.off = off;
    style.plot = plot;
    impl_->layers.push_back({std::move(n), style, impl_->take(), {}});
}
void Document::add_layer(std::string_view name, const LayerStyle& style) {
    std::string n = detail::layer_name(name);
    if (n.empty()) throw common::Error("a layer needs a name");
    if (impl_->find_layer(n)) return;
    if (style.aci < 1 || style.aci > 255) throw common::Error("layer colour " + std::to_string(style.aci) + " is not 1..255");
    // A true colour must fit in 24 bits, 0 to 0xFFFFFF.
    if (style.true_color && (*style.true_color < 0 || *style.true_color > 0xFFFFFF))
        throw common::Error("true colour is not a 24-bit value");
    impl_->layers.push_back({std::move(n), style, impl_->take(), {}});
}
void Document::set_layer_off(std::string_view name, bool off) {
    std::string n = detail::layer_name(name);
    Impl::Layer* layer = impl_->find_layer(n);
    if (!layer) throw common::Error("layer \"" + n + "\" does not exist");
    layer->style.off = off;
}

// The BLOCK_RECORD, BLOCK and ENDBLK handles are taken now, so a block later dropped or matched
// still uses up three handles. Clearing the pause lets a nested block take the entities that
// follow.
void Document::begin_block() {
    Impl::Block b;
    b.record = impl_->take();
    b.begin = impl_->take();
    b.end = impl_->take();
    impl_->open.push_back(std::move(b));
    impl_->paused = false;
}
void Document::model_space_pause(bool pause) { impl_->paused = pause; }
bool Document::block_open() const { return !impl_->open.empty(); }
// Discards only the innermost open block and its content; with none open it just clears the pause.
void Document::drop_block() {
    if (!impl_->open.empty()) impl_->open.pop_back();
    impl_->paused = false;
}
std::size_t Document::block_count() const { return impl_->blocks.size(); }

std::string Document::end_block(std::string_view name, std::string_view family) {
    if (impl_->open.empty()) throw common::Error("no block is open");
    const Impl::Block& open = impl_->open.back();
    // The key is family, a unit separator, then the content without handle values: the same
    // content under another family gives a different key and a separate block.
    std::string key;
    key.reserve(family.size() + 1 + open.content.size());
    key += family;
    key += '\x1f';
    open.append_without_handles(key);
    if (auto it = impl_->block_by_content.find(key); it != impl_->block_by_content.end()) {
        // The duplicate's handles are not reused; its entities go nowhere and the earlier block's
        // name is returned.
        drop_block();
        return impl_->blocks[it->second].name;
    }
    // The index is read before the call because end_block(name) pushes the kept block at exactly
    // this position.
    std::size_t index = impl_->blocks.size();
    std::string kept = end_block(name);
    impl_->block_by_content.emplace(std::move(key), index);
    return kept;
}

std::string Document::end_block(std::string_view name) {
    if (impl_->open.empty()) throw common::Error("no block is open");
    Impl::Block b = std::move(impl_->open.back());
    impl_->open.pop_back();
    impl_->paused = false;
    // An empty name becomes BLOCK and a leading '*' becomes '_', then the name is cut to 240
    // characters without splitting a UTF-8 sequence.
    std::string base = detail::layer_name(name);
    if (base.empty()) base = "BLOCK";
    if (base[0] == '*') base[0] = '_';
    base = common::first_chars_utf8(base, 240);
    std::string unique = base;
    // Suffixes count from 2 until the name matches no kept block and neither space block, case
    // aside: with Pump and Pump_2 kept, Pump becomes Pump_3.
    for (int n = 2; impl_->find_block(unique) || detail::iequals(unique, "*Model_Space") ||
                    detail::iequals(unique, "*Paper_Space");
         ++n)
        unique = base + "_" + std::to_string(n);
    b.name = unique;
    impl_->blocks.push_back(std::move(b));
    return unique;
}

void Document::set_colour_by_layer(bool on) { impl_->colour_by_layer = on; }
void Document::set_hyperlink(std::optional<Hyperlink> link) {
    if (link) {
        // All three fields are made one line; a link left with neither address nor sub-address is
        // cleared, so entities carry no PE_URL.
        link->address = one_line_value(link->address, "hyperlink");
        link->sub_address = one_line_value(link->sub_address, "hyperlink");
        link->description = one_line_value(link->description, "hyperlink");
        if (link->address.empty() && link->sub_address.empty()) link.reset();
    }
    impl_->hyperlink = std::move(link);
}

void Document::set_shape_data(const std::vector<std::pair<std::string, std::string>>& data) {
    // AutoCAD keeps at most 16 KB of XDATA per entity; the hyperlink's share is kept free.
    constexpr std::size_t XDATA_BUDGET = 14000;
    // Each string counts its length plus 4; the first pair that would pass the budget ends the
    // loop, so it and all later pairs are dropped, even shorter ones. With 13990 used, a 10-byte
    // string needs 14004 and stops it.
    std::vector<std::string> strings;
    std::size_t used = 0;
    for (const auto& [label, value] : data) {
        std::string s = one_line_value(label + ": " + value, "shape data");
        if (used + s.size() + 4 > XDATA_BUDGET) break;
        used += s.size() + 4;
        strings.push_back(std::move(s));
    }
    impl_->shape_data = std::move(strings);
}

bool Document::has_linetype(std::string_view name) const {
    std::string n = detail::layer_name(name);
    // The three built-in linetypes always answer true, so add_linetype never adds a table entry
    // for them.
    return detail::iequals(n, "ByLayer") || detail::iequals(n, "ByBlock") || detail::iequals(n, "Continuous") ||
           impl_->find_linetype(n) != nullptr;
}
void Document::add_linetype(std::string_view name, std::string_view description, const std::vector<double>& elements) {
    std::string n = detail::layer_name(name);
    if (n.empty()) throw common::Error("a linetype needs a name");
    if (has_linetype(n)) return;
    // Every element is checked before the push, so one NaN leaves the table unchanged.
    for (double e : elements) require_finite(e, "linetype element");
    impl_->linetypes.push_back({std::move(n), detail::clean_value(description, "linetype description"), elements,
                                impl_->take()});
}

bool Document::has_text_style(std::string_view name) const {
    // find_text_style answers Standard for any case of that name, so it can never be added.
    return !impl_->find_text_style(detail::layer_name(name)).empty();
}

void Document::add_text_style(std::string_view name, std::string_view font_file, std::string_view family) {
    std::string n = detail::layer_name(name);
    if (n.empty()) throw common::Error("a text style needs a name");
    if (has_text_style(n)) return;
    impl_->text_styles.push_back({std::move(n), detail::clean_value(font_file, "font file"),
                                  detail::clean_value(family, "font family"), impl_->take()});
}

std::optional<Box> Document::extents() const { return impl_->model_box(); }

// Only the layers' bounds are joined; the box of nested inserts kept in Impl::bounds, which
// extents includes, is left out.
std::optional<Box> Document::extents_without_layer(std::string_view name) const {
    const std::string n = detail::layer_name(name);
    detail::Bounds all;
    for (const auto& l : impl_->layers)
        if (!detail::iequals(l.name, n)) all.add(l.bounds.box());
    return all.box();
}

std::vector<std::string> Document::image_file_names() const {
    std::vector<std::string> names;
    for (const auto& d : impl_->image_defs) names.push_back(d.file);
    return names;
}
std::size_t Document::entity_count() const { return impl_->entity_count; }

std::string Document::to_string() const { return impl_->write_document(); }

void Document::save(const std::filesystem::path& path) const {
    // The pieces refer to the kept block and entity strings, so those are passed to the file
    // writer without being copied into one string.
    const detail::Pieces pieces = impl_->write_pieces();
    std::vector<std::string_view> text;
    for (const std::string* p : pieces.order) text.emplace_back(*p);
    platform::write_file_atomically(path, text);
}
}  // namespace dxf
