// vsdx/foreign_media.cpp — the picture part a foreign shape shows.
#include "vsdx/detail/document_builder.hpp"

#include "vsdx/detail/xml.hpp"

namespace vsdx {
using namespace detail;

std::optional<std::string> Shape::foreign_media() const {
    if (!doc_ || !doc_->impl_ || !part_) return std::nullopt;
    pugi::xml_node rel = child(child(shape_node(node_), "ForeignData"), "Rel");
    if (!rel) return std::nullopt;
    auto rels = doc_->impl_->part_rels.find(*part_);
    if (rels == doc_->impl_->part_rels.end()) return std::nullopt;
    const Relationship* r = relationship_by_id(rels->second, attr_local(rel, "id").value());
    // Foreign data may also be an ActiveX control or an embedded object: only a picture counts.
    if (!r || !(ends_with(r->type, "/image") || r->part.find("/media/") != std::string::npos)) return std::nullopt;
    return r->part;
}
}  // namespace vsdx
