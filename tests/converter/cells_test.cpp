/*
 * Tests the converter's cell lookups and placement maths against small packages written to disk.
 * Each fixture test builds a one-page package, with masters or stylesheets when needed, opens it
 * and reads its first shape. Lookups go from the shape's own cells through at most three levels of
 * masters, with stylesheets as the last resort. Section and geometry rows merge row by row with
 * the master's rows. The placement tests check shape_transform, direction_deg, cos_sin and compose
 * on flips, turns and right angles, where the numbers imply x' = a·x + c·y + e and y' = b·x + d·y
 * plus a y shift.
 */
#include "converter/cells.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "common/error.hpp"
#include "support.hpp"
#include "vsdx_builder.hpp"

// Fixtures name only the fields they set; the rest keep their defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {
namespace fs = std::filesystem;
using converter::GeometrySection;
using testsupport::MasterSpec;
using testsupport::VsdxSpec;

// shape() returns a reference into doc_, which the next shape() call or teardown releases, so each
// reference stays valid only until then.
class Cells : public ::testing::Test {
protected:
    void SetUp() override { dir_ = testsupport::fresh_dir("cells-"); }
    void TearDown() override {
        doc_.reset();  // an open package cannot be removed on Windows
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Opens a one-page package and returns its first top-level shape.
    const vsdx::Shape& shape(const std::string& shapes_xml, std::vector<MasterSpec> masters = {},
                             const std::string& document_extra = {}) {
        VsdxSpec pkg;
        // One page with the given shapes; the other page fields keep their defaults.
        pkg.pages.push_back({.shapes_xml = shapes_xml});
        pkg.masters = std::move(masters);
        // Extra document XML, such as a stylesheet list.
        pkg.document_xml_extra = document_extra;
        doc_.reset();  // Windows replaces no file that is open
        testsupport::write_vsdx(dir_ / "t.vsdx", pkg);
        doc_ = vsdx::Document::open(dir_ / "t.vsdx");
        // The first top-level shape of the first page; at() throws if the XML produced none.
        return *doc_->pages().at(0).shapes().at(0);
    }
    fs::path dir_;
    // Keeps the document open for as long as returned references are in use.
    std::unique_ptr<vsdx::Document> doc_;
};

// Master k's only shape inherits from master k+1: a chain as deep as `levels` masters.
std::vector<MasterSpec> master_chain(int levels, const std::string& extra_in_last = {}) {
    std::vector<MasterSpec> out;
    for (int k = 1; k <= levels; ++k) {
        std::string id = std::to_string(k);
        // Every master but the last names the next one, so 5 levels give M1→M2→M3→M4→M5 with shape
        // ids 101 to 105.
        std::string next = k < levels ? " Master='" + std::to_string(k + 1) + "'" : "";
        // Level k contributes a cell named Level plus k, with k as its value, which shows how far
        // a lookup reaches.
        std::string cells = "<Cell N='Level" + id + "' V='" + id + "'/>";
        out.push_back({.id = id, .name = "M" + id,
                       .shapes_xml = "<Shape ID='" + std::to_string(100 + k) + "' Type='Shape'" + next + ">" + cells +
                                     (k == levels ? extra_in_last : "") + "</Shape>"});
    }
    return out;
}

TEST_F(Cells, ChainStopsAfterThreeMastersAndAtCycles) {
    std::string deep_geometry = "<Section N='Geometry' IX='0'><Row T='MoveTo' IX='1'><Cell N='X' V='0'/></Row></Section>";
    const vsdx::Shape& s = shape("<Shape ID='1' Type='Shape' Master='1'/>", master_chain(5, deep_geometry));
    // The shape uses master 1, so Level3 sits three masters deep and is still found; Level4 is one
    // step too far.
    EXPECT_EQ(converter::cell_str(s, "Level3"), "3");
    EXPECT_EQ(converter::cell_str(s, "Level4"), std::nullopt);
    // The fifth level is never read: its geometry does not reach the shape.
    EXPECT_TRUE(converter::geometry_sections(s).empty());

    // Two masters that each name the other as their master.
    std::vector<MasterSpec> cycle = {
        {.id = "1", .shapes_xml = "<Shape ID='7' Type='Shape' Master='2'/>"},
        {.id = "2", .shapes_xml = "<Shape ID='8' Type='Shape' Master='1'/>"},
    };
    const vsdx::Shape& circular = shape("<Shape ID='1' Type='Shape' Master='1'/>", cycle);
    EXPECT_EQ(converter::cell_str(circular, "Width"), std::nullopt);  // answered, not looping
    EXPECT_TRUE(converter::geometry_sections(circular).empty());
}

TEST_F(Cells, EmptyValueNeitherSuppliesNorHides) {
    const vsdx::Shape& s = shape("<Shape ID='1' Type='Shape' Master='1'><Cell N='Width' V=''/><Cell N='Height'/>"
                                 "<Section N='Character'><Row IX='0'><Cell N='Width' V='9'/></Row></Section></Shape>",
                                 {{.id = "1", .shapes_xml = "<Shape ID='5' Type='Shape'><Cell N='Width' V='2'/>"
                                                             "<Cell N='Height' V='3'/></Shape>"}});
    // Width with an empty V and Height with no V both fall through to the master's 2 and 3; the
    // Width inside the Character section is a different cell and does not answer.
    EXPECT_EQ(converter::cell_str(s, "Width"), "2");
    EXPECT_EQ(converter::cell(s, "Height"), 3.0);
    EXPECT_EQ(converter::cell_str(s, "NoSuchCell"), std::nullopt);
}

TEST_F(Cells, ReaderLookupIsTheLastResort) {
    std::string styles =
        "<StyleSheets><StyleSheet ID='3' Name='Red'><Cell N='LineColor' V='#ff0000'/>"
        "<Cell N='LineWeight' V='0.5'/></StyleSheet></StyleSheets>";
    // LineStyle='3' refers to the stylesheet whose ID is 3.
    const vsdx::Shape& s =
        shape("<Shape ID='1' Type='Shape' LineStyle='3'><Cell N='LineWeight' V='0.02'/></Shape>", {}, styles);
    // Neither the shape nor any master has LineColor, so the stylesheet supplies it.
    EXPECT_EQ(converter::cell_str(s, "LineColor"), "#ff0000");
    EXPECT_EQ(converter::cell(s, "LineWeight"), 0.02);  // the shape's own cell comes first
}

TEST_F(Cells, NumbersParseOrFallBack) {
    const vsdx::Shape& s = shape(
        "<Shape ID='1' Type='Shape'><Cell N='A' V='Themed'/><Cell N='B' V='1e-3'/><Cell N='C' V=' -2.5E1 '/>"
        "<Cell N='D' V='1e999'/><Cell N='E' V='1,5'/></Shape>");
    struct Case {
        const char* name;
        double want;
    };
    // Unparseable text (A, and E with its decimal comma) and a missing cell (Z) give the fallback
    // 7; spaces and exponents parse, and the overflowing 1e999 reads as infinity instead of the
    // fallback.
    for (auto [name, want] : {Case{"A", 7.0}, {"B", 0.001}, {"C", -25.0}, {"D", INFINITY}, {"E", 7.0}, {"Z", 7.0}})
        EXPECT_EQ(converter::cell(s, name, 7.0), want) << name;
    // The raw text can still be read as a string.
    EXPECT_EQ(converter::cell_str(s, "A"), "Themed");
}

TEST_F(Cells, SectionCellsMergeRowByRowAndFallBackToTheFirstRow) {
    const vsdx::Shape& s = shape(
        "<Shape ID='1' Type='Shape' Master='1'><Section N='Character'><Row IX='1'><Cell N='Size' V='0.2'/>"
        "</Row><Row IX='0'><Cell N='Color' V='#0000ff'/></Row></Section>"
        "<Section N='Paragraph'><Row IX='3'><Cell N='HorzAlign' V='2'/></Row></Section></Shape>",
        {{.id = "1", .shapes_xml = "<Shape ID='5' Type='Shape'><Section N='Character'><Row IX='0'>"
                                   "<Cell N='Size' V='0.1'/><Cell N='Color' V='#00ff00'/><Cell N='Style' V=''/>"
                                   "</Row><Row IX='1'><Cell N='Style' V='1'/></Row></Section></Shape>"}});
    // Row 0: the master's size under the shape's colour; row 1: the shape's size over the master's style.
    EXPECT_EQ(converter::section_cells(s, "Character", 0),
              (std::map<std::string, std::string>{{"Color", "#0000ff"}, {"Size", "0.1"}}));
    // The master's empty Style in row 0 is left out of row 0's result, while row 1 takes the
    // master's Style of 1.
    EXPECT_EQ(converter::section_cells(s, "Character", 1),
              (std::map<std::string, std::string>{{"Size", "0.2"}, {"Style", "1"}}));
    // No row 0 anywhere: the first row stands in.
    EXPECT_EQ(converter::section_cells(s, "Paragraph", 0), (std::map<std::string, std::string>{{"HorzAlign", "2"}}));
    // A section that neither the shape nor its master has gives an empty map.
    EXPECT_TRUE(converter::section_cells(s, "Tabs").empty());
}

TEST_F(Cells, GeometryRowsMergeDeleteAndNeedAType) {
    const vsdx::Shape& s = shape(
        "<Shape ID='1' Type='Shape' Master='1'>"
        " <Section N='Geometry' IX='0'>"
        "  <Row IX='2'><Cell N='X' V='5'/></Row>"
        "  <Row IX='3' Del='1'/>"
        "  <Row IX='4'><Cell N='X' V='1'/></Row>"
        " </Section>"
        " <Section N='Geometry' IX='1'><Row IX='1'><Cell N='X' V='1'/></Row></Section>"
        "</Shape>",
        {{.id = "1",
          .shapes_xml = "<Shape ID='5' Type='Shape'><Section N='Geometry' IX='0'><Cell N='NoFill' V='1'/>"
                        "<Row T='MoveTo' IX='1'><Cell N='X' V='0'/><Cell N='Y' V='0'/></Row>"
                        "<Row T='LineTo' IX='2'><Cell N='X' V='1'/><Cell N='Y' V='2'/></Row>"
                        "<Row T='LineTo' IX='3'><Cell N='X' V='3'/><Cell N='Y' V='4'/></Row>"
                        "<Row T='ArcTo' IX='5'><Cell N='X' V='Inh'/><Cell N='A' V='0.5'/></Row>"
                        "</Section></Shape>"}});
    auto sections = converter::geometry_sections(s);
    ASSERT_EQ(sections.size(), 1u);  // section IX 1 has no typed row anywhere: left out
    const GeometrySection& g = sections[0];
    // Cells that sit in the section outside any row become flags; the instance inherits NoFill
    // from the master.
    EXPECT_EQ(g.flags, (std::map<std::string, bool>{{"NoFill", true}}));
    ASSERT_EQ(g.rows.size(), 3u);  // row 3 deleted, row 4 has no type
    EXPECT_EQ(g.rows[0].type, "MoveTo");
    EXPECT_EQ(g.rows[1].type, "LineTo");
    EXPECT_EQ(converter::num(g.rows[1].cells, "X"), 5.0);  // the instance's
    EXPECT_EQ(converter::num(g.rows[1].cells, "Y"), 2.0);  // the master's
    // Row 5 exists only in the master and keeps its ArcTo type.
    EXPECT_EQ(g.rows[2].type, "ArcTo");
    EXPECT_EQ(converter::num(g.rows[2].cells, "X"), std::nullopt);  // text reads as absent
    EXPECT_EQ(converter::num(g.rows[2].cells, "X", 9.0), 9.0);
    EXPECT_EQ(converter::num(g.rows[2].cells, "A"), 0.5);
}

TEST_F(Cells, SectionsComeInOrderOfTheirNumberThenIndex) {
    // Builds a section with one MoveTo row whose X records which section it is.
    auto section = [](const std::string& name, const std::string& ix, const std::string& x) {
        return "<Section N='" + name + "'" + (ix.empty() ? "" : " IX='" + ix + "'") +
               "><Row T='MoveTo' IX='1'><Cell N='X' V='" + x + "'/></Row></Section>";
    };
    // Geometry2 and Geometry10 carry their number in the name, and plain Geometry uses IX, where
    // no IX means 0; Character and the unnamed section are not geometry.
    const vsdx::Shape& s = shape("<Shape ID='1' Type='Shape'>" + section("Geometry10", "", "10") +
                                 section("Geometry", "1", "1") + section("Geometry2", "", "2") +
                                 section("Geometry", "", "0") + section("Character", "", "99") +
                                 "<Section><Row T='MoveTo'/></Section></Shape>");
    std::vector<double> order;
    for (const auto& g : converter::geometry_sections(s)) order.push_back(*converter::num(g.rows[0].cells, "X"));
    // Numeric order: 10 comes after 2, where a text sort of the names would put it between 1 and
    // 2.
    EXPECT_EQ(order, (std::vector<double>{0, 1, 2, 10}));
}

TEST_F(Cells, FlagTruthValues) {
    struct Case {
        const char* text;
        bool want;
    };
    std::string xml = "<Shape ID='1' Type='Shape'><Section N='Geometry'>";
    // The expected truth of each exact spelling; the table fixes case and trailing zeros, so "0.0"
    // reads false while "0.00" reads true.
    const Case cases[] = {{"0", false},    {"0.0", false}, {"FALSE", false}, {"False", false},
                          {"false", true}, {"TRUE", true}, {"1", true},      {"0.00", true}};
    for (std::size_t i = 0; i < std::size(cases); ++i)
        xml += "<Cell N='F" + std::to_string(i) + "' V='" + cases[i].text + "'/>";
    // A typed row, so the section is kept and its flags can be read.
    xml += "<Row T='MoveTo' IX='1'/></Section></Shape>";
    auto sections = converter::geometry_sections(shape(xml));
    ASSERT_EQ(sections.size(), 1u);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(sections[0].flags.at("F" + std::to_string(i)), cases[i].want) << cases[i].text;
}

// Indices must be whole numbers: a fractional section IX, a word as a row IX and a fractional row
// IX in section_cells all throw common::Error.
TEST_F(Cells, IndexThatIsNotWholeFails) {
    EXPECT_THROW(converter::geometry_sections(shape(
                     "<Shape ID='1' Type='Shape'><Section N='Geometry' IX='1.5'><Row T='MoveTo'/></Section></Shape>")),
                 common::Error);
    EXPECT_THROW(converter::geometry_sections(shape(
                     "<Shape ID='1' Type='Shape'><Section N='Geometry'><Row T='MoveTo' IX='x'/></Section></Shape>")),
                 common::Error);
    EXPECT_THROW(converter::section_cells(
                     shape("<Shape ID='1' Type='Shape'><Section N='Character'><Row IX='0.5'/></Section></Shape>"),
                     "Character", 0),
                 common::Error);
}

// Pin, Width, Height, LocPin, Angle, FlipX, FlipY as cells of one shape.
std::string placed(const std::string& cells) { return "<Shape ID='1' Type='Shape'>" + cells + "</Shape>"; }
std::string cell(const std::string& n, const std::string& v) { return "<Cell N='" + n + "' V='" + v + "'/>"; }

TEST_F(Cells, FlipsAndRotationsPlaceLocalPoints) {
    struct Case {
        std::string cells;
        dxf::Vec2 local, want;
        double direction;
    };
    // With FlipX, local x maps to PinX − (x − LocPinX), so 0 goes to 3 − (0 − 0.5) = 3.5 and 1 to
    // 2.5; a quarter turn about a zero LocPin sends (1, 0) to (1, 1) + (0, 1) = (1, 2); the
    // centred LocPin (1, 2) sends (0, 0) to (9, 8).
    const Case cases[] = {
        {cell("FlipX", "1") + cell("LocPinX", "0.5") + cell("PinX", "3"), {0, 0}, {3.5, 0}, 180},
        {cell("FlipX", "1") + cell("LocPinX", "0.5") + cell("PinX", "3"), {1, 0}, {2.5, 0}, 180},
        {cell("FlipY", "1") + cell("LocPinY", "0.5") + cell("LocPinX", "0.5") + cell("PinX", "3"), {0, 0}, {2.5, 0.5}, 0},
        {cell("Angle", "1.5707963267948966") + cell("PinX", "1") + cell("PinY", "1") + cell("LocPinX", "0") +
             cell("LocPinY", "0"),
         {1, 0}, {1, 2}, 90},
        // LocPin defaults to the middle of Width and Height.
        {cell("Width", "2") + cell("Height", "4") + cell("PinX", "10") + cell("PinY", "10"), {0, 0}, {9, 8}, 0},
        // Flip values are truncated toward zero: 0.9 is no flip.
        {cell("FlipX", "0.9") + cell("PinX", "1"), {1, 0}, {2, 0}, 0},
    };
    for (const auto& c : cases) {
        auto m = converter::shape_transform(shape(placed(c.cells)));
        dxf::Vec2 got = m(c.local);
        EXPECT_NEAR(got.x, c.want.x, 1e-12) << c.cells;
        EXPECT_NEAR(got.y, c.want.y, 1e-12) << c.cells;
        // direction_deg is the angle of the mapped local x axis at that point, in degrees.
        EXPECT_NEAR(converter::direction_deg(m, c.local.x, c.local.y), c.direction, 1e-9) << c.cells;
    }
}

TEST(CosSin, QuarterTurnsAreExactOthersAreNot) {
    constexpr double pi = std::numbers::pi;
    struct Case {
        double radians, cos, sin;
    };
    // Visio writes a right angle as 1.5707963267949, 3e-15 off pi/2.
    const Case exact[] = {{0, 1, 0},           {pi / 2, 0, 1},   {1.5707963267949, 0, 1}, {pi, -1, 0},
                          {3 * pi / 2, 0, -1}, {-pi / 2, 0, -1}, {2 * pi, 1, 0},          {-7 * pi / 2, 0, 1},
                          {41 * pi, -1, 0},    {pi / 2 + 9e-13, 0, 1}};
    // Angles within a tiny tolerance of a quarter turn, any number of turns away and in either
    // direction, snap to exact 0 and ±1; 9e-13 off still snaps, while 1e-9 off (next loop) does
    // not.
    for (const auto& c : exact) {
        auto [cs, sn] = converter::cos_sin(c.radians);
        EXPECT_EQ(cs, c.cos) << c.radians;
        EXPECT_EQ(sn, c.sin) << c.radians;
    }
    // Just beyond the tolerance, and between quarter turns, the library's values stand.
    for (double r : {pi / 2 + 1e-9, pi / 4, -2.5}) {
        auto [cs, sn] = converter::cos_sin(r);
        EXPECT_EQ(cs, std::cos(r)) << r;
        EXPECT_EQ(sn, std::sin(r)) << r;
    }
    // Non-finite angles give NaN instead of a snapped value.
    for (double r : {std::nan(""), std::numeric_limits<double>::infinity()}) EXPECT_TRUE(std::isnan(converter::cos_sin(r).cos)) << r;
}

TEST_F(Cells, RightAngleShapeMapsWithoutRoundingNoise) {
    auto m = converter::shape_transform(shape(placed(cell("Angle", "1.5707963267949") + cell("PinX", "2"))));
    // Because cos and sin are snapped, a and d are exactly 0 and b and c exactly ±1, so a
    // right-angled shape carries no rounding residue.
    EXPECT_EQ(m.a, 0.0);
    EXPECT_EQ(m.d, 0.0);
    EXPECT_EQ(m.b, 1.0);
    EXPECT_EQ(m.c, -1.0);
}

TEST_F(Cells, FlipThatIsNotFiniteFailsTheMapping) {
    // Non-finite flip values throw common::Error instead of being truncated.
    for (const char* v : {"nan", "1e999", "-1e999"})
        EXPECT_THROW(converter::shape_transform(shape(placed(cell("FlipY", v)))), common::Error) << v;
    // A word is no number at all and reads as no flip.
    EXPECT_NO_THROW(converter::shape_transform(shape(placed(cell("FlipX", "TRUE")))));
}

TEST(Compose, AppliesInnerThenOuter) {
    converter::Mapping inner;  // shift by (1, 0)
    inner.e = 1;
    converter::Mapping outer;  // quarter turn, then shift by (10, 0)
    outer.a = 0, outer.b = 1, outer.c = -1, outer.d = 0, outer.e = 10;
    // The inner mapping moves (1, 0) to (2, 0); the outer one turns that to (0, 2) and shifts it
    // by 10, giving (10, 2).
    dxf::Vec2 p = converter::compose(inner, outer)(1, 0);
    EXPECT_NEAR(p.x, 10, 1e-12);
    EXPECT_NEAR(p.y, 2, 1e-12);
    // With no outer mapping, compose gives the inner mapping alone.
    EXPECT_EQ(converter::compose(inner, std::nullopt)(1, 0), (dxf::Vec2{2, 0}));
    // A horizontal flip composed with a parent's flip is no flip at all.
    converter::Mapping flip;
    flip.a = -1;
    EXPECT_FALSE(converter::compose(flip, flip).mirrored());
    // The flip sends the x axis to −x, and the quarter turn then points it straight down, at −90°.
    EXPECT_NEAR(converter::direction_deg(converter::compose(flip, outer), 0, 0), -90, 1e-9);
}
}  // namespace
