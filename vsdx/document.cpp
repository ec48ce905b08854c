// vsdx/document.cpp — opening a package into a Document: the document part (colour table, face
// names), masters, pages and their layers, in the order the builder reads them.
#include "vsdx/detail/document_builder.hpp"

#include "common/error.hpp"
#include "common/limits.hpp"
#include "vsdx/detail/xml.hpp"

namespace vsdx {
using namespace detail;

void DocumentBuilder::run() {
    auto root_rels = pkg.relationships("");
    const Relationship* docrel = relationship_by_type(root_rels, "document");
    if (!docrel || !pkg.has(docrel->part))
        throw common::Error(label + ": not a Visio package (it holds no Visio document)");
    pugi::xml_node document_root = parse(docrel->part, false);
    read_styles(document_root);
    read_document_lists(document_root);
    auto doc_rels = pkg.relationships(docrel->part);
    read_themes(doc_rels);
    if (const Relationship* m = relationship_by_type(doc_rels, "masters")) read_masters(m->part);
    const Relationship* pages = relationship_by_type(doc_rels, "pages");
    if (!pages) throw common::Error(label + ": the Visio document has no pages part");
    std::size_t first_page_shape = impl.shapes.size();
    read_pages(pages->part);
    std::size_t end_of_page_shapes = impl.shapes.size();
    read_named_masters();
    resolve_master_shapes();
    index_cells(first_page_shape, end_of_page_shapes);
    share_inherited_geometry(first_page_shape, end_of_page_shapes);
    resolve_styles();
    for (Page& page : doc.pages_)
        if (page.sheet_) read_layers(page);
    context_master = {};
}

pugi::xml_node DocumentBuilder::parse(const std::string& part, bool keep_blank_text) {
    std::optional<PartBytes> data = pkg.read(part);
    if (!data) throw common::Error(label + ": the package lacks its part " + part);
    const PartBytes& buf = impl.buffers.emplace_back(std::move(*data));
    pugi::xml_document& xml = impl.xml.emplace_back();
    // Blank runs between text markers are real text (a line feed between two runs),
    // so shape parts keep whitespace-only character data.
    unsigned opts = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol;
    if (keep_blank_text) opts |= pugi::parse_ws_pcdata;
    pugi::xml_parse_result r = xml.load_buffer_inplace(buf.data.get(), buf.size, opts, pugi::encoding_auto);
    if (!r)
        throw common::Error(label + ": part " + part + " is not well-formed XML (" + r.description() +
                            " at byte " + std::to_string(r.offset) + ")");
    pugi::xml_node root = xml.document_element();
    if (!root) throw common::Error(label + ": part " + part + " is empty");
    return root;
}

// The colour table, face names: small lists of the document part.
void DocumentBuilder::read_document_lists(pugi::xml_node document_root) {
    for (pugi::xml_node e = child(child(document_root, "Colors"), "ColorEntry"); e; e = e.next_sibling()) {
        if (!is(e, "ColorEntry")) continue;
        doc.colors_.push_back({whole_or_zero(e.attribute("IX").value()), e.attribute("RGB").value()});
    }
    for (pugi::xml_node f = child(child(document_root, "FaceNames"), "FaceName"); f; f = f.next_sibling()) {
        if (!is(f, "FaceName")) continue;
        std::string_view name = f.attribute("Name").value();
        if (name.empty()) name = f.attribute("NameU").value();
        doc.face_names_.push_back({whole_or_zero(f.attribute("ID").value()), name});
    }
}

// Theme parts are read into plain strings and let go: only their schemes are needed.
void DocumentBuilder::read_themes(const detail::Relationships& doc_rels) {
    for (const auto& [id, rel] : doc_rels) {
        if (!ends_with(rel.type, "/theme")) continue;
        if (std::optional<Theme> theme = read_theme(pkg, rel.part)) doc.themes_.push_back(std::move(*theme));
    }
}

// The list of masters; their shapes are read later, only for the masters a shape names.
void DocumentBuilder::read_masters(const std::string& masters_part) {
    pugi::xml_node root = parse(masters_part, false);
    master_rels = pkg.relationships(masters_part);
    std::size_t count = 0;
    for (pugi::xml_node m = root.first_child(); m; m = m.next_sibling()) count += is(m, "Master");
    doc.masters_.reserve(count);  // shapes point at their Master: no reallocation below
    for (pugi::xml_node m = root.first_child(); m; m = m.next_sibling()) {
        if (!is(m, "Master")) continue;
        std::string id = m.attribute("ID").value();
        Master& info = doc.masters_.emplace_back();
        info.id_ = id;
        info.name_u_ = m.attribute("NameU").value();
        info.name_ = *m.attribute("Name").value() ? m.attribute("Name").value() : info.name_u_;
        impl.master_by_id.emplace(id, &info);
        impl.masters.try_emplace(id);  // known to its instances even when it holds no shapes
        pugi::xml_node rel = child(m, "Rel");
        if (!rel) continue;  // a master without contents has no shapes
        unread_masters.push_back({&info, attr_local(rel, "id").value()});
    }
}

// Reads the shapes of every master a page shape names, then of any master those name in turn.
// A document stencil keeps the masters of shapes long deleted: nothing draws them, so their
// parts are neither inflated nor parsed, and their shapes() stay empty.
void DocumentBuilder::read_named_masters() {
    std::size_t scanned = 0;
    while (scanned < context_master.size()) {
        std::unordered_set<std::string_view> named;
        for (; scanned < context_master.size(); ++scanned)
            if (const char* id = context_master[scanned]) named.insert(id);
        for (auto& [master, rel_id] : unread_masters) {
            if (!master || !named.count(master->id_)) continue;
            read_master_shapes(*master, rel_id);
            master = nullptr;
        }
    }
}

void DocumentBuilder::read_master_shapes(Master& info, const std::string& rel_id) {
    const Relationship* r = relationship_by_id(master_rels, rel_id);
    if (!r) throw common::Error(label + ": master " + info.id_ + " refers to a missing relationship");
    MasterData& md = impl.masters[info.id_];
    pugi::xml_node contents = parse(r->part, true);
    build_shapes(contents, shape_part(r->part), md.top, &md, "master " + info.id_);
    info.shapes_ = md.top;
}

void DocumentBuilder::read_pages(const std::string& pages_part) {
    pugi::xml_node root = parse(pages_part, false);
    impl.recorded = scale_of_pages(root);
    auto rels = pkg.relationships(pages_part);
    for (pugi::xml_node p = root.first_child(); p; p = p.next_sibling()) {
        if (!is(p, "Page")) continue;
        Page& page = doc.pages_.emplace_back();
        pugi::xml_attribute name = p.attribute("Name");
        page.name_ = *name.value() ? name.value() : p.attribute("NameU").value();
        std::string_view bg = p.attribute("Background").value();
        page.background_ = bg == "1" || bg == "true";
        page.id_ = p.attribute("ID").value();
        page.back_page_ = p.attribute("BackPage").value();
        if (pugi::xml_node sheet = child(p, "PageSheet")) {
            page.sheet_ = &new_shape(sheet, nullptr, nullptr, nullptr);
            for (pugi::xml_node c = sheet.first_child(); c; c = c.next_sibling()) {
                if (!is(c, "Cell")) continue;
                std::string_view n = c.attribute("N").value();
                if (n == "PageWidth" && !page.width_) page.width_ = attr_text(c, "V");
                if (n == "PageHeight" && !page.height_) page.height_ = attr_text(c, "V");
            }
        }
        pugi::xml_node rel = child(p, "Rel");
        if (!rel) continue;  // a page without contents: no shapes
        const Relationship* r = relationship_by_id(rels, attr_local(rel, "id").value());
        if (!r)
            throw common::Error(label + ": page '" + page.name_ + "' refers to a missing relationship");
        page.part_name_ = r->part;
        pugi::xml_node contents = parse(r->part, true);
        build_shapes(contents, shape_part(r->part), page.shapes_, nullptr, "page '" + page.name_ + "'");
    }
}

void DocumentBuilder::read_layers(Page& page) {
    auto layers = page.sheet_->section("Layer");
    if (!layers) return;
    for (const Row& r : layers->rows) {
        Layer l;
        l.index = r.index;
        if (const CellView* n = r.cell("Name")) l.name = n->value;
        auto get = [&](std::string_view cell_name) -> std::optional<CellView> {
            const CellView* c = r.cell(cell_name);
            return c ? std::optional<CellView>(*c) : std::nullopt;
        };
        l.visible = get("Visible");
        l.print = get("Print");
        l.lock = get("Lock");
        l.color = get("Color");
        page.layers_.push_back(l);
    }
}

// The relationships of a part that holds shapes, kept for its foreign shapes. Damaged ones
// only cost that part its pictures: the shapes draw their geometry instead.
const std::string* DocumentBuilder::shape_part(const std::string& part) {
    const std::string& name = impl.part_names.emplace_back(part);
    try {
        auto rels = pkg.relationships(part);
        // Embedded objects and controls name their picture in relationships of their own.
        for (const auto& [id, r] : rels)
            if ((ends_with(r.type, "/oleObject") || ends_with(r.type, "/package") ||
                 r.type.find("activeX") != std::string::npos) && !impl.part_rels.count(r.part)) {
                auto object = pkg.relationships(r.part);
                if (!object.empty()) impl.part_rels.emplace(r.part, std::move(object));
            }
        if (!rels.empty()) impl.part_rels.emplace(part, std::move(rels));
    } catch (const common::Error&) {
    }
    return &name;
}

Document::~Document() = default;

std::unique_ptr<Document> Document::open(const std::filesystem::path& path) {
    std::string label = path.filename().string();
    std::unique_ptr<Document> doc(new Document());
    doc->path_ = path;
    doc->impl_ = std::make_unique<Impl>();
    doc->impl_->pkg = std::make_unique<Package>(path, label);
    DocumentBuilder{*doc, *doc->impl_, *doc->impl_->pkg, label, {}, {}, {}, {}}.run();
    return doc;
}

std::optional<std::uint64_t> Document::part_size(const std::string& part) const { return impl_->pkg->size(part); }

bool Document::read_part(const std::string& part, const std::function<void(std::string_view)>& sink) const {
    return impl_->pkg->stream(part, sink);
}

std::optional<std::string> Document::read_part_head(const std::string& part, std::size_t bytes) const {
    return impl_->pkg->head(part, bytes);
}
}  // namespace vsdx
