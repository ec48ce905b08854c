// converter/style.hpp — a shape's outline attributes and fill colour.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/color.hpp"
#include "dxf/types.hpp"
#include "vsdx/reader.hpp"

namespace converter {
// Visio LinePattern number -> DXF linetype name.
extern const std::map<int, std::string> LINETYPES;

std::optional<common::Rgb> hex_to_rgb(const std::optional<std::string>& text);
// (outline attributes or none, fill colour or none); throws when a pattern is not finite.
std::pair<std::optional<dxf::Attribs>, std::optional<common::Rgb>> style(const vsdx::Shape& shape,
                                                                          const std::string& layer);
}  // namespace converter
