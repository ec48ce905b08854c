// vsdx/shape.cpp — a shape's cells through its master shapes and style sheets.
#include "vsdx/detail/document_builder.hpp"

#include "vsdx/detail/xml.hpp"

namespace vsdx {
using namespace detail;

std::string_view Shape::name() const {
    pugi::xml_node n = shape_node(node_);
    std::string_view name = n.attribute("Name").value();
    return name.empty() ? std::string_view(n.attribute("NameU").value()) : name;
}

std::optional<CellView> Shape::cell(std::string_view name) const {
    // The shape and its masters first, so the answer stands on its own.
    int depth = 0;
    for (const Shape* s = this; s && depth < kMaxCellChain; s = s->master_shape_, ++depth) {
        pugi::xml_node n = shape_node(s->node_);
        pugi::xml_node c = s->indexed_ ? cell_node(CellMap::find_in(s->own_cells_, name)) : scan_own_cell(n, name);
        if (!c) c = s->indexed_ ? cell_node(CellMap::find_in(s->section_cells_, name)) : scan_section_cell(n, name);
        if (c) return view_of(c);
    }

    // Then the style sheets, found for each shape when the document was opened.
    if (styles_)
        if (const void* v = styles_->find(name)) return view_of(cell_node(v));
    return std::nullopt;
}

std::optional<CellView> Shape::own_cell(std::string_view name) const {
    pugi::xml_node n = shape_node(node_);
    pugi::xml_node c = indexed_ ? cell_node(CellMap::find_in(own_cells_, name)) : scan_own_cell(n, name);
    if (c) return view_of(c);
    return std::nullopt;
}

const Shape* Shape::style_for(std::string_view name) const {
    if (!doc_) return nullptr;
    StyleKind kind = kind_of(name);
    if (kind == StyleKind::Unknown) return nullptr;
    int depth = 0;
    for (const Shape* s = this; s && depth < kMaxCellChain; s = s->master_shape_, ++depth)
        if (pugi::xml_attribute a = shape_node(s->node_).attribute(style_attr(kind)))
            return doc_->style_sheet(a.value());
    return nullptr;
}
}  // namespace vsdx
