// vsdx/reader.hpp — a .vsdx package opened for reading: pages, shapes, masters, text, cells.
//
// Parts are found through the package relationships (never by fixed names). The whole document
// (pages and masters) is parsed when it is opened; shapes are views into the parsed XML and
// stay valid as long as the Document lives. Nothing is ever written back.
#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

namespace vsdx {
class Document;
class Master;

class Shape {
public:
    // Text of the Type attribute ("Shape", "Group", "Foreign", ...); empty when absent.
    const std::string& type() const { return type_; }
    // Text of the ID attribute (decimal digits in any well-formed file).
    const std::string& id() const { return id_; }
    // Plain text, paragraphs separated by '\n', fields giving their displayed text; a shape
    // without a Text element of its own shows its master shape's text. nullopt when neither has any.
    std::optional<std::string> text() const;
    // Members of a group, in document order; empty for any other shape.
    const std::vector<const Shape*>& sub_shapes() const { return children_; }
    // The shape's Shape element in its page or master part.
    pugi::xml_node xml() const { return node_; }
    // The counterpart in the master this shape inherits from, or nullptr.
    const Shape* master_shape() const { return master_shape_; }
    // The reader's own value for a cell that neither the shape nor its masters hold: the
    // document style sheets (LineStyle for line cells, FillStyle for fill cells, TextStyle for
    // text cells, each following its parent styles). nullopt when nothing supplies it.
    // Character and paragraph cell names (Size, Color, Font, HorzAlign...) read row 0 of the
    // Character or Paragraph section; the shape and its first three masters come first.
    std::optional<std::string> cell(std::string_view name) const;
    // V of the shape element's own direct Cell named `name` (the first whose V is not empty),
    // or nullptr: what a scan of xml()'s Cell children finds, from an index made at open.
    // The text lives as long as the Document.
    const char* own_cell(std::string_view name) const;

private:
    friend class Document;
    friend struct DocumentBuilder;
    using CellIndex = std::vector<std::pair<std::string_view, const char*>>;  // sorted by name
    CellIndex own_cells_;      // direct Cell children
    CellIndex section_cells_;  // row 0 of the Character and Paragraph sections, by their cell names
    bool indexed_ = false;     // only shapes a page reaches are indexed; the others are scanned
    pugi::xml_node node_;
    std::string type_, id_;
    std::vector<const Shape*> children_;
    const Shape* master_shape_ = nullptr;
    const Shape* parent_ = nullptr;
    const Document* doc_ = nullptr;
};

class Page {
public:
    const std::string& name() const { return name_; }           // may be empty
    const std::optional<std::string>& width() const { return width_; }   // PageWidth cell text (inches)
    const std::optional<std::string>& height() const { return height_; } // PageHeight cell text
    bool is_background() const { return background_; }
    const std::vector<const Shape*>& shapes() const { return shapes_; }  // top-level, document order
    // Name of the page part inside the package (e.g. visio/pages/page1.xml).
    const std::string& part_name() const { return part_name_; }

private:
    friend class Document;
    friend struct DocumentBuilder;
    std::string name_, part_name_;
    std::optional<std::string> width_, height_;
    bool background_ = false;
    std::vector<const Shape*> shapes_;
};

class Document {
public:
    // Throws common::Error naming the file when it is not a package or has no document.
    static std::unique_ptr<Document> open(const std::filesystem::path& path);
    ~Document();

    const std::vector<Page>& pages() const { return pages_; }
    const std::filesystem::path& path() const { return path_; }

private:
    Document() = default;
    friend class Shape;
    friend struct DocumentBuilder;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::filesystem::path path_;
    std::vector<Page> pages_;
};
}  // namespace vsdx
