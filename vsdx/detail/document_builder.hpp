// vsdx/detail/document_builder.hpp — what an open Document keeps behind its public face, and
// the builder that reads a package into it.
//
// Private to vsdx/. The builder's steps live in the files of their jobs: document.cpp (the
// document part, masters, pages, layers), shape_tree.cpp (shape trees, master shapes, cell
// indexes), style_sheets.cpp (style sheets and their inheritance).
#pragma once
#include <pugixml.hpp>

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vsdx/detail/cells.hpp"
#include "vsdx/detail/package.hpp"
#include "vsdx/reader.hpp"

namespace vsdx {
namespace detail {
struct MasterData {
    std::vector<const Shape*> top;
    std::unordered_map<std::string, const Shape*> by_id;
};

// The theme part `part`, or nullopt when the package lacks it or it is damaged (a damaged
// theme only loses the theme's colours and fonts).
std::optional<Theme> read_theme(const Package& pkg, const std::string& part);
// The first DrawingScale and the first PageScale on the page sheets of a pages part's root.
RecordedScale scale_of_pages(pugi::xml_node pages_root);
}  // namespace detail

struct Document::Impl {
    std::unique_ptr<detail::Package> pkg;  // kept open for the pictures
    std::deque<detail::PartBytes> buffers;  // parsed in place: the documents point into these
    std::deque<pugi::xml_document> xml;
    std::deque<Shape> shapes;
    std::deque<std::string> part_names;    // what Shape::part_ points to
    std::unordered_map<std::string, detail::MasterData> masters;
    std::unordered_map<std::string, const Master*> master_by_id;
    std::unordered_map<std::string, pugi::xml_node> styles;
    std::unordered_map<std::string_view, const Shape*> style_shapes;
    // Relationships of each page and master part, by id: how foreign shapes find their media.
    std::unordered_map<std::string, detail::Relationships> part_rels;
    // For each style kind, every style sheet's cells with those of its parents (of that kind)
    // folded in, nearest first: a lookup that misses the shape costs one search, not a walk
    // through long style sheets.
    std::unordered_map<std::string_view, detail::CellMap> resolved[3];
    // The sets of line, fill and text style sheets shapes fall back to (entries of `resolved`),
    // each once: every shape points at its set, found when the document is opened.
    std::set<detail::StyleSet> style_sets;
    // The geometry page shapes without Geometry sections of their own inherit, merged once per
    // master shape that two or more of them share (along the chain one level shorter than an
    // instance's).
    std::unordered_map<const Shape*, std::vector<Section>> master_geometry;
    std::unordered_map<const Shape*, const std::vector<Section>*> inherited_geometry;
    RecordedScale recorded;
};

// Reads the package into a Document; kept apart from Document so the header stays small.
struct DocumentBuilder {
    Document& doc;
    Document::Impl& impl;
    detail::Package& pkg;
    std::string label;
    // For each shape built, the Master attribute text of its nearest ancestor-or-self that has one.
    std::vector<const char*> context_master;
    // Each style sheet's own cells, while the style sheets are being resolved.
    std::unordered_map<std::string_view, detail::CellMap> own_styles;
    // The masters part's relationships, and each master whose shapes are not read yet with the
    // relationship Id of its contents (nullptr once read).
    detail::Relationships master_rels;
    std::vector<std::pair<Master*, std::string>> unread_masters;

    // Every step of open(), in order.
    void run();
    // A part parsed in place and kept with the document; throws common::Error when it is
    // missing, not well-formed or empty.
    pugi::xml_node parse(const std::string& part, bool keep_blank_text);

    // document.cpp
    void read_document_lists(pugi::xml_node document_root);
    void read_themes(const detail::Relationships& doc_rels);
    void read_masters(const std::string& masters_part);
    void read_named_masters();
    void read_master_shapes(Master& info, const std::string& rel_id);
    void read_pages(const std::string& pages_part);
    void read_layers(Page& page);
    const std::string* shape_part(const std::string& part);

    // shape_tree.cpp
    Shape& new_shape(pugi::xml_node n, const std::string* part, Shape* parent, const char* context);
    void build_shapes(pugi::xml_node container, const std::string* part, std::vector<const Shape*>& top,
                      detail::MasterData* master, const std::string& where);
    void resolve_master_shapes();
    void index_cells(std::size_t first_page_shape, std::size_t end_of_page_shapes);
    static void index_shape(Shape& s);

    // sections.cpp
    // Every geometry section of `from` and its master shapes (`levels` elements in all), merged.
    static std::vector<Section> merge_geometry(const Shape& from, int levels);
    void share_inherited_geometry(std::size_t first_page_shape, std::size_t end_of_page_shapes);

    // style_sheets.cpp
    void read_styles(pugi::xml_node document_root);
    const detail::CellMap& own_style(const std::string& id, pugi::xml_node node);
    void resolve_style(detail::StyleKind k, std::string_view start);
    void resolve_styles();
    const detail::StyleSet* style_set(const Shape& shape);
};
}  // namespace vsdx
