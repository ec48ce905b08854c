// vsdx/theme.cpp — a DrawingML theme part: colour scheme, format scheme, font scheme and
// Visio's variants of them.
#include "vsdx/detail/document_builder.hpp"

#include "vsdx/detail/xml.hpp"

namespace vsdx::detail {
namespace {
// "#RRGGBB" of a DrawingML colour element (srgbClr val, or a system colour's last value).
std::string drawingml_rgb(pugi::xml_node colour) {
    for (pugi::xml_node c = colour.first_child(); c; c = c.next_sibling()) {
        if (is(c, "srgbClr")) return "#" + std::string(c.attribute("val").value());
        if (is(c, "sysClr")) return "#" + std::string(c.attribute("lastClr").value());
    }
    return {};
}

// A DrawingML colour element (srgbClr, sysClr, schemeClr, ...) with its modifiers.
std::optional<ThemeColour> drawingml_colour(pugi::xml_node c) {
    ThemeColour out;
    if (is(c, "srgbClr")) out.rgb = "#" + std::string(c.attribute("val").value());
    else if (is(c, "sysClr")) out.rgb = "#" + std::string(c.attribute("lastClr").value());
    else if (is(c, "schemeClr")) out.scheme = c.attribute("val").value();
    else return std::nullopt;
    if (out.rgb.size() == 1 || (out.rgb.empty() && out.scheme.empty())) return std::nullopt;
    for (pugi::xml_node m = c.first_child(); m; m = m.next_sibling())
        if (m.type() == pugi::node_element)
            if (auto v = common::parse_int(m.attribute("val").value()))
                out.modifiers.emplace_back(std::string(local_name(m.name())), *v);
    return out;
}

// The first colour element directly under `node`.
std::optional<ThemeColour> first_colour(pugi::xml_node node) {
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (auto colour = drawingml_colour(c)) return colour;
    return std::nullopt;
}

// The colour a fill element draws in: solidFill's colour, a gradient's first stop; none for noFill.
std::optional<ThemeColour> fill_colour(pugi::xml_node fill) {
    if (is(fill, "solidFill")) return first_colour(fill);
    if (is(fill, "gradFill")) {
        auto first = first_colour(child(child(fill, "gsLst"), "gs"));
        if (first) first->gradient = true;
        return first;
    }
    if (is(fill, "pattFill")) return first_colour(child(fill, "fgClr"));
    return std::nullopt;
}

// The colour a line style draws in.
std::optional<ThemeColour> line_colour(pugi::xml_node ln) { return fill_colour(child(ln, "solidFill")); }

// The colour of a font style (a fontProps element).
std::optional<ThemeColour> font_colour(pugi::xml_node props) { return first_colour(child(props, "color")); }

// An XML boolean attribute ("1", "true"); false when absent.
bool is_true_attribute(pugi::xml_attribute a) {
    std::string_view v = a.value();
    return v == "1" || v == "true";
}

// The styles of one format-scheme list; `colour_of` takes one list entry to its colour.
template <class ColourOf>
std::vector<std::optional<ThemeColour>> style_list(pugi::xml_node list, ColourOf colour_of) {
    std::vector<std::optional<ThemeColour>> out;
    for (pugi::xml_node e = list.first_child(); e; e = e.next_sibling())
        if (e.type() == pugi::node_element) out.push_back(colour_of(e));
    return out;
}

// Visio's theme extensions of one element (bkgnd, variant schemes): the children of its a:ext elements.
template <class Visit>
void each_extension(pugi::xml_node node, Visit visit) {
    for (pugi::xml_node ext = child(child(node, "extLst"), "ext"); ext; ext = ext.next_sibling())
        for (pugi::xml_node e = ext.first_child(); e; e = e.next_sibling())
            if (e.type() == pugi::node_element) visit(e);
}

Theme::Fonts drawingml_fonts(pugi::xml_node font) {
    Theme::Fonts f;
    f.latin = child(font, "latin").attribute("typeface").value();
    f.east_asian = child(font, "ea").attribute("typeface").value();
    f.complex = child(font, "cs").attribute("typeface").value();
    for (pugi::xml_node n = font.first_child(); n; n = n.next_sibling())
        if (is(n, "font")) f.scripts.emplace_back(n.attribute("script").value(), n.attribute("typeface").value());
    return f;
}

// The colour scheme's slots, with Visio's background colour and variant colour schemes.
void read_colour_scheme(pugi::xml_node elements, Theme& theme) {
    for (pugi::xml_node c = child(elements, "clrScheme").first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) {
            std::string rgb = drawingml_rgb(c);
            if (!rgb.empty()) theme.colours.emplace_back(std::string(local_name(c.name())), rgb);
        }
    pugi::xml_node scheme = child(elements, "clrScheme");
    each_extension(scheme, [&](pugi::xml_node e) {
        if (is(e, "bkgnd")) {
            std::string rgb = drawingml_rgb(e);
            if (!rgb.empty()) theme.colours.emplace_back("bkgnd", rgb);
        } else if (is(e, "variationClrSchemeLst")) {
            for (pugi::xml_node v = child(e, "variationClrScheme"); v; v = v.next_sibling()) {
                if (!is(v, "variationClrScheme")) continue;
                std::vector<std::string> colours(7);
                for (int k = 0; k < 7; ++k)
                    colours[static_cast<std::size_t>(k)] = drawingml_rgb(child(v, "varColor" + std::to_string(k + 1)));
                theme.variant_colours.push_back(std::move(colours));
                theme.variant_monotone.push_back(is_true_attribute(v.attribute("monotone")));
            }
        }
    });
}

// The format scheme's fill, line and effect styles.
void read_format_scheme(pugi::xml_node elements, Theme& theme) {
    pugi::xml_node format = child(elements, "fmtScheme");
    theme.fill_styles = style_list(child(format, "fillStyleLst"), fill_colour);
    theme.line_styles = style_list(child(format, "lnStyleLst"), line_colour);
    theme.effect_styles = style_list(child(format, "effectStyleLst"), [](pugi::xml_node effect) {
        return first_colour(child(child(effect, "effectLst"), "outerShdw"));
    });
}

// The line ends of each vt:lineStyle of a list, in order (a missing attribute keeps its default).
std::vector<Theme::LineEnds> line_end_list(pugi::xml_node list) {
    std::vector<Theme::LineEnds> out;
    for (pugi::xml_node style = child(list, "lineStyle"); style; style = style.next_sibling()) {
        if (!is(style, "lineStyle")) continue;
        const pugi::xml_node ex = child(style, "lineEx");
        Theme::LineEnds ends;
        auto read = [&](const char* name, long long& into) {
            if (pugi::xml_attribute a = ex.attribute(name)) into = whole_or_zero(a.value());
        };
        read("start", ends.begin);
        read("startSize", ends.begin_size);
        read("end", ends.end);
        read("endSize", ends.end_size);
        out.push_back(ends);
    }
    return out;
}

// Visio's extensions of the theme: the connector scheme's fill and line styles, the font styles
// (of shapes and of connectors) and the variant style schemes' varStyle rows.
void read_visio_styles(pugi::xml_node elements, Theme& theme) {
    each_extension(elements, [&](pugi::xml_node e) {
        if (is(e, "fmtConnectorScheme")) {
            theme.connector_fill_styles = style_list(child(e, "fillStyleLst"), fill_colour);
            theme.connector_line_styles = style_list(child(e, "lnStyleLst"), line_colour);
            return;
        }
        if (is(e, "lineStyles")) {
            theme.line_ends = line_end_list(child(e, "fmtSchemeLineStyles"));
            theme.connector_line_ends = line_end_list(child(e, "fmtConnectorSchemeLineStyles"));
            return;
        }
        if (is(e, "fontStylesGroup")) {
            theme.font_styles = style_list(child(e, "fontStyles"), font_colour);
            theme.connector_font_styles = style_list(child(e, "connectorFontStyles"), font_colour);
            return;
        }
        if (!is(e, "variationStyleSchemeLst")) return;
        for (pugi::xml_node v = child(e, "variationStyleScheme"); v; v = v.next_sibling()) {
            if (!is(v, "variationStyleScheme")) continue;
            std::vector<std::vector<long long>> rows;
            for (pugi::xml_node r = child(v, "varStyle"); r; r = r.next_sibling())
                if (is(r, "varStyle"))
                    rows.push_back({whole_or_zero(r.attribute("fillIdx").value()), whole_or_zero(r.attribute("lineIdx").value()),
                                    whole_or_zero(r.attribute("effectIdx").value()), whole_or_zero(r.attribute("fontIdx").value())});
            theme.variant_styles.push_back(std::move(rows));
        }
    });
}
}  // namespace

std::optional<Theme> read_theme(const Package& pkg, const std::string& part) {
    if (!pkg.has(part)) return std::nullopt;
    std::optional<PartBytes> data = pkg.read(part);
    if (!data) return std::nullopt;
    pugi::xml_document xml;
    if (!xml.load_buffer_inplace(data->data.get(), data->size, pugi::parse_default, pugi::encoding_auto))
        return std::nullopt;
    Theme theme;
    theme.part = part;
    pugi::xml_node elements = child(xml.document_element(), "themeElements");
    read_colour_scheme(elements, theme);
    read_format_scheme(elements, theme);
    read_visio_styles(elements, theme);
    pugi::xml_node fonts = child(elements, "fontScheme");
    theme.major = drawingml_fonts(child(fonts, "majorFont"));
    theme.minor = drawingml_fonts(child(fonts, "minorFont"));
    return theme;
}
}  // namespace vsdx::detail
