// converter/colour.hpp — colours as Visio shows them: hex values, indices into the document's
// colour table, and themed cells resolved through the QuickStyle cells and the theme.
//
// A cell's V is Visio's last computed value and is used whenever it is a colour (even under a
// THEMEVAL() formula); the theme is consulted only for V='Themed' (or no V under a theme
// formula). One Palette serves one page: the colour table, the theme and the page's variant.
#pragma once
#include <optional>
#include <string_view>
#include <vector>

#include "common/colour.hpp"
#include "vsdx/reader.hpp"

namespace converter {
// A colour and its opacity (1 opaque .. 0 invisible).
struct Colour {
    common::Rgb rgb;
    double alpha = 1.0;
    friend bool operator==(const Colour&, const Colour&) = default;
};

// What a colour is drawn for: it picks the QuickStyle colour and format-scheme list of a themed cell.
enum class ColourRole { line, fill, text, shadow };

class Palette {
public:
    // The document's colour table (Visio's 24 standard colours overlaid by its ColorEntry rows by
    // IX) and, when `use_theme`, its first theme, with the page's variant indices; `page` may be null.
    Palette(const vsdx::Document& doc, const vsdx::Page* page, bool use_theme = true);
    // A table built from entries alone and an optional theme (no document needed).
    Palette(const std::vector<vsdx::ColorEntry>& entries, const vsdx::Theme* theme, const vsdx::Shape* page_sheet);

    // The colour table's entry `index`; nullopt when it has none.
    std::optional<common::Rgb> indexed(long long index) const;
    // A theme colour by QuickStyle number (0 dk1, 1 lt1, 2..7 accent1..6, 8 bkgnd, 100..106 and
    // 200..206 the variant colours of variant `variant`); nullopt without a theme or such a colour.
    std::optional<common::Rgb> theme_colour(long long number, long long variant) const;
    // The colour of value `value` (formula `formula`) of `shape` drawn as `role`; nullopt when
    // it names no colour. Themed values go through the shape's QuickStyle cells.
    std::optional<Colour> resolve(const vsdx::Shape& shape, std::string_view value, std::string_view formula,
                                  ColourRole role) const;
    // The colour of the shape's cell `cell` (through inheritance; a themed cell of a shape Visio
    // applies no theme to takes the plain colour beneath it)
    // drawn as `role`, with the transparency of `trans_cell` (0..1; empty: none) applied; nullopt
    // when it names no colour.
    std::optional<Colour> cell_colour(const vsdx::Shape& shape, std::string_view cell, ColourRole role,
                                      std::string_view trans_cell = {}) const;
    // The line ends the theme gives the shape (its connector or shape line style by the
    // QuickStyle line matrix), for its cells written "Themed"; nullopt without a theme, when the
    // shape has none applied, or when the theme gives its style no line ends.
    std::optional<vsdx::Theme::LineEnds> themed_line_ends(const vsdx::Shape& shape) const;

private:
    std::vector<std::optional<common::Rgb>> table_;
    const vsdx::Theme* theme_ = nullptr;
    const vsdx::Shape* page_sheet_ = nullptr;
    long long variant_index(const vsdx::Shape& shape, std::string_view cell) const;
    // QuickStyle colour `number` of the theme drawn as `role` for `shape` (variant and matrix applied).
    std::optional<Colour> quick_style_colour(const vsdx::Shape& shape, long long number, ColourRole role) const;
    // Whether a theme is applied to the shape for `role` (Visio's ISTHEMED).
    bool themed_shape(const vsdx::Shape& shape, ColourRole role) const;
    // The nearest plain (not themed) colour of the cell along the shape's chain, style sheets last.
    std::optional<Colour> plain_colour(const vsdx::Shape& shape, std::string_view name, ColourRole role) const;
    // Whether the theme styles the shape as a connector.
    bool connector(const vsdx::Shape& shape) const;
    // The 1-based format-scheme style QuickStyle matrix value `matrix` picks for `role`; 0 for none.
    long long style_number(const vsdx::Shape& shape, ColourRole role, long long matrix) const;
    // The format-scheme style QuickStyle matrix value `matrix` picks for `role`, or nullptr.
    const vsdx::ThemeColour* style_entry(const vsdx::Shape& shape, ColourRole role, long long matrix,
                                         bool is_connector) const;
};

// The colour of the shape's text background: TextBkgnd 0 and 255 are none, a number n the colour
// table's entry n - 1, "#RRGGBB" the colour itself; a TextBkgndTrans of 100 % is none.
std::optional<Colour> text_background(const vsdx::Shape& shape, const Palette& palette);

// "#RRGGBB" (either case; what follows the six digits is ignored) as a colour; nullopt for
// anything else.
std::optional<common::Rgb> parse_hex(std::string_view text);
// A DrawingML colour modifier applied to `colour` (tint, shade, lumMod, lumOff, satMod, alpha;
// `value` in 1/100000); unknown modifiers leave it as it is.
Colour apply_modifier(Colour colour, std::string_view name, long long value);
// An opacity (0..1) as the byte DXF's transparency holds (0 clear .. 255 opaque); nullopt when opaque.
std::optional<int> alpha_byte(double alpha);
}  // namespace converter
