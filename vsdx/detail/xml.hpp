// vsdx/detail/xml.hpp — element and attribute lookups over parsed parts, prefix-blind.
//
// Private to vsdx/: the layer's own files share these; no public header includes this one.
#pragma once
#include <pugixml.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "common/numbers.hpp"

namespace vsdx::detail {
// Element names are matched without their prefix: files come with the Visio namespace as
// default namespace, with a prefix, or (from some writers) with none at all.
inline std::string_view local_name(const char* name) {
    std::string_view n(name);
    std::size_t colon = n.rfind(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}
inline bool is(pugi::xml_node node, std::string_view name) {
    return node.type() == pugi::node_element && local_name(node.name()) == name;
}
inline pugi::xml_node child(pugi::xml_node node, std::string_view name) {
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (is(c, name)) return c;
    return {};
}
// The attribute whose local name is `name` ("r:id", or a bare "id" in files without prefixes).
inline pugi::xml_attribute attr_local(pugi::xml_node node, std::string_view name) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        if (local_name(a.name()) == name) return a;
    return {};
}
inline std::optional<std::string> attr_text(pugi::xml_node node, const char* name) {
    pugi::xml_attribute a = node.attribute(name);
    if (!a) return std::nullopt;
    return std::string(a.value());
}

inline bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
inline bool ends_with(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

inline long long whole_or_zero(std::string_view text) {
    auto v = common::parse_int(text);
    return v ? *v : 0;
}
}  // namespace vsdx::detail
