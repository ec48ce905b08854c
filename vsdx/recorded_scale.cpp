// vsdx/recorded_scale.cpp — the drawing scale the pages record, read with or without opening
// the whole document.
#include "vsdx/detail/document_builder.hpp"

#include "common/error.hpp"
#include "vsdx/detail/xml.hpp"

namespace vsdx {
using namespace detail;

// Walks the Page children in order and takes, for each of the two scale cells, the V text of the
// first page whose PageSheet holds that cell; children that are not Page elements are skipped.
RecordedScale detail::scale_of_pages(pugi::xml_node pages_root) {
    RecordedScale out;
    for (pugi::xml_node p = pages_root.first_child(); p; p = p.next_sibling()) {
        if (!is(p, "Page")) continue;
        pugi::xml_node sheet = child(p, "PageSheet");
        if (!out.drawing_scale)
            if (pugi::xml_node c = scan_own_cell(sheet, "DrawingScale")) out.drawing_scale = c.attribute("V").value();
        if (!out.page_scale)
            if (pugi::xml_node c = scan_own_cell(sheet, "PageScale")) out.page_scale = c.attribute("V").value();
        // Once both are found, later pages cannot change the result, so the walk stops; if no page
        // holds a cell, that value stays empty.
        if (out.drawing_scale && out.page_scale) break;
    }
    return out;
}

RecordedScale Document::read_recorded_scale(const std::filesystem::path& path) {
    std::string label = path.filename().string();
    // The scratch document only gives the builder somewhere to parse into, so nothing beyond the
    // pages part is read.
    Document scratch;
    scratch.impl_ = std::make_unique<Impl>();
    Package pkg(path, label);
    DocumentBuilder b{scratch, *scratch.impl_, pkg, label, {}, {}, {}, {}};
    // Lookup runs package root, then document part, then pages part; a missing link at either step
    // throws an error naming the file.
    auto root_rels = pkg.relationships("");
    const Relationship* docrel = relationship_by_type(root_rels, "document");
    if (!docrel) throw common::Error(label + ": not a Visio package (it holds no Visio document)");
    auto doc_rels = pkg.relationships(docrel->part);
    const Relationship* pages = relationship_by_type(doc_rels, "pages");
    if (!pages) throw common::Error(label + ": the Visio document has no pages part");
    return scale_of_pages(b.parse(pages->part, false));
}

// Returns the stored value with no further reading of the package.
RecordedScale Document::recorded_scale() const { return impl_->recorded; }
}  // namespace vsdx
