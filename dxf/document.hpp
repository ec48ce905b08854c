// dxf/document.hpp — a new ASCII DXF R2013 (AC1027, UTF-8) document, built and saved.
//
// The document starts with the standard set-up AutoCAD expects (all nine tables, layer "0",
// linetypes ByBlock/ByLayer/Continuous, style Standard, model and paper space with their
// layouts, the root dictionary). Entities are checked when they are added: a coordinate or
// length that is NaN or infinite, a string with a line break, or a layer/linetype that does
// not exist throws common::Error and adds nothing, so the caller can record that one entity
// as failed and the document stays valid. On save, $EXTMIN/$EXTMAX and the active viewport
// follow the real extents of the model space and $HANDSEED lies above every handle.
#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dxf/types.hpp"

namespace dxf {
// How an IMAGE shows its picture: with `see_through` its transparent pixels show what lies
// under it; with `clip` only the rectangle between two corners given in pixels from the
// picture's top-left pixel centre (x right, y down; the whole is -0.5,-0.5 to w-0.5,h-0.5).
struct ImageShow {
    bool see_through = false;
    std::optional<std::pair<Vec2, Vec2>> clip;
};

class Document {
public:
    Document();
    ~Document();
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;

    // Header
    void set_insunits(int insunits);        // $INSUNITS and, with it, $MEASUREMENT
    void set_lwdisplay(bool on);            // $LWDISPLAY
    void set_ltscale(double scale);         // $LTSCALE
    void add_custom_property(std::string_view tag, std::string_view value);  // appended, in order

    // Tables. Names are compared case-insensitively, as AutoCAD does; line breaks in a name
    // become blanks, and the characters AutoCAD refuses in names (<>/\":;?*|=,`) become '_'.
    bool has_layer(std::string_view name) const;
    // No-op when present; `plot` false: shown, left out of plots (as ExistingDocument::add_layer).
    void add_layer(std::string_view name, int aci, bool off = false, bool plot = true);
    void add_layer(std::string_view name, const LayerStyle& style);   // no-op when present
    void set_layer_off(std::string_view name, bool off = true);
    bool has_linetype(std::string_view name) const;
    // Pattern elements in drawing units: a dash > 0, a dot 0, a gap < 0; total = sum of |e|.
    void add_linetype(std::string_view name, std::string_view description, const std::vector<double>& elements);
    bool has_text_style(std::string_view name) const;  // "Standard" is always there
    // A text style drawn with a TrueType file (e.g. "arial.ttf"); `family` is the face name
    // AutoCAD looks up when the file is missing. No-op when a style of that name exists.
    void add_text_style(std::string_view name, std::string_view font_file, std::string_view family);

    // Blocks. begin_block opens a block: every entity added until end_block or drop_block goes
    // into it (layer names and properties as given), except while model_space_pause(true) is in
    // force. A block begun while another is open is nested: it takes the entities until it is
    // closed, and the outer one takes them again after.
    void begin_block();
    void model_space_pause(bool pause);
    bool block_open() const;
    // An ATTDEF in the open block; the tag is made upper case without blanks.
    void add_attdef(std::string_view tag, std::string_view prompt, std::string_view default_value, Vec2 at,
                    double height, bool invisible, const Attribs& attribs);
    // Closes the open block. When a block kept earlier under the same `family` has the same
    // content (handles aside), the new one is dropped and that block's name is returned;
    // otherwise it is kept under `name` (symbol-name rules, made unique) and that is returned.
    std::string end_block(std::string_view name, std::string_view family);
    // Closes the open block and keeps it under `name` (made unique) without comparing it with
    // others: for a caller that already makes one block per thing it draws (pictures).
    std::string end_block(std::string_view name);
    void drop_block();
    std::size_t block_count() const;

    // While set, every entity carries the colour of its layer (BYLAYER); its lineweight stays.
    void set_colour_by_layer(bool on);
    // While set, every model-space entity carries this hyperlink (PE_URL XDATA).
    void set_hyperlink(std::optional<Hyperlink> link);
    // While not empty, every model-space entity carries these (label, value) pairs as XDATA of
    // the application VISIO_SHAPE_DATA, one string "label: value" each (one line, at most 250
    // bytes; pairs past AutoCAD's 16 KB of XDATA per entity are left out).
    void set_shape_data(const std::vector<std::pair<std::string, std::string>>& data);

    // INSERT of a kept block at `at` (model space, or inside the open block when it has no
    // attributes), with its ATTRIBs and their SEQEND.
    // scale.x < 0 mirrors. Returns the INSERT's handle.
    std::string add_insert(std::string_view block, Vec2 at, Vec2 scale, double rotation_deg,
                           const std::vector<AttributeValue>& attributes, const Attribs& attribs);

    // Entities (model space, or the open block). Each returns its handle.
    std::string add_line(Vec2 a, Vec2 b, const Attribs& attribs);
    std::string add_lwpolyline(const std::vector<Vertex>& vertices, bool closed, const Attribs& attribs);
    std::string add_circle(Vec2 centre, double radius, const Attribs& attribs);
    // Full ellipse. The major axis is relative to the centre; 0 < ratio <= 1 (a ratio above 1
    // is refused: callers swap the axes).
    std::string add_ellipse(Vec2 centre, Vec2 major_axis, double ratio, const Attribs& attribs);
    // Solid fill bounded by one closed polyline path (bulges kept).
    std::string add_hatch_polyline(const std::vector<Vertex>& boundary, const Attribs& attribs);
    // Solid fill bounded by one edge path holding one full ellipse (0 < ratio <= 1).
    std::string add_hatch_ellipse(Vec2 centre, Vec2 major_axis, double ratio, const Attribs& attribs);
    // A fill of one or more loops filled by odd parity (a loop inside another is a hole): solid,
    // a gradient, or a pattern; at most one of gradient and pattern.
    std::string add_hatch(const std::vector<HatchLoop>& loops, const Attribs& attribs,
                          const HatchGradient* gradient = nullptr, const HatchPattern* pattern = nullptr);
    // `text` may hold MTEXT codes (\P, \\, \{, \}) but no raw line break; a tab is written
    // as ^I. Long text is cut into 250-byte chunks on code-point boundaries, never inside an
    // escape. `style` must be in the STYLE table; a line spacing factor other than 1 is
    // written as "at least" spacing. `mask`, when given, fills the box behind the text.
    std::string add_mtext(std::string_view text, Vec2 insert, double char_height, double reference_width,
                          double rotation_deg, Attachment attachment, const Attribs& attribs,
                          std::string_view style = "Standard", double line_spacing = 1.0,
                          const MTextMask* mask = nullptr);
    // One line of text; a raw line break is refused. A literal ^ is written as "^ ".
    std::string add_text(std::string_view text, Vec2 at, double height, double rotation_deg, TextAlign align,
                         const Attribs& attribs);
    // One IMAGEDEF per file name (reused when added again); returns its handle.
    std::string add_image_def(std::string_view file_name, int pixel_width, int pixel_height);
    // IMAGE of `image_def` with its lower-left corner at `insert`, spanning width along the
    // direction rotation_deg and height along rotation_deg + 90.
    std::string add_image(const std::string& image_def, Vec2 insert, double width, double height,
                          double rotation_deg, const Attribs& attribs, const ImageShow& show = {});

    // Extents of the model space so far; nullopt when empty.
    std::optional<Box> extents() const;
    // The same without the entities on one layer (what lies off the page), as a reader of the
    // saved file measures the model-space entities.
    std::optional<Box> extents_without_layer(std::string_view name) const;
    // The file names of the pictures placed (IMAGEDEF), as written.
    std::vector<std::string> image_file_names() const;
    std::size_t entity_count() const;  // model space

    // The whole file as text.
    std::string to_string() const;
    // Atomic: written beside the target, then renamed over it. Throws common::Error.
    void save(const std::filesystem::path& path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
}  // namespace dxf
