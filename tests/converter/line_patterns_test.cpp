// Visio's line patterns as LTYPE records and the outlines that use them.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "common/numbers.hpp"
#include "converter/page.hpp"
#include "support.hpp"
#include "tag_list.hpp"
#include "vsdx_builder.hpp"

namespace {
namespace fs = std::filesystem;

std::string cell(const std::string& n, const std::string& v) { return "<Cell N='" + n + "' V='" + v + "'/>"; }

// A one-inch line with the given pattern and weight.
std::string line_shape(int id, int pattern, const std::string& weight) {
    return "<Shape ID='" + std::to_string(id) + "' Type='Shape'>" + cell("PinX", "1") + cell("PinY", std::to_string(id)) +
           cell("Width", "1") + cell("Height", "0") + cell("LinePattern", std::to_string(pattern)) +
           cell("LineWeight", weight) +
           "<Section N='Geometry' IX='0'><Row T='MoveTo' IX='1'><Cell N='X' V='0'/><Cell N='Y' V='0'/></Row>"
           "<Row T='LineTo' IX='2'><Cell N='X' V='1'/><Cell N='Y' V='0'/></Row></Section></Shape>";
}

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// LTYPE name -> its elements (group 49), as written.
std::map<std::string, std::vector<double>> linetypes(const std::vector<dxftest::Pair>& tags) {
    std::map<std::string, std::vector<double>> out;
    for (const auto& rec : dxftest::records(tags, "LTYPE")) {
        auto names = dxftest::values(rec, 2);
        if (names.empty()) continue;
        std::vector<double>& elements = out[names[0]];
        for (const auto& v : dxftest::values(rec, 49)) elements.push_back(*common::parse_number(v));
    }
    return out;
}
}  // namespace

TEST(LinePatterns, EachVisioPatternIsItsOwnLinetypeInLineWeights) {
    // Elements in points for a 1 pt line (the LTYPE holds inches): a one-weight dash is a dot and
    // its length joins the gap after it.
    struct Case {
        int pattern;
        const char* name;
        std::vector<double> points;
    } cases[] = {
        {2, "DASHED", {6, -3}},
        {3, "DOT", {0, -4}},
        {4, "DASHDOT", {6, -3, 0, -4}},
        {5, "DIVIDE", {6, -3, 0, -4, 0, -4}},
        {6, "VISIO_PATTERN_06", {6, -3, 6, -3, 0, -4}},
        {7, "CENTER", {14, -2, 6, -2}},
        {8, "PHANTOM", {14, -2, 6, -2, 6, -2}},
        {9, "DASHED2", {3, -2}},
        {10, "DOT2", {0, -3}},
        {11, "DASHDOT2", {3, -2, 0, -3}},
        {12, "DIVIDE2", {3, -2, 0, -3, 0, -3}},
        {13, "VISIO_PATTERN_13", {3, -2, 3, -2, 0, -3}},
        {14, "CENTER2", {7, -2, 3, -2}},
        {15, "PHANTOM2", {7, -2, 3, -2, 3, -2}},
        {16, "DASHEDX2", {11, -5}},
        {17, "DOTX2", {0, -6}},
        {18, "DASHDOTX2", {11, -5, 0, -6}},
        {19, "DIVIDEX2", {11, -5, 0, -6, 0, -6}},
        {20, "VISIO_PATTERN_20", {11, -5, 11, -5, 0, -6}},
        {21, "CENTERX2", {27, -5, 11, -5}},
        {22, "PHANTOMX2", {27, -5, 11, -5, 11, -5}},
        {23, "VISIO_PATTERN_23", {2, -2}},
    };
    testsupport::PageSpec page;
    int id = 0;
    for (const auto& c : cases) page.shapes_xml += line_shape(++id, c.pattern, "0.02");
    // Patterns with no sequence: solid (1), outside the table (24), and a weight of 0.
    page.shapes_xml += line_shape(id + 1, 1, "0.02");
    page.shapes_xml += line_shape(id + 2, 24, "0.02");
    page.shapes_xml += line_shape(id + 3, 2, "0");
    testsupport::VsdxSpec pkg;
    pkg.pages.push_back(page);
    fs::path dir = testsupport::fresh_dir("line-patterns");
    testsupport::write_vsdx(dir / "lines.vsdx", pkg);
    auto result = converter::convert_file(dir / "lines.vsdx", dir / "out", converter::Options{"mm", 1.0});
    ASSERT_EQ(result.size(), 1u);
    const std::string text = read(result[0].first);
    const auto tags = dxftest::pairs(text);
    const auto table = linetypes(tags);
    const auto entities = dxftest::entity_tags(text);
    ASSERT_EQ(entities.size(), std::size(cases) + 3);

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        auto found = table.find(c.name);
        ASSERT_NE(found, table.end()) << c.name;
        ASSERT_EQ(found->second.size(), c.points.size()) << c.name;
        for (std::size_t k = 0; k < c.points.size(); ++k)
            EXPECT_NEAR(found->second[k] * 72, c.points[k], 1e-9) << c.name << " element " << k;
        // The outline names its pattern and carries its weight (0.02 in = 1.44 pt) as its scale.
        std::map<int, std::string> e(entities[i].tags.begin(), entities[i].tags.end());
        EXPECT_EQ(e[6], c.name) << c.pattern;
        EXPECT_NEAR(*common::parse_number(e[48]), 1.44, 1e-9) << c.pattern;
    }
    for (std::size_t i = std::size(cases); i < std::size(cases) + 2; ++i) {
        std::map<int, std::string> e(entities[i].tags.begin(), entities[i].tags.end());
        EXPECT_EQ(e.count(6), 0u) << "entity " << i;
        EXPECT_EQ(e.count(48), 0u) << "entity " << i;
    }
    // No weight: the pattern at its reference weight.
    std::map<int, std::string> unweighted(entities.back().tags.begin(), entities.back().tags.end());
    EXPECT_EQ(unweighted[6], "DASHED");
    EXPECT_EQ(unweighted.count(48), 0u);
    // $LTSCALE takes the patterns' page inches to the drawing's millimetres.
    EXPECT_NEAR(*common::parse_number(dxftest::header_value(tags, "$LTSCALE", 40)), 25.4, 1e-9);
}
