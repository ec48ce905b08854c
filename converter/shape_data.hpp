// converter/shape_data.hpp — a shape's data (Property rows) as text, and its default hyperlink.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dxf/types.hpp"
#include "vsdx/reader.hpp"

namespace converter {
struct ShapeDatum {
    std::string name;   // the row's name (Prop.<name>)
    std::string label;  // Label, else the name
    std::string value;  // as Visio shows it, where the format is one of the common ones
};

// The shape's data rows in order; rows without a name are skipped.
std::vector<ShapeDatum> shape_data(const vsdx::Shape& shape);

// A data value as Visio shows it: `type` is the row's Type cell (0 text, 2 number, 3 boolean,
// 5 date, ...), `format` its format picture. Text pictures ("@"), numbers with a unit and
// 0/#/, pictures, booleans and {{...}} date pictures; the raw value otherwise.
std::string display_value(const vsdx::CellView& value, std::string_view format, std::string_view type);

// The Hyperlink row whose Default cell is true, else the first; nullopt without one.
std::optional<dxf::Hyperlink> default_hyperlink(const vsdx::Shape& shape);
}  // namespace converter
