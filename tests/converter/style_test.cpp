// Outline attributes and fill colour of a shape, read from cells along its master chain.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/error.hpp"
#include "converter/style.hpp"
#include "support.hpp"
#include "vsdx_builder.hpp"

namespace {
// One page holding one shape per entry of `cells_xml` (IDs 1, 2, ...); with masters, every shape
// is an instance of the first.
std::unique_ptr<vsdx::Document> package(const std::string& name, const std::vector<std::string>& cells_xml,
                                        std::vector<testsupport::MasterSpec> masters = {}) {
    testsupport::VsdxSpec layout;
    testsupport::PageSpec page;
    const std::string master_ref = masters.empty() ? "" : " Master='" + masters[0].id + "'";
    // Shape IDs start at 1 and follow the order of `cells_xml`, so callers can pair the i-th shape
    // on the page with the i-th entry.
    for (std::size_t i = 0; i < cells_xml.size(); ++i)
        page.shapes_xml += "<Shape ID='" + std::to_string(i + 1) + "' Type='Shape'" + master_ref + ">" + cells_xml[i] +
                           "</Shape>";
    layout.pages.push_back(page);
    layout.masters = std::move(masters);
    // Each test passes its own name, so its package gets a file name distinct from the other
    // tests' packages.
    auto path = testsupport::fresh_dir("style") / (name + ".vsdx");
    testsupport::write_vsdx(path, layout);
    return vsdx::Document::open(path);
}

// Values are pasted into the attribute unescaped, so `n` and `v` must not contain a quote or
// markup; an empty `v` still writes the cell, with `V=''`.
std::string cell(const std::string& n, const std::string& v) { return "<Cell N='" + n + "' V='" + v + "'/>"; }

// The outline and the solid fill colour, with the standard colour table and no theme.
std::pair<std::optional<dxf::Attribs>, std::optional<common::Rgb>> outline_and_fill(const vsdx::Shape& shape,
                                                                                     const std::string& layer) {
    const converter::Palette palette({}, nullptr, nullptr);
    auto st = converter::style(shape, layer, palette);
    std::optional<common::Rgb> fill;
    // Only the foreground RGB of a solid fill is returned; when `style` gives no fill the result
    // stays `nullopt`, and any other fill fields go unchecked.
    if (st.fill) fill = st.fill->foreground.rgb;
    return {st.outline, fill};
}
}  // namespace

TEST(StyleColour, HexTextGivesAColourAndAnythingElseNone) {
    // `#` plus at least six hex digits of either case gives a colour from the first three bytes,
    // so `#12345678` ignores its last pair. Five digits, a non-hex digit, a missing `#`, an index,
    // a formula or an empty string all give none.
    struct Case {
        std::optional<std::string> text;
        std::optional<common::Rgb> want;
    } cases[] = {
        {"#FF8000", common::Rgb{255, 128, 0}}, {"#ff8000", common::Rgb{255, 128, 0}},
        {"#12345678", common::Rgb{0x12, 0x34, 0x56}}, {"#00000", std::nullopt}, {"#GG0000", std::nullopt},
        {"FF0000", std::nullopt}, {"1", std::nullopt}, {"THEMEVAL()", std::nullopt}, {"", std::nullopt},
    };
    // Every case sets `text`, so the dereference is defined; the streamed text names the failing
    // case.
    for (const auto& c : cases) EXPECT_EQ(converter::parse_hex(*c.text), c.want) << *c.text;
    // The true colour packs red, green and blue as `r << 16 | g << 8 | b`: {255, 0, 0} is
    // 0xFF0000, which is 16711680.
    EXPECT_EQ(common::true_colour({255, 0, 0}), 16711680);
    EXPECT_EQ(common::true_colour({1, 2, 3}), 0x010203);
}

TEST(StyleOutlineAndFill, EveryRuleOnItsOwnShape) {
    // `outline` false means `style` returned no outline attributes at all; each `nullopt` field
    // means that attribute is left unset, so the layer's value applies.
    struct Want {
        bool outline;
        std::optional<int> true_color, lineweight;
        std::optional<std::string> linetype;
        std::optional<common::Rgb> fill;
    };
    // Weights are compared in hundredths of a millimetre: 0.01 in is 0.254 mm, so 25, and 0.02 in
    // is 0.508 mm, which lands on 50.
    struct Case {
        const char* what;
        std::string cells;
        Want want;
    } cases[] = {
        {"no cells: layer only, no fill", "", {true, {}, {}, {}, {}}},
        {"LinePattern 0 hides the outline, fill still resolved",
         cell("LinePattern", "0") + cell("LineColor", "#FF0000") + cell("LineWeight", "0.02") +
             cell("FillForegnd", "#00FF00"),
         {false, {}, {}, {}, common::Rgb{0, 255, 0}}},
        {"red line", cell("LineColor", "#FF0000"), {true, 16711680, {}, {}, {}}},
        {"black line takes the layer colour", cell("LineColor", "#000000"), {true, {}, {}, {}, {}}},
        {"white line is no outline", cell("LineColor", "#ffffff"), {false, {}, {}, {}, {}}},
        {"colour index 1 is white: no outline without a fill", cell("LineColor", "1"), {false, {}, {}, {}, {}}},
        {"colour index 2 is red", cell("LineColor", "2"), {true, 0xFF0000, {}, {}, {}}},
        {"a white line over the shape's own fill stays white", cell("LineColor", "#FFFFFF") + cell("FillForegnd", "4"),
         {true, 0xFFFFFF, {}, {}, common::Rgb{0, 0, 255}}},
        {"0.01 in is 25", cell("LineWeight", "0.01"), {true, {}, 25, {}, {}}},
        {"0.02 in snaps to 50", cell("LineWeight", "0.02"), {true, {}, 50, {}, {}}},
        {"0.0028 in: a tie goes to the smaller", cell("LineWeight", "0.0028"), {true, {}, 5, {}, {}}},
        {"0.1 in snaps to the largest", cell("LineWeight", "0.1"), {true, {}, 211, {}, {}}},
        {"2.5 hundredths round to even, then 0", cell("LineWeight", "0.000984251968503937"), {true, {}, {}, {}, {}}},
        {"an infinite weight writes none", cell("LineWeight", "1e999"), {true, {}, {}, {}, {}}},
        {"pattern 2.7 is cut to 2", cell("LinePattern", "2.7"), {true, {}, {}, "DASHED", {}}},
        {"pattern 12 is dash dot dot", cell("LinePattern", "12"), {true, {}, {}, "DIVIDE2", {}}},
        {"pattern 4 is not pattern 2", cell("LinePattern", "4"), {true, {}, {}, "DASHDOT", {}}},
        {"pattern 8 is long dash short dash short dash", cell("LinePattern", "8"), {true, {}, {}, "PHANTOM", {}}},
        {"pattern 13 has a Visio name", cell("LinePattern", "13"), {true, {}, {}, "VISIO_PATTERN_13", {}}},
        {"pattern 24 has no linetype", cell("LinePattern", "24"), {true, {}, {}, {}, {}}},
        {"a pattern in a formula counts as solid", cell("LinePattern", "Themed"), {true, {}, {}, {}, {}}},
        {"FillPattern 0: no fill", cell("FillPattern", "0") + cell("FillForegnd", "#00FF00"), {true, {}, {}, {}, {}}},
        {"any pattern above 0 is solid", cell("FillPattern", "25") + cell("FillForegnd", "#00FF00"),
         {true, {}, {}, {}, common::Rgb{0, 255, 0}}},
        {"black fill is kept", cell("FillForegnd", "#000000"), {true, {}, {}, {}, common::Rgb{0, 0, 0}}},
        {"white fill inside an outline is dropped", cell("FillForegnd", "#FFFFFF"), {true, {}, {}, {}, {}}},
        {"white fill without an outline is kept", cell("LinePattern", "0") + cell("FillForegnd", "#FFFFFF"),
         {false, {}, {}, {}, common::Rgb{255, 255, 255}}},
        {"white fill inside a white line is kept", cell("LineColor", "#FFFFFF") + cell("FillForegnd", "#FFFFFF"),
         {false, {}, {}, {}, common::Rgb{255, 255, 255}}},
        {"no FillForegnd: no fill", cell("FillPattern", "1"), {true, {}, {}, {}, {}}},
        {"empty V is absent", cell("LineColor", "") + cell("FillForegnd", ""), {true, {}, {}, {}, {}}},
    };
    // All cases go onto one page, so a single package is written and opened for the whole table.
    std::vector<std::string> shapes;
    for (const auto& c : cases) shapes.push_back(c.cells);
    auto doc = package("rules", shapes);
    const auto& page_shapes = doc->pages().at(0).shapes();
    // Stops the test before indexing if the reader dropped or added a shape, since case i is
    // checked against shape i.
    ASSERT_EQ(page_shapes.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        auto [outline, fill] = outline_and_fill(*page_shapes[i], "VISIO_IMPORT");
        // An `ASSERT` here ends the whole test on the first presence mismatch, so the fields after
        // it are never read from a missing outline.
        ASSERT_EQ(outline.has_value(), c.want.outline) << c.what;
        if (outline) {
            EXPECT_EQ(outline->layer, "VISIO_IMPORT") << c.what;
            EXPECT_EQ(outline->true_color, c.want.true_color) << c.what;
            EXPECT_EQ(outline->lineweight, c.want.lineweight) << c.what;
            EXPECT_EQ(outline->linetype, c.want.linetype) << c.what;
            // No case sets a colour index: a colour is written only as a true colour, or left to
            // the layer.
            EXPECT_FALSE(outline->color) << c.what;
        }
        EXPECT_EQ(fill, c.want.fill) << c.what;
    }
}

TEST(StyleOutlineAndFill, InstanceCarriesItsMastersStyle) {
    testsupport::MasterSpec master;
    // The master shape sets a blue line, pattern 3 and a yellow fill. The instances below expect
    // pattern 3 to give `DOT`.
    master.shapes_xml = "<Shape ID='5' Type='Shape'>" + cell("LineColor", "#0000FF") + cell("LinePattern", "3") +
                        cell("FillForegnd", "#FFFF00") + "</Shape>";
    // The first instance has no cells of its own, so all of its style comes from the master. The
    // second overrides only `LineColor`.
    auto doc = package("inherit", {"", cell("LineColor", "#00FF00")}, {master});
    const auto& shapes = doc->pages().at(0).shapes();
    ASSERT_EQ(shapes.size(), 2u);

    auto [outline, fill] = outline_and_fill(*shapes[0], "L");
    ASSERT_TRUE(outline);
    EXPECT_EQ(outline->true_color, 0x0000FF);
    EXPECT_EQ(outline->linetype, "DOT");
    EXPECT_EQ(fill, (common::Rgb{255, 255, 0}));

    auto [own, own_fill] = outline_and_fill(*shapes[1], "L");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->true_color, 0x00FF00);  // its own cell wins
    EXPECT_EQ(own->linetype, "DOT");       // the rest still comes from the master
}

TEST(StyleOutlineAndFill, PatternThatIsNotFiniteFailsTheShape) {
    // Non-finite patterns make `style` throw `common::Error`, rather than being cut to a whole
    // number like 2.7 or read as solid like a formula. Both the line and the fill pattern are
    // checked.
    auto doc = package("infinite", {cell("LinePattern", "1e999"), cell("FillPattern", "nan")});
    for (const auto* shape : doc->pages().at(0).shapes())
        EXPECT_THROW(outline_and_fill(*shape, "0"), common::Error) << shape->id();
}
