// vsdx/text.cpp — a shape's text as runs under their character, paragraph and tab markers,
// fields marked.
#include "vsdx/detail/cells.hpp"
#include "vsdx/detail/xml.hpp"

namespace vsdx {
using namespace detail;

std::optional<Text> Shape::text() const {
    const Shape* s = this;
    pugi::xml_node text;
    for (int depth = 0; s && depth < kMaxInheritDepth; ++depth, s = s->master_shape_) {
        text = child(shape_node(s->node_), "Text");
        if (text) break;
    }
    if (!text) return std::nullopt;
    Text out;
    TextRun current;
    auto flush = [&] {
        if (!current.text.empty()) out.runs.push_back(current);
        current.text.clear();
    };
    // Character data of the element and everything below it; the markers start new runs and a
    // field's element holds its displayed text. Walked with an explicit stack: a hostile file
    // may nest elements deeply. A null node on the stack closes a field.
    std::vector<pugi::xml_node> stack;
    for (pugi::xml_node c = text.last_child(); c; c = c.previous_sibling()) stack.push_back(c);
    int in_field = 0;
    while (!stack.empty()) {
        pugi::xml_node n = stack.back();
        stack.pop_back();
        if (!n) {
            flush();
            current.field = --in_field > 0;
            continue;
        }
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
            current.text += n.value();
            out.plain += n.value();
        } else if (n.type() == pugi::node_element) {
            std::string_view ln = local_name(n.name());
            long long* marker = ln == "cp" ? &current.character : ln == "pp" ? &current.paragraph
                                : ln == "tp"                    ? &current.tabs
                                                                : nullptr;
            if (marker) {
                long long ix = whole_or_zero(n.attribute("IX").value());
                if (ix != *marker) {
                    flush();
                    *marker = ix;
                }
                continue;
            }
            if (ln == "fld") {
                flush();
                current.field = true;
                ++in_field;
                stack.push_back(pugi::xml_node());
            }
            for (pugi::xml_node c = n.last_child(); c; c = c.previous_sibling()) stack.push_back(c);
        }
    }
    flush();
    // Visio's line and paragraph separators (U+2028, U+2029) break lines as a line feed does.
    for (std::size_t p = 0; (p = out.plain.find("\xE2\x80", p)) != std::string::npos;) {
        if (p + 2 < out.plain.size() && (out.plain[p + 2] == '\xA8' || out.plain[p + 2] == '\xA9'))
            out.plain.replace(p, 3, 1, '\n');
        else
            ++p;
    }
    return out;
}
}  // namespace vsdx
