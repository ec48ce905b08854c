// converter/style.hpp — a shape's outline attributes, fill and shadow.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/colour.hpp"
#include "converter/colour.hpp"
#include "dxf/types.hpp"
#include "vsdx/reader.hpp"

namespace converter {
// How a shape's closed paths are filled.
struct FillStyle {
    Colour foreground;                     // solid fill, pattern lines, a gradient's first colour
    std::optional<Colour> background;      // beneath a pattern; a gradient's second colour
    int pattern = 1;                       // Visio FillPattern: 1 solid, 2..24 patterns, 25..40 gradients
    std::optional<dxf::HatchGradient> gradient;  // when the fill is a gradient DXF can hold
};

// A shadow: its colour and its offset in page inches.
struct ShadowStyle {
    Colour colour;
    double dx = 0, dy = 0;
};

struct ShapeStyle {
    std::optional<dxf::Attribs> outline;   // none when no line is drawn
    std::optional<FillStyle> fill;         // none when nothing fills
    std::optional<ShadowStyle> shadow;     // none when the shape casts none
};

// The shape's outline, fill and shadow with colours resolved through `palette`; throws when a
// pattern is not finite. `over_fill`: the shape lies over a fill drawn before it (a white fill
// then stays, since it hides that fill as in Visio).
ShapeStyle style(const vsdx::Shape& shape, const std::string& layer, const Palette& palette, bool over_fill = false);
}  // namespace converter
