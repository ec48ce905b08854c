// converter/colour.cpp — the colour table, theme colours and DrawingML modifiers.
#include "converter/colour.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/numbers.hpp"
#include "converter/cells.hpp"

namespace converter {
namespace {
// Visio's standard colour table, indices 0..23.
constexpr std::array<common::Rgb, 24> STANDARD{{
    {0, 0, 0},       {255, 255, 255}, {255, 0, 0},     {0, 255, 0},     {0, 0, 255},     {255, 255, 0},
    {255, 0, 255},   {0, 255, 255},   {128, 0, 0},     {0, 128, 0},     {0, 0, 128},     {128, 128, 0},
    {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {230, 230, 230}, {205, 205, 205}, {179, 179, 179},
    {154, 154, 154}, {128, 128, 128}, {102, 102, 102}, {77, 77, 77},    {51, 51, 51},    {26, 26, 26},
}};

// Indices above this are not colour-table entries a drawing writes (Visio keeps a few hundred).
constexpr long long MAX_TABLE_INDEX = 4096;
// Master levels and style sheet parents followed at most (a cycle in a damaged file ends here).
constexpr int MAX_CHAIN = 16;
// The value of a variant cell that hands the choice to the page.
constexpr long long FROM_PAGE = 65534;

// Where a themed colour of one role comes from.
struct RoleCells {
    std::string_view colour, matrix;
    long long default_colour;
    int variant_column;  // column of a varStyle row: fill, line, effect, font
};

RoleCells role_cells(ColourRole role) {
    switch (role) {
        case ColourRole::line: return {"QuickStyleLineColor", "QuickStyleLineMatrix", 100, 1};
        case ColourRole::fill: return {"QuickStyleFillColor", "QuickStyleFillMatrix", 100, 0};
        case ColourRole::shadow: return {"QuickStyleShadowColor", "QuickStyleEffectsMatrix", 100, 2};
        case ColourRole::text: break;
    }
    return {"QuickStyleFontColor", "QuickStyleFontMatrix", 0, 3};
}

// The format-scheme list a themed colour of `role` draws from: a connector's lines and text have
// lists of their own (empty in themes without them: then the shapes' lists serve).
const std::vector<std::optional<vsdx::ThemeColour>>& role_list(const vsdx::Theme& theme, ColourRole role,
                                                              bool connector) {
    auto own = [&](const auto& shapes, const auto& connectors) -> const auto& {
        return connector && !connectors.empty() ? connectors : shapes;
    };
    switch (role) {
        case ColourRole::line: return own(theme.line_styles, theme.connector_line_styles);
        case ColourRole::fill: return theme.fill_styles;
        case ColourRole::shadow: return theme.effect_styles;
        case ColourRole::text: break;
    }
    return own(theme.font_styles, theme.connector_font_styles);
}

// The cell a role's colour is read from, which names the style sheet kind to follow.
std::string_view role_cell(ColourRole role) {
    switch (role) {
        case ColourRole::line: return "LineColor";
        case ColourRole::fill: return "FillForegnd";
        case ColourRole::shadow: return "ShdwForegnd";
        case ColourRole::text: break;
    }
    return "Color";
}

// Whether a cell hands its colour to the theme: V='Themed', or no V under a theme formula.
bool themed(std::string_view value, std::string_view formula) {
    return value == "Themed" || (value.empty() && formula.find("THEME") != std::string_view::npos);
}

// A colour of the theme's colour scheme by its name (dk1, lt2, accent3, bkgnd, ...; the format
// scheme's tx1, bg1, tx2 and bg2 are dk1, lt1, dk2 and lt2).
std::optional<common::Rgb> named_colour(const vsdx::Theme& theme, std::string_view name) {
    if (name == "tx1") name = "dk1";
    else if (name == "bg1") name = "lt1";
    else if (name == "tx2") name = "dk2";
    else if (name == "bg2") name = "lt2";
    for (const auto& [n, rgb] : theme.colours)
        if (n == name) return parse_hex(rgb);
    return std::nullopt;
}

// Whole-number value of a text, or nullopt.
std::optional<long long> whole(std::string_view text) {
    auto v = common::parse_number(text);
    if (!v || !std::isfinite(*v) || std::fabs(*v) > 1e15 || *v != std::trunc(*v)) return std::nullopt;
    return static_cast<long long>(*v);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

struct Hsl {
    double h, s, l;
};

Hsl to_hsl(common::Rgb c) {
    double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
    double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    double l = (mx + mn) / 2, d = mx - mn;
    if (d <= 0) return {0, 0, l};
    double s = l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
    double h = mx == r ? (g - b) / d + (g < b ? 6 : 0) : mx == g ? (b - r) / d + 2 : (r - g) / d + 4;
    return {h / 6, s, l};
}

double hue_part(double p, double q, double t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6) return p + (q - p) * 6 * t;
    if (t < 0.5) return q;
    if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

int channel(double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

common::Rgb from_hsl(Hsl c) {
    c.s = std::clamp(c.s, 0.0, 1.0);
    c.l = std::clamp(c.l, 0.0, 1.0);
    if (c.s == 0) return {channel(c.l), channel(c.l), channel(c.l)};
    double q = c.l < 0.5 ? c.l * (1 + c.s) : c.l + c.s - c.l * c.s, p = 2 * c.l - q;
    return {channel(hue_part(p, q, c.h + 1.0 / 3)), channel(hue_part(p, q, c.h)), channel(hue_part(p, q, c.h - 1.0 / 3))};
}
}  // namespace

std::optional<common::Rgb> parse_hex(std::string_view text) {
    if (text.size() < 7 || text[0] != '#') return std::nullopt;
    int parts[3];
    for (int i = 0; i < 3; ++i) {
        int hi = hex_digit(text[1 + 2 * i]), lo = hex_digit(text[2 + 2 * i]);
        if (hi < 0 || lo < 0) return std::nullopt;
        parts[i] = hi * 16 + lo;
    }
    return common::Rgb{parts[0], parts[1], parts[2]};
}

Colour apply_modifier(Colour colour, std::string_view name, long long value) {
    double f = std::clamp(static_cast<double>(value) / 100000.0, -10.0, 10.0);
    common::Rgb& c = colour.rgb;
    auto mix = [](int v, double target, double keep) { return channel((v / 255.0) * keep + target * (1 - keep)); };
    if (name == "tint") {
        f = std::clamp(f, 0.0, 1.0);
        c = {mix(c.r, 1, f), mix(c.g, 1, f), mix(c.b, 1, f)};
    } else if (name == "shade") {
        f = std::clamp(f, 0.0, 1.0);
        c = {mix(c.r, 0, f), mix(c.g, 0, f), mix(c.b, 0, f)};
    } else if (name == "lumMod" || name == "lumOff" || name == "satMod") {
        Hsl h = to_hsl(c);
        if (name == "lumMod") h.l *= f;
        else if (name == "lumOff") h.l += f;
        else h.s *= f;
        c = from_hsl(h);
    } else if (name == "alpha") {
        colour.alpha = std::clamp(f, 0.0, 1.0);
    }
    return colour;
}

std::optional<int> alpha_byte(double alpha) {
    if (!(alpha < 1.0 - 1e-9)) return std::nullopt;
    return channel(alpha);
}

Palette::Palette(const std::vector<vsdx::ColorEntry>& entries, const vsdx::Theme* theme, const vsdx::Shape* page_sheet)
    : table_(STANDARD.begin(), STANDARD.end()), theme_(theme), page_sheet_(page_sheet) {
    for (const auto& e : entries) {
        auto rgb = parse_hex(e.rgb);
        if (!rgb || e.index < 0 || e.index > MAX_TABLE_INDEX) continue;
        auto ix = static_cast<std::size_t>(e.index);
        if (ix >= table_.size()) table_.resize(ix + 1);
        table_[ix] = rgb;
    }
}

Palette::Palette(const vsdx::Document& doc, const vsdx::Page* page, bool use_theme)
    : Palette(doc.colors(), !use_theme || doc.themes().empty() ? nullptr : &doc.themes().front(),
              page ? page->sheet() : nullptr) {}

std::optional<common::Rgb> Palette::indexed(long long index) const {
    if (index < 0 || index >= static_cast<long long>(table_.size())) return std::nullopt;
    return table_[static_cast<std::size_t>(index)];
}

std::optional<common::Rgb> Palette::theme_colour(long long number, long long variant) const {
    if (!theme_) return std::nullopt;
    static constexpr std::string_view SLOTS[] = {"dk1",     "lt1",     "accent1", "accent2", "accent3",
                                                 "accent4", "accent5", "accent6", "bkgnd"};
    if (number >= 0 && number <= 8) return named_colour(*theme_, SLOTS[number]);
    // Visio writes the variant colours as 100..106, and as 200..206 in shapes made from its
    // newer stencils.
    if (number >= 200 && number <= 206) number -= 100;
    if (number >= 100 && number <= 106 && !theme_->variant_colours.empty()) {
        auto v = variant >= 0 && variant < static_cast<long long>(theme_->variant_colours.size()) ? variant : 0;
        const auto& colours = theme_->variant_colours[static_cast<std::size_t>(v)];
        auto k = static_cast<std::size_t>(number - 100);
        return k < colours.size() ? parse_hex(colours[k]) : std::nullopt;
    }
    return std::nullopt;
}

long long Palette::variant_index(const vsdx::Shape& shape, std::string_view name) const {
    auto read = [&](const vsdx::Shape* s) -> std::optional<long long> {
        if (!s) return std::nullopt;
        auto c = s->cell(name);
        if (!c) return std::nullopt;
        auto v = whole(c->value);
        if (!v || *v == FROM_PAGE) return std::nullopt;
        return v;
    };
    if (auto v = read(&shape)) return *v;
    return read(page_sheet_).value_or(0);
}

bool Palette::themed_shape(const vsdx::Shape& shape, ColourRole role) const {
    // Visio's ISTHEMED: the shape's ColorSchemeIndex (65534: the page's) above 0, looked up on the
    // shape, its master shapes and the style sheets the role's cell comes from. A drawing that
    // writes the cell nowhere on that chain (made by another program) is taken as themed.
    const std::string_view cell = role_cell(role);
    std::optional<long long> index;
    int depth = 0;
    for (const vsdx::Shape* s = &shape; s && !index && depth < MAX_CHAIN; s = s->master_shape(), ++depth)
        if (auto own = s->own_cell("ColorSchemeIndex")) index = whole(own->value);
    depth = 0;
    for (const vsdx::Shape* s = shape.style_for(cell); s && !index && depth < MAX_CHAIN; s = s->style_for(cell), ++depth)
        if (auto own = s->own_cell("ColorSchemeIndex")) index = whole(own->value);
    if (!index) return true;
    if (*index == FROM_PAGE) {
        if (!page_sheet_) return true;
        auto c = page_sheet_->cell("ColorSchemeIndex");
        index = c ? whole(c->value) : std::nullopt;
        if (!index) return false;
    }
    return *index > 0;
}

std::optional<Colour> Palette::resolve(const vsdx::Shape& shape, std::string_view value, std::string_view formula,
                                       ColourRole role) const {
    if (auto hex = parse_hex(value)) return Colour{*hex};
    if (auto ix = whole(value)) {
        if (auto rgb = indexed(*ix)) return Colour{*rgb};
        return std::nullopt;
    }
    if (!themed(value, formula) || !theme_) return std::nullopt;
    // A shape with no theme applied gets no theme colour (THEMEVAL's default: none here).
    if (!themed_shape(shape, role)) return std::nullopt;

    RoleCells cells = role_cells(role);
    long long number = whole(cell_str(shape, cells.colour).value_or("")).value_or(cells.default_colour);
    return quick_style_colour(shape, number, role);
}

bool Palette::connector(const vsdx::Shape& shape) const {
    // QuickStyleType 3 is a connector; 0 leaves it to Visio, which styles routable shapes (the
    // dynamic connector's ObjType 2) as connectors.
    long long type = whole(cell_str(shape, "QuickStyleType").value_or("")).value_or(0);
    if (type != 0) return type == 3;
    return whole(cell_str(shape, "ObjType").value_or("")).value_or(0) == 2;
}

long long Palette::style_number(const vsdx::Shape& shape, ColourRole role, long long matrix) const {
    if (matrix >= 1 && matrix < 100) return matrix;
    if (matrix < 100 || matrix > 103 || theme_->variant_styles.empty()) return 0;
    long long scheme = variant_index(shape, "VariationStyleIndex");
    if (scheme < 0 || scheme >= static_cast<long long>(theme_->variant_styles.size())) scheme = 0;
    const auto& rows = theme_->variant_styles[static_cast<std::size_t>(scheme)];
    const auto row = static_cast<std::size_t>(matrix - 100);
    const auto column = static_cast<std::size_t>(role_cells(role).variant_column);
    return row < rows.size() && column < rows[row].size() ? rows[row][column] : 0;
}

const vsdx::ThemeColour* Palette::style_entry(const vsdx::Shape& shape, ColourRole role, long long matrix,
                                              bool is_connector) const {
    const auto& list = role_list(*theme_, role, is_connector);
    const long long style = style_number(shape, role, matrix);
    if (style < 1 || style > static_cast<long long>(list.size())) return nullptr;
    const auto& entry = list[static_cast<std::size_t>(style - 1)];
    return entry ? &*entry : nullptr;
}

std::optional<vsdx::Theme::LineEnds> Palette::themed_line_ends(const vsdx::Shape& shape) const {
    if (!theme_ || !themed_shape(shape, ColourRole::line)) return std::nullopt;
    // The lists run parallel to the line styles with one entry before them (no style), so the
    // matrix's 1-based style number is their index.
    const auto& list = connector(shape) && !theme_->connector_line_ends.empty() ? theme_->connector_line_ends
                                                                                : theme_->line_ends;
    const long long matrix = whole(cell_str(shape, role_cells(ColourRole::line).matrix).value_or("")).value_or(0);
    const long long number = style_number(shape, ColourRole::line, matrix);
    if (number < 1 || number >= static_cast<long long>(list.size())) return std::nullopt;
    return list[static_cast<std::size_t>(number)];
}

std::optional<Colour> Palette::quick_style_colour(const vsdx::Shape& shape, long long number, ColourRole role) const {
    long long variant = variant_index(shape, "VariationColorIndex");
    // A variant the theme lacks is its first, as theme_colour reads it.
    if (variant < 0 || variant >= static_cast<long long>(theme_->variant_colours.size())) variant = 0;
    if (role == ColourRole::shadow) {
        auto base = theme_colour(number, variant);
        return base ? std::optional<Colour>(Colour{*base}) : std::nullopt;
    }
    // The matrix picks a style of the format scheme (1-based), or from 100 a row of the variant
    // style scheme; the style's colour is the QuickStyle colour ("phClr") or a fixed colour of
    // the scheme, changed by the style's modifiers. A monotone variant draws every styled shape
    // in its first colour.
    const long long matrix = whole(cell_str(shape, role_cells(role).matrix).value_or("")).value_or(0);
    const bool variant_row = matrix >= 100 && matrix <= 103;
    const auto v = static_cast<std::size_t>(variant);
    if (variant_row && v < theme_->variant_monotone.size() && theme_->variant_monotone[v]) number = 100;
    const bool is_connector = connector(shape);
    // Connectors have no variant rows of their own: their text is the theme's dark colour, their
    // lines the plain QuickStyle colour.
    if (variant_row && is_connector && role == ColourRole::text) number = 0;
    auto base = theme_colour(number, variant);
    if (!base) return std::nullopt;
    const vsdx::ThemeColour* entry =
        variant_row && is_connector ? nullptr : style_entry(shape, role, matrix, is_connector);
    // A gradient style is drawn in the plain QuickStyle colour.
    if (!entry || entry->gradient) return Colour{*base};
    std::optional<common::Rgb> rgb = entry->scheme == "phClr" ? base
                                     : entry->scheme.empty() ? parse_hex(entry->rgb)
                                                             : named_colour(*theme_, entry->scheme);
    if (!rgb) return Colour{*base};
    Colour out{*rgb};
    for (const auto& [name, value] : entry->modifiers) out = apply_modifier(out, name, value);
    return out;
}

std::optional<Colour> Palette::plain_colour(const vsdx::Shape& shape, std::string_view name, ColourRole role) const {
    int depth = 0;
    for (const vsdx::Shape* s = &shape; s && depth < MAX_CHAIN; s = s->master_shape(), ++depth)
        if (auto own = s->own_cell(name); own && !themed(own->value, own->formula))
            return resolve(shape, own->value, own->formula, role);
    depth = 0;
    for (const vsdx::Shape* s = shape.style_for(name); s && depth < MAX_CHAIN; s = s->style_for(name), ++depth)
        if (auto own = s->own_cell(name); own && !themed(own->value, own->formula))
            return resolve(shape, own->value, own->formula, role);
    return std::nullopt;
}

std::optional<Colour> text_background(const vsdx::Shape& shape, const Palette& palette) {
    auto cv = shape.cell("TextBkgnd");
    if (!cv) return std::nullopt;
    std::optional<Colour> colour;
    if (auto n = whole(cv->value)) {
        if (*n <= 0 || *n == 255) return std::nullopt;
        auto rgb = palette.indexed(*n - 1);
        if (!rgb) return std::nullopt;
        colour = Colour{*rgb};
    } else {
        colour = palette.resolve(shape, cv->value, cv->formula, ColourRole::fill);
    }
    if (!colour) return std::nullopt;
    double t = cell(shape, "TextBkgndTrans", 0.0);
    if (std::isfinite(t)) colour->alpha *= 1.0 - std::clamp(t, 0.0, 1.0);
    if (colour->alpha <= 0.0) return std::nullopt;
    return colour;
}

std::optional<Colour> Palette::cell_colour(const vsdx::Shape& shape, std::string_view name, ColourRole role,
                                           std::string_view trans_cell) const {
    auto cv = shape.cell(name);
    if (!cv) return std::nullopt;
    // Where no theme is applied (or the package has none), a themed cell shows the plain colour
    // beneath it in the chain ("No Style"'s white fill and black line), as Visio draws it.
    std::optional<Colour> colour = themed(cv->value, cv->formula) && (!theme_ || !themed_shape(shape, role))
                                       ? plain_colour(shape, name, role)
                                       : resolve(shape, cv->value, cv->formula, role);
    if (colour && !trans_cell.empty()) {
        double t = cell(shape, trans_cell, 0.0);
        if (std::isfinite(t)) colour->alpha *= 1.0 - std::clamp(t, 0.0, 1.0);
    }
    return colour;
}
}  // namespace converter
