// SVG page to DXF: the small parsers, what each element draws, colours, weights, text, pages.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "common/error.hpp"
#include "common/text.hpp"
#include "fixtures.hpp"
#include "tag_list.hpp"
#include "vsd_converter/svg_to_dxf.hpp"

namespace {
using namespace vsdtest;
using vsd_converter::Matrix;

// svg_scale returns the millimetres per user unit and the viewBox height. Only a width in mm,
// possibly with a blank before the unit, divided by a nonzero viewBox width gives the scale, e.g.
// 200 / 800 = 0.25. Every other case falls back to 0.01, and the height is 0 without a viewBox.
TEST(SvgScale, MillimetresPerUserUnitComeOnlyFromAWidthInMillimetres) {
    struct Case {
        const char* view_box;
        const char* width;
        double s, H;
    };
    for (auto [vb, w, s, H] : {
             Case{"", "200mm", 0.01, 0},                 // no viewBox
             Case{"0 0 800 600", "200mm", 0.25, 600},
             Case{"0,0,800,600", "200 mm", 0.25, 600},   // commas and a blank before the unit
             Case{"10 10 800 600", "20cm", 0.01, 600},   // centimetres do not count here
             Case{"0 0 800 600", "200", 0.01, 600},      // no unit
             Case{"0 0 800 600", "8.5in", 0.01, 600},
             Case{"0 0 800 600", "", 0.01, 600},
             Case{"0 0 0 600", "200mm", 0.01, 600},      // a zero viewBox width
         }) {
        const auto [gs, gH] = vsd_converter::svg_scale(vb, w);
        EXPECT_DOUBLE_EQ(gs, s) << vb << " / " << w;
        EXPECT_DOUBLE_EQ(gH, H) << vb << " / " << w;
    }
    // A viewBox with three numbers or an unreadable number throws rather than falling back.
    EXPECT_THROW(vsd_converter::svg_scale("0 0 800", "200mm"), common::Error);
    EXPECT_THROW(vsd_converter::svg_scale("0 0 800 6x0", "200mm"), common::Error);
}

// Functions apply right to left. For "translate(1,2) scale(3)", (1,1) is scaled to (3,3), then
// moved to (4,5). Reversed, it is moved to (2,3), then scaled to (6,9).
TEST(TransformAttribute, ComposesFunctionsSoTheLastActsFirst) {
    struct Case {
        const char* text;
        double x, y;    // a point
        double mx, my;  // where it goes
    };
    // For rotate(90 10 10), (10,0) is taken as (0,-10) about the centre, turned to (10,0) and
    // moved back to (20,10). A two-number rotate turns about the origin, and a five-number matrix
    // is ignored, which leaves the identity.
    for (auto [text, x, y, mx, my] : {
             Case{"", 3, 4, 3, 4},
             Case{"translate(5)", 1, 1, 6, 1},                       // one number: x only
             Case{"translate(5, -2)", 1, 1, 6, -1},
             Case{"scale(2)", 1, 3, 2, 6},                           // one number: both axes
             Case{"scale(2 3)", 1, 1, 2, 3},
             Case{"translate(1,2) scale(3)", 1, 1, 4, 5},            // scale first, then move
             Case{"scale(3) translate(1,2)", 1, 1, 6, 9},
             Case{"rotate(90)", 1, 0, 0, 1},
             Case{"rotate(90 10 10)", 10, 0, 20, 10},                // about (10, 10)
             Case{"rotate(90, 10)", 1, 0, 0, 1},                     // two numbers: about the origin
             Case{"skewX(45)", 0, 1, 1, 1},
             Case{"skewY(45)", 1, 0, 1, 1},
             Case{"matrix(1 0 0 1 7 8)", 0, 0, 7, 8},
             Case{"matrix(1 0 0 1 7)", 0, 0, 0, 0},                  // five numbers: skipped
             Case{"foo(1) translate (2 0) , bar", 0, 0, 2, 0},       // other text is ignored
         }) {
        const auto p = vsd_converter::apply(vsd_converter::parse_transform(text), x, y);
        EXPECT_NEAR(p.x, mx, 1e-12) << text;
        EXPECT_NEAR(p.y, my, 1e-12) << text;
    }
    // An empty argument list, or a number carrying a unit or followed by a letter, throws instead
    // of being skipped.
    for (const char* bad : {"translate()", "scale( )", "rotate()", "skewX()", "translate(1px)", "scale(2,x)"})
        EXPECT_THROW(vsd_converter::parse_transform(bad), common::Error) << bad;
}

// Only rgb() with integers, six-digit hex, or eight-digit hex (the last two digits ignored) is
// read. Channels clamp to 255 even past the range of any integer type. Names, three-digit hex,
// percentages, fractions, rgba and leading blanks give nullopt.
TEST(ColourAttribute, ReadsRgbAndSixDigitHexOnly) {
    using common::Rgb;
    struct Case {
        const char* text;
        std::optional<Rgb> want;
    };
    for (const auto& [text, want] : {
             Case{"", std::nullopt},
             Case{"none", std::nullopt},
             Case{"rgb(1, 2,3)", Rgb{1, 2, 3}},
             Case{"rgb( 10 ,20 , 30 )", Rgb{10, 20, 30}},
             Case{"rgb(300,0,999999999999999999999)", Rgb{255, 0, 255}},  // clamped, never spills over
             Case{"#A0b1C2", Rgb{160, 177, 194}},
             Case{"#A0b1C2ff", Rgb{160, 177, 194}},
             Case{"#abc", std::nullopt},
             Case{"red", std::nullopt},
             Case{" rgb(1,2,3)", std::nullopt},
             Case{"rgba(1,2,3,4)", std::nullopt},
             Case{"rgb(1.5,2,3)", std::nullopt},
             Case{"rgb(10%,2,3)", std::nullopt},
             Case{"url(#grad)", std::nullopt},
             Case{"currentColor", std::nullopt},
         }) {
        EXPECT_EQ(vsd_converter::rgb(text), want) << text;
    }
}

// Outlines go on VISIO_IMPORT, fills as HATCH on VISIO_FILL, and anything wholly off the page on
// VISIO_OFFPAGE. A rect of at least 950 of the 1000 units in both directions is treated as page
// background and skipped with its children. The page edge gets a margin of 10 units, so x = 1011
// is off the page while 1009 is still on it.
TEST(SvgPage, EachElementKindDrawsWhatItShould) {
    struct Case {
        const char* why;
        std::string body;
        const char* want;
    };
    const std::vector<Case> cases = {
        {"no fill or stroke: black outline", "<path d='M 0 0 L 100 0 L 100 100'/>", "LWPOLYLINE@VISIO_IMPORT"},
        {"fill none, no stroke: nothing", "<path fill='none' d='M 0 0 L 100 0 L 100 100'/>", ""},
        {"line with stroke none is drawn", "<line stroke='none' x1='0' y1='0' x2='10' y2='10'/>", "LINE@VISIO_IMPORT"},
        {"polyline fill is never used", "<polyline fill='#ff0000' stroke='#00ff00' points='0,0 10,0 10,10'/>",
         "LWPOLYLINE@VISIO_IMPORT"},
        {"polyline with a fill only", "<polyline fill='#ff0000' points='0,0 10,0 10,10'/>", ""},
        {"polygon: fill before outline, odd number ignored",
         "<polygon fill='#ff0000' stroke='#000000' points='0 0 10 0 10 10 7'/>", "HATCH@VISIO_FILL LWPOLYLINE@VISIO_IMPORT"},
        {"white fill: no hatch", "<rect fill='#ffffff' stroke='#000000' x='1' y='1' width='10' height='10'/>",
         "LWPOLYLINE@VISIO_IMPORT"},
        {"page background (95 %) dropped with its children",
         "<rect fill='#ff0000' width='950' height='950'><path d='M 0 0 L 1 1'/></rect>", ""},
        {"94 % wide is drawn", "<rect fill='#ff0000' width='940' height='1000'/>", "HATCH@VISIO_FILL"},
        {"children of a drawn element are visited",
         "<rect fill='#ff0000' width='10' height='10'><path d='M 0 0 L 1 1'/></rect>", "HATCH@VISIO_FILL LINE@VISIO_IMPORT"},
        {"shape bounds", "<rect class='BoundingBox' x='0' y='0' width='10' height='10'/>", ""},
        {"non-drawing elements",
         "<defs><path d='M 0 0 L 1 1'/></defs><clipPath><rect width='5' height='5'/></clipPath>"
         "<marker><path d='M 0 0 L 1 1'/></marker><symbol><path d='M 0 0 L 1 1'/></symbol>"
         "<pattern><path d='M 0 0 L 1 1'/></pattern><mask><path d='M 0 0 L 1 1'/></mask>",
         ""},
        {"hidden and undisplayed",
         "<g display='none'><path d='M 0 0 L 1 1'/></g><g visibility='hidden'><path d='M 0 0 L 1 1'/></g>"
         "<path visibility='hidden' d='M 0 0 L 1 1'/>",
         ""},
        {"group attributes are not inherited",
         "<g fill='#ff0000' stroke='none' class='BoundingBox'><path d='M 0 0 L 10 0 L 10 10'/></g>",
         "LWPOLYLINE@VISIO_IMPORT"},
        {"unreadable path data skips the element and its children",
         "<path d='M 0 0 L x'><path d='M 0 0 L 1 1'/></path><path d='M 0 0 L 1 1'/>", "LINE@VISIO_IMPORT"},
        {"circle with fill only, ellipse with defaults",
         "<circle cx='50' cy='50' r='10' fill='#00ff00'/><ellipse cx='50' cy='50' rx='10' ry='5'/>",
         "HATCH@VISIO_FILL LWPOLYLINE@VISIO_IMPORT"},
        {"wholly beyond the right edge plus 1 %",
         "<rect fill='#ff0000' stroke='#000000' x='1011' y='0' width='10' height='10'/>",
         "HATCH@VISIO_OFFPAGE LWPOLYLINE@VISIO_OFFPAGE"},
        {"within the margin", "<rect stroke='#000000' x='1009' y='0' width='10' height='10'/>", "LWPOLYLINE@VISIO_IMPORT"},
        {"crossing the edge", "<rect stroke='#000000' x='990' y='0' width='100' height='10'/>", "LWPOLYLINE@VISIO_IMPORT"},
        {"above the page (SVG y upwards)", "<path d='M 0 -20 L 10 -20'/>", "LINE@VISIO_OFFPAGE"},
    };
    // Each case converts its own page, so entities from one case never mix into another.
    for (const auto& c : cases) {
        const auto got = convert(page(c.body));
        EXPECT_EQ(summary(got.entities), c.want) << c.why;
        // counts.paths counts hatches as well as outlines, and equals the number of entities when
        // no text is drawn.
        EXPECT_EQ(got.counts.paths, static_cast<long long>(got.entities.size())) << c.why;
        EXPECT_EQ(got.counts.text, 0) << c.why;
    }
}

// A sub-path's hatch comes before its outline. The cubic with 12 segments gives 13 vertices (the
// start plus 12), and the quadratic and arc with 5 each give 1 + 5 + 5 = 11. A closed two-point
// sub-path keeps its outline but gets no hatch.
TEST(SvgPage, PathsSplitIntoSubPathsWithCurvePointsAndClosure) {
    struct Shape {
        std::string type;
        int vertices;  // LWPOLYLINE only
        bool closed;
    };
    struct Case {
        const char* why;
        std::string body;
        int curve_segments;
        std::vector<Shape> want;
    };
    const std::vector<Case> cases = {
        {"final Z closes every sub-path; the two-point one gets no hatch",
         "<path fill='#ff0000' stroke='#0000ff' d='M 0 0 L 10 0 M 20 20 L 30 20 L 30 30 Z'/>", 12,
         {{"LWPOLYLINE", 2, true}, {"HATCH", 0, false}, {"LWPOLYLINE", 4, true}}},
        {"a start within 1e-6 of the last end continues the outline", "<path d='M 0 0 L 10 0 M 10 0.0000001 L 10 10'/>",
         12, {{"LWPOLYLINE", 3, false}}},
        {"ends that meet close it without Z", "<path d='M 0 0 L 10 0 L 10 10 L 0 0'/>", 12, {{"LWPOLYLINE", 4, true}}},
        {"an open two-point sub-path is a LINE", "<path d='M 0 0 L 10 0 M 50 50 L 60 60'/>", 12,
         {{"LINE", 0, false}, {"LINE", 0, false}}},
        {"cubic: 12 points", "<path d='M 0 0 C 0 10 10 10 10 0'/>", 12, {{"LWPOLYLINE", 13, false}}},
        {"quadratic and arc with 5", "<path d='M 0 0 Q 5 10 10 0 A 5 5 0 0 1 20 0'/>", 5, {{"LWPOLYLINE", 11, false}}},
        {"circle: 48 points", "<circle cx='50' cy='50' r='10'/>", 12, {{"LWPOLYLINE", 48, true}}},
        {"rect: 4 points", "<rect x='5' y='5' width='10' height='20'/>", 12, {{"LWPOLYLINE", 4, true}}},
    };
    for (const auto& c : cases) {
        const auto got = convert(page(c.body), c.curve_segments);
        ASSERT_EQ(got.entities.size(), c.want.size()) << c.why << ": " << summary(got.entities);
        for (std::size_t i = 0; i < c.want.size(); ++i) {
            const auto& e = got.entities[i];
            EXPECT_EQ(e.type, c.want[i].type) << c.why << " #" << i;
            if (e.type == "LWPOLYLINE") {
                EXPECT_EQ(e.vertices(), c.want[i].vertices) << c.why << " #" << i;
                EXPECT_EQ(e.closed(), c.want[i].closed) << c.why << " #" << i;
            }
        }
    }
}

// With 4 segments the points lie at t = 0, 0.25, 0.5, 0.75 and 1. At t = 0.5, x = (0 + 0 + 300 +
// 100) / 8 = 50 units = 5 mm and y = 7400 / 8 = 925. Flipped, that is (1000 − 925) × 0.1 = 7.5 mm.
TEST(SvgPage, CurvePointsLieOnTheCurveAndEndAtItsEndPoint) {
    const auto got = convert(page("<path d='M 0 1000 C 0 900 100 900 100 1000'/>"), 4);
    ASSERT_EQ(got.entities.size(), 1u);
    std::vector<std::pair<double, double>> xy;
    const auto& tags = got.entities[0].tags;
    // Each code 10 is paired with the tag right after it, which in these LWPOLYLINEs is its code
    // 20.
    for (std::size_t i = 0; i + 1 < tags.size(); ++i)
        if (tags[i].first == 10) xy.emplace_back(common::parse_number(tags[i].second).value(),
                                                 common::parse_number(tags[i + 1].second).value());
    // y flips about the viewBox height: SVG y 1000 is DXF 0; the curve's middle rises to 7.5 mm
    const std::vector<std::pair<double, double>> want = {{0, 0}, {1.5625, 5.625}, {5, 7.5}, {8.4375, 5.625}, {10, 0}};
    ASSERT_EQ(xy.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(xy[i].first, want[i].first, 1e-9) << i;
        EXPECT_NEAR(xy[i].second, want[i].second, 1e-9) << i;
    }
}

// Black and white strokes carry no code 420 and use the layer colour, while red gets 0xFF0000.
// Lineweight is in hundredths of a millimetre: a width of 5 units is 0.5 mm, i.e. 50, and scale(2)
// makes it 100. A 0.025 mm width sets none, while 0.03 mm sets 5.
TEST(SvgPage, ColoursAndLineweights) {
    struct Case {
        const char* why;
        std::string body;
        std::string root_attrs;
        std::optional<int> true_color, lineweight, aci;
    };
    const std::vector<Case> cases = {
        {"black outline: layer colour", "<path stroke='#000000' d='M 0 0 L 9 9'/>", "", {}, {}, {}},
        {"white outline: layer colour", "<path stroke='rgb(255,255,255)' d='M 0 0 L 9 9'/>", "", {}, {}, {}},
        {"red outline", "<path stroke='rgb(255,0,0)' d='M 0 0 L 9 9'/>", "", 0xFF0000, {}, {}},
        {"a small black fill on the page (a line end): ACI 7, so it shows on a dark screen",
         "<polygon fill='#000000' points='0 0 9 0 9 9'/>", "", {}, {}, 7},
        {"a large black fill: true colour 0, ACI by layer", "<polygon fill='#000000' points='0 0 900 0 900 900'/>", "",
         0, {}, 256},
        {"0.025 mm sets none", "<path stroke-width='0.25' d='M 0 0 L 9 9'/>", "", {}, {}, {}},
        {"0.03 mm sets 5", "<path stroke-width='0.3' d='M 0 0 L 9 9'/>", "", {}, 5, {}},
        {"a unit makes it unreadable", "<path stroke-width='1px' d='M 0 0 L 9 9'/>", "", {}, {}, {}},
        {"the root's width when the element has none", "<path d='M 0 0 L 9 9'/>", "stroke-width='5'", {}, 50, {}},
        {"the element's own width first", "<path stroke-width='3' d='M 0 0 L 9 9'/>", "stroke-width='5'", {}, 30, {}},
        {"scaled by the group", "<g transform='scale(2)'><path stroke-width='5' d='M 0 0 L 9 9'/></g>", "", {}, 100, {}},
        {"a quarter turn keeps the scale", "<g transform='rotate(90)'><path stroke-width='5' d='M 0 0 L 9 9'/></g>", "",
         {}, 50, {}},
    };
    // Each case draws exactly one entity, so entities[0] is the one being checked.
    for (const auto& c : cases) {
        const auto got = convert(page(c.body, c.root_attrs));
        ASSERT_EQ(got.entities.size(), 1u) << c.why;
        const auto& e = got.entities[0];
        EXPECT_EQ(e.true_color(), c.true_color) << c.why;
        EXPECT_EQ(e.lineweight(), c.lineweight) << c.why;
        EXPECT_EQ(e.aci(), c.aci) << c.why;
    }
}

// Positions flip about the viewBox height: x 100, y 200 lands at (10, (1000 − 200) × 0.1 = 80) mm.
// Black or white text away from fills gets ACI 7 and no true colour. Blanks around a fragment are
// trimmed, as " b c " shows.
TEST(SvgPage, TextLinesBecomeTextAtTheirOwnPlace) {
    struct Want {
        std::string text;
        std::string layer;
        double x, y, height, rotation;
        std::optional<int> true_color;
        std::optional<int> aci = {};
    };
    struct Case {
        const char* why;
        std::string body;
        std::vector<Want> want;
    };
    // 0.1 mm per unit: a font size of 100 gives 100 * 0.1 * 0.72 = 7.2 mm
    const std::vector<Case> cases = {
        {"LibreOffice's layout: size on the paragraph, colour on the inner span",
         "<text class='SVGTextShape'><tspan class='TextParagraph' font-size='635px'>"
         "<tspan class='TextPosition' x='100' y='200'><tspan fill='rgb(0,0,0)'>DRP</tspan></tspan></tspan></text>",
         {{"DRP", "VISIO_TEXT", 10, 80, 45.72, 0, {}, 7}}},
        {"one TEXT per fragment, sizes in pt read as user units, black and white text on the page ACI 7",
         "<text font-size='12pt' fill='#ffffff'><tspan class='TextPosition' x='0' y='0'>a</tspan>"
         "<tspan class='TextPosition' x='10' y='0' fill='#00ff00'> b c </tspan></text>",
         {{"a", "VISIO_TEXT", 0, 100, 0.864, 0, {}, 7}, {"b c", "VISIO_TEXT", 1, 100, 0.864, 0, 0x00FF00}}},
        {"fragments on one baseline in one format are one TEXT: touching ones joined as they are, a gap "
         "(a tab stop) read as a blank; another size or another baseline starts a new one",
         "<text font-size='100'><tspan class='TextPosition' x='0' y='0'>Sha</tspan>"
         "<tspan class='TextPosition' x='150' y='0'>pe</tspan>"
         "<tspan class='TextPosition' x='600' y='0'>Text</tspan>"
         "<tspan class='TextPosition' x='900' y='0' font-size='50'>small</tspan>"
         "<tspan class='TextPosition' x='0' y='120'>next line</tspan></text>",
         {{"Shape Text", "VISIO_TEXT", 0, 100, 7.2, 0, {}},
          {"small", "VISIO_TEXT", 90, 100, 3.6, 0, {}},
          {"next line", "VISIO_TEXT", 0, 88, 7.2, 0, {}}}},
        {"one fragment per character, as LibreOffice writes some lines: one word again",
         "<text font-size='100'><tspan class='TextPosition' x='0' y='0'>M</tspan>"
         "<tspan class='TextPosition' x='60' y='0'>a</tspan><tspan class='TextPosition' x='110' y='0'>p</tspan></text>",
         {{"Map", "VISIO_TEXT", 0, 100, 7.2, 0, {}}}},
        {"a quarter turn written as a matrix: -90 degrees, full height",
         "<text transform='matrix(0,1,-1,0,0,0)' font-size='100'><tspan class='TextPosition' x='0' y='0'>Q</tspan></text>",
         {{"Q", "VISIO_TEXT", 0, 100, 7.2, -90, {}}}},
        {"a quarter turn through rotate keeps the height too",
         "<g transform='rotate(90)'><text font-size='100'><tspan class='TextPosition' x='0' y='0'>R</tspan></text></g>",
         {{"R", "VISIO_TEXT", 0, 100, 7.2, -90, {}}}},
        {"no-break spaces are blanks; a fragment of only those, or an unreadable position, is skipped",
         "<text font-size='100'><tspan class='TextPosition' x='0' y='0'>&#160;&#160;</tspan>"
         "<tspan class='TextPosition' x='1 2' y='0'>skip</tspan>"
         "<tspan class='TextPosition' x='0' y='0'>&#160;A&#160;B&#160;</tspan></text>",
         {{"A B", "VISIO_TEXT", 0, 100, 7.2, 0, {}}}},
        {"tiny text keeps 0.5 mm; text placed off the page",
         "<text font-size='1'><tspan class='TextPosition' x='2000' y='0'>far</tspan></text>",
         {{"far", "VISIO_OFFPAGE", 200, 100, 0.5, 0, {}}}},
    };
    // Every case draws text only, so counts.paths must be 0 and counts.text must match the TEXT
    // entities.
    for (const auto& c : cases) {
        const auto got = convert(page(c.body));
        ASSERT_EQ(got.entities.size(), c.want.size()) << c.why << ": " << summary(got.entities);
        EXPECT_EQ(got.counts.text, static_cast<long long>(c.want.size())) << c.why;
        EXPECT_EQ(got.counts.paths, 0) << c.why;
        for (std::size_t i = 0; i < c.want.size(); ++i) {
            const auto& e = got.entities[i];
            const auto& w = c.want[i];
            EXPECT_EQ(e.type, "TEXT") << c.why;
            EXPECT_EQ(e.get(1).value_or(""), w.text) << c.why;
            EXPECT_EQ(e.layer(), w.layer) << c.why;
            EXPECT_NEAR(e.real(10), w.x, 1e-9) << c.why;
            EXPECT_NEAR(e.real(20), w.y, 1e-9) << c.why;
            EXPECT_NEAR(e.real(40), w.height, 1e-9) << c.why;
            // A missing code 50 means no rotation, and comparing the remainder by 360 makes 270
            // and −90 equal.
            const double rot = e.get(50) ? e.real(50) : 0.0;
            EXPECT_NEAR(std::remainder(rot - w.rotation, 360.0), 0, 1e-9) << c.why;
            EXPECT_EQ(e.true_color(), w.true_color) << c.why;
            EXPECT_EQ(e.aci(), w.aci) << c.why;
        }
    }
}

// Text on a fill keeps its true colour, black and white included, so it reads on the fill on
// paper and on a dark screen; small black marks on a fill keep theirs too.
TEST(SvgPage, TextOnAFillKeepsItsTrueColour) {
    // The white text lies over the navy rect and the black text over the cream one. The small
    // black polygon also lies on the cream fill, so it keeps true colour 0 with ACI 256 instead of
    // the ACI 7 a mark on bare paper gets.
    const auto got = convert(page("<rect fill='#000080' x='0' y='0' width='400' height='400'/>"
                                  "<rect fill='#ffffcc' x='500' y='0' width='400' height='400'/>"
                                  "<text font-size='100' fill='#ffffff'><tspan class='TextPosition' x='100' y='200'>on navy</tspan></text>"
                                  "<text font-size='100' fill='#000000'><tspan class='TextPosition' x='600' y='200'>on cream</tspan></text>"
                                  "<polygon fill='#000000' points='600 300 609 300 609 309'/>"));
    ASSERT_EQ(summary(got.entities), "HATCH@VISIO_FILL HATCH@VISIO_FILL TEXT@VISIO_TEXT TEXT@VISIO_TEXT HATCH@VISIO_FILL");
    EXPECT_EQ(got.entities[2].true_color(), 0xFFFFFF);
    EXPECT_EQ(got.entities[3].true_color(), 0);
    EXPECT_EQ(got.entities[4].true_color(), 0);
    EXPECT_EQ(got.entities[4].aci(), 256);
}

// Without a viewBox the scale is 0.01 mm per unit and the height is 0, so y flips about 0. The
// line end (100, 200) becomes (1, −2), and the 100000-unit rect is neither dropped as background
// nor moved off the page.
TEST(SvgPage, WithoutViewBoxEverythingIsOnThePageAtAHundredthOfAMillimetre) {
    const auto got = convert(
        "<svg xmlns='http://www.w3.org/2000/svg' width='100mm'>"
        "<path d='M 0 0 L 100 200'/><rect fill='#ff0000' width='100000' height='100000'/>"
        "<text><tspan class='TextPosition' x='0' y='0'>x</tspan></text></svg>");
    ASSERT_EQ(summary(got.entities), "LINE@VISIO_IMPORT HATCH@VISIO_FILL TEXT@VISIO_TEXT");
    const auto& line = got.entities[0];
    EXPECT_NEAR(line.real(11), 1.0, 1e-12);
    EXPECT_NEAR(line.real(21), -2.0, 1e-12);
    // Text without a size uses 353 units: 353 × 0.01 × 0.72 = 2.5416 mm.
    EXPECT_NEAR(got.entities[2].real(40), 2.5416, 1e-12);  // 353 units by default
}

// $INSUNITS 4 is millimetres in DXF. An empty page still writes all the layer records, with
// VISIO_TEXT in colour 3 and VISIO_OFFPAGE negative, which DXF reads as a layer that is turned
// off.
TEST(SvgPage, DocumentHasMillimetresAndTheFourLayers) {
    const auto got = convert(page(""));
    EXPECT_TRUE(got.entities.empty());
    std::istringstream lines(read_text(got.dxf));
    std::string line, code, value;
    // This skips lines until the $INSUNITS name; the next two lines are its group code and value.
    while (std::getline(lines, line) && common::trim(line) != "$INSUNITS") {
    }
    std::getline(lines, code);
    std::getline(lines, value);
    EXPECT_EQ(common::parse_int(common::trim(value)), 4);

    std::vector<std::pair<std::string, int>> layers;
    for (const auto& r : records_of(got.dxf, "TABLES"))
        if (r.type == "LAYER") layers.emplace_back(r.get(2).value_or(""), r.aci().value_or(0));
    const std::vector<std::pair<std::string, int>> want = {
        {"0", 7}, {"VISIO_IMPORT", 7}, {"VISIO_TEXT", 3}, {"VISIO_FILL", 7}, {"VISIO_OFFPAGE", -8}};  // off: negative
    EXPECT_EQ(layers, want);
}

// Options take the units and the scale. The line from (100, 100) lands on paper at (10, 90) mm
// with its end at x 50 mm, and each coordinate is multiplied by per_mm. $LTSCALE is 25.4 for mm
// and 1 for inches, times the scale, so mm 1:50 gives 1270. A scale of 0 or below counts as 1:1.
TEST(SvgPage, UnitsAndScaleApplyAsToAVsdx) {
    // The export is the page at paper size: at 1:N a paper millimetre is N millimetres, or
    // N / 25.4 inches. Text heights follow; lineweights stay paper widths; line patterns are
    // scaled by the unit factor times N, as in a .vsdx.
    const std::string body =
        "<path stroke-width='5' d='M 100 100 L 500 100'/>"
        "<text font-size='100'><tspan class='TextPosition' x='100' y='900'>Plan</tspan></text>"
        "<text font-size='1'><tspan class='TextPosition' x='0' y='0'>tiny</tspan></text>";
    struct Case {
        const char* units;
        double scale;
        int insunits;
        double ltscale;
        double per_mm;  // output units per paper millimetre
    };
    for (auto [units, scale, insunits, ltscale, per_mm] : {
             Case{"mm", 1, 4, 25.4, 1},
             Case{"in", 50, 1, 50, 50 / 25.4},
             Case{"mm", 50, 4, 1270, 50},
             Case{"in", 1, 1, 1, 1 / 25.4},
             Case{"in", 0, 1, 1, 1 / 25.4},    // no usable scale: 1:1
             Case{"in", -5, 1, 1, 1 / 25.4},
         }) {
        const std::string what = std::string(units) + " 1:" + common::format_shortest(scale);
        const auto got = convert(page(body), 12, {units, scale});
        ASSERT_EQ(summary(got.entities), "LINE@VISIO_IMPORT TEXT@VISIO_TEXT TEXT@VISIO_TEXT") << what;
        const auto& line = got.entities[0];
        EXPECT_NEAR(line.real(10), 10 * per_mm, 1e-9) << what;
        EXPECT_NEAR(line.real(20), 90 * per_mm, 1e-9) << what;
        EXPECT_NEAR(line.real(11), 50 * per_mm, 1e-9) << what;
        // Lineweight stays the paper width (5 units = 0.5 mm) whatever the units and scale.
        EXPECT_EQ(line.lineweight(), 50) << what;
        const auto& text = got.entities[1];
        EXPECT_NEAR(text.real(10), 10 * per_mm, 1e-9) << what;
        EXPECT_NEAR(text.real(20), 10 * per_mm, 1e-9) << what;
        EXPECT_NEAR(text.real(40), 7.2 * per_mm, 1e-9) << what;
        // The font size of 1 gives 0.072 mm, which is raised to 0.5 paper millimetres and only
        // then converted to output units.
        EXPECT_NEAR(got.entities[2].real(40), 0.5 * per_mm, 1e-9) << what << ": the least height is on paper";

        const auto p = dxftest::pairs(read_text(got.dxf));
        EXPECT_EQ(dxftest::header_value(p, "$INSUNITS", 70), std::to_string(insunits)) << what;
        EXPECT_NEAR(common::parse_number(dxftest::header_value(p, "$LTSCALE", 40)).value_or(NAN), ltscale, 1e-9)
            << what;
    }
}

// Each input must throw common::Error and leave no DXF behind. The cases are: 100000 nested
// groups; a unit on a rect coordinate; an unreadable radius or point; an empty translate; a
// three-number viewBox; and an unclosed path tag.
TEST(SvgPage, UnreadableInputFailsWithoutLeavingADxf) {
    std::string deep;  // nesting far beyond any drawing must fail cleanly, not overflow the stack
    for (int i = 0; i < 100000; ++i) deep += "<g>";
    for (int i = 0; i < 100000; ++i) deep += "</g>";
    for (const std::string& svg : {
             page(deep),
             page("<rect x='10px' width='5' height='5'/>"),
             page("<circle r='x'/>"),
             page("<polygon points='0 0 1 one'/>"),
             page("<g transform='translate()'><path d='M 0 0 L 1 1'/></g>"),
             std::string("<svg viewBox='0 0 100' width='10mm'/>"),
             std::string("<svg><path d='M 0 0 L 1 1'></svg>"),
         }) {
        const fs::path dir = testsupport::fresh_dir("svgbad_");
        // The temporary stream closes at the end of this statement, so svg_to_dxf reads the whole
        // text.
        std::ofstream(dir / "p.svg") << svg;
        EXPECT_THROW(vsd_converter::svg_to_dxf(dir / "p.svg", dir / "p.dxf"), common::Error) << svg;
        EXPECT_FALSE(fs::exists(dir / "p.dxf")) << svg;
    }
}
}  // namespace
