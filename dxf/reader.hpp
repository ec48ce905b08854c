// dxf/reader.hpp — an existing ASCII DXF, kept tag for tag, to which things are appended.
//
// Reads any ASCII DXF (R12 to R2018 as AutoCAD and common libraries write them) and keeps every
// tag. Saving writes the file back identical except for what was added, $HANDSEED, and
// $EXTMIN/$EXTMAX and the active viewport grown to include what was added. New handles start
// above every handle in the file. A file that is not a DXF, or is cut short, throws
// common::Error with a clear message.
#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dxf/types.hpp"

namespace dxf {
struct EntityInfo {
    std::string type;   // LINE, LWPOLYLINE, ...
    std::string layer;  // group 8 ("0" when missing)
    std::size_t index;  // position among the model-space entities, for extents()
};

class ExistingDocument {
public:
    static ExistingDocument read(const std::filesystem::path& path);
    static ExistingDocument parse(std::string_view content);  // same, from memory
    ~ExistingDocument();
    ExistingDocument(ExistingDocument&&) noexcept;
    ExistingDocument& operator=(ExistingDocument&&) noexcept;

    std::vector<std::string> layer_names() const;
    // Layers switched off (negative colour) or frozen, as named in the LAYER table.
    std::vector<std::string> hidden_layer_names() const;
    // Names of the block definitions a user can insert (model/paper space and anonymous
    // blocks, whose names start with '*', are left out).
    std::vector<std::string> block_names() const;
    // Attributes (ATTRIB) carried by the model-space INSERTs.
    std::size_t attribute_count() const;
    bool has_layer(std::string_view name) const;
    // `plot` false marks the layer as one that does not plot (group 290 = 0).
    void add_layer(std::string_view name, int aci, bool off = false, bool plot = true);
    void add_custom_property(std::string_view tag, std::string_view value);

    // The file names of the IMAGEDEF objects (group 1), as written: relative to the DXF's
    // folder when the writer made them so.
    std::vector<std::string> image_file_names() const;

    std::vector<EntityInfo> model_space_entities() const;
    // Extents of the given model-space entities (every kind the writer makes, HATCH
    // boundaries, TEXT/MTEXT approximated); nullopt when nothing in the set is measurable.
    std::optional<Box> extents(const std::vector<EntityInfo>& entities) const;

    std::string add_text(std::string_view text, Vec2 at, double height, double rotation_deg, TextAlign align,
                         const Attribs& attribs);

    std::string to_string() const;
    void save(const std::filesystem::path& path) const;  // atomic

private:
    ExistingDocument();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
}  // namespace dxf
