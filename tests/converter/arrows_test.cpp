// Line ends: what each built-in style draws, their sizes, their direction along the path's
// tangent, and the line stopping at the line end's back.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>

#include "common/numbers.hpp"
#include "converter/arrows.hpp"
#include "converter/geometry.hpp"
#include "converter/page.hpp"
#include "support.hpp"
#include "tag_list.hpp"
#include "vsdx_builder.hpp"

namespace {
using converter::GeometryRow;
using converter::GeometrySection;
using converter::LineEnd;
using dxf::Vec2;

struct Entity {
    std::string type;
    std::vector<dxf::Vertex> v;  // LWPOLYLINE vertices (none for other entities)
};

std::vector<Entity> entities(const std::string& text) {
    std::vector<Entity> out;
    for (const auto& e : dxftest::entity_tags(text)) {
        Entity x{e.type, {}};
        for (const auto& [c, v] : e.tags) {
            if (e.type != "LWPOLYLINE") break;
            double n = common::parse_number(v).value_or(NAN);
            if (c == 10) x.v.push_back({n, 0, 0});
            if (c == 20 && !x.v.empty()) x.v.back().y = n;
            if (c == 42 && !x.v.empty()) x.v.back().bulge = n;
        }
        out.push_back(std::move(x));
    }
    return out;
}

std::string kinds(const std::vector<Entity>& ents) {
    std::string s;
    for (const auto& e : ents) s += (s.empty() ? "" : " ") + e.type;
    return s;
}

GeometryRow row(std::string type, std::vector<std::pair<std::string, converter::CellValue>> cells) {
    return {std::move(type), std::move(cells)};
}

// Draws one section with an end style (width 0.2) and returns what reached the DXF.
std::vector<Entity> draw(const std::vector<GeometryRow>& rows, LineEnd begin, LineEnd end) {
    dxf::Document doc;
    converter::ConversionReport report;
    converter::PathFinish finish;
    finish.ends = {begin, end};
    converter::emit_section(doc, GeometrySection{{}, rows}, converter::Mapping{}, 1.0, "0", dxf::Attribs{}, nullptr,
                            report, "1", "Shape", 2, 2, finish);
    EXPECT_TRUE(report.errors.empty());
    return entities(doc.to_string());
}

Vec2 unit(Vec2 v) {
    double l = std::hypot(v.x, v.y);
    return {v.x / l, v.y / l};
}
}  // namespace

TEST(LineEnds, EveryStyleDrawsItsParts) {
    // F: a filled part (HATCH and its outline); O: an outline or open stroke (LWPOLYLINE).
    const char* expected[converter::LINE_END_STYLES + 1] = {
        "",     "O",    "F",    "O",    "F",    "F",    "F",     "F",    "F",    "O",     // 0-9
        "F",    "F",    "O",    "F",    "O",    "O",    "O",     "O",    "O",    "O",     // 10-19
        "O",    "O",    "O",    "OO",   "O",    "OO",   "OOO",   "O",    "OO",   "OO",    // 20-29
        "OO",   "OO",   "OOO",  "OOOO", "OO",   "FO",   "FOO",   "FOOO", "FF",   "FF",    // 30-39
        "OO",   "O",    "F",    "OO",   "OO",   "OOO",                                   // 40-45
    };
    for (int style = 1; style <= converter::LINE_END_STYLES; ++style) {
        dxf::Document doc;
        dxf::Attribs outline;
        outline.true_color = 0x112233;
        outline.lineweight = 35;
        outline.linetype = "CONTINUOUS";
        auto drawn = converter::draw_line_end(doc, LineEnd{style, 0.25, false}, {1, 1}, {0, 1}, outline);
        std::string want;
        for (const char* c = expected[style]; *c; ++c) want += std::string(want.empty() ? "" : " ") + (*c == 'F' ? "HATCH LWPOLYLINE" : "LWPOLYLINE");
        std::string got;
        for (const auto& k : drawn) got += (got.empty() ? "" : " ") + k;
        EXPECT_EQ(got, want) << "style " << style;
        auto ents = entities(doc.to_string());
        EXPECT_EQ(kinds(ents), want) << "style " << style;
        // The line end stays within its size of the tip, on the side the path comes from.
        for (const auto& e : ents)
            for (const auto& v : e.v) {
                EXPECT_LE(std::fabs(v.x - 1), 0.25 * 0.75 + 1e-9) << "style " << style;
                EXPECT_LE(v.y, 1 + 0.25 * 0.35 + 1e-9) << "style " << style;
                EXPECT_GE(v.y, 1 - 0.25 * 2.2) << "style " << style;
            }
        std::string text = doc.to_string();
        EXPECT_NE(text.find("\n420\n1122867\n"), std::string::npos) << "line colour, style " << style;
    }
    dxf::Document doc;
    EXPECT_TRUE(converter::draw_line_end(doc, LineEnd{0, 0.25, false}, {0, 0}, {1, 0}, {}).empty());
    EXPECT_TRUE(converter::draw_line_end(doc, LineEnd{4, 0.25, false}, {0, 0}, {0, 0}, {}).empty());
}

TEST(LineEnds, SizeStepsAndLineWeight) {
    const double medium = converter::line_end_width(2, 0);
    EXPECT_NEAR(medium, 0.1, 1e-12);
    for (int step = 0; step < 6; ++step)
        EXPECT_NEAR(converter::line_end_width(step + 1, 0.02) / converter::line_end_width(step, 0.02), std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(converter::line_end_width(2, 0.01), 0.13, 1e-12);  // a heavier line, a bigger head
    EXPECT_EQ(converter::line_end_width(9, 0), converter::line_end_width(6, 0));    // beyond colossal
    EXPECT_EQ(converter::line_end_width(-3, 0), converter::line_end_width(0, 0));
    EXPECT_EQ(converter::line_end_width(NAN, NAN), medium);
}

TEST(LineEnds, PointAlongTheTangentAtEachEnd) {
    // An open arrow (style 1) is a V: its middle vertex is the tip, its arms' middle lies behind.
    auto direction = [](const Entity& vee) {
        Vec2 back{(vee.v[0].x + vee.v[2].x) / 2, (vee.v[0].y + vee.v[2].y) / 2};
        return unit({vee.v[1].x - back.x, vee.v[1].y - back.y});
    };
    struct Case {
        std::string what;
        std::vector<GeometryRow> rows;
        Vec2 begin_dir, end_dir;  // where each line end points
    };
    const double r2 = std::sqrt(0.5);
    const Case cases[] = {
        {"line", {row("MoveTo", {{"X", 0.0}, {"Y", 0.0}}), row("LineTo", {{"X", 2.0}, {"Y", 0.0}})}, {-1, 0}, {1, 0}},
        // A half circle below its chord (bow 1 on a chord of 2): it leaves downwards, arrives upwards.
        {"arc", {row("MoveTo", {{"X", 0.0}, {"Y", 0.0}}), row("ArcTo", {{"X", 2.0}, {"Y", 0.0}, {"A", 1.0}})}, {0, 1}, {0, 1}},
        {"bezier",
         {row("MoveTo", {{"X", 0.0}, {"Y", 0.0}}),
          row("CubBezTo", {{"X", 2.0}, {"Y", 0.0}, {"A", 0.0}, {"B", 1.0}, {"C", 1.0}, {"D", 1.0}})},
         {0, -1}, {r2, -r2}},
    };
    for (const auto& c : cases) {
        auto ents = draw(c.rows, LineEnd{1, 0.2, false}, LineEnd{1, 0.2, false});
        ASSERT_EQ(kinds(ents), "LWPOLYLINE LWPOLYLINE LWPOLYLINE") << c.what;
        Vec2 b = direction(ents[1]), e = direction(ents[2]);
        EXPECT_NEAR(b.x, c.begin_dir.x, 1e-9) << c.what;
        EXPECT_NEAR(b.y, c.begin_dir.y, 1e-9) << c.what;
        EXPECT_NEAR(e.x, c.end_dir.x, 1e-9) << c.what;
        EXPECT_NEAR(e.y, c.end_dir.y, 1e-9) << c.what;
        EXPECT_NEAR(ents[2].v[1].x, 2, 1e-9) << "the tip is the path's end: " << c.what;
    }
}

TEST(LineEnds, TheLineStopsAtTheBackOfClosedHeads) {
    const std::vector<GeometryRow> line{row("MoveTo", {{"X", 0.0}, {"Y", 0.0}}), row("LineTo", {{"X", 2.0}, {"Y", 0.0}})};
    struct Case {
        int style;
        double setback;  // in widths
    };
    for (auto [style, setback] : {Case{13, 1.5}, Case{4, 0.866}, Case{14, 1.5}, Case{1, 0}, Case{10, 0}, Case{41, 0.7}}) {
        auto ents = draw(line, LineEnd{style, 0.2, false}, LineEnd{style, 0.2, false});
        ASSERT_FALSE(ents.empty());
        const auto& path = ents[0];
        ASSERT_EQ(path.type, "LWPOLYLINE");
        EXPECT_NEAR(path.v.front().x, setback * 0.2, 1e-9) << style;
        EXPECT_NEAR(path.v.back().x, 2 - setback * 0.2, 1e-9) << style;
    }
    // A path no longer than its heads keeps its length.
    auto ents = draw(line, LineEnd{13, 2, false}, LineEnd{}) ;
    EXPECT_NEAR(ents[0].v.front().x, 0, 1e-12);

    // On an arc the line stops on the arc: the end point stays on the circle, the arc is shorter.
    std::vector<dxf::Vertex> arc{{0, 0, 1}, {2, 0, 0}};  // half circle about (1, 0)
    converter::shorten_end(arc, std::numbers::pi / 2);   // a quarter of it
    ASSERT_EQ(arc.size(), 2u);
    EXPECT_NEAR(arc[1].x, 1, 1e-9);
    EXPECT_NEAR(arc[1].y, -1, 1e-9);
    EXPECT_NEAR(arc[0].bulge, std::tan(std::numbers::pi / 8), 1e-9);
    std::vector<dxf::Vertex> two{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    converter::shorten_start(two, 1.5);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_NEAR(two[0].x, 1, 1e-12);
    EXPECT_NEAR(two[0].y, 0.5, 1e-12);
}

TEST(LineEnds, ConnectorInADrawing) {
    // A connector with a filled end arrow, a custom begin arrow and a dashed heavy line; the DXF
    // passes both checkers and the custom end is reported as simplified.
    std::string shape =
        "<Shape ID='1' Type='Shape'><Cell N='PinX' V='2'/><Cell N='PinY' V='1'/><Cell N='Width' V='4'/>"
        "<Cell N='Height' V='0'/><Cell N='LocPinX' V='2'/><Cell N='LocPinY' V='0'/>"
        "<Cell N='LineWeight' V='0.02'/><Cell N='LinePattern' V='2'/><Cell N='LineColor' V='#FF0000'/>"
        "<Cell N='EndArrow' V='13'/><Cell N='EndArrowSize' V='4'/>"
        "<Cell N='BeginArrow' V='0' F='USE(\"Mine\")'/>"
        "<Section N='Geometry' IX='0'><Cell N='NoFill' V='1'/>"
        "<Row T='MoveTo' IX='1'><Cell N='X' V='0'/><Cell N='Y' V='0'/></Row>"
        "<Row T='LineTo' IX='2'><Cell N='X' V='4'/><Cell N='Y' V='0'/></Row></Section></Shape>";
    testsupport::VsdxSpec pkg;
    pkg.pages.push_back(testsupport::page_spec("P", shape));
    auto dir = testsupport::fresh_dir("arrows-");
    testsupport::write_vsdx(dir / "c.vsdx", pkg);
    auto result = converter::convert_file(dir / "c.vsdx", dir / "out", converter::Options{"in", 1.0});
    ASSERT_EQ(result.size(), 1u);
    auto check = testsupport::check_dxf_files({result[0].first});
    EXPECT_EQ(check.status, 0) << check.output;
    std::ifstream in(result[0].first, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto ents = entities(text.str());
    std::vector<Entity> drawn;
    for (auto& e : ents)
        if (e.type == "LWPOLYLINE" || e.type == "HATCH") drawn.push_back(e);
    ASSERT_EQ(kinds(drawn), "LWPOLYLINE HATCH LWPOLYLINE HATCH LWPOLYLINE");
    const double big = converter::line_end_width(4, 0.02);  // very large, on a 0.02 in line
    const double medium = converter::line_end_width(2, 0.02);
    EXPECT_NEAR(drawn[0].v.back().x, 4 - 1.5 * big, 1e-9);  // stops at the long triangle's back
    EXPECT_NEAR(drawn[0].v.front().x, 0.866 * medium, 1e-9);  // the custom end: a filled triangle
    const auto& simplified = result[0].second.simplified;
    ASSERT_EQ(simplified.size(), 1u);
    EXPECT_NE(simplified[0].reason.find("custom line end"), std::string::npos);
}
