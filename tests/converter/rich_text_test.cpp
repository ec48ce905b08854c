// Character runs, fonts, paragraphs and the text block as MTEXT codes, styles and placement.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "common/numbers.hpp"
#include "converter/text.hpp"
#include "support.hpp"
#include "tag_list.hpp"
#include "vsdx_builder.hpp"

namespace {
std::string cell(const std::string& n, const std::string& v) { return "<Cell N='" + n + "' V='" + v + "'/>"; }
std::string row(int ix, const std::string& cells) { return "<Row IX='" + std::to_string(ix) + "'>" + cells + "</Row>"; }
std::string section(const std::string& name, const std::string& rows) {
    return "<Section N='" + name + "'>" + rows + "</Section>";
}

struct Mtext {
    std::map<int, std::string> tags;  // the last value of each code
    std::string content;              // 3 pieces then 1
    double num(int code) const { return common::parse_number(tags.at(code)).value(); }
};

struct Output {
    bool wrote = false;
    std::vector<Mtext> mtexts;
    std::map<std::string, std::string> styles;  // STYLE name -> font file
    std::string dxf;
};

// Shapes of 2 x 1 inch on one page; a master (ID 2) whose shape carries Character rows, a
// theme whose body face is Calibri, and face names 3 (Times New Roman) and 4 (Segoe UI).
class RichText : public ::testing::Test {
protected:
    std::unique_ptr<vsdx::Document> package(const std::vector<std::string>& shapes_xml) {
        testsupport::VsdxSpec pkg;
        pkg.masters.push_back(testsupport::master_spec(
            "2", "Label",
            "<Shape ID='5' Type='Shape'>" +
                section("Character", row(0, cell("Size", "0.1666666666666667")) +
                                         row(1, cell("Style", "1") + cell("Color", "#00FF00"))) +
                "<Text>master</Text></Shape>"));
        testsupport::PageSpec page;
        for (std::size_t i = 0; i < shapes_xml.size(); ++i) {
            bool from_master = shapes_xml[i].rfind("master:", 0) == 0;
            page.shapes_xml += "<Shape ID='" + std::to_string(i + 1) + "' Type='Shape'" +
                               (from_master ? " Master='2'" : "") + ">" + cell("Width", "2") + cell("Height", "1") +
                               shapes_xml[i].substr(from_master ? 7 : 0) + "</Shape>";
        }
        pkg.pages.push_back(page);
        pkg.document_xml_extra =
            "<FaceNames><FaceName ID='3' Name='Times New Roman'/><FaceName ID='4' NameU='Segoe UI'/></FaceNames>";
        pkg.themes_xml.push_back(
            "<a:theme xmlns:a='http://schemas.openxmlformats.org/drawingml/2006/main' name='Office'>"
            "<a:themeElements><a:fontScheme name='Office'><a:majorFont><a:latin typeface='Calibri Light'/>"
            "</a:majorFont><a:minorFont><a:latin typeface='Calibri'/></a:minorFont></a:fontScheme>"
            "</a:themeElements></a:theme>");
        auto path = testsupport::fresh_dir("rich") / "rich.vsdx";
        testsupport::write_vsdx(path, pkg);
        return vsdx::Document::open(path);
    }

    // The shape's text in inches (geometry and text scale 1), read back from the DXF.
    static Output convert(const vsdx::Shape& shape, const converter::Mapping& mapping = {}) {
        dxf::Document doc;
        Output out;
        out.wrote = converter::add_text(doc, shape, mapping, "0", 1.0, 1.0, 2, 1);
        out.dxf = doc.to_string();
        for (auto& e : dxftest::entity_tags(out.dxf)) {
            if (e.type != "MTEXT") continue;
            Mtext m;
            for (const auto& [c, v] : e.tags) {
                m.tags[c] = v;
                if (c == 3 || c == 1) m.content += v;
            }
            out.mtexts.push_back(std::move(m));
        }
        auto pairs = dxftest::pairs(out.dxf);
        for (std::size_t i = 0; i + 1 < pairs.size(); ++i) {
            if (pairs[i].code != 0 || pairs[i].value != "STYLE") continue;
            std::string name, file;
            for (std::size_t k = i + 1; k < pairs.size() && pairs[k].code != 0; ++k) {
                if (pairs[k].code == 2) name = pairs[k].value;
                if (pairs[k].code == 3) file = pairs[k].value;
            }
            out.styles[name] = file;
        }
        return out;
    }
};
}  // namespace

// Each case: the shape's cells and text -> the MTEXT content with its codes, its style (and
// the style's font file), the attachment point and the reference width. Sizes are in inches:
// the character height is 0.72 of the font size.
TEST_F(RichText, RunsFontsAndParagraphsBecomeMtextCodes) {
    const std::string two_runs = "<Text><cp IX='0'/>a <cp IX='1'/>b<cp IX='0'/> c</Text>";
    struct Case {
        const char* what;
        std::string xml;
        std::string content;
        std::string style = "Standard";
        std::string font_file = "arial.ttf";
        int attachment = 5;
        double ref_width = 2;
    } cases[] = {
        {"plain label stays plain", "<Text>Label</Text>", "Label"},
        {"bold run", section("Character", row(1, cell("Style", "1"))) + two_runs, "a {\\fArial|b1|i0;b} c"},
        {"bold italic run", section("Character", row(1, cell("Style", "3"))) + two_runs, "a {\\fArial|b1|i1;b} c"},
        {"second size", section("Character", row(1, cell("Size", "0.25"))) + two_runs, "a {\\H0.18;b} c"},
        {"red run, blue first in group 420 order", section("Character", row(1, cell("Color", "#FF0000"))) + two_runs,
         "a {\\c255;b} c"},
        {"blue run", section("Character", row(1, cell("Color", "#0000FF"))) + two_runs, "a {\\c16711680;b} c"},
        {"a colour index: 2 is red", section("Character", row(1, cell("Color", "2"))) + two_runs, "a {\\c255;b} c"},
        {"black run in a red label takes the layer colour",
         section("Character", row(0, cell("Color", "#FF0000")) + row(1, cell("Color", "#000000"))) + two_runs,
         "a {\\C256;b} c"},
        {"underline and strike-through", section("Character", row(1, cell("Style", "4") + cell("Strikethru", "1"))) +
                                             two_runs,
         "a {\\L\\Kb} c"},
        {"superscript", section("Character", row(1, cell("Pos", "1"))) + "<Text>m<cp IX='1'/>2</Text>",
         "m{\\S2^ ;}"},
        {"subscript", section("Character", row(1, cell("Pos", "2"))) + "<Text>H<cp IX='1'/>2<cp IX='0'/>O</Text>",
         "H{\\S^ 2;}O"},
        {"superscript that stacking cannot hold", section("Character", row(1, cell("Pos", "1"))) +
                                                      "<Text>x<cp IX='1'/>a/b</Text>",
         "x{\\H0.7x;a/b}"},
        {"all capitals", section("Character", row(0, cell("Case", "1"))) + "<Text>shout it</Text>", "SHOUT IT"},
        {"initial capitals", section("Character", row(0, cell("Case", "2"))) + "<Text>each word</Text>",
         "Each Word"},
        {"small capitals", section("Character", row(1, cell("Style", "8"))) + two_runs, "a {\\H0.096;B} c"},
        {"font width", section("Character", row(1, cell("FontScale", "0.5"))) + two_runs, "a {\\W0.5;b} c"},
        {"a run in another face", section("Character", row(1, cell("Font", "Times New Roman"))) + two_runs,
         "a {\\fTimes New Roman|b0|i0;b} c"},
        {"first run's face is the style", section("Character", row(0, cell("Font", "Segoe UI"))) + "<Text>x</Text>",
         "x", "Segoe UI", "segoeui.ttf"},
        {"themed face is the theme's body face",
         section("Character", row(0, "<Cell N='Font' V='Themed' F='THEMEVAL()'/>")) + "<Text>x</Text>", "x", "Calibri",
         "calibri.ttf"},
        {"a number is a face name ID", section("Character", row(0, cell("Font", "3"))) + "<Text>x</Text>", "x",
         "Times New Roman", "times.ttf"},
        {"an unknown face keeps its name", section("Character", row(0, cell("Font", "Monotype Corsiva"))) +
                                               "<Text>x</Text>",
         "x", "Monotype Corsiva", "Monotype Corsiva.ttf"},
        {"bold first run: the whole text starts bold", section("Character", row(0, cell("Style", "1"))) +
                                                           "<Text>Title</Text>",
         "\\fArial|b1|i0;Title"},
        {"row inherited from the master", "master:<Text>a<cp IX='1'/>b</Text>", "a{\\fArial|b1|i0;\\c65280;b}"},
        {"master's row with the shape's own colour",
         "master:" + section("Character", row(1, cell("Color", "#0000FF"))) + "<Text>a<cp IX='1'/>b</Text>",
         "a{\\fArial|b1|i0;\\c16711680;b}"},
        {"alignment per paragraph",
         section("Paragraph", row(1, cell("HorzAlign", "0"))) +
             "<Text><pp IX='0'/>Title\n<pp IX='1'/>left\n<pp IX='0'/>centre</Text>",
         "Title\\P\\pxql;left\\P\\pxqc;centre"},
        {"first paragraph right-aligned: attachment on the right",
         section("Paragraph", row(0, cell("HorzAlign", "2"))) + "<Text>x</Text>", "x", "Standard", "arial.ttf", 6},
        {"bullet with a hanging indent",
         section("Character", row(0, cell("Size", "0.25"))) +
             section("Paragraph", row(0, cell("Bullet", "1") + cell("IndLeft", "0.36") + cell("IndFirst", "-0.18"))) +
             "<Text>one\ntwo</Text>",
         "\\pxqc,i-1,l2,r0;\xE2\x80\xA2 one\\P\xE2\x80\xA2 two"},
        {"own bullet characters", section("Paragraph", row(0, cell("Bullet", "1") + cell("BulletStr", "-"))) +
                                      "<Text>item</Text>",
         "- item"},
        {"tabs stay tabs", "<Text>a\tb</Text>", "a^Ib"},
        {"Visio's line and paragraph separators", "<Text>a\xE2\x80\xA8" "b\xE2\x80\xA9" "c</Text>", "a\\Pb\\Pc"},
        {"margins narrow the wrapping width",
         cell("LeftMargin", "0.125") + cell("RightMargin", "0.375") + "<Text>x</Text>", "x", "Standard", "arial.ttf", 5,
         1.5},
    };
    std::vector<std::string> shapes;
    for (const auto& c : cases) shapes.push_back(c.xml);
    auto doc = package(shapes);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        auto out = convert(*doc->pages().at(0).shapes().at(i));
        ASSERT_EQ(out.mtexts.size(), 1u) << c.what;
        const Mtext& m = out.mtexts[0];
        EXPECT_EQ(m.content, c.content) << c.what;
        EXPECT_EQ(m.tags.at(7), c.style) << c.what;
        ASSERT_TRUE(out.styles.count(c.style)) << c.what;
        EXPECT_EQ(out.styles[c.style], c.font_file) << c.what;
        EXPECT_EQ(out.styles.size(), c.style == "Standard" ? 1u : 2u) << c.what;
        EXPECT_EQ(m.num(71), c.attachment) << c.what;
        EXPECT_NEAR(m.num(41), c.ref_width, 1e-12) << c.what;
    }
}

// The first run's size and colour are the entity's; line spacing from the first paragraph.
TEST_F(RichText, FirstRunAndParagraphSetTheEntity) {
    struct Case {
        const char* what;
        std::string xml;
        double height;
        std::optional<int> true_color;
        std::optional<double> spacing;  // group 44; nullopt: not written (single)
    } cases[] = {
        {"defaults", "<Text>x</Text>", 0.12, std::nullopt, std::nullopt},
        {"first run red and large",
         section("Character", row(0, cell("Size", "0.25") + cell("Color", "#FF0000")) + row(1, cell("Size", "1"))) +
             "<Text>x<cp IX='1'/>y</Text>",
         0.18, 0xFF0000, std::nullopt},
        {"150 % spacing", section("Paragraph", row(0, cell("SpLine", "-1.8"))) + "<Text>x</Text>", 0.12, std::nullopt,
         1.5},
        {"spacing in inches", section("Paragraph", row(0, cell("SpLine", "0.4"))) + "<Text>x</Text>", 0.12,
         std::nullopt, 2.0},
        {"absurd spacing is held to what AutoCAD takes", section("Paragraph", row(0, cell("SpLine", "-100"))) +
                                                             "<Text>x</Text>",
         0.12, std::nullopt, 4.0},
    };
    std::vector<std::string> shapes;
    for (const auto& c : cases) shapes.push_back(c.xml);
    auto doc = package(shapes);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        auto out = convert(*doc->pages().at(0).shapes().at(i));
        ASSERT_EQ(out.mtexts.size(), 1u) << c.what;
        const Mtext& m = out.mtexts[0];
        EXPECT_NEAR(m.num(40), c.height, 1e-12) << c.what;
        if (c.true_color)
            EXPECT_EQ(m.num(420), *c.true_color) << c.what;
        else
            EXPECT_FALSE(m.tags.count(420)) << c.what;
        if (c.spacing) {
            EXPECT_NEAR(m.num(44), *c.spacing, 1e-12) << c.what;
            EXPECT_EQ(m.num(73), 1) << c.what;
        } else {
            EXPECT_FALSE(m.tags.count(44)) << c.what;
        }
    }
}

TEST_F(RichText, HiddenTextGivesNothing) {
    auto doc = package({cell("HideText", "1") + "<Text>secret</Text>", cell("HideText", "TRUE") + "<Text>x</Text>"});
    for (const auto* shape : doc->pages().at(0).shapes()) {
        auto out = convert(*shape);
        EXPECT_FALSE(out.wrote);
        EXPECT_TRUE(out.mtexts.empty());
        EXPECT_EQ(out.dxf.find("\nTEXT\n"), std::string::npos);
    }
}

// A text block turned about its own pin, with the pin off the block's centre: the insertion
// point is the block's centre carried round the pin.
TEST_F(RichText, CentredBlockTurnsAboutItsPin) {
    const double angle = std::numbers::pi / 6;
    auto doc = package({cell("TxtPinX", "1.5") + cell("TxtPinY", "0.25") + cell("TxtWidth", "1") +
                        cell("TxtHeight", "0.5") + cell("TxtLocPinX", "0.25") + cell("TxtLocPinY", "0.125") +
                        cell("TxtAngle", common::format_shortest(angle)) + "<Text>x</Text>"});
    auto out = convert(*doc->pages().at(0).shapes().at(0), converter::Mapping{1, 0, 0, 1, 10, 20});
    ASSERT_EQ(out.mtexts.size(), 1u);
    const Mtext& m = out.mtexts[0];
    // The centre lies (0.25, 0.125) from the pin before turning.
    const double dx = 0.25, dy = 0.125;
    EXPECT_NEAR(m.num(10), 10 + 1.5 + dx * std::cos(angle) - dy * std::sin(angle), 1e-9);
    EXPECT_NEAR(m.num(20), 20 + 0.25 + dx * std::sin(angle) + dy * std::cos(angle), 1e-9);
    EXPECT_NEAR(std::atan2(m.num(21), m.num(11)), angle, 1e-9);
    EXPECT_EQ(m.num(71), 5);
    EXPECT_NEAR(m.num(41), 1, 1e-12);
}

// A shape flipped in x shows its text turned half round; a text block turned half round in
// such a shape reads upright again, as Visio shows it.
TEST_F(RichText, RotatedBlockInFlippedShapeReadsUpright) {
    auto doc = package({cell("TxtAngle", common::format_shortest(std::numbers::pi)) + "<Text>x</Text>",
                        "<Text>x</Text>"});
    const converter::Mapping flipped{-1, 0, 0, 1, 2, 0};
    struct Case {
        std::size_t shape;
        double degrees;
    } cases[] = {{0, 0}, {1, 180}};
    for (const auto& c : cases) {
        auto out = convert(*doc->pages().at(0).shapes().at(c.shape), flipped);
        ASSERT_EQ(out.mtexts.size(), 1u);
        double deg = std::atan2(out.mtexts[0].num(21), out.mtexts[0].num(11)) * 180 / std::numbers::pi;
        EXPECT_NEAR(std::fmod(std::fabs(deg) + 1e-9, 360.0), c.degrees, 1e-6) << c.shape;
    }
}

// Styles and inline codes as outside checkers read them.
TEST_F(RichText, OutsideReadersAcceptStylesAndCodes) {
    auto doc = package({section("Character", row(0, cell("Font", "Segoe UI")) + row(1, cell("Style", "7") +
                                                                                       cell("Color", "#336699") +
                                                                                       cell("Pos", "1"))) +
                            section("Paragraph", row(1, cell("HorzAlign", "2") + cell("Bullet", "1"))) +
                            "<Text>a<cp IX='1'/>b<pp IX='1'/>\nc\td</Text>",
                        section("Character", row(0, "<Cell N='Font' V='Themed' F='THEMEVAL()'/>")) + "<Text>t</Text>",
                        section("Character", row(0, cell("Font", "a/b:c"))) + "<Text>odd face</Text>"});
    dxf::Document out;
    for (const auto* shape : doc->pages().at(0).shapes())
        EXPECT_TRUE(converter::add_text(out, *shape, converter::Mapping{}, "0", 25.4, 25.4, 2, 1));
    auto path = testsupport::fresh_dir("rich") / "rich.dxf";
    out.save(path);
    auto check = testsupport::check_dxf_files({path});
    EXPECT_EQ(check.status, 0) << check.output;
}
