// converter/pictures.hpp — the picture a foreign shape shows, placed in its box.
//
// A metafile (EMF, WMF) becomes DXF entities in a block of its own, inserted wherever a shape
// shows it; a raster picture (PNG, JPEG, BMP, GIF) an IMAGE of the copied file; a picture that
// cannot be drawn its frame on REVIEW with the reason among the report's errors.
#pragma once
#include <string>

#include "converter/cells.hpp"

namespace converter {
struct PageContext;

enum class PictureOutcome { none, geometry, raster, frame };

// Places the picture of `shape` (own box `width` x `height`, at `mapping`), counting it in the
// report by how it was placed. `none` when the shape is no picture; never throws.
PictureOutcome place_picture(PageContext& ctx, const vsdx::Shape& shape, const Mapping& mapping, double width,
                             double height, const std::string& layer);
}  // namespace converter
