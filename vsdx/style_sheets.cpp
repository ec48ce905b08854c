// vsdx/style_sheets.cpp — the document's style sheets and the cells each passes on through
// its parents, worked out once when the document is opened.
#include "vsdx/detail/document_builder.hpp"

#include "vsdx/detail/xml.hpp"

namespace vsdx {
using namespace detail;

void DocumentBuilder::read_styles(pugi::xml_node document_root) {
    for (pugi::xml_node list = document_root.first_child(); list; list = list.next_sibling()) {
        if (!is(list, "StyleSheets")) continue;
        for (pugi::xml_node s = list.first_child(); s; s = s.next_sibling()) {
            if (!is(s, "StyleSheet")) continue;
            impl.styles.emplace(s.attribute("ID").value(), s);
            Shape& shape = new_shape(s, nullptr, nullptr, nullptr);
            impl.style_shapes.emplace(std::string_view(s.attribute("ID").value()), &shape);
        }
    }
}

const CellMap& DocumentBuilder::own_style(const std::string& id, pugi::xml_node node) {
    auto [it, fresh] = own_styles.try_emplace(id);
    if (fresh) it->second.add_element(node);
    return it->second;
}

void DocumentBuilder::resolve_style(StyleKind k, std::string_view start) {
    auto& resolved = impl.resolved[static_cast<int>(k)];
    if (resolved.count(start)) return;
    const char* attr = style_attr(k);
    // The style sheets the lookup visits from `start`, and whether the walk ended by
    // itself rather than at the hop limit (where a circle of parents always ends).
    std::vector<std::unordered_map<std::string, pugi::xml_node>::const_iterator> visited;
    bool natural = false;
    std::string id(start);
    for (int hop = 0; hop < kMaxInheritDepth; ++hop) {
        auto it = impl.styles.find(id);
        if (it == impl.styles.end()) {
            natural = true;
            break;
        }
        visited.push_back(it);
        pugi::xml_attribute parent = it->second.attribute(attr);
        if (!parent || id == parent.value()) {
            natural = true;
            break;
        }
        id = parent.value();
    }
    if (visited.empty()) return;  // an unknown style sheet supplies nothing
    if (!natural) {
        CellMap out;
        for (const auto& v : visited) out.add_map(own_style(v->first, v->second));
        resolved.emplace(visited.front()->first, std::move(out));
        return;
    }
    // Each sheet's walk is the rest of this one, so each folds in its parent's result.
    for (std::size_t j = visited.size(); j-- > 0;) {
        std::string_view key = visited[j]->first;
        if (resolved.count(key)) continue;
        CellMap out = own_style(visited[j]->first, visited[j]->second);
        if (j + 1 < visited.size()) out.add_map(resolved.at(visited[j + 1]->first));
        resolved.emplace(key, std::move(out));
    }
}

// The cells of each style sheet a shape names, with those of its parents folded in as a
// lookup would find them, worked out once so that lookups need not walk style sheets.
void DocumentBuilder::resolve_styles() {
    for (const Shape& s : impl.shapes)
        for (StyleKind k : {StyleKind::Line, StyleKind::Fill, StyleKind::Text})
            if (pugi::xml_attribute a = shape_node(s.node_).attribute(style_attr(k))) resolve_style(k, a.value());
    own_styles = {};
    for (Shape& s : impl.shapes) s.styles_ = style_set(s);
}

// The style sheets a lookup on `shape` falls back to: for each kind, the one the shape (or its
// nearest master shape naming one) gives.
const StyleSet* DocumentBuilder::style_set(const Shape& shape) {
    StyleSet set;
    for (StyleKind k : {StyleKind::Line, StyleKind::Fill, StyleKind::Text}) {
        // A shape without its own style attribute uses its master shape's.
        pugi::xml_attribute sa;
        int depth = 0;
        for (const Shape* s = &shape; s && !sa && depth < kMaxCellChain; s = s->master_shape_, ++depth)
            sa = shape_node(s->node_).attribute(style_attr(k));
        if (!sa) continue;
        const auto& resolved = impl.resolved[static_cast<int>(k)];
        if (auto it = resolved.find(std::string_view(sa.value())); it != resolved.end())
            set.of[static_cast<int>(k)] = &it->second;
    }
    if (set.of == std::array<const CellMap*, 3>{}) return nullptr;
    return &*impl.style_sets.insert(set).first;
}

const Shape* Document::style_sheet(std::string_view id) const {
    auto it = impl_->style_shapes.find(id);
    return it == impl_->style_shapes.end() ? nullptr : it->second;
}
}  // namespace vsdx
