// vsdx/foreign_media.cpp — the picture part a foreign shape shows.
#include "vsdx/detail/document_builder.hpp"

#include "vsdx/detail/xml.hpp"

namespace vsdx {
using namespace detail;

namespace {
bool is_picture(const Relationship& r) {
    return ends_with(r.type, "/image") || r.part.find("/media/") != std::string::npos;
}
}  // namespace

// The shape or the nearest master shape holding ForeignData: a picture placed through a master
// keeps its data (and the relationships of its part) in the master.
const Shape* Shape::foreign_holder() const {
    int depth = 0;
    for (const Shape* s = this; s && depth < 4; s = s->master_shape_, ++depth)
        if (s->node_ && child(shape_node(s->node_), "ForeignData")) return s;
    return nullptr;
}

std::string Shape::foreign_type() const {
    const Shape* s = foreign_holder();
    if (!s) return {};
    return child(shape_node(s->node_), "ForeignData").attribute("ForeignType").value();
}

std::optional<std::string> Shape::foreign_media() const {
    const Shape* s = foreign_holder();
    if (!s || !s->doc_ || !s->doc_->impl_ || !s->part_) return std::nullopt;
    pugi::xml_node rel = child(child(shape_node(s->node_), "ForeignData"), "Rel");
    if (!rel) return std::nullopt;
    const auto& all = s->doc_->impl_->part_rels;
    auto rels = all.find(*s->part_);
    if (rels == all.end()) return std::nullopt;
    const Relationship* r = relationship_by_id(rels->second, attr_local(rel, "id").value());
    if (!r) return std::nullopt;
    if (is_picture(*r)) return r->part;
    // An embedded object or control: the picture Visio shows for it is named by the
    // relationships of the object's own part.
    auto object = all.find(r->part);
    if (object == all.end()) return std::nullopt;
    for (const auto& [id, o] : object->second)
        if (is_picture(o)) return o.part;
    return std::nullopt;
}
}  // namespace vsdx
