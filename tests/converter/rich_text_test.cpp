// Character runs, fonts, paragraphs and the text block as MTEXT codes, styles and placement.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "common/numbers.hpp"
#include "converter/font_metrics.hpp"
#include "converter/text.hpp"
#include "platform/files.hpp"
#include "support.hpp"
#include "tag_list.hpp"
#include "vsdx_builder.hpp"

namespace {
std::string cell(const std::string& n, const std::string& v) { return "<Cell N='" + n + "' V='" + v + "'/>"; }
// IX is the row's index; Text elements refer to Character rows through cp and to Paragraph rows
// through pp.
std::string row(int ix, const std::string& cells) { return "<Row IX='" + std::to_string(ix) + "'>" + cells + "</Row>"; }
std::string section(const std::string& name, const std::string& rows) {
    return "<Section N='" + name + "'>" + rows + "</Section>";
}

// One MTEXT read back; map keeps only the last value of each code, so repeated codes overwrite one
// another.
struct Mtext {
    std::map<int, std::string> tags;  // the last value of each code
    // Long MTEXT text is split into pieces under code 3 with the rest under code 1; joining them
    // in file order rebuilds the whole string with its codes.
    std::string content;              // 3 pieces then 1
    // at throws when the code is missing, so an absent tag fails the test instead of reading zero.
    double num(int code) const { return common::parse_number(tags.at(code)).value(); }
};

struct Output {
    bool wrote = false;
    std::vector<Mtext> mtexts;
    // Read from the STYLE table: each style's name from code 2 and its primary font file from code
    // 3.
    std::map<std::string, std::string> styles;  // STYLE name -> font file
    std::string dxf;
};

// Shapes of 2 x 1 inch on one page; a master (ID 2) whose shape carries Character rows, a
// theme whose body face is Calibri, and face names 3 (Times New Roman) and 4 (Segoe UI).
class RichText : public ::testing::Test {
protected:
    // Each string becomes shape i + 1 of one page, 2 x 1 inch; a leading "master:" (7 characters)
    // makes it an instance of master 2 and is stripped off before the cells are added.
    std::unique_ptr<vsdx::Document> package(const std::vector<std::string>& shapes_xml) {
        testsupport::VsdxSpec pkg;
        // Row 0 sets the size to a sixth of an inch (12 pt) and row 1 is bold and green; instances
        // that use cp IX='1' take row 1, which comes out as {\fArial|b1|i0;\c65280;...}.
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
        // Face 3 is given by Name and face 4 by NameU, so both attributes are exercised; a Font
        // cell of "3" resolves to Times New Roman.
        pkg.document_xml_extra =
            "<FaceNames><FaceName ID='3' Name='Times New Roman'/><FaceName ID='4' NameU='Segoe UI'/></FaceNames>";
        // The minor (body) font Calibri is what a themed Font cell resolves to; the Jpan and HANG
        // entries are the theme faces that Japanese and Korean text expect.
        pkg.themes_xml.push_back(
            "<a:theme xmlns:a='http://schemas.openxmlformats.org/drawingml/2006/main' name='Office'>"
            "<a:themeElements><a:fontScheme name='Office'><a:majorFont><a:latin typeface='Calibri Light'/>"
            "</a:majorFont><a:minorFont><a:latin typeface='Calibri'/><a:ea typeface=''/><a:cs typeface=''/>"
            "<a:font script='Jpan' typeface='Meiryo'/><a:font script='HANG' typeface='Gulim'/>"
            "</a:minorFont></a:fontScheme>"
            "</a:themeElements></a:theme>");
        auto path = testsupport::fresh_dir("rich") / "rich.vsdx";
        testsupport::write_vsdx(path, pkg);
        return vsdx::Document::open(path);
    }

    // The shape's text in inches (geometry and text scale 1), read back from the DXF.
    static Output convert(const vsdx::Shape& shape, const converter::Mapping& mapping = {}) {
        dxf::Document doc;
        Output out;
        // Both scales are 1, so the output is in inches and heights compare directly with face
        // capitals times the size in inches.
        out.wrote = converter::add_text(doc, shape, mapping, "0", 1.0, 1.0, 2, 1);
        out.dxf = doc.to_string();
        for (auto& e : dxftest::entity_tags(out.dxf)) {
            // Only MTEXT entities are kept; other entities add nothing to mtexts.
            if (e.type != "MTEXT") continue;
            Mtext m;
            for (const auto& [c, v] : e.tags) {
                m.tags[c] = v;
                if (c == 3 || c == 1) m.content += v;
            }
            out.mtexts.push_back(std::move(m));
        }
        auto pairs = dxftest::pairs(out.dxf);
        // Each STYLE record runs until the next group 0; its name and font file are read from
        // inside that span.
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

// Arial's capitals in ems: the character height of a size in the standard style.
constexpr double ARIAL = 1467.0 / 2048;
// Numbers in expected codes are formatted the same way as the converter's, so the strings compare
// exactly.
std::string num(double v) { return common::format_shortest(v); }

// Each case: the shape's cells and text -> the MTEXT content with its codes, its style (and
// the style's font file), the attachment point and the reference width. Sizes are in inches:
// the character height is the face's capital height times the size.
TEST_F(RichText, RunsFontsAndParagraphsBecomeMtextCodes) {
    // Run 0 "a ", run 1 "b", then run 0 " c": only "b" takes row 1's format, so it becomes the
    // braced group between "a " and " c".
    const std::string two_runs = "<Text><cp IX='0'/>a <cp IX='1'/>b<cp IX='0'/> c</Text>";
    // Defaults describe a plain centred label: the Standard style on arial.ttf, attachment 5
    // (middle centre) and a reference width equal to the 2-inch shape width; most cases set only
    // the first three fields.
    struct Case {
        const char* what;
        std::string xml;
        std::string content;
        std::string style = "Standard";
        std::string font_file = "arial.ttf";
        int attachment = 5;
        double ref_width = 2;
        // Styles beyond Standard and the case's own style that the inline \f codes name; these add
        // to the expected count of styles.
        std::map<std::string, std::string> more_styles = {};  // styles for faces the codes name
    } cases[] = {
        {"plain label stays plain", "<Text>Label</Text>", "Label"},
        {"bold run", section("Character", row(1, cell("Style", "1"))) + two_runs, "a {\\fArial|b1|i0;b} c"},
        {"bold italic run", section("Character", row(1, cell("Style", "3"))) + two_runs, "a {\\fArial|b1|i1;b} c"},
        // Style is a bit field; bits above the four drawn ones occur in real files.
        {"Style 17 is bold", section("Character", row(1, cell("Style", "17"))) + two_runs, "a {\\fArial|b1|i0;b} c"},
        {"Style 34 is italic", section("Character", row(1, cell("Style", "34"))) + two_runs,
         "a {\\fArial|b0|i1;b} c"},
        {"Style 5 is bold and underlined", section("Character", row(1, cell("Style", "5"))) + two_runs,
         "a {\\fArial|b1|i0;\\Lb} c"},
        {"Style 17 on the first run: the whole text starts bold", section("Character", row(0, cell("Style", "17"))) +
                                                                    "<Text>Title</Text>",
         "{\\fArial|b1|i0;Title}"},
        {"second size", section("Character", row(1, cell("Size", "0.25"))) + two_runs,
         "a {\\H" + num(0.25 * ARIAL) + ";b} c"},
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
        {"small capitals", section("Character", row(1, cell("Style", "8"))) + two_runs,
         "a {\\H" + num(1.0 / 6 * ARIAL * 0.8) + ";B} c"},
        {"font width", section("Character", row(1, cell("FontScale", "0.5"))) + two_runs, "a {\\W0.5;b} c"},
        {"a run in another face takes that face's height",
         section("Character", row(1, cell("Font", "Times New Roman"))) + two_runs,
         "a {\\fTimes New Roman|b0|i0;\\H" + num(1.0 / 6 * (1356.0 / 2048)) + ";b} c", "Standard",
         "arial.ttf", 5, 2, {{"Times New Roman", "times.ttf"}}},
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
         "{\\fArial|b1|i0;Title}"},
        {"bold first run over two paragraphs: a group in each, the break between them",
         section("Character", row(0, cell("Style", "1"))) + "<Text>one\ntwo</Text>",
         "{\\fArial|b1|i0;one}\\P{\\fArial|b1|i0;two}"},
        {"row inherited from the master", "master:<Text>a<cp IX='1'/>b</Text>", "a{\\fArial|b1|i0;\\c65280;b}"},
        {"master's row with the shape's own colour",
         "master:" + section("Character", row(1, cell("Color", "#0000FF"))) + "<Text>a<cp IX='1'/>b</Text>",
         "a{\\fArial|b1|i0;\\c16711680;b}"},
        {"alignment per paragraph",
         section("Paragraph", row(1, cell("HorzAlign", "0"))) +
             "<Text><pp IX='0'/>Title\n<pp IX='1'/>left\n<pp IX='0'/>centre</Text>",
         "Title\\P\\pxql;left\\P\\pxqc;centre"},
        {"alignment outside Visio's values: flush left, as Visio draws it",
         section("Paragraph", row(1, cell("HorzAlign", "8"))) + "<Text><pp IX='0'/>Title\n<pp IX='1'/>left</Text>",
         "Title\\P\\pxql;left"},
        {"first paragraph right-aligned: attachment on the right",
         section("Paragraph", row(0, cell("HorzAlign", "2"))) + "<Text>x</Text>", "x", "Standard", "arial.ttf", 6},
        {"bullet with a hanging indent",
         section("Character", row(0, cell("Size", "0.25"))) +
             section("Paragraph", row(0, cell("Bullet", "1") + cell("IndLeft", "0.36") + cell("IndFirst", "-0.18"))) +
             "<Text>one\ntwo</Text>",
         "\\pxqc,i" + num(-0.18 / (0.25 * ARIAL)) + ",l" + num(0.36 / (0.25 * ARIAL)) +
             ",r0;\xE2\x80\xA2 one\\P\xE2\x80\xA2 two"},
        {"own bullet characters", section("Paragraph", row(0, cell("Bullet", "1") + cell("BulletStr", "-"))) +
                                      "<Text>item</Text>",
         "- item"},
        // Tabs stay tabs; the paragraph gets Visio's stops (every half inch by default), which
        // no CAD program shares, as multiples of the height.
        {"tabs stay tabs at Visio's default stops", "<Text>a\tb</Text>",
         "\\pxqc,t" + num(0.5 / (ARIAL / 6)) + "," + num(1 / (ARIAL / 6)) + "," + num(1.5 / (ARIAL / 6)) + "," +
             num(2 / (ARIAL / 6)) + ";a^Ib"},
        {"the Tabs row's own stops first, then the defaults",
         section("Tabs", row(0, cell("Position2", "1.2") + cell("Position1", "0.3"))) + "<Text>a\tb</Text>",
         "\\pxqc,t" + num(0.3 / (ARIAL / 6)) + "," + num(1.2 / (ARIAL / 6)) + "," + num(1.5 / (ARIAL / 6)) + "," +
             num(2 / (ARIAL / 6)) + "," + num(2.5 / (ARIAL / 6)) + "," + num(3 / (ARIAL / 6)) + ";a^Ib"},
        {"Visio's line and paragraph separators", "<Text>a\xE2\x80\xA8" "b\xE2\x80\xA9" "c</Text>", "a\\Pb\\Pc"},
        {"margins narrow the wrapping width",
         cell("LeftMargin", "0.125") + cell("RightMargin", "0.375") + "<Text>x</Text>", "x", "Standard", "arial.ttf", 5,
         1.5},
    };
    // Shape i of the page is case i, so all cases live in one package and are read back by index.
    std::vector<std::string> shapes;
    for (const auto& c : cases) shapes.push_back(c.xml);
    auto doc = package(shapes);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        // Each shape is converted into its own document, so the styles counted belong to that case
        // alone.
        auto out = convert(*doc->pages().at(0).shapes().at(i));
        ASSERT_EQ(out.mtexts.size(), 1u) << c.what;
        const Mtext& m = out.mtexts[0];
        EXPECT_EQ(m.content, c.content) << c.what;
        EXPECT_EQ(m.tags.at(7), c.style) << c.what;
        ASSERT_TRUE(out.styles.count(c.style)) << c.what;
        EXPECT_EQ(out.styles[c.style], c.font_file) << c.what;
        // Standard alone when the text uses Standard, else Standard and the named style, plus
        // more_styles: the Times New Roman run gives Standard and Times New Roman, two in all.
        EXPECT_EQ(out.styles.size(), (c.style == "Standard" ? 1u : 2u) + c.more_styles.size()) << c.what;
        for (const auto& [name, file] : c.more_styles) EXPECT_EQ(out.styles[name], file) << c.what;
        // Code 71 is the attachment point: 5 is middle centre, and a right-aligned first paragraph
        // gives 6.
        EXPECT_EQ(m.num(71), c.attachment) << c.what;
        // Code 41 is the reference width: the 2-inch shape less its margins, 2 - 0.125 - 0.375 =
        // 1.5 in the margin case.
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
        // Line spacing is a factor of MTEXT's single spacing: SpLine -1.8 is 1.8 times the
        // 1/6-inch size, so 1.8 / (5/3 * ARIAL) is about 1.51; 0.4 inch is 2.4 sizes, giving 2.4 /
        // (5/3 * ARIAL).
        std::optional<double> spacing;  // group 44; nullopt: not written (single)
    } cases[] = {
        {"defaults", "<Text>x</Text>", ARIAL / 6, std::nullopt, std::nullopt},
        {"first run red and large",
         section("Character", row(0, cell("Size", "0.25") + cell("Color", "#FF0000")) + row(1, cell("Size", "1"))) +
             "<Text>x<cp IX='1'/>y</Text>",
         0.25 * ARIAL, 0xFF0000, std::nullopt},
        // MTEXT's single spacing is 5/3 of the capitals; Visio's 120 % of the size.
        {"150 % spacing", section("Paragraph", row(0, cell("SpLine", "-1.8"))) + "<Text>x</Text>", ARIAL / 6,
         std::nullopt, 1.8 / (5.0 / 3 * ARIAL)},
        {"spacing in inches", section("Paragraph", row(0, cell("SpLine", "0.4"))) + "<Text>x</Text>", ARIAL / 6,
         std::nullopt, 2.4 / (5.0 / 3 * ARIAL)},
        {"absurd spacing is held to what AutoCAD takes", section("Paragraph", row(0, cell("SpLine", "-100"))) +
                                                             "<Text>x</Text>",
         ARIAL / 6, std::nullopt, 4.0},
        {"Calibri's lower capitals: single spacing needs a larger factor",
         section("Character", row(0, cell("Font", "Calibri"))) + "<Text>x</Text>", 1294.0 / 2048 / 6, std::nullopt,
         1.2 / (5.0 / 3 * 1294 / 2048)},
    };
    std::vector<std::string> shapes;
    for (const auto& c : cases) shapes.push_back(c.xml);
    auto doc = package(shapes);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        auto out = convert(*doc->pages().at(0).shapes().at(i));
        ASSERT_EQ(out.mtexts.size(), 1u) << c.what;
        const Mtext& m = out.mtexts[0];
        // Code 40 comes from the first run alone; a later run's size stays an inline code.
        EXPECT_NEAR(m.num(40), c.height, 1e-12) << c.what;
        if (c.true_color)
            EXPECT_EQ(m.num(420), *c.true_color) << c.what;
        else
            EXPECT_FALSE(m.tags.count(420)) << c.what;
        if (c.spacing) {
            EXPECT_NEAR(m.num(44), *c.spacing, 1e-12) << c.what;
            // Whenever a spacing factor is written, code 73 must be 1.
            EXPECT_EQ(m.num(73), 1) << c.what;
        } else {
            EXPECT_FALSE(m.tags.count(44)) << c.what;
        }
    }
}

// Indents are multiples of the character height, so the indent's inches are converted to the
// output unit first: the same number in inch and in millimetre output.
TEST_F(RichText, IndentsAreTheSameShareOfTheHeightInEveryUnit) {
    // IndLeft 0.25 with IndFirst -0.25 gives a hanging indent that starts the first line at the
    // margin.
    auto doc = package({section("Paragraph", row(0, cell("IndLeft", "0.25") + cell("IndFirst", "-0.25"))) +
                        "<Text>indented</Text>"});
    const auto& shape = *doc->pages().at(0).shapes().at(0);
    const double height_inches = ARIAL / 6;
    struct Case {
        const char* unit;
        double scale;
    } cases[] = {{"inches", 1.0}, {"millimetres", 25.4}};
    for (const auto& c : cases) {
        dxf::Document out;
        // Millimetre output scales geometry and text by 25.4, so both the indent and the height
        // grow by the same factor.
        ASSERT_TRUE(converter::add_text(out, shape, converter::Mapping{}, "0", c.scale, c.scale, 2, 1)) << c.unit;
        std::string content;
        for (auto& e : dxftest::entity_tags(out.to_string()))
            for (const auto& [code, value] : e.tags)
                if (code == 1 || code == 3) content += value;
        // 0.25 inch over a height of about 0.1194 inch gives about 2.094 in inches, and the same
        // from 6.35 mm over about 3.03 mm.
        const double indent = 0.25 * c.scale / (height_inches * c.scale);  // 6.35 mm / height in mm
        EXPECT_NEAR(indent, 0.25 / height_inches, 1e-9) << c.unit;
        auto at = content.find(",l");
        ASSERT_NE(at, std::string::npos) << c.unit << ": " << content;
        // The number after ",l" runs to the next comma, which separates it from ",r0".
        EXPECT_NEAR(common::parse_number(content.substr(at + 2, content.find(',', at + 1) - at - 2)).value(), indent,
                    1e-9)
            << c.unit << ": " << content;
        // The content must open with the centred paragraph code whose first-line indent is
        // negative.
        EXPECT_EQ(content.rfind("\\pxqc,i-", 0), 0u) << c.unit << ": " << content;
    }
}

// The character height is the face's capital height times the size, so Visio's point size
// and the printed capitals agree face by face; a run in another face at the same size gets
// that face's height.
TEST_F(RichText, HeightFollowsTheCapitalsOfEachFace) {
    // Twelve points in inches, the unit the Size cell uses here.
    const double size = 12.0 / 72;  // 12 pt
    struct Case {
        const char* face;
        double capitals;  // ems
    } cases[] = {
        {"Calibri", 1294.0 / 2048},         {"Arial", 1467.0 / 2048},   {"Segoe UI", 1434.0 / 2048},
        {"Times New Roman", 1356.0 / 2048}, {"Cambria", 1365.0 / 2048}, {"Some Unknown Face", 1467.0 / 2048},
    };
    std::vector<std::string> shapes;
    for (const auto& c : cases)
        shapes.push_back(section("Character", row(0, cell("Font", c.face) + cell("Size", num(size)))) +
                         "<Text>Label</Text>");
    // Calibri first, then an Arial run of the same size.
    shapes.push_back(section("Character", row(0, cell("Font", "Calibri") + cell("Size", num(size))) +
                                              row(1, cell("Font", "Arial") + cell("Size", num(size)))) +
                     "<Text>Calibri <cp IX='1'/>Arial</Text>");
    auto doc = package(shapes);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto out = convert(*doc->pages().at(0).shapes().at(i));
        ASSERT_EQ(out.mtexts.size(), 1u) << cases[i].face;
        EXPECT_NEAR(out.mtexts[0].num(40), size * cases[i].capitals, 1e-12) << cases[i].face;
    }
    // The extra shape after the table mixes a Calibri first run with an Arial run of the same
    // size.
    auto mixed = convert(*doc->pages().at(0).shapes().at(std::size(cases)));
    ASSERT_EQ(mixed.mtexts.size(), 1u);
    // The entity's height follows the first run's face, Calibri.
    EXPECT_NEAR(mixed.mtexts[0].num(40), size * 1294 / 2048, 1e-12);
    // The Arial run carries its own \H with Arial's taller capitals although its Size equals the
    // first run's.
    EXPECT_EQ(mixed.mtexts[0].content, "Calibri {\\fArial|b0|i0;\\H" + num(size * (1467.0 / 2048)) + ";Arial}");
    EXPECT_EQ(mixed.styles["Arial"], "arial.ttf");
}

// East Asian and complex-script characters are drawn in the row's AsianFont and
// ComplexScriptFont faces, else the theme's face for the script, else a default per script;
// each face gets a style with its font file, while the Latin text keeps its own face.
TEST_F(RichText, OtherScriptsTakeTheirOwnFaces) {
    // Every case's row 0 uses Calibri, so the entity's style is Calibri and the Latin text needs
    // no face code.
    const std::string calibri = cell("Font", "Calibri");
    struct Case {
        const char* what;
        std::string cells;
        std::string text;
        std::string content;
        std::map<std::string, std::string> styles;  // besides Standard and Calibri
    } cases[] = {
        {"Chinese in the row's AsianFont", calibri + cell("AsianFont", "SimSun"),
         "Room \xE4\xBC\x9A\xE8\xAE\xAE 12",
         "Room {\\fSimSun|b0|i0;\xE4\xBC\x9A\xE8\xAE\xAE 12}", {{"SimSun", "simsun.ttc"}}},
        {"AsianFont 0 and no theme face for Chinese: the default", calibri + cell("AsianFont", "0"),
         "\xE4\xBC\x9A A", "{\\fMicrosoft YaHei|b0|i0;\xE4\xBC\x9A }A", {{"Microsoft YaHei", "msyh.ttc"}}},
        {"Japanese kana: the theme's Jpan face", calibri + "<Cell N='AsianFont' V='Themed' F='THEMEVAL()'/>",
         "\xE3\x81\x82", "{\\fMeiryo|b0|i0;\xE3\x81\x82}", {{"Meiryo", "meiryo.ttc"}}},
        {"Chinese characters in a Japanese row: the Jpan face", calibri + cell("LangID", "ja-JP"),
         "\xE4\xBC\x9A", "{\\fMeiryo|b0|i0;\xE4\xBC\x9A}", {{"Meiryo", "meiryo.ttc"}}},
        {"Korean: the theme's face, its tag in capitals", calibri, "\xED\x95\x9C",
         "{\\fGulim|b0|i0;\xED\x95\x9C}", {{"Gulim", "gulim.ttc"}}},
        {"Arabic in the row's ComplexScriptFont", calibri + cell("ComplexScriptFont", "Tahoma"),
         "x \xD8\xB3", "x {\\fTahoma|b0|i0;\xD8\xB3}", {{"Tahoma", "tahoma.ttf"}}},
        {"Hebrew with no face named: Arial", calibri, "\xD7\x90", "{\\fArial|b0|i0;\xD7\x90}",
         {{"Arial", "arial.ttf"}}},
        {"Cyrillic and Greek stay in the Latin face", calibri + cell("AsianFont", "SimSun"),
         "\xD0\x96 \xCE\xA9", "\xD0\x96 \xCE\xA9", {}},
        {"bold carries into the script's face", calibri + cell("Style", "1") + cell("AsianFont", "SimSun"),
         "a\xE4\xBC\x9A", "{\\fCalibri|b1|i0;a{\\fSimSun|b1|i0;\xE4\xBC\x9A}}", {{"SimSun", "simsun.ttc"}}},
    };
    std::vector<std::string> shapes;
    // All cells go into Character row 0, so the whole text is a single run.
    for (const auto& c : cases) shapes.push_back(section("Character", row(0, c.cells)) + "<Text>" + c.text + "</Text>");
    auto doc = package(shapes);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        auto out = convert(*doc->pages().at(0).shapes().at(i));
        ASSERT_EQ(out.mtexts.size(), 1u) << c.what;
        EXPECT_EQ(out.mtexts[0].content, c.content) << c.what;
        EXPECT_EQ(out.mtexts[0].tags.at(7), "Calibri") << c.what;
        // Standard and Calibri plus one style for each script face that the content names.
        EXPECT_EQ(out.styles.size(), 2 + c.styles.size()) << c.what;
        for (const auto& [name, file] : c.styles) EXPECT_EQ(out.styles[name], file) << c.what;
    }
}

// With the faces' metrics, every line Visio makes ends in an explicit break and the MTEXT is 0
// wide, so no CAD program wraps it again; the blank at a line's end is left out, and lines
// after the first of a paragraph with a first-line indent take the left indent only.
TEST_F(RichText, LinesBreakWhereVisioBreaksThem) {
    // Metrics come from the system's font folders; without them the test is skipped, since the
    // break points depend on real advance widths.
    converter::FontMetrics metrics(platform::font_folders());
    const converter::Face* calibri = metrics.face("Calibri", false, false);
    if (!calibri) GTEST_SKIP() << "no Calibri or Carlito in the system's font folders";
    const double size = 11.0 / 72;
    // Sums the advance widths of the bytes of an ASCII string; advance is taken in ems, so times
    // the size in inches gives inches.
    auto w = [&](std::string_view s) {
        double sum = 0;
        for (char c : s) sum += calibri->advance(static_cast<unsigned char>(c)) * size;
        return sum;
    };
    const std::string font = cell("Font", "Calibri") + cell("Size", num(size));
    // The Calibri height divides the indent, since paragraph indents are written as multiples of
    // the height.
    const double indent = 0.25, height = size * (1294.0 / 2048);
    // Each TxtWidth is the width of "Alpha Beta" plus 1e-4 inch, so that phrase just fits and
    // "Gamma" moves to the next line; the indent case adds the indent to the width.
    struct Case {
        const char* what;
        std::string xml;
        std::string content;
    } cases[] = {
        {"at the blank", section("Character", row(0, font)) + cell("TxtWidth", num(w("Alpha Beta") + 1e-4)) +
                             "<Text>Alpha Beta Gamma</Text>",
         "Alpha Beta\\PGamma"},
        {"two paragraphs, each broken", section("Character", row(0, font)) +
                                            cell("TxtWidth", num(w("Alpha Beta") + 1e-4)) +
                                            "<Text>Alpha Beta Gamma\nAlpha Beta Gamma</Text>",
         "Alpha Beta\\PGamma\\PAlpha Beta\\PGamma"},
        {"a run in another format keeps its group across the break",
         section("Character", row(0, font) + row(1, cell("Style", "4"))) +
             cell("TxtWidth", num(w("Alpha Beta") + 1e-4)) + "<Text>Alpha <cp IX='1'/>Beta Gamma</Text>",
         "Alpha {\\LBeta}\\P{\\LGamma}"},
        {"a hanging indent: later lines at the left indent",
         section("Character", row(0, font)) +
             section("Paragraph", row(0, cell("IndLeft", num(indent)) + cell("IndFirst", num(-indent)))) +
             cell("TxtWidth", num(w("Alpha Beta") + indent + 1e-4)) + "<Text>Alpha Beta Gamma</Text>",
         "\\pxqc,i" + num(-indent / height) + ",l" + num(indent / height) + ",r0;Alpha Beta\\P\\pxqc,i0,l" +
             num(indent / height) + ",r0;Gamma"},
    };
    std::vector<std::string> shapes;
    for (const auto& c : cases) shapes.push_back(c.xml);
    auto doc = package(shapes);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        dxf::Document out;
        ASSERT_TRUE(converter::add_text(out, *doc->pages().at(0).shapes().at(i), converter::Mapping{}, "0", 1.0, 1.0,
                                        2, 1, nullptr, &metrics))
            << c.what;
        std::string content;
        std::string width;
        for (auto& e : dxftest::entity_tags(out.to_string()))
            for (const auto& [code, value] : e.tags) {
                if (code == 1 || code == 3) content += value;
                if (code == 41) width = value;
            }
        EXPECT_EQ(content, c.content) << c.what;
        // Reference width 0 means no reader wraps the lines again; value_or(-1) makes a missing
        // code 41 fail.
        EXPECT_EQ(common::parse_number(width).value_or(-1), 0.0) << c.what;
    }
}

TEST_F(RichText, HiddenTextGivesNothing) {
    // HideText as 1 and as TRUE must both hide the text.
    auto doc = package({cell("HideText", "1") + "<Text>secret</Text>", cell("HideText", "TRUE") + "<Text>x</Text>"});
    for (const auto* shape : doc->pages().at(0).shapes()) {
        auto out = convert(*shape);
        EXPECT_FALSE(out.wrote);
        EXPECT_TRUE(out.mtexts.empty());
        // No single-line TEXT entity may stand in for the hidden MTEXT.
        EXPECT_EQ(out.dxf.find("\nTEXT\n"), std::string::npos);
    }
}

// A text block turned about its own pin, with the pin off the block's centre: the insertion
// point is the block's centre carried round the pin.
TEST_F(RichText, CentredBlockTurnsAboutItsPin) {
    const double angle = std::numbers::pi / 6;
    // A 1 x 0.5 block with its local pin at (0.25, 0.125), turned 30 degrees about the pin at
    // (1.5, 0.25).
    auto doc = package({cell("TxtPinX", "1.5") + cell("TxtPinY", "0.25") + cell("TxtWidth", "1") +
                        cell("TxtHeight", "0.5") + cell("TxtLocPinX", "0.25") + cell("TxtLocPinY", "0.125") +
                        cell("TxtAngle", common::format_shortest(angle)) + "<Text>x</Text>"});
    // An identity mapping moved by (10, 20), which the expected insertion point adds.
    auto out = convert(*doc->pages().at(0).shapes().at(0), converter::Mapping{1, 0, 0, 1, 10, 20});
    ASSERT_EQ(out.mtexts.size(), 1u);
    const Mtext& m = out.mtexts[0];
    // The centre lies (0.25, 0.125) from the pin before turning.
    const double dx = 0.25, dy = 0.125;
    EXPECT_NEAR(m.num(10), 10 + 1.5 + dx * std::cos(angle) - dy * std::sin(angle), 1e-9);
    EXPECT_NEAR(m.num(20), 20 + 0.25 + dx * std::sin(angle) + dy * std::cos(angle), 1e-9);
    // Codes 11 and 21 give the text's direction; its angle must be the block's 30 degrees.
    EXPECT_NEAR(std::atan2(m.num(21), m.num(11)), angle, 1e-9);
    // The block is centred, so the attachment stays middle centre even though the pin is off the
    // centre.
    EXPECT_EQ(m.num(71), 5);
    // Code 41 is TxtWidth, 1 inch.
    EXPECT_NEAR(m.num(41), 1, 1e-12);
}

// A shape flipped in x shows its text turned half round; a text block turned half round in
// such a shape reads upright again, as Visio shows it.
TEST_F(RichText, RotatedBlockInFlippedShapeReadsUpright) {
    auto doc = package({cell("TxtAngle", common::format_shortest(std::numbers::pi)) + "<Text>x</Text>",
                        "<Text>x</Text>"});
    // Mirrors x about x = 1 (x becomes 2 - x) and leaves y as it is.
    const converter::Mapping flipped{-1, 0, 0, 1, 2, 0};
    struct Case {
        std::size_t shape;
        double degrees;
    } cases[] = {{0, 0}, {1, 180}};
    for (const auto& c : cases) {
        auto out = convert(*doc->pages().at(0).shapes().at(c.shape), flipped);
        ASSERT_EQ(out.mtexts.size(), 1u);
        double deg = std::atan2(out.mtexts[0].num(21), out.mtexts[0].num(11)) * 180 / std::numbers::pi;
        // atan2 gives -180..180 degrees, so fabs puts both signs of a half turn at 180, and fmod
        // keeps values just under 360 near 0.
        EXPECT_NEAR(std::fmod(std::fabs(deg) + 1e-9, 360.0), c.degrees, 1e-6) << c.shape;
    }
}

// Styles and inline codes as outside checkers read them.
TEST_F(RichText, OutsideReadersAcceptStylesAndCodes) {
    // One shape mixes a Segoe UI face, a run that is bold, italic and underlined (7 = 1 + 2 + 4),
    // coloured and raised, a right-aligned bullet paragraph and a tab; the others use a themed
    // face and a face name with / and : in it.
    auto doc = package({section("Character", row(0, cell("Font", "Segoe UI")) + row(1, cell("Style", "7") +
                                                                                       cell("Color", "#336699") +
                                                                                       cell("Pos", "1"))) +
                            section("Paragraph", row(1, cell("HorzAlign", "2") + cell("Bullet", "1"))) +
                            "<Text>a<cp IX='1'/>b<pp IX='1'/>\nc\td</Text>",
                        section("Character", row(0, "<Cell N='Font' V='Themed' F='THEMEVAL()'/>")) + "<Text>t</Text>",
                        section("Character", row(0, cell("Font", "a/b:c"))) + "<Text>odd face</Text>"});
    dxf::Document out;
    // All three shapes go into one document at millimetre scale, so their styles and codes share
    // one file.
    for (const auto* shape : doc->pages().at(0).shapes())
        EXPECT_TRUE(converter::add_text(out, *shape, converter::Mapping{}, "0", 25.4, 25.4, 2, 1));
    auto path = testsupport::fresh_dir("rich") / "rich.dxf";
    out.save(path);
    // The saved file must pass the support checker with status 0.
    auto check = testsupport::check_dxf_files({path});
    EXPECT_EQ(check.status, 0) << check.output;
}
