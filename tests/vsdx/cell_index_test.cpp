// Cell lookups answered from the indexes made at open must give what a walk over the XML gives.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/error.hpp"
#include "support.hpp"
#include "vsdx/reader.hpp"
#include "model_values.hpp"
#include "vsdx_builder.hpp"

namespace {
namespace fs = std::filesystem;

class CellIndex : public ::testing::Test {
protected:
    void SetUp() override { dir_ = testsupport::fresh_dir("vsdx-cell-index-"); }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::unique_ptr<vsdx::Document> open(const testsupport::VsdxSpec& pkg) {
        testsupport::write_vsdx(dir_ / "t.vsdx", pkg);
        return vsdx::Document::open(dir_ / "t.vsdx");
    }
    fs::path dir_;
};

const vsdx::Shape* shape(const vsdx::Document& doc, const std::string& id) {
    for (const auto* s : doc.pages()[0].shapes())
        if (s->id() == id) return s;
    return nullptr;
}

using testsupport::cell_value;

TEST_F(CellIndex, CellsAreTheFirstNonEmptyDirectCellThenRowZeroThenTheMaster) {
    testsupport::VsdxSpec pkg;
    // The master's member 6 is inherited by no page shape: it is answered by a scan.
    pkg.masters.push_back(testsupport::master_spec(
        "1", "M", "<Shape ID='5' Type='Group'><Cell N='Width' V='7'/><Shapes><Shape ID='6'><Cell N='PinX' V=''/>"
                  "<Cell N='PinX' V='8'/><Section N='Character'><Row IX='0'><Cell N='Size' V='0.3'/></Row></Section>"
                  "</Shape></Shapes></Shape>"));
    pkg.pages.push_back(testsupport::page_spec(
        "P", "<Shape ID='1' Master='1'><Cell N='PinX' V=''/><Cell N='PinX' V='2'/><Cell N='PinX' V='3'/>"
             "<Cell N='Angle'/><Cell N='Color' V='4'/>"
             "<Section N='Character'><Row IX='0'><Cell N='Color' V='#FF0000'/><Cell N='Size' V='0.2'/></Row></Section>"
             "<Section N='Geometry' IX='0'><Cell N='NoFill' V='1'/><Row T='MoveTo' IX='1'><Cell N='X' V='0'/></Row>"
             "</Section></Shape>"));
    auto doc = open(pkg);
    const vsdx::Shape* s = shape(*doc, "1");
    ASSERT_NE(s, nullptr);
    struct Case {
        std::string name;
        std::optional<std::string> cell;
    };
    for (const auto& c : {
             Case{"PinX", "2"},          // an empty V neither supplies nor hides
             {"Angle", std::nullopt},
             {"Color", "4"},             // the direct cell before the Character row
             {"Size", "0.2"},            // row 0 of the Character section
             {"NoFill", std::nullopt},   // a geometry section's cell is no shape cell
             {"X", std::nullopt},
             {"Width", "7"}})            // from the master
        EXPECT_EQ(cell_value(*s, c.name), c.cell) << c.name;
    ASSERT_NE(s->master_shape(), nullptr);
    ASSERT_EQ(s->master_shape()->sub_shapes().size(), 1u);
    const vsdx::Shape* member = s->master_shape()->sub_shapes()[0];
    EXPECT_EQ(cell_value(*member, "PinX"), "8");
    EXPECT_EQ(cell_value(*member, "Size"), "0.3");
}

// Style sheets 1 -> 2 -> ... -> 18 through LineStyle. A lookup visits at most sixteen of them,
// whichever shape's walk was worked out first.
TEST_F(CellIndex, StyleWalksStopAtTheHopLimitFromEveryStart) {
    testsupport::VsdxSpec pkg;
    std::string sheets = "<StyleSheets>";
    for (int i = 1; i <= 18; ++i) {
        std::string id = std::to_string(i);
        sheets += "<StyleSheet ID='" + id + "'" + (i < 18 ? " LineStyle='" + std::to_string(i + 1) + "'" : "") + ">";
        if (i == 16) sheets += "<Cell N='LineWeight' V='0.16'/>";
        if (i == 17) sheets += "<Cell N='LineColor' V='17'/>";
        if (i == 2) sheets += "<Cell N='LineWeight' V='0.02'/>";
        sheets += "</StyleSheet>";
    }
    pkg.document_xml_extra = sheets + "</StyleSheets>";
    // No page shape inherits from the group master's member: it is answered without an index.
    pkg.masters.push_back(testsupport::master_spec(
        "1", "Group", "<Shape ID='1' Type='Group'><Shapes><Shape ID='2' LineStyle='1'/></Shapes></Shape>"));
    pkg.pages.push_back(testsupport::page_spec(
        "P", "<Shape ID='3' LineStyle='3'/><Shape ID='1' LineStyle='1'/><Shape ID='2' LineStyle='2'/>"
             "<Shape ID='4' LineStyle='99'/><Shape ID='5' Master='1'/>"));
    auto doc = open(pkg);
    struct Case {
        std::string shape, cell;
        std::optional<std::string> value;
    };
    for (const auto& c : {
             Case{"3", "LineColor", "17"},         // sixteen sheets: 3 to 18
             {"3", "LineWeight", "0.16"},
             {"1", "LineColor", std::nullopt},     // sheet 17 is the seventeenth from 1
             {"1", "LineWeight", "0.02"},          // the nearest sheet wins
             {"2", "LineColor", "17"},
             {"4", "LineColor", std::nullopt}})    // an unknown sheet supplies nothing
        EXPECT_EQ(cell_value(*shape(*doc, c.shape), c.cell), c.value) << c.shape << " " << c.cell;
    const vsdx::Shape& unused = *shape(*doc, "5")->master_shape()->sub_shapes().at(0);
    for (const char* cell : {"LineColor", "LineWeight", "FillForegnd"})
        EXPECT_EQ(cell_value(unused, cell), cell_value(*shape(*doc, "1"), cell)) << cell;
}
// The geometry as text: each section's name, index and cells, then its rows with theirs.
std::string geometry_text(const vsdx::Shape& s) {
    std::string out;
    for (const vsdx::Section& g : s.geometry()) {
        out += std::string(g.name) + "#" + std::to_string(g.index);
        for (const auto& [n, v] : g.cells) out += " " + std::string(n) + "=" + std::string(v.value);
        for (const vsdx::Row& r : g.rows) {
            out += " | " + std::to_string(r.index) + std::string(r.type);
            for (const auto& [n, v] : r.cells) out += " " + std::string(n) + "=" + std::string(v.value);
        }
        out += "; ";
    }
    return out;
}

// Instances without geometry of their own share their master shape's, merged once at open; an
// instance that changes a row is merged on its own and leaves the shared geometry as it was.
// A master geometry that cannot be merged fails each instance drawing it, not the document.
TEST_F(CellIndex, InheritedGeometryIsTheMasterShapesWhateverIsAskedFirst) {
    testsupport::VsdxSpec pkg;
    pkg.masters.push_back(testsupport::master_spec(
        "1", "M", "<Shape ID='5'><Section N='Geometry' IX='0'><Cell N='NoFill' V='1'/>"
                  "<Row T='MoveTo' IX='1'><Cell N='X' V='0'/><Cell N='Y' V='0'/></Row>"
                  "<Row T='LineTo' IX='2'><Cell N='X' V='1'/><Cell N='Y' V='2'/></Row></Section></Shape>"));
    pkg.masters.push_back(testsupport::master_spec(
        "2", "Broken", "<Shape ID='5'><Section N='Geometry' IX='0'><Row T='MoveTo' IX='x'/></Section></Shape>"));
    pkg.pages.push_back(testsupport::page_spec(
        "P", "<Shape ID='1' Master='1'><Section N='Geometry' IX='0'><Cell N='NoFill' V='0'/>"
             "<Row IX='2'><Cell N='X' V='5'/></Row></Section></Shape>"
             "<Shape ID='2' Master='1'><Section N='Character'><Row IX='0'/></Section></Shape>"
             "<Shape ID='3' Master='1'/>"
             "<Shape ID='4' Master='2'/><Shape ID='5' Master='2'/>"));
    auto doc = open(pkg);  // a broken master geometry fails only the shapes drawing it
    const std::string changed = "Geometry#0 NoFill=0 | 1MoveTo X=0 Y=0 | 2LineTo X=5 Y=2; ";
    const std::string master = "Geometry#0 NoFill=1 | 1MoveTo X=0 Y=0 | 2LineTo X=1 Y=2; ";
    EXPECT_EQ(geometry_text(*shape(*doc, "1")), changed);
    EXPECT_EQ(geometry_text(*shape(*doc, "2")), master);
    EXPECT_EQ(geometry_text(*shape(*doc, "3")), master);
    EXPECT_EQ(geometry_text(*shape(*doc, "1")), changed);
    EXPECT_EQ(geometry_text(*shape(*doc, "3")->master_shape()), master);
    for (const char* id : {"4", "5"}) EXPECT_THROW(shape(*doc, id)->geometry(), common::Error) << id;
}
}  // namespace
