// vsdx/reader.hpp — a Visio package opened for reading: the only code that opens one.
//
// The model holds what a drawing needs: pages in document order with their part names and page
// sheets (cells, Layer section), shapes with masters and style sheets resolved, each cell's
// value, unit and formula, sections with row-level inheritance, text with its run markers,
// foreign data and the media part it shows, the document's colour table, themes, face names
// and style sheets. Parts are found through the package relationships (never by fixed names)
// and parsed once when the document is opened. Everything handed out (shapes, views, names)
// stays valid as long as the Document lives. Nothing is ever written back; macros are never
// read.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vsdx {
class Document;
class Master;
namespace detail {
struct StyleSet;
}

// A cell as the file holds it: V, U and F. A themed cell keeps its value ("Themed") visible.
struct CellView {
    std::string_view value;    // V; never empty in a view the model hands out
    std::string_view unit;     // U ("MM", "PT", "DL", ...); empty when absent
    std::string_view formula;  // F ("THEMEVAL()", "Inh", ...); empty when absent
};

using Cells = std::vector<std::pair<std::string_view, CellView>>;  // name -> cell, file order

// The cell named `name` among `cells`, or nullptr.
const CellView* find_cell(const Cells& cells, std::string_view name);

struct Row {
    long long index = 0;      // IX; 0 when absent
    std::string_view name;    // N of named rows (Property, User, Hyperlink, ...); else empty
    std::string_view type;    // T of geometry rows (MoveTo, LineTo, ArcTo, NURBSTo, ...); else empty
    Cells cells;              // nearer elements' cells replace farther ones' of the same name
    const CellView* cell(std::string_view cell_name) const { return find_cell(cells, cell_name); }
};

struct Section {
    std::string_view name;    // N: Geometry, Character, Paragraph, Property, Hyperlink, Layer, ...
    long long index = 0;      // IX (geometry sections are numbered)
    Cells cells;              // the section's own cells (NoFill, NoLine, NoShow, ...)
    std::vector<Row> rows;    // by ascending IX; named rows in the order first met; deleted rows gone
    const CellView* cell(std::string_view cell_name) const { return find_cell(cells, cell_name); }
    const Row* row(long long ix) const;  // the row with that IX, or nullptr
};

// A stretch of a shape's text and the markers in force for it.
struct TextRun {
    std::string text;         // as written (Visio's U+2028/U+2029 separators kept)
    long long character = 0;  // IX of the last <cp> before it: a Character row
    long long paragraph = 0;  // IX of the last <pp>: a Paragraph row
    long long tabs = 0;       // IX of the last <tp>: a Tabs row
    bool field = false;       // the displayed text of a <fld>
};

struct Text {
    std::string plain;            // every run's text, paragraph and line separators as '\n'
    std::vector<TextRun> runs;    // in order; adjacent text under the same markers is one run
};

class Shape {
public:
    const std::string& type() const { return type_; }  // Type attribute ("Shape", "Group", "Foreign"); may be empty
    const std::string& id() const { return id_; }      // ID attribute
    std::string_view name() const;                     // Name attribute (NameU when absent); may be empty
    // The master this shape comes from (its own Master attribute, or its group's), or nullptr.
    const Master* master() const { return master_; }
    // The counterpart in the master this shape inherits from, or nullptr.
    const Shape* master_shape() const { return master_shape_; }
    const std::vector<const Shape*>& sub_shapes() const { return children_; }  // group members, in order
    // The document the shape belongs to (face names, themes, colour table), or nullptr.
    const Document* document() const { return doc_; }

    // The cell through the inheritance chain: the shape, its master shapes (three levels), then
    // the style sheet of the cell's kind (LineStyle, FillStyle, TextStyle, following parents).
    // Character and paragraph cell names (Size, Color, Font, HorzAlign, ...) read row 0 of the
    // Character or Paragraph section. nullopt when nothing supplies a non-empty value.
    std::optional<CellView> cell(std::string_view name) const;
    // The cell this element holds itself (no master, no style sheet); nullopt when it has none
    // with a non-empty value.
    std::optional<CellView> own_cell(std::string_view name) const;
    // The style sheet the cell `name` is inherited from: the one the shape (or its nearest master
    // shape naming one) gives for the cell's kind (LineStyle, FillStyle, TextStyle); for a style
    // sheet, its parent. nullptr when none is named or known.
    const Shape* style_for(std::string_view name) const;
    // The named section merged along the chain row by row (a nearer row replaces the cells it
    // holds; Del='1' removes a row); Character, Paragraph and Tabs rows also come from the
    // text style sheets. nullopt when no element of the chain has it.
    std::optional<Section> section(std::string_view name) const;
    // Every geometry section merged along the chain, in Visio's order; throws common::Error on
    // an index that is not a whole number.
    std::vector<Section> geometry() const;
    // The text of the shape, or of its nearest master shape that has one; nullopt when none has.
    std::optional<Text> text() const;
    // The package part of the picture a foreign shape shows (its ForeignData's relationship,
    // resolved against the part holding that data: the page's, or the master's when the shape
    // has it from its master shape), or nullopt. For an embedded object or control, the
    // picture Visio shows for it, named by the relationships of the object's part.
    std::optional<std::string> foreign_media() const;
    // ForeignType of the ForeignData the shape or its master shapes hold ("Bitmap",
    // "EnhMetaFile", "Object", ...); empty when none holds any.
    std::string foreign_type() const;

private:
    friend class Document;
    friend struct DocumentBuilder;
    const Shape* foreign_holder() const;
    using CellIndex = std::vector<std::pair<std::string_view, const void*>>;  // sorted by name
    CellIndex own_cells_;      // direct Cell children
    CellIndex section_cells_;  // row 0 of the Character and Paragraph sections, by their cell names
    std::vector<const void*> sections_;  // the Section children, in file order (when indexed)
    // Only shapes a page reaches (and the style sheets they name) are indexed; the others are scanned.
    bool indexed_ = false;
    const detail::StyleSet* styles_ = nullptr;  // the style sheets its cells fall back to; null: none
    const void* node_ = nullptr;   // the Shape element in its parsed part (opaque outside the reader)
    const std::string* part_ = nullptr;  // name of the part holding it
    std::string type_, id_;
    std::vector<const Shape*> children_;
    const Shape* master_shape_ = nullptr;
    const Master* master_ = nullptr;
    const Shape* parent_ = nullptr;
    const Document* doc_ = nullptr;
};

class Master {
public:
    const std::string& id() const { return id_; }
    const std::string& name() const { return name_; }      // Name (NameU when absent)
    const std::string& name_u() const { return name_u_; }  // NameU: the same in every language
    // Top-level, document order; empty for a master no shape of the document places (its
    // contents are not read: nothing draws them).
    const std::vector<const Shape*>& shapes() const { return shapes_; }

private:
    friend struct DocumentBuilder;
    std::string id_, name_, name_u_;
    std::vector<const Shape*> shapes_;
};

struct Layer {
    long long index = 0;       // IX: what a shape's LayerMember lists
    std::string_view name;     // Name cell; may be empty
    std::optional<CellView> visible, print, lock, color;  // as written; nullopt when absent
};

class Page {
public:
    const std::string& name() const { return name_; }           // may be empty
    const std::optional<std::string>& width() const { return width_; }   // PageWidth V text (inches)
    const std::optional<std::string>& height() const { return height_; } // PageHeight V text
    bool is_background() const { return background_; }
    const std::string& id() const { return id_; }                  // ID of the Page element
    const std::string& back_page() const { return back_page_; }    // BackPage: its background's ID; may be empty
    // Top-level, document order; empty for a master no shape of the document places (its
    // contents are not read: nothing draws them).
    const std::vector<const Shape*>& shapes() const { return shapes_; }
    // Name of the page part inside the package (e.g. visio/pages/page1.xml); empty without contents.
    const std::string& part_name() const { return part_name_; }
    // The page sheet (its cells and sections: DrawingScale, PageScale, units, Layer, ...), or nullptr.
    const Shape* sheet() const { return sheet_; }
    const std::vector<Layer>& layers() const { return layers_; }  // the page sheet's Layer rows

private:
    friend class Document;
    friend struct DocumentBuilder;
    std::string name_, part_name_, id_, back_page_;
    std::optional<std::string> width_, height_;
    bool background_ = false;
    std::vector<const Shape*> shapes_;
    const Shape* sheet_ = nullptr;
    std::vector<Layer> layers_;
};

struct ColorEntry {
    long long index = 0;       // IX (Visio writes entries from 24 up)
    std::string_view rgb;      // "#RRGGBB" as written
};

struct FaceName {
    long long id = 0;          // ID: what an integer Font cell of an older file refers to
    std::string_view name;     // Name (NameU when absent)
};

// A colour of a theme's format scheme: a scheme slot ("phClr" = the colour the shape asks for,
// "lt1", "accent2", ...) or an RGB value, with DrawingML modifiers (tint, shade, lumMod, lumOff,
// satMod, alpha; 100000 = 100 %) in file order.
struct ThemeColour {
    std::string scheme;   // empty when rgb is given
    std::string rgb;      // "#RRGGBB"; empty when scheme is given
    std::vector<std::pair<std::string, long long>> modifiers;
    bool gradient = false;  // the first stop of a gradient fill
};

// One theme part: its colour scheme, format scheme and font scheme.
struct Theme {
    std::string part;                                   // e.g. visio/theme/theme1.xml
    // dk1, lt1, dk2, lt2, accent1..6, hlink, folHlink and Visio's bkgnd -> "#RRGGBB"
    std::vector<std::pair<std::string, std::string>> colours;
    // Visio's variant colour schemes: varColor1..7 of each, "#RRGGBB" (empty when not given).
    std::vector<std::vector<std::string>> variant_colours;
    // The format scheme's fill, line and effect (shadow) styles in order; the colour each
    // draws in (a gradient's first stop), nullopt for one with none (noFill, no shadow).
    std::vector<std::optional<ThemeColour>> fill_styles, line_styles, effect_styles;
    // The connector format scheme's fill and line styles (Visio's fmtConnectorScheme), as above.
    std::vector<std::optional<ThemeColour>> connector_fill_styles, connector_line_styles;
    // Visio's line ends of each format-scheme line style (its lineStyles extension), indexed by
    // the QuickStyle line matrix (entry 0 stands for no style): of shapes and of connectors.
    struct LineEnds {
        long long begin = 0, begin_size = 2, end = 0, end_size = 2;  // arrowhead numbers and size steps
    };
    std::vector<LineEnds> line_ends, connector_line_ends;
    // The colour of each font style (Visio's fontStylesGroup): of shapes and of connectors.
    std::vector<std::optional<ThemeColour>> font_styles, connector_font_styles;
    // Visio's variant style schemes: per scheme, its varStyle rows as {fillIdx, lineIdx, effectIdx, fontIdx}.
    std::vector<std::vector<std::vector<long long>>> variant_styles;
    // Per variant colour scheme: whether it is monotone (every styled shape takes its first colour).
    std::vector<bool> variant_monotone;
    struct Fonts {
        std::string latin, east_asian, complex;         // typefaces; empty when not given
        // Faces per script (<a:font script="Hans" typeface="..."/>), as written.
        std::vector<std::pair<std::string, std::string>> scripts;
    };
    Fonts major, minor;                                 // headings, body
};

// The scale recorded on the pages: the first DrawingScale and the first PageScale written on a
// page sheet, as written.
struct RecordedScale {
    std::optional<std::string> drawing_scale, page_scale;
};

class Document {
public:
    // Throws common::Error naming the file when it is not a package or has no document.
    static std::unique_ptr<Document> open(const std::filesystem::path& path);
    // Reads only the pages part; throws common::Error as open() does.
    static RecordedScale read_recorded_scale(const std::filesystem::path& path);
    ~Document();

    const std::vector<Page>& pages() const { return pages_; }
    const std::vector<Master>& masters() const { return masters_; }
    const std::filesystem::path& path() const { return path_; }
    RecordedScale recorded_scale() const;
    const std::vector<ColorEntry>& colors() const { return colors_; }
    const std::vector<FaceName>& face_names() const { return face_names_; }
    const std::vector<Theme>& themes() const { return themes_; }   // in the order the document names them
    // A style sheet by its ID, as a shape with its own cells and sections; nullptr when unknown.
    const Shape* style_sheet(std::string_view id) const;

    // Uncompressed size of a part as its directory entry says (may lie), or nullopt when absent.
    std::optional<std::uint64_t> part_size(const std::string& part) const;
    // Streams a part's inflated bytes to `sink` in chunks; returns false when the package has no
    // such part; throws common::Error when it cannot be read. The caller sets its own limits.
    bool read_part(const std::string& part, const std::function<void(std::string_view)>& sink) const;
    // The first `bytes` inflated bytes of a part (fewer when it is shorter), inflating no further:
    // enough to tell what a picture is without reading it whole. nullopt when the package has no
    // such part; throws common::Error when it cannot be read.
    std::optional<std::string> read_part_head(const std::string& part, std::size_t bytes) const;

private:
    Document() = default;
    friend class Shape;
    friend struct DocumentBuilder;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::filesystem::path path_;
    std::vector<Page> pages_;
    std::vector<Master> masters_;
    std::vector<ColorEntry> colors_;
    std::vector<FaceName> face_names_;
    std::vector<Theme> themes_;
};
}  // namespace vsdx
