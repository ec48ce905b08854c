// converter/page.hpp — one .vsdx in, one DXF per page out.
#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/ink.hpp"
#include "common/scale_info.hpp"
#include "converter/colour.hpp"
#include "converter/font_metrics.hpp"
#include "converter/images.hpp"
#include "converter/options.hpp"
#include "converter/report.hpp"
#include "dxf/document.hpp"
#include "vsdx/reader.hpp"

namespace converter {
struct PageContext {  // what one page's walk shares; lives for that page only
    dxf::Document& doc;
    ConversionReport& report;
    double scale;            // output units per drawing inch for geometry
    double text_scale;       // output units per page inch for text heights
    double page_w, page_h;   // inches; 0 when the page has no usable size
    bool off_page = false;   // set by each top-level shape, inherited by its members
    ImagePlacer* images = nullptr;
    bool blocks = true;      // repeated master instances as BLOCK + INSERT
    const Palette* palette = nullptr;  // the page's colours; none: the standard table, no theme
    FontMetrics* fonts = nullptr;      // faces' widths for line breaks; none: the CAD program wraps
    common::Backdrops backdrops{};     // the fills drawn so far: what a text stands on
    std::map<std::string, std::string> picture_blocks = {};  // picture (and crop) -> its block on this page
    // While a background page is drawn into its block: every shape on this layer (off-page shapes
    // stay on VISIO_OFFPAGE), so the block follows the layer of its INSERT.
    std::optional<std::string> one_layer = std::nullopt;
};

// The scale recorded in a package (1:1 "undetermined" when none can be read); reads only the
// pages part. Never fails.
common::ScaleInfo detect_drawing_scale(const std::filesystem::path& vsdx_path);
// The same from an opened document's page sheets.
common::ScaleInfo scale_info(const vsdx::RecordedScale& recorded);

// Converts every page; one (DXF path, report) per page written. Throws common::Error when the
// package cannot be read or the output folder cannot be made.
std::vector<std::pair<std::filesystem::path, ConversionReport>> convert_file(const std::filesystem::path& vsdx_path,
                                                                            const std::filesystem::path& output_dir,
                                                                            const Options& options = {});

// Draws one page into `doc` at the context's scales, beneath it its background pages (nearest
// first, as background_chain gives them), each a block on a layer named after it.
void convert_page(const vsdx::Page& page, PageContext& ctx, const std::vector<const vsdx::Page*>& backgrounds = {});

// The background pages drawn under `page`, nearest first: its BackPage, that page's BackPage and
// so on; a chain that comes back to a page it passed ends there.
std::vector<const vsdx::Page*> background_chain(const vsdx::Document& document, const vsdx::Page& page);

// A layer name the writer accepts: characters DXF forbids become '_'; at most 255 bytes.
std::string sanitize_layer(std::string_view value);
}  // namespace converter
