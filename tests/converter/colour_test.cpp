// Colours as Visio shows them: the colour table, theme colours through the QuickStyle cells,
// and what reaches the DXF for fills (gradients, transparency, patterns, holes) and shadows.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "common/numbers.hpp"
#include "converter/arrows.hpp"
#include "converter/colour.hpp"
#include "converter/page.hpp"
#include "support.hpp"
#include "tag_list.hpp"
#include "vsdx_builder.hpp"

namespace {
using converter::Colour;
using converter::ColourRole;

std::string cell(const std::string& n, const std::string& v) { return "<Cell N='" + n + "' V='" + v + "'/>"; }

// A theme with colours no Office theme has, two variant colour schemes (the second monotone), a
// format scheme whose fills shade or tint the QuickStyle colour, or name white, lt1 or a gradient
// (as Office themes do), whose lines name a fixed and a light colour, a connector scheme whose
// line darkens the QuickStyle colour, font styles (the QuickStyle colour, lt1, a shade; connectors
// a darker QuickStyle colour), one variant style scheme of two rows, and Visio's line ends per
// line style (connectors: style 1 a size-3 arrow at the end; shapes: style 1 a begin arrow 13,
// style 2 an end arrow 1), each list led by its no-style entry.
const std::string THEME =
    "<a:theme xmlns:a='http://schemas.openxmlformats.org/drawingml/2006/main' "
    "xmlns:vt='http://schemas.microsoft.com/office/visio/2012/theme' name='Odd'><a:themeElements>"
    "<a:clrScheme name='Odd'><a:dk1><a:srgbClr val='101010'/></a:dk1><a:lt1><a:srgbClr val='F0F0E0'/></a:lt1>"
    "<a:dk2><a:srgbClr val='202040'/></a:dk2><a:lt2><a:srgbClr val='E0E0F0'/></a:lt2>"
    "<a:accent1><a:srgbClr val='A01010'/></a:accent1><a:accent2><a:srgbClr val='10A010'/></a:accent2>"
    "<a:accent3><a:srgbClr val='1010A0'/></a:accent3><a:accent4><a:srgbClr val='A0A010'/></a:accent4>"
    "<a:accent5><a:srgbClr val='A010A0'/></a:accent5><a:accent6><a:srgbClr val='10A0A0'/></a:accent6>"
    "<a:extLst><a:ext uri='{1}'><vt:bkgnd><a:srgbClr val='FAFAFA'/></vt:bkgnd></a:ext>"
    "<a:ext uri='{2}'><vt:variationClrSchemeLst>"
    "<vt:variationClrScheme><vt:varColor1><a:srgbClr val='111111'/></vt:varColor1>"
    "<vt:varColor2><a:srgbClr val='222222'/></vt:varColor2></vt:variationClrScheme>"
    "<vt:variationClrScheme monotone='1'><vt:varColor1><a:srgbClr val='804020'/></vt:varColor1>"
    "<vt:varColor2><a:srgbClr val='208040'/></vt:varColor2><vt:varColor7><a:srgbClr val='402080'/></vt:varColor7>"
    "</vt:variationClrScheme></vt:variationClrSchemeLst></a:ext></a:extLst></a:clrScheme>"
    "<a:fmtScheme name='Odd'><a:fillStyleLst><a:solidFill><a:schemeClr val='phClr'/></a:solidFill>"
    "<a:solidFill><a:schemeClr val='phClr'><a:shade val='50000'/></a:schemeClr></a:solidFill>"
    "<a:solidFill><a:schemeClr val='phClr'><a:tint val='50000'/><a:alpha val='40000'/></a:schemeClr></a:solidFill>"
    "<a:solidFill><a:srgbClr val='FFFFFF'/></a:solidFill><a:solidFill><a:schemeClr val='lt1'/></a:solidFill>"
    "<a:gradFill><a:gsLst><a:gs pos='0'><a:schemeClr val='phClr'><a:shade val='75000'/></a:schemeClr></a:gs>"
    "<a:gs pos='82000'><a:schemeClr val='phClr'/></a:gs></a:gsLst><a:lin ang='5400000'/></a:gradFill>"
    "</a:fillStyleLst><a:lnStyleLst><a:ln w='9525'><a:solidFill><a:srgbClr val='336699'/></a:solidFill></a:ln>"
    "<a:ln w='9525'><a:solidFill><a:schemeClr val='lt2'/></a:solidFill></a:ln></a:lnStyleLst>"
    "<a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst></a:fmtScheme>"
    "<a:extLst><a:ext uri='{3}'><vt:variationStyleSchemeLst><vt:variationStyleScheme>"
    "<vt:varStyle fillIdx='2' lineIdx='2' effectIdx='1' fontIdx='1'/>"
    "<vt:varStyle fillIdx='1' lineIdx='1' effectIdx='1' fontIdx='2'/></vt:variationStyleScheme>"
    "</vt:variationStyleSchemeLst></a:ext>"
    "<a:ext uri='{4}'><vt:fmtConnectorScheme name='Odd'><a:fillStyleLst><a:solidFill><a:schemeClr val='phClr'/>"
    "</a:solidFill></a:fillStyleLst><a:lnStyleLst><a:ln w='3018'><a:solidFill><a:schemeClr val='phClr'>"
    "<a:lumMod val='50000'/></a:schemeClr></a:solidFill></a:ln></a:lnStyleLst></vt:fmtConnectorScheme></a:ext>"
    "<a:ext uri='{5}'><vt:fontStylesGroup><vt:connectorFontStyles><vt:fontProps style='0'><vt:color>"
    "<a:schemeClr val='phClr'><a:lumMod val='50000'/></a:schemeClr></vt:color></vt:fontProps></vt:connectorFontStyles>"
    "<vt:fontStyles><vt:fontProps style='0'><vt:color><a:schemeClr val='phClr'/></vt:color></vt:fontProps>"
    "<vt:fontProps style='0'><vt:color><a:schemeClr val='lt1'/></vt:color></vt:fontProps>"
    "<vt:fontProps style='0'><vt:color><a:schemeClr val='phClr'><a:shade val='50000'/></a:schemeClr></vt:color>"
    "</vt:fontProps></vt:fontStyles></vt:fontStylesGroup></a:ext>"
    "<a:ext uri='{6}'><vt:lineStyles><vt:fmtConnectorSchemeLineStyles>"
    "<vt:lineStyle><vt:lineEx start='0' end='0'/></vt:lineStyle>"
    "<vt:lineStyle><vt:lineEx start='0' startSize='2' end='4' endSize='3'/></vt:lineStyle>"
    "</vt:fmtConnectorSchemeLineStyles><vt:fmtSchemeLineStyles>"
    "<vt:lineStyle><vt:lineEx start='0' end='0'/></vt:lineStyle>"
    "<vt:lineStyle><vt:lineEx start='13' startSize='1' end='0'/></vt:lineStyle>"
    "<vt:lineStyle><vt:lineEx start='0' end='1'/></vt:lineStyle>"
    "</vt:fmtSchemeLineStyles></vt:lineStyles></a:ext></a:extLst></a:themeElements></a:theme>";

std::filesystem::path write(const std::string& name, const testsupport::VsdxSpec& pkg) {
    auto path = testsupport::fresh_dir("colour") / (name + ".vsdx");
    testsupport::write_vsdx(path, pkg);
    return path;
}

// Shapes with the given cells (IDs 1, 2, ...) on one page with the given page sheet.
testsupport::VsdxSpec shapes_package(const std::vector<std::string>& cells_xml, const std::string& page_sheet = "",
                                     const std::string& extra_attributes = "") {
    testsupport::VsdxSpec pkg;
    testsupport::PageSpec page;
    for (std::size_t i = 0; i < cells_xml.size(); ++i)
        page.shapes_xml += "<Shape ID='" + std::to_string(i + 1) + "' Type='Shape'" + extra_attributes + ">" +
                           cells_xml[i] + "</Shape>";
    page.page_sheet_xml = page_sheet;
    pkg.pages.push_back(page);
    return pkg;
}

// A w x h rectangle (inches) with its lower left corner at x0 on the page's bottom edge, filled
// and outlined unless the cells say otherwise.
std::string rectangle(double w, double h, const std::string& cells, double x0 = 0) {
    auto n = [](double v) { return common::general(v); };
    return cell("PinX", n(x0 + w / 2)) + cell("PinY", n(h / 2)) + cell("Width", n(w)) + cell("Height", n(h)) +
           cell("LocPinX", n(w / 2)) + cell("LocPinY", n(h / 2)) + cells +
           "<Section N='Geometry' IX='0'><Row T='MoveTo' IX='1'><Cell N='X' V='0'/><Cell N='Y' V='0'/></Row>"
           "<Row T='LineTo' IX='2'><Cell N='X' V='" + n(w) + "'/><Cell N='Y' V='0'/></Row>"
           "<Row T='LineTo' IX='3'><Cell N='X' V='" + n(w) + "'/><Cell N='Y' V='" + n(h) + "'/></Row>"
           "<Row T='LineTo' IX='4'><Cell N='X' V='0'/><Cell N='Y' V='" + n(h) + "'/></Row>"
           "<Row T='LineTo' IX='5'><Cell N='X' V='0'/><Cell N='Y' V='0'/></Row></Section>";
}

struct Converted {
    std::vector<dxftest::EntityTags> entities;
    std::filesystem::path dxf;
};

// Converts the package (inches, master instances drawn loose) and reads its one page's entities back.
Converted convert(const std::string& name, const testsupport::VsdxSpec& pkg) {
    auto in = write(name, pkg);
    auto out = in.parent_path() / "out";
    auto result = converter::convert_file(in, out, converter::Options{"in", 1.0, false});
    EXPECT_EQ(result.size(), 1u);
    std::ifstream f(result.at(0).first);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return {dxftest::entity_tags(text), result.at(0).first};
}

std::vector<std::string> values(const dxftest::EntityTags& e, int code) {
    std::vector<std::string> out;
    for (const auto& [c, v] : e.tags)
        if (c == code) out.push_back(v);
    return out;
}
std::string first(const dxftest::EntityTags& e, int code) {
    auto v = values(e, code);
    return v.empty() ? "" : v.front();
}
std::vector<const dxftest::EntityTags*> of_type(const Converted& c, const std::string& type) {
    std::vector<const dxftest::EntityTags*> out;
    for (const auto& e : c.entities)
        if (e.type == type) out.push_back(&e);
    return out;
}
}  // namespace

TEST(ColourCells, ValuesResolveThroughTableAndTheme) {
    const std::vector<vsdx::ColorEntry> entries{{24, "#123456"}, {4, "#0A0B0C"}, {30, "not a colour"}};
    // The theme is read by the model from a package, as every drawing's is.
    testsupport::VsdxSpec theme_pkg = shapes_package({""});
    theme_pkg.themes_xml.push_back(THEME);
    auto doc = vsdx::Document::open(write("theme", theme_pkg));
    ASSERT_EQ(doc->themes().size(), 1u);
    const vsdx::Theme& theme = doc->themes()[0];

    struct Case {
        const char* what;
        std::string cells;  // the shape's QuickStyle and variant cells
        std::string value, formula;
        ColourRole role;
        std::optional<Colour> want;
    } cases[] = {
        {"hex", "", "#FF8000", "", ColourRole::line, Colour{{255, 128, 0}}},
        {"hex under a theme formula is Visio's computed value", "", "#00FF00", "THEMEVAL()", ColourRole::fill,
         Colour{{0, 255, 0}}},
        {"standard index 9: dark green", "", "9", "", ColourRole::line, Colour{{0, 128, 0}}},
        {"standard index 14", "", "14", "", ColourRole::line, Colour{{192, 192, 192}}},
        {"index 4 overlaid by the document", "", "4", "", ColourRole::line, Colour{{10, 11, 12}}},
        {"index 24 from the document", "", "24", "", ColourRole::fill, Colour{{0x12, 0x34, 0x56}}},
        {"index with no entry", "", "25", "", ColourRole::fill, std::nullopt},
        {"an entry that is no colour gives none", "", "30", "", ColourRole::fill, std::nullopt},
        {"negative index", "", "-1", "", ColourRole::fill, std::nullopt},
        {"a formula text is no colour", "", "RGB(1,2,3)", "", ColourRole::fill, std::nullopt},
        {"QuickStyle 0 dk1", cell("QuickStyleLineColor", "0"), "Themed", "THEMEVAL()", ColourRole::line,
         Colour{{0x10, 0x10, 0x10}}},
        {"QuickStyle 1 lt1", cell("QuickStyleFillColor", "1"), "Themed", "", ColourRole::fill, Colour{{0xF0, 0xF0, 0xE0}}},
        {"QuickStyle 2 accent1", cell("QuickStyleFillColor", "2"), "Themed", "", ColourRole::fill,
         Colour{{0xA0, 0x10, 0x10}}},
        {"QuickStyle 7 accent6", cell("QuickStyleFontColor", "7"), "Themed", "", ColourRole::text,
         Colour{{0x10, 0xA0, 0xA0}}},
        {"QuickStyle 8 background", cell("QuickStyleShadowColor", "8"), "Themed", "", ColourRole::shadow,
         Colour{{0xFA, 0xFA, 0xFA}}},
        {"QuickStyle 100, variant 0", cell("QuickStyleFillColor", "100"), "Themed", "", ColourRole::fill,
         Colour{{0x11, 0x11, 0x11}}},
        {"QuickStyle 101, variant 1", cell("QuickStyleFillColor", "101") + cell("VariationColorIndex", "1"), "Themed",
         "", ColourRole::fill, Colour{{0x20, 0x80, 0x40}}},
        {"QuickStyle 106, variant 1", cell("QuickStyleLineColor", "106") + cell("VariationColorIndex", "1"), "Themed",
         "", ColourRole::line, Colour{{0x40, 0x20, 0x80}}},
        {"QuickStyle 201 is variant colour 2 as well", cell("QuickStyleFillColor", "201") + cell("VariationColorIndex", "1"),
         "Themed", "", ColourRole::fill, Colour{{0x20, 0x80, 0x40}}},
        {"65534 takes the page's variant (none here: 0)",
         cell("QuickStyleFillColor", "100") + cell("VariationColorIndex", "65534"), "Themed", "", ColourRole::fill,
         Colour{{0x11, 0x11, 0x11}}},
        {"a variant beyond the list takes the first", cell("QuickStyleFillColor", "100") + cell("VariationColorIndex", "9"),
         "Themed", "", ColourRole::fill, Colour{{0x11, 0x11, 0x11}}},
        {"no V, a theme formula", cell("QuickStyleFillColor", "3"), "", "THEMEVAL(\"FillColor\")", ColourRole::fill,
         Colour{{0x10, 0xA0, 0x10}}},
        {"fill matrix 2: shade 50 %", cell("QuickStyleFillColor", "2") + cell("QuickStyleFillMatrix", "2"), "Themed", "",
         ColourRole::fill, Colour{{0x50, 0x08, 0x08}}},
        {"fill matrix 3: tint 50 % and alpha 40 %", cell("QuickStyleFillColor", "2") + cell("QuickStyleFillMatrix", "3"),
         "Themed", "", ColourRole::fill, Colour{{0xD0, 0x88, 0x88}, 0.4}},
        {"fill matrix 4 names white: white, as Visio fills it",
         cell("QuickStyleFillColor", "2") + cell("QuickStyleFillMatrix", "4"), "Themed", "", ColourRole::fill,
         Colour{{0xFF, 0xFF, 0xFF}}},
        {"fill matrix 5 names lt1: the theme's lt1", cell("QuickStyleFillColor", "2") + cell("QuickStyleFillMatrix", "5"),
         "Themed", "", ColourRole::fill, Colour{{0xF0, 0xF0, 0xE0}}},
        {"fill matrix 6, a gradient: the plain QuickStyle colour, not its shaded first stop",
         cell("QuickStyleFillColor", "2") + cell("QuickStyleFillMatrix", "6"), "Themed", "", ColourRole::fill,
         Colour{{0xA0, 0x10, 0x10}}},
        {"line matrix naming a fixed colour: that colour",
         cell("QuickStyleLineColor", "2") + cell("QuickStyleLineMatrix", "1"), "Themed", "", ColourRole::line,
         Colour{{0x33, 0x66, 0x99}}},
        {"line matrix naming a scheme colour: lt2", cell("QuickStyleLineColor", "0") + cell("QuickStyleLineMatrix", "2"),
         "Themed", "", ColourRole::line, Colour{{0xE0, 0xE0, 0xF0}}},
        {"no line matrix: the plain QuickStyle colour", cell("QuickStyleLineColor", "2"), "Themed", "", ColourRole::line,
         Colour{{0xA0, 0x10, 0x10}}},
        {"a connector (QuickStyleType 3) takes the connector scheme's line: lumMod 50 %",
         cell("QuickStyleLineColor", "2") + cell("QuickStyleLineMatrix", "1") + cell("QuickStyleType", "3"), "Themed",
         "", ColourRole::line, Colour{{0x50, 0x08, 0x08}}},
        {"so does a routable shape Visio styles on its own (ObjType 2, QuickStyleType 0)",
         cell("QuickStyleLineColor", "2") + cell("QuickStyleLineMatrix", "1") + cell("ObjType", "2"), "Themed", "",
         ColourRole::line, Colour{{0x50, 0x08, 0x08}}},
        {"a connector's line on a variant row: the plain QuickStyle colour",
         cell("QuickStyleLineColor", "2") + cell("QuickStyleLineMatrix", "100") + cell("ObjType", "2"), "Themed", "",
         ColourRole::line, Colour{{0xA0, 0x10, 0x10}}},
        {"font matrix 1: the font style's QuickStyle colour",
         cell("QuickStyleFontColor", "3") + cell("QuickStyleFontMatrix", "1"), "Themed", "", ColourRole::text,
         Colour{{0x10, 0xA0, 0x10}}},
        {"font matrix 2 names lt1", cell("QuickStyleFontColor", "3") + cell("QuickStyleFontMatrix", "2"), "Themed", "",
         ColourRole::text, Colour{{0xF0, 0xF0, 0xE0}}},
        {"font matrix 3 shades it", cell("QuickStyleFontColor", "3") + cell("QuickStyleFontMatrix", "3"), "Themed", "",
         ColourRole::text, Colour{{0x08, 0x50, 0x08}}},
        {"font matrix 101 goes through the variant row's fontIdx (2: lt1)",
         cell("QuickStyleFontColor", "3") + cell("QuickStyleFontMatrix", "101"), "Themed", "", ColourRole::text,
         Colour{{0xF0, 0xF0, 0xE0}}},
        {"a connector's text takes the connector font style",
         cell("QuickStyleFontColor", "3") + cell("QuickStyleFontMatrix", "1") + cell("QuickStyleType", "3"), "Themed",
         "", ColourRole::text, Colour{{0x08, 0x50, 0x08}}},
        {"a connector's text on a variant row: dk1",
         cell("QuickStyleFontColor", "3") + cell("QuickStyleFontMatrix", "100") + cell("QuickStyleType", "3"), "Themed",
         "", ColourRole::text, Colour{{0x10, 0x10, 0x10}}},
        {"a monotone variant draws a variant row in its first colour (804020, shaded by fill style 2)",
         cell("QuickStyleFillColor", "2") + cell("QuickStyleFillMatrix", "100") + cell("VariationColorIndex", "1"),
         "Themed", "", ColourRole::fill, Colour{{0x40, 0x20, 0x10}}},
        {"matrix 100: the variant style's fill (2: shade)",
         cell("QuickStyleFillColor", "4") + cell("QuickStyleFillMatrix", "100"), "Themed", "", ColourRole::fill,
         Colour{{0x08, 0x08, 0x50}}},
        {"a matrix beyond the list leaves the colour", cell("QuickStyleFillColor", "2") + cell("QuickStyleFillMatrix", "9"),
         "Themed", "", ColourRole::fill, Colour{{0xA0, 0x10, 0x10}}},
        {"an unknown QuickStyle number gives none", cell("QuickStyleFillColor", "50"), "Themed", "", ColourRole::fill,
         std::nullopt},
    };
    std::vector<std::string> shapes;
    for (const auto& c : cases) shapes.push_back(c.cells);
    auto shapes_doc = vsdx::Document::open(write("cases", shapes_package(shapes)));
    const auto& page_shapes = shapes_doc->pages().at(0).shapes();
    ASSERT_EQ(page_shapes.size(), std::size(cases));
    const converter::Palette palette(entries, &theme, nullptr);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(palette.resolve(*page_shapes[i], c.value, c.formula, c.role), c.want) << c.what;
    }

    // Without a theme part, themed cells give no colour; indices still resolve.
    const converter::Palette plain(entries, nullptr, nullptr);
    EXPECT_EQ(plain.resolve(*page_shapes[11], "Themed", "", ColourRole::fill), std::nullopt);
    EXPECT_EQ(plain.resolve(*page_shapes[0], "2", "", ColourRole::fill), (Colour{{255, 0, 0}}));
}

// Arrowheads written "Themed" (a theme's connectors) take the line ends of the shape's line
// style, from the connector list for connectors; a value of the shape's own wins, and a shape
// with no theme applied or a drawing without a theme draws none.
TEST(ColourCells, ThemedLineEndsComeFromTheLineStyle) {
    struct Case {
        const char* what;
        std::string cells;
        int begin, end;
        double begin_step, end_step;
    } cases[] = {
        {"connector, line matrix 1: the connector style's end arrow, size 3",
         cell("QuickStyleType", "3") + cell("QuickStyleLineMatrix", "1"), 0, 4, 2, 3},
        {"shape, line matrix 1: a begin arrow 13 of size 1", cell("QuickStyleLineMatrix", "1"), 13, 0, 1, 2},
        {"shape, line matrix 2: an end arrow 1", cell("QuickStyleLineMatrix", "2"), 0, 1, 2, 2},
        {"variant row 100 takes the row's line style (2)", cell("QuickStyleLineMatrix", "100"), 0, 1, 2, 2},
        {"a matrix beyond the list: none", cell("QuickStyleLineMatrix", "7"), 0, 0, 2, 2},
        {"no theme applied (ColorSchemeIndex 0): none", cell("QuickStyleLineMatrix", "2") + cell("ColorSchemeIndex", "0"),
         0, 0, 2, 2},
    };
    const std::string ends = "<Cell N='BeginArrow' V='Themed' F='THEMEVAL()'/><Cell N='EndArrow' V='Themed' F='THEMEVAL()'/>"
                             "<Cell N='BeginArrowSize' V='Themed' F='THEMEVAL()'/><Cell N='EndArrowSize' V='Themed' F='THEMEVAL()'/>";
    std::vector<std::string> shapes;
    for (const auto& c : cases) shapes.push_back(c.cells + ends);
    shapes.push_back(cell("QuickStyleLineMatrix", "2") + cell("EndArrow", "5"));  // its own value
    testsupport::VsdxSpec pkg = shapes_package(shapes);
    pkg.themes_xml.push_back(THEME);
    auto doc = vsdx::Document::open(write("line-ends", pkg));
    const auto& page_shapes = doc->pages().at(0).shapes();
    ASSERT_EQ(page_shapes.size(), std::size(cases) + 1);
    const converter::Palette palette(*doc, &doc->pages().at(0));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const converter::LineEnds got = converter::line_ends(*page_shapes[i], 1.0, palette);
        EXPECT_EQ(got.begin.style, c.begin) << c.what;
        EXPECT_EQ(got.end.style, c.end) << c.what;
        if (c.begin > 0) {
            EXPECT_DOUBLE_EQ(got.begin.width, converter::line_end_width(c.begin_step, 0)) << c.what;
        }
        if (c.end > 0) {
            EXPECT_DOUBLE_EQ(got.end.width, converter::line_end_width(c.end_step, 0)) << c.what;
        }
    }
    EXPECT_EQ(converter::line_ends(*page_shapes.back(), 1.0, palette).end.style, 5);
    const converter::Palette no_theme({}, nullptr, nullptr);
    EXPECT_EQ(converter::line_ends(*page_shapes[0], 1.0, no_theme).end.style, 0);
}

TEST(ColourCells, ModifiersAndOpacity) {
    struct Case {
        const char* what;
        Colour in;
        const char* name;
        long long value;
        Colour want;
    } cases[] = {
        {"tint 25 % of red", {{255, 0, 0}}, "tint", 25000, {{255, 191, 191}}},
        {"shade 25 % of red", {{255, 0, 0}}, "shade", 25000, {{64, 0, 0}}},
        {"lumMod 50 % of grey", {{128, 128, 128}}, "lumMod", 50000, {{64, 64, 64}}},
        {"lumOff 50 % of black", {{0, 0, 0}}, "lumOff", 50000, {{128, 128, 128}}},
        {"satMod 0 greys a colour", {{255, 0, 0}}, "satMod", 0, {{128, 128, 128}}},
        {"alpha", {{1, 2, 3}}, "alpha", 30000, {{1, 2, 3}, 0.3}},
        {"an unknown modifier changes nothing", {{1, 2, 3}}, "hueOff", 5000, {{1, 2, 3}}},
        {"a huge shade is clamped", {{200, 100, 50}}, "shade", 1000000000000LL, {{200, 100, 50}}},
    };
    for (const auto& c : cases) EXPECT_EQ(converter::apply_modifier(c.in, c.name, c.value), c.want) << c.what;
    EXPECT_EQ(converter::alpha_byte(1.0), std::nullopt);
    EXPECT_EQ(converter::alpha_byte(0.5), 128);
    EXPECT_EQ(converter::alpha_byte(0.0), 0);
    EXPECT_EQ(converter::alpha_byte(std::nan("")), std::nullopt);
}

// V='Themed' in a document style sheet, reached through a master and the shape's FillStyle,
// resolved with the page's variant (the shape says 65534) from a theme with its own colours. No
// plain colour lies on the chain, so the drawing takes the same theme colours; a themed shadow
// pattern casts no shadow.
TEST(ColourDrawing, ThemedStyleSheetCellsReachTheDxfThroughTheTheme) {
    testsupport::VsdxSpec pkg;
    pkg.themes_xml.push_back(THEME);
    pkg.document_xml_extra =
        "<StyleSheets><StyleSheet ID='0' Name='No Style'>" + cell("LinePattern", "1") + cell("FillPattern", "1") +
        "</StyleSheet><StyleSheet ID='3' Name='Theme' LineStyle='0' FillStyle='0' TextStyle='0'>"
        "<Cell N='FillForegnd' V='Themed' F='THEMEVAL()'/><Cell N='LineColor' V='Themed' F='THEMEVAL()'/>"
        "<Cell N='ShdwPattern' V='Themed' F='THEMEVAL()'/>" +
        cell("QuickStyleFillColor", "101") + cell("QuickStyleLineColor", "106") + cell("VariationColorIndex", "65534") +
        "</StyleSheet></StyleSheets>";
    pkg.masters.push_back(testsupport::master_spec(
        "2", "Box", "<Shape ID='5' Type='Shape' LineStyle='3' FillStyle='3'>" + rectangle(2, 1, "") + "</Shape>"));
    testsupport::PageSpec page = testsupport::page_spec("P", "<Shape ID='1' Type='Shape' Master='2'/>");
    page.page_sheet_xml = cell("VariationColorIndex", "1");
    pkg.pages.push_back(page);

    auto doc = vsdx::Document::open(write("themed-model", pkg));
    const vsdx::Page& p = doc->pages().at(0);
    const vsdx::Shape& shape = *p.shapes().at(0);
    const converter::Palette palette(*doc, &p);
    EXPECT_EQ(palette.cell_colour(shape, "FillForegnd", ColourRole::fill), (Colour{{0x20, 0x80, 0x40}}));
    EXPECT_EQ(palette.cell_colour(shape, "LineColor", ColourRole::line), (Colour{{0x40, 0x20, 0x80}}));

    auto c = convert("themed", pkg);
    auto hatches = of_type(c, "HATCH");
    auto lines = of_type(c, "LWPOLYLINE");
    ASSERT_EQ(hatches.size(), 1u);
    EXPECT_EQ(first(*hatches[0], 420), std::to_string(0x208040));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(first(*lines[0], 420), std::to_string(0x402080));
    EXPECT_EQ(testsupport::check_dxf_files({c.dxf}).status, 0);
}

// Where the theme reaches the drawing: every themed cell, also one a shape only inherits from the
// template's style sheets, takes the theme's colour through the QuickStyle cells nearest to it;
// a plain colour on the chain is drawn as it is, and QuickStyle cells beside it change nothing.
TEST(ColourDrawing, ThemedCellsTakeTheThemeThroughTheTemplatesStyleSheets) {
    const std::string styles =
        "<StyleSheets><StyleSheet ID='0' Name='No Style'>" + cell("FillForegnd", "1") + cell("LineColor", "0") +
        cell("QuickStyleFillColor", "100") + "</StyleSheet>"
        "<StyleSheet ID='6' Name='Theme' LineStyle='0' FillStyle='0' TextStyle='0'>"
        "<Cell N='FillForegnd' V='Themed' F='THEMEVAL()'/><Cell N='LineColor' V='Themed' F='THEMEVAL()'/>" +
        cell("QuickStyleFillColor", "100") + "</StyleSheet>"
        "<StyleSheet ID='7' Name='Bare theme'><Cell N='FillForegnd' V='Themed' F='THEMEVAL()'/>" +
        cell("QuickStyleFillColor", "4") + "</StyleSheet></StyleSheets>";
    const std::string themed = "<Cell N='FillForegnd' V='Themed' F='THEMEVAL()'/>";
    struct Case {
        const char* what;
        const char* style;
        std::string master_cells, shape_cells;
        std::optional<Colour> want;
    } cases[] = {
        {"a QuickStyle colour of the master beside the style sheet's plain white: white", "0",
         cell("QuickStyleFillColor", "2"), "", Colour{{255, 255, 255}}},
        {"the shape's own QuickStyle colour over its master's, through a themed style sheet", "6",
         cell("QuickStyleFillColor", "2"), cell("QuickStyleFillColor", "3"), Colour{{0x10, 0xA0, 0x10}}},
        {"a plain colour beside a QuickStyle colour on the same shape wins", "0", "",
         cell("QuickStyleFillColor", "3") + cell("FillForegnd", "#123456"), Colour{{0x12, 0x34, 0x56}}},
        {"a themed cell of the shape passes on to its master's QuickStyle colour", "0", cell("QuickStyleFillColor", "5"),
         themed, Colour{{0xA0, 0xA0, 0x10}}},
        {"only the template's theme: the theme's colour (variant colour 1)", "6", "", "", Colour{{0x11, 0x11, 0x11}}},
        {"style sheets with no plain colour: their QuickStyle colour", "7", "", "", Colour{{0x10, 0x10, 0xA0}}},
        {"the fill matrix applied (style 2: shade 50 %)", "6",
         cell("QuickStyleFillColor", "2") + cell("QuickStyleFillMatrix", "2"), "", Colour{{0x50, 0x08, 0x08}}},
    };
    testsupport::VsdxSpec pkg;
    pkg.themes_xml.push_back(THEME);
    pkg.document_xml_extra = styles;
    std::string shapes;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto id = std::to_string(i + 1);
        pkg.masters.push_back(testsupport::master_spec(
            id, "M" + id,
            "<Shape ID='5' Type='Shape' FillStyle='" + std::string(cases[i].style) + "'>" + cases[i].master_cells +
                "</Shape>"));
        shapes += "<Shape ID='" + id + "' Type='Shape' Master='" + id + "'>" + cases[i].shape_cells + "</Shape>";
    }
    pkg.pages.push_back(testsupport::page_spec("P", shapes));
    auto doc = vsdx::Document::open(write("set-by-shape", pkg));
    const vsdx::Page& p = doc->pages().at(0);
    const converter::Palette palette(*doc, &p, true);
    const converter::Palette no_theme(*doc, &p, false);
    ASSERT_EQ(p.shapes().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const vsdx::Shape& shape = *p.shapes()[i];
        EXPECT_EQ(palette.cell_colour(shape, "FillForegnd", ColourRole::fill), cases[i].want) << cases[i].what;
    }
    // Without a theme part a themed cell takes the plain colour beneath it: "No Style"'s white.
    EXPECT_EQ(no_theme.cell_colour(*p.shapes()[4], "FillForegnd", ColourRole::fill), (Colour{{255, 255, 255}}));
}

TEST(ColourDrawing, GradientTransparencyPatternRingAndShadow) {
    const std::string ring_geometry =
        "<Section N='Geometry' IX='0'><Row T='Ellipse' IX='1'><Cell N='X' V='1'/><Cell N='Y' V='1'/><Cell N='A' V='2'/>"
        "<Cell N='B' V='1'/><Cell N='C' V='1'/><Cell N='D' V='2'/></Row></Section>"
        "<Section N='Geometry' IX='1'><Row T='Ellipse' IX='1'><Cell N='X' V='1'/><Cell N='Y' V='1'/>"
        "<Cell N='A' V='1.5'/><Cell N='B' V='1'/><Cell N='C' V='1'/><Cell N='D' V='1.5'/></Row></Section>";
    auto pkg = shapes_package({
        // 1: a modern gradient, two stops, 90 degrees
        rectangle(2, 1, cell("FillGradientEnabled", "1") + cell("FillGradientDir", "0") +
                            cell("FillGradientAngle", "1.5707963267949") + cell("FillForegnd", "#FF0000") +
                            "<Section N='FillGradient'><Row IX='0'>" + cell("GradientStopColor", "#FF0000") +
                            cell("GradientStopPosition", "0") + "</Row><Row IX='1'>" +
                            cell("GradientStopColor", "4") + cell("GradientStopPosition", "1") + "</Row></Section>"),
        // 2: half-transparent fill, outline a quarter transparent
        rectangle(2, 1, cell("FillForegnd", "#00FF00") + cell("FillForegndTrans", "0.5") + cell("LineColor", "2") +
                            cell("LineColorTrans", "0.25")),
        // 3: pattern 3 (horizontal lines) in blue over yellow
        rectangle(2, 1, cell("FillPattern", "3") + cell("FillForegnd", "4") + cell("FillBkgnd", "5")),
        // 4: a ring of two circles, no outline
        cell("Width", "2") + cell("Height", "2") + cell("PinX", "5") + cell("PinY", "5") + cell("LocPinX", "1") +
            cell("LocPinY", "1") + cell("FillForegnd", "2") + cell("LinePattern", "0") + ring_geometry,
        // 5: a shadow, grey, offset (0.1, -0.2)
        rectangle(1, 1, cell("FillForegnd", "3") + cell("ShdwPattern", "1") + cell("ShdwForegnd", "19") +
                            cell("ShapeShdwOffsetX", "0.1") + cell("ShapeShdwOffsetY", "-0.2")),
        // 6: old gradient pattern 28 (foreground to background)
        rectangle(1, 1, cell("FillPattern", "28") + cell("FillForegnd", "2") + cell("FillBkgnd", "7")),
    });
    auto c = convert("fills", pkg);
    // Entities come in shape order, each shape's fills before its outlines.
    auto hatches = of_type(c, "HATCH");
    ASSERT_EQ(hatches.size(), 8u);  // gradient, transparent, pattern background + lines, ring, shadow + fill, old gradient

    const auto& gradient = *hatches[0];
    EXPECT_EQ(first(gradient, 2), "SOLID");
    EXPECT_EQ(first(gradient, 450), "1");
    EXPECT_EQ(values(gradient, 421), (std::vector<std::string>{std::to_string(0xFF0000), std::to_string(0x0000FF)}));
    EXPECT_NEAR(common::parse_number(first(gradient, 460)).value(), std::numbers::pi / 2, 1e-9);
    EXPECT_EQ(first(gradient, 470), "LINEAR");

    const auto& clear = *hatches[1];
    EXPECT_EQ(first(clear, 420), std::to_string(0x00FF00));
    EXPECT_EQ(first(clear, 440), std::to_string(0x02000000 | 128));
    auto lines = of_type(c, "LWPOLYLINE");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(first(*lines[1], 440), std::to_string(0x02000000 | 191));

    const auto& background = *hatches[2];
    const auto& pattern = *hatches[3];
    EXPECT_EQ(first(background, 2), "SOLID");
    EXPECT_EQ(first(background, 420), std::to_string(0xFFFF00));
    EXPECT_EQ(first(pattern, 2), "LINE");
    EXPECT_EQ(first(pattern, 70), "0");
    EXPECT_EQ(first(pattern, 420), std::to_string(0x0000FF));
    EXPECT_EQ(first(pattern, 78), "1");
    EXPECT_EQ(first(pattern, 53), "0");
    EXPECT_GT(common::parse_number(first(pattern, 46)).value(), 0);

    const auto& ring = *hatches[4];
    EXPECT_EQ(first(ring, 91), "2");
    EXPECT_EQ(values(ring, 92), (std::vector<std::string>{"1", "16"}));
    EXPECT_EQ(first(ring, 75), "0");
    EXPECT_EQ(values(ring, 40).size(), 2u);

    const auto& shadow = *hatches[5];
    const auto& shadowed = *hatches[6];
    EXPECT_EQ(first(shadow, 8), "VISIO_SHADOW");
    EXPECT_EQ(first(shadow, 420), std::to_string(0x808080));
    EXPECT_EQ(first(shadowed, 420), std::to_string(0x00FF00));
    // The shadow lies beneath (before) its shape, moved by its offset.
    double sx = common::parse_number(values(shadow, 10).at(1)).value();
    double fx = common::parse_number(values(shadowed, 10).at(1)).value();
    double sy = common::parse_number(values(shadow, 20).at(1)).value();
    double fy = common::parse_number(values(shadowed, 20).at(1)).value();
    EXPECT_NEAR(sx - fx, 0.1, 1e-9);
    EXPECT_NEAR(sy - fy, -0.2, 1e-9);

    const auto& old = *hatches[7];
    EXPECT_EQ(first(old, 470), "LINEAR");
    EXPECT_EQ(values(old, 421), (std::vector<std::string>{std::to_string(0xFF0000), std::to_string(0x00FFFF)}));

    auto check = testsupport::check_dxf_files({c.dxf});
    EXPECT_EQ(check.status, 0) << check.output;
}

// A shadow belongs to what is seen: a shape off the page casts none.
TEST(ColourDrawing, ShapesOffThePageCastNoShadow) {
    auto shadowed = cell("FillForegnd", "3") + cell("ShdwPattern", "1") + cell("ShdwForegnd", "19");
    auto pkg = shapes_package({rectangle(1, 1, shadowed, 40)});
    auto c = convert("offpage", pkg);
    for (const auto& e : c.entities) EXPECT_NE(first(e, 8), "VISIO_SHADOW");
}

// What a text stands on decides its colour in the DXF: black on the page is ACI 7, black on a
// fill true black, white on a dark fill true white; a text background becomes the MTEXT's mask
// (the drawing window's colour where it is white, the page's colour); the font matrix gives a
// text its own colour on a fill of the same QuickStyle colour; and a white circle over a black
// disc keeps its fill, so the two read as a ring (BPMN's end event).
TEST(ColourDrawing, TextsReadOnBothBackgroundsOverWhatLiesBeneath) {
    auto text = [](const std::string& colour, const std::string& words) {
        return "<Section N='Character'><Row IX='0'>" + cell("Color", colour) + "</Row></Section><Text>" + words +
               "</Text>";
    };
    auto circle = [](const std::string& id, double d, const std::string& cells) {
        auto n = [](double v) { return common::general(v); };
        return "<Shape ID='" + id + "' Type='Shape'>" + cell("PinX", "0.5") + cell("PinY", "0.5") + cell("Width", n(d)) +
               cell("Height", n(d)) + cell("LocPinX", n(d / 2)) + cell("LocPinY", n(d / 2)) + cells +
               "<Section N='Geometry' IX='0'><Row T='Ellipse' IX='1'>" + cell("X", n(d / 2)) + cell("Y", n(d / 2)) +
               cell("A", n(d)) + cell("B", n(d / 2)) + cell("C", n(d / 2)) + cell("D", n(d)) + "</Row></Section></Shape>";
    };
    const std::string themed_fill = "<Cell N='FillForegnd' V='Themed' F='THEMEVAL()'/>" +
                                    cell("QuickStyleFillColor", "2") + cell("QuickStyleFillMatrix", "101") +
                                    cell("QuickStyleFontColor", "2") + cell("QuickStyleFontMatrix", "101");
    auto pkg = shapes_package({
        // 1: black text on the page
        cell("PinX", "1") + cell("PinY", "9") + cell("Width", "1") + cell("Height", "0.5") + text("#000000", "page"),
        // 2: black text on a white box that draws no outline (its white is its only appearance)
        rectangle(2, 1, cell("FillForegnd", "#FFFFFF") + cell("LinePattern", "0") + text("#000000", "white box"), 0),
        // 3: white text on a navy box
        rectangle(2, 1, cell("FillForegnd", "#000080") + text("#FFFFFF", "navy box"), 3),
        // 4: a label with a white text background: the window's colour; black text on it is ACI 7
        cell("PinX", "1") + cell("PinY", "7") + cell("Width", "1") + cell("Height", "0.5") + cell("TextBkgnd", "2") +
            text("#000000", "label"),
        // 5: a yellow text background: its colour; the text stands on yellow
        cell("PinX", "3") + cell("PinY", "7") + cell("Width", "1") + cell("Height", "0.5") +
            cell("TextBkgnd", "#FFFF00") + text("#000000", "yellow"),
        // 6: a text background that is fully transparent, and one that is 0: none
        cell("PinX", "5") + cell("PinY", "7") + cell("Width", "1") + cell("Height", "0.5") + cell("TextBkgnd", "2") +
            cell("TextBkgndTrans", "1") + text("#000000", "clear"),
        // 7: a themed fill and text with QuickStyle colour accent1 on variant row 101: fill style 1
        //    (the colour itself), font style 2 (lt1)
        rectangle(2, 1, themed_fill + "<Section N='Character'><Row IX='0'><Cell N='Color' V='Themed' F='THEMEVAL()'/>"
                                      "</Row></Section><Text>themed</Text>", 6),
    });
    // 8: the ring: a group of a black disc and a white circle over it, both outlined
    pkg.pages[0].shapes_xml += "<Shape ID='8' Type='Group'>" + cell("PinX", "9") + cell("PinY", "9") +
                               cell("Width", "1") + cell("Height", "1") + cell("LocPinX", "0.5") +
                               cell("LocPinY", "0.5") + "<Shapes>" + circle("9", 1, cell("FillForegnd", "0")) +
                               circle("10", 0.8, cell("FillForegnd", "1")) + "</Shapes></Shape>";
    // 11: a group's white text over its own navy member: Visio shows it in front of the member
    pkg.pages[0].shapes_xml += "<Shape ID='11' Type='Group'>" + cell("PinX", "7") + cell("PinY", "9") +
                               cell("Width", "2") + cell("Height", "1") + cell("LocPinX", "1") +
                               cell("LocPinY", "0.5") + text("#FFFFFF", "group") + "<Shapes><Shape ID='12' Type='Shape'>" +
                               rectangle(2, 1, cell("FillForegnd", "#000080")) + "</Shape></Shapes></Shape>";
    // 13: a connector's label with a white text background: masked, so its line does not run through it
    pkg.pages[0].shapes_xml += "<Shape ID='13' Type='Shape'>" + cell("ObjType", "2") + cell("BeginX", "1") +
                               cell("BeginY", "5") + cell("EndX", "4") + cell("EndY", "5") + cell("PinX", "2.5") +
                               cell("PinY", "5") + cell("Width", "3") + cell("Height", "0") + cell("LocPinX", "1.5") +
                               cell("LocPinY", "0") + cell("TxtHeight", "0.25") + cell("TextBkgnd", "2") +
                               "<Section N='Geometry' IX='0'><Row T='MoveTo' IX='1'>" + cell("X", "0") + cell("Y", "0") +
                               "</Row><Row T='LineTo' IX='2'>" + cell("X", "3") + cell("Y", "0") + "</Row></Section>" +
                               text("#000000", "connector") + "</Shape>";
    pkg.themes_xml.push_back(THEME);
    auto c = convert("legible", pkg);

    std::map<std::string, const dxftest::EntityTags*> mtext;
    for (const auto* e : of_type(c, "MTEXT")) mtext[first(*e, 1)] = e;
    struct Case {
        const char* what;
        std::string text;
        std::string true_colour;  // group 420; empty: none (ACI 7 through the layer)
        std::string mask_flag;    // group 90; empty: no mask
        std::string mask_colour;  // group 421
    } cases[] = {
        {"black on the page: ACI 7", "page", "", "", ""},
        {"black on a white box: true black", "white box", "0", "", ""},
        {"white on navy: true white", "navy box", std::to_string(0xFFFFFF), "", ""},
        {"a white text background: the window's colour, and the text on the page's", "label", "", "2", ""},
        {"a coloured text background: that colour, the text on it true black", "yellow", "0", "1",
         std::to_string(0xFFFF00)},
        {"a transparent text background: none", "clear", "", "", ""},
        {"font style lt1 on fill style 1: not the fill's colour", "themed", std::to_string(0xF0F0E0), "", ""},
        {"a group's white text on its navy member: true white", "group", std::to_string(0xFFFFFF), "", ""},
        {"a connector's label on a white text background: masked, ACI 7", "connector", "", "2", ""},
    };
    for (const auto& k : cases) {
        ASSERT_TRUE(mtext.count(k.text)) << k.what;
        const auto& e = *mtext[k.text];
        EXPECT_EQ(first(e, 420), k.true_colour) << k.what;
        EXPECT_EQ(first(e, 90), k.mask_flag) << k.what;
        EXPECT_EQ(first(e, 421), k.mask_colour) << k.what;
        if (!k.mask_flag.empty()) {
            EXPECT_EQ(values(e, 63).size(), 1u) << k.what;
            EXPECT_EQ(first(e, 45), "1.5") << k.what;
        }
    }
    // The themed box is filled in accent1 itself.
    std::vector<std::string> fills;
    for (const auto* h : of_type(c, "HATCH")) fills.push_back(first(*h, 420));
    EXPECT_EQ(fills, (std::vector<std::string>{std::to_string(0xFFFFFF), std::to_string(0x000080),
                                               std::to_string(0xA01010), "0", std::to_string(0xFFFFFF),
                                               std::to_string(0x000080)}));
    // The group's text comes after its member's fill, which would cover it otherwise.
    std::size_t member_fill = 0, group_text = 0;
    for (std::size_t i = 0; i < c.entities.size(); ++i) {
        if (c.entities[i].type == "HATCH" && first(c.entities[i], 420) == std::to_string(0x000080)) member_fill = i;
        if (c.entities[i].type == "MTEXT" && first(c.entities[i], 1) == "group") group_text = i;
    }
    EXPECT_LT(member_fill, group_text);
    auto check = testsupport::check_dxf_files({c.dxf});
    EXPECT_EQ(check.status, 0) << check.output;
}

// Visio applies a theme only to a shape whose ColorSchemeIndex is above 0 (65534: the page's). On
// a page with no theme applied, a themed cell shows the plain colour beneath it in the style
// sheets ("No Style"'s white fill and black line), however the template's theme is written.
TEST(ColourDrawing, ThemeOnlyWhereVisioAppliesOne) {
    testsupport::VsdxSpec pkg;
    pkg.themes_xml.push_back(THEME);
    pkg.document_xml_extra =
        "<StyleSheets><StyleSheet ID='0' Name='No Style'>" + cell("FillForegnd", "1") + cell("LineColor", "0") +
        cell("ColorSchemeIndex", "0") + "</StyleSheet><StyleSheet ID='6' Name='Theme' LineStyle='0' FillStyle='0' "
        "TextStyle='0'><Cell N='FillForegnd' V='Themed' F='THEMEVAL()'/><Cell N='LineColor' V='Themed' F='THEMEVAL()'/>" +
        cell("QuickStyleFillColor", "2") + cell("QuickStyleLineColor", "3") + cell("ColorSchemeIndex", "65534") +
        "</StyleSheet></StyleSheets>";
    struct Case {
        const char* what;
        std::string page_sheet, shape_cells;
        Colour fill, line;
    } cases[] = {
        {"the page has a theme applied (33): theme colours", cell("ColorSchemeIndex", "33"), "",
         Colour{{0xA0, 0x10, 0x10}}, Colour{{0x10, 0xA0, 0x10}}},
        {"the page says none: No Style's white and black", "", "", Colour{{255, 255, 255}}, Colour{{0, 0, 0}}},
        {"a page with no theme, a shape with one of its own", "", cell("ColorSchemeIndex", "33"),
         Colour{{0xA0, 0x10, 0x10}}, Colour{{0x10, 0xA0, 0x10}}},
    };
    for (const auto& c : cases) {
        testsupport::PageSpec page = testsupport::page_spec(
            "P", "<Shape ID='1' Type='Shape' LineStyle='6' FillStyle='6'>" + c.shape_cells + "</Shape>");
        page.page_sheet_xml = c.page_sheet;
        pkg.pages.push_back(page);
    }
    auto doc = vsdx::Document::open(write("no-theme", pkg));
    ASSERT_EQ(doc->pages().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const vsdx::Page& p = doc->pages()[i];
        const converter::Palette palette(*doc, &p);
        EXPECT_EQ(palette.cell_colour(*p.shapes().at(0), "FillForegnd", ColourRole::fill), cases[i].fill) << cases[i].what;
        EXPECT_EQ(palette.cell_colour(*p.shapes().at(0), "LineColor", ColourRole::line), cases[i].line) << cases[i].what;
    }
}
