/*
 * Tests vsdx::Document::open and the model it builds: page order and sheets, shape trees,
 * resolution of master shapes, plain text and runs, cell lookup through style sheets, themes, and
 * failure messages. Most tests describe a package as a VsdxSpec, let the Reader fixture write it
 * into a fresh per-test folder and open it, then compare against expected values. ids and find
 * read shape trees without recursion. Where the builder cannot express a layout, raw_package and
 * direct libzip calls build the archive by hand. Messages are checked by substring, so wording
 * outside the quoted fragments may change.
 */
#include "vsdx/reader.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "common/error.hpp"
#include "support.hpp"
#include "model_values.hpp"
#include "vsdx_builder.hpp"

namespace {
namespace fs = std::filesystem;
using testsupport::MasterSpec;
using testsupport::PageSpec;
using testsupport::VsdxSpec;

// Each test gets its own empty folder from SetUp, and TearDown deletes it afterwards, so files
// never leak between tests.
class Reader : public ::testing::Test {
protected:
    void SetUp() override { dir_ = testsupport::fresh_dir("vsdx-reader-"); }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        fs::remove_all(dir_, ec);
    }
    // Writes the package under dir_ and opens it from there. The default name "t.vsdx" is reopened
    // by path in a later test, and writing the same name again overwrites the file.
    std::unique_ptr<vsdx::Document> open(const VsdxSpec& pkg, const std::string& name = "t.vsdx") {
        testsupport::write_vsdx(dir_ / name, pkg);
        return vsdx::Document::open(dir_ / name);
    }
    // The message of the failure to open `path`, or "" when it opened.
    static std::string open_error(const fs::path& path) {
        try {
            // The returned document is discarded because only whether open throws matters here;
            // other exception types still propagate to the test.
            vsdx::Document::open(path);
        } catch (const common::Error& e) {
            return e.what();
        }
        return "";
    }
    fs::path dir_;
};

// Lists the shapes' IDs in the given order, so whole sibling lists can be compared with one
// expected vector.
std::vector<std::string> ids(const std::vector<const vsdx::Shape*>& shapes) {
    std::vector<std::string> out;
    for (const auto* s : shapes) out.push_back(s->id());
    return out;
}

// Depth-first pre-order search that returns the first shape with the ID, or nullptr when none
// matches. Pushing roots and children in reverse makes the pop order follow document order, and
// the explicit stack avoids recursion on deep trees.
const vsdx::Shape* find(const std::vector<const vsdx::Shape*>& shapes, const std::string& id) {
    std::vector<const vsdx::Shape*> stack(shapes.rbegin(), shapes.rend());
    while (!stack.empty()) {
        const vsdx::Shape* s = stack.back();
        stack.pop_back();
        if (s->id() == id) return s;
        for (auto it = s->sub_shapes().rbegin(); it != s->sub_shapes().rend(); ++it) stack.push_back(*it);
    }
    return nullptr;
}

// Width and height come back as the text written, not parsed: "0.5e1" and "x" are returned
// unchanged. An empty spec value gives no width at all.
TEST_F(Reader, PagesComeInDocumentOrderWithNamesSizesAndBackgroundFlag) {
    VsdxSpec pkg;
    pkg.pages.push_back(testsupport::page_spec("Plan", "<Shape ID='1' Type='Shape'/>"));
    pkg.pages[0].width = "11";
    pkg.pages[0].height = "8.5";
    pkg.pages.push_back(testsupport::page_spec("Back", ""));
    // Empty strings here give a page whose width() is an empty optional, as checked below.
    pkg.pages[1].width = pkg.pages[1].height = "";
    pkg.pages[1].background = true;
    pkg.pages.push_back(testsupport::page_spec("Third", ""));
    pkg.pages[2].width = "0.5e1";
    pkg.pages[2].height = "x";
    auto doc = open(pkg);
    ASSERT_EQ(doc->pages().size(), 3u);
    const auto& p = doc->pages();
    EXPECT_EQ(p[0].name(), "Plan");
    EXPECT_EQ(p[0].width(), "11");
    EXPECT_EQ(p[0].height(), "8.5");
    EXPECT_FALSE(p[0].is_background());
    // part_name is the page part's path inside the archive, with no leading slash.
    EXPECT_EQ(p[0].part_name(), "visio/pages/page1.xml");
    EXPECT_EQ(p[1].name(), "Back");
    EXPECT_FALSE(p[1].width().has_value());
    EXPECT_TRUE(p[1].is_background());
    EXPECT_TRUE(p[1].shapes().empty());
    EXPECT_EQ(p[2].width(), "0.5e1");
    EXPECT_EQ(p[2].height(), "x");
}

TEST_F(Reader, PageOrderFollowsThePagesPartNotThePartNames) {
    // Visio renumbers page parts freely; the Page elements' order is the document's order,
    // and a page without a Name (or with an empty one) falls back to its NameU.
    VsdxSpec pkg;
    pkg.pages.push_back(testsupport::page_spec("A", "<Shape ID='1'/>"));
    pkg.pages.push_back(testsupport::page_spec("B", "<Shape ID='2'/>"));
    // The Pages part lists page ID 5, which points at rId2, before page ID 4. The test expects
    // rId2 to reach page2.xml, which holds B's shape 2. So the first page's shapes and part come
    // from B, and because its Name is empty its name comes from NameU.
    pkg.pages_xml_override =
        "<Pages xmlns='http://schemas.microsoft.com/office/visio/2012/main' "
        "xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships'>"
        "<Page ID='5' Name='' NameU='Second-U'><Rel r:id='rId2'/></Page>"
        "<Page ID='4' Name='First' NameU='First-U'><Rel r:id='rId1'/></Page></Pages>";
    auto doc = open(pkg);
    ASSERT_EQ(doc->pages().size(), 2u);
    EXPECT_EQ(doc->pages()[0].name(), "Second-U");
    EXPECT_EQ(ids(doc->pages()[0].shapes()), std::vector<std::string>{"2"});
    EXPECT_EQ(doc->pages()[0].part_name(), "visio/pages/page2.xml");
    EXPECT_EQ(doc->pages()[1].name(), "First");
}

// Sibling order inside groups is kept at every depth. Type is the attribute's text as written
// ("Foreign"), or an empty string when the attribute is missing, as on shape 4.
TEST_F(Reader, ShapesAndGroupMembersKeepDocumentOrder) {
    VsdxSpec pkg;
    pkg.pages.push_back(testsupport::page_spec("Page-1", "<Shape ID='3' Type='Shape'/>"
                       "<Shape ID='1' Type='Group'><Cell N='PinX' V='1'/><Shapes>"
                       "  <Shape ID='7' Type='Shape'/>"
                       "  <Shape ID='5' Type='Group'><Shapes><Shape ID='6' Type='Foreign'/></Shapes></Shape>"
                       "  <Shape ID='4'/>"
                       "</Shapes></Shape>"
                       "<Shape ID='2' Type='Shape'/>"));
    auto doc = open(pkg);
    const auto& top = doc->pages()[0].shapes();
    EXPECT_EQ(ids(top), (std::vector<std::string>{"3", "1", "2"}));
    EXPECT_EQ(top[1]->type(), "Group");
    EXPECT_EQ(ids(top[1]->sub_shapes()), (std::vector<std::string>{"7", "5", "4"}));
    EXPECT_EQ(ids(top[1]->sub_shapes()[1]->sub_shapes()), std::vector<std::string>{"6"});
    EXPECT_EQ(top[1]->sub_shapes()[1]->sub_shapes()[0]->type(), "Foreign");
    EXPECT_EQ(top[1]->sub_shapes()[2]->type(), "");
    EXPECT_TRUE(top[0]->sub_shapes().empty());
    // A group reads its own Cell elements just like a plain shape.
    EXPECT_EQ(testsupport::cell_value(*top[1], "PinX"), "1");
}

// A table of instances and their expected counterparts. A shape with Master takes that master's
// shape only when the master has exactly one top-level shape (10 → 5), or the one its MasterShape
// names (21 → 2). A group member with MasterShape looks the ID up in the nearest enclosing
// instance's master, at any depth (14 → 6). Members with no MasterShape (15), an unknown ID (17),
// an empty or unknown master (22, 23) or no master anywhere (24) get nullptr. Shape 20 also gets
// nullptr, because master 4 has two top-level shapes and no MasterShape picks one.
TEST_F(Reader, MasterShapesResolveThroughMasterAndMasterShape) {
    VsdxSpec pkg;
    pkg.masters.push_back(testsupport::master_spec("2", "Box", "<Shape ID='5' Type='Shape'/>"));
    pkg.masters.push_back(testsupport::master_spec(
        "3", "Pair", "<Shape ID='5' Type='Group'><Shapes><Shape ID='6'/><Shape ID='7'/></Shapes></Shape>"));
    pkg.masters.push_back(testsupport::master_spec("4", "Two", "<Shape ID='1'/><Shape ID='2'/>"));
    pkg.masters.push_back(testsupport::master_spec("8", "Empty", ""));
    pkg.pages.push_back(testsupport::page_spec("Page-1", "<Shape ID='10' Master='2'/>"                            // single top-level shape
                       "<Shape ID='11' Master='3'><Shapes>"                     // group instance
                       "  <Shape ID='12' MasterShape='6'/>"
                       "  <Shape ID='13' MasterShape='7'><Shapes><Shape ID='14' MasterShape='6'/></Shapes></Shape>"
                       "  <Shape ID='15'/>"                                     // added member: no counterpart
                       "  <Shape ID='16' Master='2'/>"                          // nested instance
                       "  <Shape ID='17' MasterShape='99'/>"                    // unknown ID
                       "</Shapes></Shape>"
                       "<Shape ID='20' Master='4'/>"                            // two top-level shapes
                       "<Shape ID='21' Master='4' MasterShape='2'/>"
                       "<Shape ID='22' Master='8'/>"                            // master without shapes
                       "<Shape ID='23' Master='77'/>"                           // unknown master
                       "<Shape ID='24' MasterShape='5'/>"));                    // no master anywhere
    auto doc = open(pkg);
    const auto& top = doc->pages()[0].shapes();
    struct Case {
        std::string shape;
        const char* master_shape_id;  // nullptr: none
        const char* master_shape_type;
    };
    for (const auto& c : {Case{"10", "5", "Shape"}, {"11", "5", "Group"}, {"12", "6", ""}, {"13", "7", ""},
                          {"14", "6", ""}, {"15", nullptr, ""}, {"16", "5", "Shape"}, {"17", nullptr, ""},
                          {"20", nullptr, ""}, {"21", "2", ""}, {"22", nullptr, ""}, {"23", nullptr, ""},
                          {"24", nullptr, ""}}) {
        const vsdx::Shape* s = find(top, c.shape);
        ASSERT_NE(s, nullptr) << c.shape;
        if (!c.master_shape_id) {
            EXPECT_EQ(s->master_shape(), nullptr) << c.shape;
            continue;
        }
        ASSERT_NE(s->master_shape(), nullptr) << c.shape;
        EXPECT_EQ(s->master_shape()->id(), c.master_shape_id) << c.shape;
        EXPECT_EQ(s->master_shape()->type(), c.master_shape_type) << c.shape;
        // The master shapes here carry no Master attribute, so each resolves to nothing further.
        EXPECT_EQ(s->master_shape()->master_shape(), nullptr) << c.shape;
    }
    // The members of the group master are themselves shapes with sub-shapes.
    EXPECT_EQ(ids(find(top, "11")->master_shape()->sub_shapes()), (std::vector<std::string>{"6", "7"}));
    // A member's counterpart is the shape of that ID in the instance's own master, not another's.
    EXPECT_EQ(find(top, "16")->master_shape(), find(top, "10")->master_shape());
}

// Shape 1 shows that cp, pp and tp markers are dropped, field contents are kept and literal
// newlines stay. Shape 3 has its own Text holding only a marker, so it yields "" instead of the
// master's text. Shape 4 has no text anywhere and yields nullopt. In shape 5 the CDATA is kept as
// literal text, &amp; is decoded and the escaped sequence before c comes out as a newline. Shape 7
// reaches text two levels away: master 2's shape names master 1.
TEST_F(Reader, TextIsPlainWithFieldsAndParagraphsAndFallsBackToTheMaster) {
    VsdxSpec pkg;
    pkg.masters.push_back(testsupport::master_spec("1", "M", "<Shape ID='5'><Text>From master</Text></Shape>"));
    pkg.masters.push_back(testsupport::master_spec("2", "N", "<Shape ID='5' Master='1'/>"));  // a master's master
    pkg.pages.push_back(testsupport::page_spec("Page-1",
             "<Shape ID='1'><Text><cp IX='0'/><pp IX='0'/>Line one\n<cp IX='1'/>Total: <fld IX='0'>42</fld> m"
             "\n<tp IX='0'/>last</Text></Shape>"
             "<Shape ID='2' Master='1'/>"
             "<Shape ID='3' Master='1'><Text><cp IX='0'/></Text></Shape>"
             "<Shape ID='4'/>"
             "<Shape ID='5'><Text>A<cp IX='1'/>\n<cp IX='2'/>B <![CDATA[x<y]]> &amp; \xE2\x80\xA8" "c</Text></Shape>"
             "<Shape ID='6'><Text>  </Text></Shape>"
             "<Shape ID='7' Master='2'/>"));
    auto doc = open(pkg);
    const auto& top = doc->pages()[0].shapes();
    struct Case {
        std::string shape;
        std::optional<std::string> text;
    };
    for (const auto& c : {Case{"1", "Line one\nTotal: 42 m\nlast"}, {"2", "From master"}, {"3", ""},
                          {"4", std::nullopt}, {"5", "A\nB x<y & \nc"}, {"6", "  "}, {"7", "From master"}})
        EXPECT_EQ(testsupport::plain_text(*find(top, c.shape)), c.text) << c.shape;
}

TEST_F(Reader, CellLookupFollowsStyleSheetsAndTheirParents) {
    VsdxSpec pkg;
    // Style 0 is the root and holds a line cell, a fill cell, a text cell and some other cells,
    // plus Character and Paragraph rows. Style 3 inherits from 0 for all three kinds, overrides
    // LineWeight and Size, and has an empty LineColor. Style 4 takes line and text from 3 and fill
    // from 0. Styles 7 and 8 point at each other, forming a parent cycle.
    pkg.document_xml_extra =
        "<StyleSheets>"
        "<StyleSheet ID='0' Name='No Style'><Cell N='LineWeight' V='0.01'/><Cell N='LineColor' V='0'/>"
        "  <Cell N='FillForegnd' V='1'/><Cell N='VerticalAlign' V='1'/><Cell N='LockWidth' V='0'/>"
        "  <Section N='Character'><Row IX='0'><Cell N='Size' V='0.1666'/><Cell N='Color' V='#000000'/></Row></Section>"
        "  <Section N='Paragraph'><Row IX='0'><Cell N='HorzAlign' V='1'/></Row></Section></StyleSheet>"
        "<StyleSheet ID='3' Name='Thick' LineStyle='0' FillStyle='0' TextStyle='0'>"
        "  <Cell N='LineWeight' V='0.05'/><Cell N='LineColor' V=''/>"
        "  <Section N='Character'><Row IX='0'><Cell N='Size' V='0.25'/></Row></Section></StyleSheet>"
        "<StyleSheet ID='4' Name='Red fill' LineStyle='3' FillStyle='0' TextStyle='3'><Cell N='FillForegnd' V='#FF0000'/></StyleSheet>"
        "<StyleSheet ID='7' Name='Loop A' LineStyle='8' FillStyle='7'/>"
        "<StyleSheet ID='8' Name='Loop B' LineStyle='7'/>"
        "</StyleSheets>";
    // The master shape names style 4 for all three kinds and has its own LineCap. Instances 2 and
    // 3 inherit these style attributes unless they set their own.
    pkg.masters.push_back(testsupport::master_spec(
        "1", "M", "<Shape ID='5' LineStyle='4' FillStyle='4' TextStyle='4'><Cell N='LineCap' V='2'/></Shape>"));
    // A chain of masters five levels deep: the lookup reads the shape and three masters only.
    pkg.masters.push_back(testsupport::master_spec("10", "L1", "<Shape ID='1' Master='11'/>"));
    pkg.masters.push_back(testsupport::master_spec("11", "L2", "<Shape ID='1' Master='12'/>"));
    pkg.masters.push_back(
        testsupport::master_spec("12", "L3", "<Shape ID='1' Master='13'><Cell N='Rounding' V='0.1'/></Shape>"));
    // L4, the fourth master in the chain, holds a LineCap and a LineStyle. The lookup must never
    // reach either of them from shape 30.
    pkg.masters.push_back(testsupport::master_spec("13", "L4", "<Shape ID='1' LineStyle='3'><Cell N='LineCap' V='9'/></Shape>"));
    // Shape 1 traces as follows. LineColor is empty in style 3, so the lookup goes on to its
    // parent, style 0, and finds "0". Color is missing in style 3, so the text parent, style 0,
    // answers "#000000". Shape 3 overrides only LineStyle, so LineWeight comes from style 0 (0.01)
    // while fill still follows the master's style 4.
    pkg.pages.push_back(testsupport::page_spec("Page-1",
                              "<Shape ID='1' LineStyle='3' FillStyle='0' TextStyle='3'><Cell N='LineWeight' V='0.5'/></Shape>"
                              "<Shape ID='2' Master='1'/>"
                              "<Shape ID='3' Master='1' LineStyle='0'/>"
                              "<Shape ID='4' LineStyle='7' FillStyle='7'/>"
                              "<Shape ID='6'/>"
                              "<Shape ID='9' LineStyle='42'/>"
                              "<Shape ID='30' Master='10'/>"
                              "<Shape ID='31' FillStyle='0'/>"));
    auto doc = open(pkg);
    const auto& top = doc->pages()[0].shapes();
    struct Case {
        std::string shape, cell;
        std::optional<std::string> value;
    };
    // Cells are looked up in this order: the shape's own cell, then its master shape's own cell,
    // then the style sheets and their parents. Line cells come only through LineStyle, text cells
    // only through TextStyle (row 0 of Character or Paragraph), and other cells through any of the
    // three styles.
    for (const auto& c : {
             Case{"1", "LineWeight", "0.5"},            // the shape's own cell wins
             {"1", "LineColor", "0"},                   // empty V in style 3 does not hide its parent's
             {"1", "FillForegnd", "1"},
             {"1", "Size", "0.25"},                     // character cells from the text style's row 0
             {"1", "Color", "#000000"},
             {"1", "HorzAlign", "1"},
             {"1", "VerticalAlign", "1"},
             {"1", "LockWidth", "0"},                   // other cells: any of the three styles
             {"2", "LineWeight", "0.05"},               // style attributes come from the master shape
             {"2", "FillForegnd", "#FF0000"},
             {"2", "LineCap", "2"},                     // the master's own cell comes before any style
             {"2", "Size", "0.25"},
             {"3", "LineWeight", "0.01"},               // own LineStyle over the master's
             {"3", "FillForegnd", "#FF0000"},
             {"4", "LineWeight", std::nullopt},         // a cycle of parents ends
             {"4", "FillForegnd", std::nullopt},
             {"6", "LineWeight", std::nullopt},         // no style attribute anywhere
             {"9", "LineWeight", std::nullopt},         // unknown style sheet
             {"1", "Width", std::nullopt},
             {"30", "Rounding", "0.1"},                 // third master
             {"30", "LineCap", std::nullopt},           // fourth master: beyond the chain
             {"30", "LineWeight", std::nullopt},        // and so is its LineStyle
             {"31", "FillForegnd", "1"},                // a fill style sheet alone
             {"31", "LockWidth", "0"},                  //   answers other cells,
             {"31", "LineWeight", std::nullopt},        //   never a line's
             {"31", "Size", std::nullopt}})             //   or a text's
        EXPECT_EQ(testsupport::cell_value(*find(top, c.shape), c.cell), c.value) << c.shape << " " << c.cell;
}

// A hand-written package around one page part, its relationships pointing as given.
std::vector<std::pair<std::string, std::string>> raw_package(const std::string& ns_decl, const std::string& p,
                                                            const std::string& doc_rels_target,
                                                            const std::string& page_target) {
    // Six parts wired only by relationships, in folders (content, sheets) that the reader cannot
    // assume. The prefix p goes in front of every element name, and ns_decl goes on each root. The
    // page part's name contains a percent sign, while the targets the callers pass spell it "%25".
    // So the reader must resolve targets relative to the part that owns the relationship, then
    // percent-decode and normalise them. The page has no ID, and style 0 supplies LineColor
    // through the shape's LineStyle.
    const std::string rels_ns = "xmlns='http://schemas.openxmlformats.org/package/2006/relationships'";
    const std::string rel = "http://schemas.microsoft.com/visio/2010/relationships/";
    return {
        {"_rels/.rels", "<Relationships " + rels_ns + "><Relationship Id='rId1' Type='" + rel +
                            "document' Target='/visio/document.xml'/></Relationships>"},
        {"visio/document.xml", "<" + p + "VisioDocument " + ns_decl + "><" + p + "StyleSheets><" + p +
                                   "StyleSheet ID='0'><" + p + "Cell N='LineColor' V='#123456'/></" + p +
                                   "StyleSheet></" + p + "StyleSheets></" + p + "VisioDocument>"},
        {"visio/_rels/document.xml.rels", "<Relationships " + rels_ns + "><Relationship Id='rId7' Type='" + rel +
                                              "pages' Target='" + doc_rels_target + "'/></Relationships>"},
        {"visio/content/pages.xml",
         "<" + p + "Pages " + ns_decl + " xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships'><" +
             p + "Page Name='P'><" + p + "PageSheet><" + p + "Cell N='PageWidth' V='4'/></" + p + "PageSheet><" +
             p + "Rel r:id='rId3'/></" + p + "Page></" + p + "Pages>"},
        {"visio/content/_rels/pages.xml.rels", "<Relationships " + rels_ns + "><Relationship Id='rId3' Type='" +
                                                   rel + "page' Target='" + page_target + "'/></Relationships>"},
        {"visio/sheets/page%1.xml",
         "<" + p + "PageContents " + ns_decl + "><" + p + "Shapes><" + p + "Shape ID='1' Type='Group' LineStyle='0'><" +
             p + "Text>Hi <" + p + "fld>there</" + p + "fld></" + p + "Text><" + p + "Shapes><" + p +
             "Shape ID='2'/></" + p + "Shapes></" + p + "Shape></" + p + "Shapes></" + p + "PageContents>"},
    };
}

// All three layouts must produce the same model: namespace form, relative, absolute or dotted
// targets, and stored or deflated members do not change what the reader returns.
TEST_F(Reader, PrefixesNamespacesTargetsAndCompressionDoNotMatter) {
    struct Case {
        const char* what;
        std::string ns_decl, prefix, doc_target, page_target;
        bool deflate;
    };
    const std::string visio = "http://schemas.microsoft.com/office/visio/2012/main";
    for (const auto& c : {
             Case{"default namespace, relative targets, deflated", "xmlns='" + visio + "'", "", "content/pages.xml",
                  "../sheets/page%251.xml", true},
             {"prefixed elements, absolute targets, stored", "xmlns:v='" + visio + "'", "v:",
              "/visio/content/pages.xml", "/visio/sheets/page%251.xml", false},
             {"no namespace, dotted targets, stored", "", "", "./content/../content/pages.xml",
              "./../sheets/./page%251.xml", false}}) {
        // Each case overwrites the same archive path before opening it.
        fs::path path = dir_ / "raw.vsdx";
        testsupport::write_zip_members(path, raw_package(c.ns_decl, c.prefix, c.doc_target, c.page_target),
                                       c.deflate);
        std::unique_ptr<vsdx::Document> doc;
        ASSERT_NO_THROW(doc = vsdx::Document::open(path)) << c.what;
        ASSERT_EQ(doc->pages().size(), 1u) << c.what;
        const auto& page = doc->pages()[0];
        EXPECT_EQ(page.name(), "P") << c.what;
        EXPECT_EQ(page.width(), "4") << c.what;
        // The stored part name is the decoded, normalised one, whatever form the target took.
        EXPECT_EQ(page.part_name(), "visio/sheets/page%1.xml") << c.what;
        ASSERT_EQ(page.shapes().size(), 1u) << c.what;
        EXPECT_EQ(ids(page.shapes()[0]->sub_shapes()), std::vector<std::string>{"2"}) << c.what;
        EXPECT_EQ(testsupport::plain_text(*page.shapes()[0]), "Hi there") << c.what;
        // The shape sets LineColor nowhere, so the value proves style sheet 0 was read through
        // LineStyle='0'.
        EXPECT_EQ(testsupport::cell_value(*page.shapes()[0], "LineColor"), "#123456") << c.what;
    }
}

TEST_F(Reader, StoredAndDeflatedPackagesReadAlike) {
    // The same package is built and opened once stored and once deflated. Master text resolving in
    // both proves both members were read.
    for (bool deflate : {true, false}) {
        VsdxSpec pkg;
        pkg.deflate = deflate;
        pkg.masters.push_back(testsupport::master_spec("1", "M", "<Shape ID='5'><Text>m</Text></Shape>"));
        pkg.pages.push_back(testsupport::page_spec("One", "<Shape ID='1' Master='1'/>"));
        auto doc = open(pkg);
        ASSERT_EQ(doc->pages().size(), 1u);
        EXPECT_EQ(testsupport::plain_text(*doc->pages()[0].shapes()[0]), "m") << deflate;
    }
}

// Masters are read for the shapes that name them, at any depth and through other masters;
// a master nothing places is never parsed, so even a damaged one costs nothing, while a
// damaged master a shape names still fails the file with its part's name.
TEST_F(Reader, MastersAreReadForTheShapesThatNameThem) {
    // Master 4's member shape names master 3, so master 3 is reached only through another master.
    VsdxSpec pkg;
    pkg.masters.push_back(testsupport::master_spec("2", "Box", "<Shape ID='5'/>"));
    pkg.masters.push_back(testsupport::master_spec("3", "Inner", "<Shape ID='6'/>"));
    pkg.masters.push_back(testsupport::master_spec(
        "4", "Frame", "<Shape ID='7' Type='Group'><Shapes><Shape ID='8' Master='3'/></Shapes></Shape>"));
    pkg.masters.push_back(testsupport::master_spec("9", "Deleted", "<Shape ID='1'/>"));
    // Replaces an archive member with truncated XML. The final check expects this to be the part
    // of master 9, the one no shape places yet.
    pkg.extra_members.push_back({"visio/masters/master4.xml", "<MasterContents><Shapes>"});
    pkg.pages.push_back(testsupport::page_spec(
        "Page-1", "<Shape ID='1' Type='Group'><Shapes><Shape ID='2' Master='2'/></Shapes></Shape>"
                  "<Shape ID='3' Master='4'/>"));
    auto doc = open(pkg);
    struct Case {
        std::string master;
        std::size_t shapes;
    };
    // Masters placed directly, nested or through another master are parsed and hold one shape
    // each. Master 9 stays listed but unparsed, with zero shapes, so its damaged part does no
    // harm.
    for (const auto& c : {Case{"2", 1}, {"3", 1}, {"4", 1}, {"9", 0}}) {
        auto m = std::find_if(doc->masters().begin(), doc->masters().end(),
                              [&](const vsdx::Master& x) { return x.id() == c.master; });
        ASSERT_NE(m, doc->masters().end()) << c.master;
        EXPECT_EQ(m->shapes().size(), c.shapes) << c.master;
    }
    const auto& top = doc->pages()[0].shapes();
    ASSERT_NE(find(top, "2")->master_shape(), nullptr);
    EXPECT_EQ(find(top, "2")->master_shape()->id(), "5");
    const vsdx::Shape* frame = find(top, "3")->master_shape();
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(frame->sub_shapes().at(0)->master_shape(), nullptr);
    EXPECT_EQ(frame->sub_shapes().at(0)->master_shape()->id(), "6");

    // Placing master 9 forces its part to be parsed, and the broken XML now fails the whole open,
    // naming the part.
    pkg.pages[0].shapes_xml += "<Shape ID='4' Master='9'/>";
    // The file gets a new name, so the package opened above is left untouched.
    testsupport::write_vsdx(dir_ / "named.vsdx", pkg);
    EXPECT_NE(open_error(dir_ / "named.vsdx").find("part visio/masters/master4.xml is not well-formed XML"),
              std::string::npos);
}

TEST_F(Reader, FailuresNameTheFileAndSayWhatIsWrong) {
    // Writes raw bytes as a file, for inputs that are not packages at all.
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
        return dir_ / name;
    };
    // Builds a valid one-page package, then replaces its page part with the given XML.
    auto page_pkg = [&](const std::string& name, std::string page_xml) {
        VsdxSpec pkg;
        pkg.pages.push_back(testsupport::page_spec("Page-1", "<Shape ID='1'/>"));
        pkg.extra_members.push_back({"visio/pages/page1.xml", std::move(page_xml)});
        testsupport::write_vsdx(dir_ / name, pkg);
        return dir_ / name;
    };
    // The document's relationships part is replaced by an empty one, so no pages relationship
    // exists.
    VsdxSpec no_pages_rel;
    no_pages_rel.extra_members.push_back(
        {"visio/_rels/document.xml.rels",
         "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'/>"});
    testsupport::write_vsdx(dir_ / "nopages.vsdx", no_pages_rel);
    VsdxSpec missing_page;
    missing_page.pages.push_back(testsupport::page_spec("Page-1", ""));
    // Points the page relationship at gone.xml, which no member provides. The expected message
    // shows the target resolved against visio/pages/.
    missing_page.extra_members.push_back(
        {"visio/pages/_rels/pages.xml.rels",
         "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
         "<Relationship Id='rId1' Type='http://schemas.microsoft.com/visio/2010/relationships/page' "
         "Target='gone.xml'/></Relationships>"});
    testsupport::write_vsdx(dir_ / "missing.vsdx", missing_page);
    // A well-formed ZIP that holds none of the package parts.
    testsupport::write_zip(dir_ / "nodoc.vsdx", {{"readme.txt", "hello"}});
    // A stored page whose bytes changed after the checksum was written.
    VsdxSpec stored;
    // Stored rather than deflated, so the page text appears literally in the file and can be found
    // and altered below.
    stored.deflate = false;
    stored.pages.push_back(testsupport::page_spec("Page-1", "<Shape ID='1'><Text>checksum</Text></Shape>"));
    testsupport::write_vsdx(dir_ / "damaged.vsdx", stored);
    {
        std::fstream f(dir_ / "damaged.vsdx", std::ios::in | std::ios::out | std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // Finds the text's bytes inside the stored member, so one letter can be changed without
        // touching the recorded checksum.
        std::size_t at = bytes.find("checksum");
        ASSERT_NE(at, std::string::npos);
        f.seekp(static_cast<std::streamoff>(at));
        // Overwrites the lowercase letter with its capital in place. The block ends before the
        // archive is reopened, so the fstream is closed and its change written first.
        f.put('C');
    }

    struct Case {
        fs::path path;
        std::string expected;  // part of the message after "<file name>: "
    };
    for (const auto& c : {
             Case{dir_ / "absent.vsdx", "cannot open"},
             {write("junk.vsdx", std::string("\x01\x02garbage\0bytes", 15)), "not a Visio package (not a ZIP archive)"},
             {write("empty.vsdx", ""), "not a Visio package"},
             {write("old.vsdx", "<?xml version='1.0'?><VisioDocument xmlns='http://schemas.microsoft.com/visio/2003/core'>"),
              "not a Visio package (an older Visio XML drawing"},
             {dir_ / "nodoc.vsdx", "not a Visio package (it holds no Visio document)"},
             {dir_ / "nopages.vsdx", "no pages part"},
             {dir_ / "missing.vsdx", "lacks its part visio/pages/gone.xml"},
             {dir_ / "damaged.vsdx", "cannot read part visio/pages/page1.xml"},
             {page_pkg("badxml.vsdx", "<PageContents><Shapes></PageContents>"),
              "part visio/pages/page1.xml is not well-formed XML"},
         }) {
        std::string msg = open_error(c.path);
        // rfind with position 0 tests whether the message starts with the file name and ": ", so
        // the file name is always named first.
        EXPECT_EQ(msg.rfind(c.path.filename().string() + ": ", 0), 0u) << msg;
        EXPECT_NE(msg.find(c.expected), std::string::npos) << c.path.filename() << ": " << msg;
    }
}

// Builds 199,999 nested groups around one leaf shape. A reader that recursed once per level would
// need about 200,000 call frames, so this checks that parsing and tree building do not.
TEST_F(Reader, HostileNestingOpensWithoutExhaustingTheStack) {
    constexpr int kDepth = 200000;
    std::string shapes;
    // About 48 bytes per level covers one opening and one closing pair of tags, so the string
    // rarely reallocates.
    shapes.reserve(static_cast<std::size_t>(kDepth) * 48);
    for (int i = 1; i < kDepth; ++i) shapes += "<Shape ID='" + std::to_string(i) + "' Type='Group'><Shapes>";
    shapes += "<Shape ID='0'><Text>deep</Text></Shape>";
    for (int i = 1; i < kDepth; ++i) shapes += "</Shapes></Shape>";
    VsdxSpec pkg;
    pkg.pages.push_back(testsupport::page_spec("Page-1", shapes));
    auto doc = open(pkg);
    const vsdx::Shape* s = doc->pages()[0].shapes().at(0);
    int levels = 1;
    // levels starts at 1 for the top shape and counts each step down through the first child,
    // reaching kDepth at the leaf.
    for (; !s->sub_shapes().empty(); ++levels) s = s->sub_shapes()[0];
    EXPECT_EQ(levels, kDepth);
    EXPECT_EQ(testsupport::plain_text(*s), "deep");
}

// A part larger than the first buffer its listed size earns keeps every byte, in order, as the
// buffer grows.
TEST_F(Reader, APartBeyondItsFirstBufferIsReadWhole) {
    VsdxSpec pkg;
    // 33 << 20 is 34,603,008 blanks between two shapes. Shape 2 and its text "end" after the
    // blanks are found only if every byte survives the buffer growth.
    pkg.pages.push_back(testsupport::page_spec(
        "Page-1", "<Shape ID='1'/>" + std::string(std::size_t{33} << 20, ' ') + "<Shape ID='2'><Text>end</Text></Shape>"));
    auto doc = open(pkg);
    const auto& top = doc->pages()[0].shapes();
    EXPECT_EQ(ids(top), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(testsupport::plain_text(*find(top, "2")), "end");
}

TEST_F(Reader, APartThatInflatesBeyondTheLimitIsRefused) {
    // 257 MB of blanks inside a valid page, generated while deflating so the test never holds them.
    struct Gen {
        std::string head = "<PageContents>", tail = "</PageContents>";
        // 257 × 1024 × 1024 is 269,484,032 blanks. With the 14-byte head and 15-byte tail, the
        // part holds 269,484,061 bytes, above the 256 MB the message names.
        std::uint64_t blanks = 257ull * 1024 * 1024, pos = 0;
        std::uint64_t total() const { return head.size() + blanks + tail.size(); }
    } gen;
    // A libzip source callback that produces the page's bytes on demand, so the whole part never
    // sits in memory.
    auto cb = [](void* ud, void* data, zip_uint64_t len, zip_source_cmd_t cmd) -> zip_int64_t {
        auto* g = static_cast<Gen*>(ud);
        switch (cmd) {
            // Resetting pos lets the library open and read the source again from the start.
            case ZIP_SOURCE_OPEN: g->pos = 0; return 0;
            case ZIP_SOURCE_READ: {
                auto* out = static_cast<char*>(data);
                zip_uint64_t n = 0;
                // Fills up to len bytes across the three regions, head, blanks and tail, taking
                // from whichever region pos falls in. It stops early only at the end of the data,
                // where returning 0 signals end of input.
                while (n < len && g->pos < g->total()) {
                    std::uint64_t p = g->pos, take;
                    if (p < g->head.size()) {
                        take = std::min<std::uint64_t>(len - n, g->head.size() - p);
                        std::memcpy(out + n, g->head.data() + p, take);
                    } else if (p < g->head.size() + g->blanks) {
                        take = std::min<std::uint64_t>(len - n, g->head.size() + g->blanks - p);
                        std::memset(out + n, ' ', take);
                    } else {
                        std::uint64_t t = p - g->head.size() - g->blanks;
                        take = std::min<std::uint64_t>(len - n, g->tail.size() - t);
                        std::memcpy(out + n, g->tail.data() + t, take);
                    }
                    n += take;
                    g->pos += take;
                }
                return static_cast<zip_int64_t>(n);
            }
            case ZIP_SOURCE_CLOSE: return 0;
            case ZIP_SOURCE_STAT: {
                auto* st = static_cast<zip_stat_t*>(data);
                // zip_stat_init leaves every field marked unknown, so the library learns the size
                // only by reading to the end.
                zip_stat_init(st);
                return sizeof(zip_stat_t);
            }
            case ZIP_SOURCE_SUPPORTS:
                // Lists the commands this source handles; -1 ends the list.
                return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                      ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
            case ZIP_SOURCE_ERROR: return 0;
            default: return 0;
        }
    };
    VsdxSpec pkg;
    pkg.pages.push_back(testsupport::page_spec("Page-1", "<Shape ID='1'/>"));
    fs::path path = dir_ / "huge.vsdx";
    auto members = testsupport::vsdx_members(pkg);
    int err = 0;
    // zip_open takes a narrow C string, so the UTF-8 path bytes are copied into a std::string.
    std::u8string u8 = path.u8string();
    zip_t* z = zip_open(std::string(u8.begin(), u8.end()).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    for (const auto& [name, content] : members) {
        // Only the page part streams from the generator. The other members are read from members'
        // buffers, which stay alive until zip_close writes the archive, and so does gen.
        zip_source_t* src = name == "visio/pages/page1.xml" ? zip_source_function(z, cb, &gen)
                                                            : zip_source_buffer(z, content.data(), content.size(), 0);
        zip_int64_t idx = zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE);
        ASSERT_GE(idx, 0) << zip_strerror(z);
        // Deflate at level 1 shrinks the long run of blanks to a small compressed member.
        zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 1);
    }
    // zip_close writes the archive, and this is when the generator is actually read.
    ASSERT_EQ(zip_close(z), 0);
    std::string msg = open_error(path);
    // The refusal must name both the file and the part, and it must come while inflating, not from
    // the archive's listed size.
    EXPECT_NE(msg.find("huge.vsdx: part visio/pages/page1.xml is larger than 256 MB"), std::string::npos) << msg;
}
}  // namespace

namespace {
// Layer rows are indexed by their IX, and a cell missing from a row, such as Print on row 0, gives
// an empty optional. The page sheet keeps each cell's unit.
TEST_F(Reader, TheModelHoldsLayersColoursFacesThemesAndMasterNames) {
    VsdxSpec pkg;
    pkg.masters.push_back(testsupport::master_spec("4", "Rack unit", "<Shape ID='9' Type='Shape'/>"));
    PageSpec page = testsupport::page_spec("Plan", "<Shape ID='1' Master='4'/><Shape ID='2' Type='Shape'/>");
    page.page_sheet_xml =
        "<Cell N='DrawingScale' V='50' U='MM'/><Cell N='PageScale' V='1' U='MM'/>"
        "<Section N='Layer'><Row IX='0'><Cell N='Name' V='Walls'/><Cell N='Visible' V='0'/><Cell N='Color' V='255'/>"
        "</Row><Row IX='1'><Cell N='Name' V='Doors'/><Cell N='Print' V='0'/><Cell N='Lock' V='1'/></Row></Section>";
    pkg.pages.push_back(page);
    pkg.document_xml_extra =
        "<Colors><ColorEntry IX='24' RGB='#123456'/><ColorEntry IX='25' RGB='#ABCDEF'/></Colors>"
        "<FaceNames><FaceName ID='3' Name='Calibri'/><FaceName ID='4' NameU='Segoe UI'/></FaceNames>";
    pkg.themes_xml.push_back(
        "<a:theme xmlns:a='http://schemas.openxmlformats.org/drawingml/2006/main' name='Office'><a:themeElements>"
        "<a:clrScheme name='Office'><a:dk1><a:sysClr val='windowText' lastClr='000000'/></a:dk1>"
        "<a:accent1><a:srgbClr val='4472C4'/></a:accent1></a:clrScheme>"
        "<a:fontScheme name='Office'><a:majorFont><a:latin typeface='Calibri Light'/><a:ea typeface=''/></a:majorFont>"
        "<a:minorFont><a:latin typeface='Calibri'/><a:cs typeface='Arial'/></a:minorFont></a:fontScheme>"
        "</a:themeElements></a:theme>");
    auto doc = open(pkg);

    const vsdx::Page& p = doc->pages().at(0);
    ASSERT_EQ(p.layers().size(), 2u);
    EXPECT_EQ(p.layers()[0].name, "Walls");
    EXPECT_EQ(p.layers()[0].visible->value, "0");
    EXPECT_EQ(p.layers()[0].color->value, "255");
    EXPECT_FALSE(p.layers()[0].print.has_value());
    EXPECT_EQ(p.layers()[1].index, 1);
    EXPECT_EQ(p.layers()[1].lock->value, "1");
    ASSERT_NE(p.sheet(), nullptr);
    EXPECT_EQ(p.sheet()->cell("DrawingScale")->unit, "MM");
    EXPECT_EQ(doc->recorded_scale().drawing_scale, "50");
    // The static reader reads the scale straight from the file that open wrote as t.vsdx, without
    // keeping a document.
    EXPECT_EQ(vsdx::Document::read_recorded_scale(dir_ / "t.vsdx").page_scale, "1");

    ASSERT_EQ(doc->colors().size(), 2u);
    EXPECT_EQ(doc->colors()[1].index, 25);
    EXPECT_EQ(doc->colors()[1].rgb, "#ABCDEF");
    ASSERT_EQ(doc->face_names().size(), 2u);
    EXPECT_EQ(doc->face_names()[1].id, 4);
    // FaceName 4 has only NameU, so its name falls back to it.
    EXPECT_EQ(doc->face_names()[1].name, "Segoe UI");

    ASSERT_EQ(doc->themes().size(), 1u);
    const vsdx::Theme& theme = doc->themes()[0];
    EXPECT_EQ(theme.part, "visio/theme/theme1.xml");
    // srgbClr takes its val, and sysClr takes its lastClr. Both come back with a leading '#', in
    // scheme order.
    EXPECT_EQ(theme.colours, (std::vector<std::pair<std::string, std::string>>{{"dk1", "#000000"}, {"accent1", "#4472C4"}}));
    EXPECT_EQ(theme.major.latin, "Calibri Light");
    // The minor font's complex-script face comes from its cs element.
    EXPECT_EQ(theme.minor.complex, "Arial");

    ASSERT_NE(p.shapes()[0]->master(), nullptr);
    // name_u holds the name given in the master spec. A shape without Master gets a null master.
    EXPECT_EQ(p.shapes()[0]->master()->name_u(), "Rack unit");
    EXPECT_EQ(p.shapes()[1]->master(), nullptr);
    ASSERT_EQ(doc->masters().size(), 1u);
    EXPECT_EQ(doc->masters()[0].shapes().size(), 1u);
}

TEST_F(Reader, ThemesHoldVisiosVariantsAndTheFormatSchemesColours) {
    VsdxSpec pkg;
    pkg.pages.push_back(testsupport::page_spec("P", ""));
    pkg.themes_xml.push_back(
        "<a:theme xmlns:a='http://schemas.openxmlformats.org/drawingml/2006/main' "
        "xmlns:vt='http://schemas.microsoft.com/office/visio/2012/theme'><a:themeElements>"
        "<a:clrScheme name='C'><a:dk1><a:srgbClr val='000000'/></a:dk1><a:extLst>"
        "<a:ext uri='{1}'><vt:bkgnd><a:srgbClr val='FFFFFE'/></vt:bkgnd></a:ext>"
        "<a:ext uri='{2}'><vt:variationClrSchemeLst><vt:variationClrScheme><vt:varColor1><a:srgbClr val='112233'/>"
        "</vt:varColor1><vt:varColor3><a:srgbClr val='445566'/></vt:varColor3></vt:variationClrScheme>"
        "</vt:variationClrSchemeLst></a:ext></a:extLst></a:clrScheme>"
        "<a:fmtScheme><a:fillStyleLst><a:noFill/><a:solidFill><a:schemeClr val='phClr'><a:shade val='75000'/>"
        "<a:alpha val='50000'/></a:schemeClr></a:solidFill><a:gradFill><a:gsLst><a:gs pos='0'><a:srgbClr val='ABCDEF'/>"
        "</a:gs><a:gs pos='100000'><a:srgbClr val='000000'/></a:gs></a:gsLst></a:gradFill></a:fillStyleLst>"
        "<a:lnStyleLst><a:ln><a:solidFill><a:schemeClr val='lt1'/></a:solidFill></a:ln></a:lnStyleLst>"
        "<a:effectStyleLst><a:effectStyle><a:effectLst><a:outerShdw><a:schemeClr val='phClr'/></a:outerShdw>"
        "</a:effectLst></a:effectStyle></a:effectStyleLst></a:fmtScheme>"
        "<a:extLst><a:ext uri='{3}'><vt:variationStyleSchemeLst><vt:variationStyleScheme>"
        "<vt:varStyle fillIdx='2' lineIdx='3' effectIdx='4' fontIdx='5'/></vt:variationStyleScheme>"
        "</vt:variationStyleSchemeLst></a:ext></a:extLst></a:themeElements></a:theme>");
    auto doc = open(pkg);
    ASSERT_EQ(doc->themes().size(), 1u);
    const vsdx::Theme& t = doc->themes()[0];
    // The background colour from the extension element is appended after the scheme's own colours.
    EXPECT_EQ(t.colours, (std::vector<std::pair<std::string, std::string>>{{"dk1", "#000000"}, {"bkgnd", "#FFFFFE"}}));
    ASSERT_EQ(t.variant_colours.size(), 1u);
    // Each variant has seven colour slots. Only varColor1 and varColor3 are given, so the other
    // slots are empty strings.
    EXPECT_EQ(t.variant_colours[0], (std::vector<std::string>{"#112233", "", "#445566", "", "", "", ""}));
    ASSERT_EQ(t.fill_styles.size(), 3u);
    // noFill gives an empty optional, which keeps style list positions aligned with their indices.
    EXPECT_FALSE(t.fill_styles[0].has_value());
    ASSERT_TRUE(t.fill_styles[1].has_value());
    EXPECT_EQ(t.fill_styles[1]->scheme, "phClr");
    // Colour modifiers are kept in document order, with their integer values.
    EXPECT_EQ(t.fill_styles[1]->modifiers,
              (std::vector<std::pair<std::string, long long>>{{"shade", 75000}, {"alpha", 50000}}));
    ASSERT_TRUE(t.fill_styles[2].has_value());
    EXPECT_EQ(t.fill_styles[2]->rgb, "#ABCDEF");  // a gradient's first stop
    ASSERT_EQ(t.line_styles.size(), 1u);
    EXPECT_EQ(t.line_styles[0]->scheme, "lt1");
    ASSERT_EQ(t.effect_styles.size(), 1u);
    EXPECT_EQ(t.effect_styles[0]->scheme, "phClr");
    // One variant style scheme holding one varStyle, stored as fill, line, effect and font indices
    // in that order.
    EXPECT_EQ(t.variant_styles, (std::vector<std::vector<std::vector<long long>>>{{{2, 3, 4, 5}}}));
}

// Value, unit and formula stay together on each cell. LineColor here comes from style sheet 7 with
// its formula intact. Sections keep their rows in order, rows are named by N, and a section the
// shape lacks reads as false.
TEST_F(Reader, CellsKeepUnitAndFormulaAndThemedValues) {
    VsdxSpec pkg;
    pkg.document_xml_extra = "<StyleSheets><StyleSheet ID='7' Name='Theme'><Cell N='LineColor' V='Themed' "
                             "F='THEMEVAL()'/></StyleSheet></StyleSheets>";
    pkg.pages.push_back(testsupport::page_spec(
        "P", "<Shape ID='1' LineStyle='7'><Cell N='Width' V='25.4' U='MM' F='Inh'/>"
             "<Section N='Property'><Row N='Asset'><Cell N='Value' V='A-17' U='STR'/><Cell N='Label' V='Asset tag'/></Row>"
             "<Row N='Model'><Cell N='Value' V='R640'/></Row></Section>"
             "<Section N='Hyperlink'><Row N='Row_1'><Cell N='Address' V='https://example.com/a'/></Row></Section></Shape>"));
    auto doc = open(pkg);
    const vsdx::Shape& s = *doc->pages()[0].shapes()[0];
    auto width = s.cell("Width");
    ASSERT_TRUE(width);
    EXPECT_EQ(width->value, "25.4");
    EXPECT_EQ(width->unit, "MM");
    EXPECT_EQ(width->formula, "Inh");
    auto line = s.cell("LineColor");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->value, "Themed");
    EXPECT_EQ(line->formula, "THEMEVAL()");

    auto props = s.section("Property");
    ASSERT_TRUE(props);
    ASSERT_EQ(props->rows.size(), 2u);
    EXPECT_EQ(props->rows[0].name, "Asset");
    EXPECT_EQ(props->rows[0].cell("Value")->value, "A-17");
    EXPECT_EQ(props->rows[0].cell("Label")->value, "Asset tag");
    EXPECT_EQ(props->rows[1].cell("Value")->value, "R640");
    EXPECT_EQ(s.section("Hyperlink")->rows.at(0).cell("Address")->value, "https://example.com/a");
    EXPECT_FALSE(s.section("Layer"));
}

TEST_F(Reader, TextRunsCarryTheirCharacterParagraphAndTabMarkers) {
    VsdxSpec pkg;
    pkg.pages.push_back(testsupport::page_spec(
        "P", "<Shape ID='1'><Text><cp IX='0'/><pp IX='0'/>Bold <cp IX='1'/>red<cp IX='1'/> word\xE2\x80\xA9"
             "<pp IX='2'/><tp IX='1'/>Total: <fld IX='0'>42</fld> m</Text></Shape>"));
    auto doc = open(pkg);
    auto text = doc->pages()[0].shapes()[0]->text();
    ASSERT_TRUE(text);
    // plain joins all the runs but turns the escaped sequence that ends the first paragraph into a
    // newline.
    EXPECT_EQ(text->plain, "Bold red word\nTotal: 42 m");
    struct Want {
        std::string text;
        long long cp, pp, tp;
        bool field;
    };
    // A new run starts at each marker that changes an index and around each field. The second cp
    // IX 1 repeats the current index, so "red" and " word" stay one run. Each run carries the
    // latest index of each marker kind, starting from 0, and the escaped sequence stays inside the
    // run text.
    const std::vector<Want> want{{"Bold ", 0, 0, 0, false},
                                 {"red word\xE2\x80\xA9", 1, 0, 0, false},
                                 {"Total: ", 1, 2, 1, false},
                                 {"42", 1, 2, 1, true},
                                 {" m", 1, 2, 1, false}};
    ASSERT_EQ(text->runs.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        const auto& r = text->runs[i];
        EXPECT_EQ(r.text, want[i].text) << i;
        EXPECT_EQ(r.character, want[i].cp) << i;
        EXPECT_EQ(r.paragraph, want[i].pp) << i;
        EXPECT_EQ(r.tabs, want[i].tp) << i;
        EXPECT_EQ(r.field, want[i].field) << i;
    }
}
}  // namespace
