// vsdx/shape_tree.cpp — the shapes of pages and masters as trees, each linked to its master
// and master shape, and the cell indexes of the shapes a page reaches.
#include "vsdx/detail/document_builder.hpp"

#include <algorithm>

#include "common/error.hpp"
#include "common/limits.hpp"
#include "vsdx/detail/xml.hpp"

namespace vsdx {
using namespace detail;

Shape& DocumentBuilder::new_shape(pugi::xml_node n, const std::string* part, Shape* parent, const char* context) {
    Shape& s = impl.shapes.emplace_back();
    s.node_ = n.internal_object();
    s.part_ = part;
    s.type_ = n.attribute("Type").value();
    s.id_ = n.attribute("ID").value();
    s.parent_ = parent;
    s.doc_ = &doc;
    context_master.push_back(context);
    return s;
}

// Builds the shape tree below `container` (a page's or master's contents) without
// recursion, so nesting depth costs heap, not stack. Depth is not limited here: the
// page walk cuts off hostile nesting shape by shape, keeping the rest of the drawing.
void DocumentBuilder::build_shapes(pugi::xml_node container, const std::string* part, std::vector<const Shape*>& top,
                                   MasterData* master, const std::string& where) {
    std::size_t count = 0;
    struct Pending {
        pugi::xml_node shapes;
        Shape* parent;
        const char* context;
    };
    std::vector<Pending> stack;
    for (pugi::xml_node s = container.first_child(); s; s = s.next_sibling())
        if (is(s, "Shapes")) stack.push_back({s, nullptr, nullptr});
    // Later Shapes elements of the container are pushed last; reverse so the first comes first.
    std::reverse(stack.begin(), stack.end());
    while (!stack.empty()) {
        Pending p = stack.back();
        stack.pop_back();
        std::vector<const Shape*>& out = p.parent ? p.parent->children_ : top;
        std::size_t first_pending = stack.size();
        for (pugi::xml_node n = p.shapes.first_child(); n; n = n.next_sibling()) {
            if (!is(n, "Shape")) continue;
            // Each shape costs memory however little it draws; a part made of nothing but
            // shapes would otherwise fill memory long before its size limit.
            if (++count > common::MAX_SHAPES_PER_PAGE)
                throw common::Error(label + ": " + where + " holds more than " + common::MAX_SHAPES_TEXT +
                                    " shapes; refused");
            pugi::xml_attribute m = n.attribute("Master");
            const char* ctx = m ? m.value() : p.context;
            Shape& s = new_shape(n, part, p.parent, ctx);
            out.push_back(&s);
            if (master && !s.id_.empty()) master->by_id.emplace(s.id_, &s);
            for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
                if (is(c, "Shapes")) stack.push_back({c, &s, ctx});
        }
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first_pending), stack.end());
    }
}

void DocumentBuilder::resolve_master_shapes() {
    std::size_t i = 0;
    for (Shape& s : impl.shapes) {
        const char* ctx = context_master[i++];
        pugi::xml_node node = shape_node(s.node_);
        pugi::xml_attribute own = node.attribute("Master");
        pugi::xml_attribute ms = node.attribute("MasterShape");
        auto find_master = [&](const char* id) -> const MasterData* {
            if (!id) return nullptr;
            auto it = impl.masters.find(id);
            return it == impl.masters.end() ? nullptr : &it->second;
        };
        if (ctx)
            if (auto m = impl.master_by_id.find(ctx); m != impl.master_by_id.end()) s.master_ = m->second;
        if (ms) {
            const MasterData* md = find_master(ctx);
            if (md) {
                auto it = md->by_id.find(ms.value());
                if (it != md->by_id.end() && it->second != &s) s.master_shape_ = it->second;
            }
        } else if (own) {
            const MasterData* md = find_master(own.value());
            if (md && md->top.size() == 1 && md->top[0] != &s) s.master_shape_ = md->top[0];
        }
    }
}

void DocumentBuilder::index_shape(Shape& s) {
    CellMap own, sections;
    own.add_direct(shape_node(s.node_));
    sections.add_sections(shape_node(s.node_));
    s.own_cells_ = own.release();
    s.section_cells_ = sections.release();
    for (pugi::xml_node c = shape_node(s.node_).first_child(); c; c = c.next_sibling())
        if (is(c, "Section")) s.sections_.push_back(c.internal_object());
    s.indexed_ = true;
}

// Indexes the cells of every page shape and of the master shapes they inherit from, and of
// the style sheets these name (with their parents: a shape's theme is looked up along them);
// master shapes and style sheets no page uses (most of a stencil's) are left to a scan, should
// anyone ask.
void DocumentBuilder::index_cells(std::size_t first_page_shape, std::size_t end_of_page_shapes) {
    std::vector<Shape*> reached;
    for (std::size_t i = first_page_shape; i < end_of_page_shapes; ++i) {
        int depth = 0;
        for (Shape* s = &impl.shapes[i]; s && !s->indexed_ && depth < kMaxInheritDepth;
             s = const_cast<Shape*>(s->master_shape_), ++depth) {
            index_shape(*s);
            reached.push_back(s);
        }
    }
    while (!reached.empty()) {
        pugi::xml_node node = shape_node(reached.back()->node_);
        reached.pop_back();
        for (StyleKind k : {StyleKind::Line, StyleKind::Fill, StyleKind::Text}) {
            pugi::xml_attribute a = node.attribute(style_attr(k));
            if (!a) continue;
            auto it = impl.style_shapes.find(std::string_view(a.value()));
            if (it == impl.style_shapes.end() || it->second->indexed_) continue;
            Shape* sheet = const_cast<Shape*>(it->second);
            index_shape(*sheet);
            reached.push_back(sheet);
        }
    }
}
}  // namespace vsdx
