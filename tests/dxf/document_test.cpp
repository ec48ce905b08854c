#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <numbers>

#include "common/error.hpp"
#include "common/numbers.hpp"
#include "common/text.hpp"
#include "dxf/document.hpp"
#include "dxf/reader.hpp"
#include "support.hpp"
#include "tag_list.hpp"

namespace fs = std::filesystem;
using dxftest::header_value;
using dxftest::pairs;
using dxftest::records;
using dxftest::values;

namespace {
dxf::Attribs on(const std::string& layer) {
    dxf::Attribs a;
    a.layer = layer;
    return a;
}

double num(const std::string& s) { return common::parse_number(s).value_or(std::nan("")); }

// One drawing with every entity kind and every attribute the writer offers.
dxf::Document full_drawing() {
    dxf::Document doc;
    doc.set_insunits(dxf::INSUNITS_MM);
    doc.set_lwdisplay(true);
    doc.set_ltscale(2.5);
    doc.add_custom_property("Source", "plan^1.vsdx");
    doc.add_custom_property("Converted", "2026-12-14");
    doc.add_layer("VISIO_IMPORT", 7);
    doc.add_layer("VISIO_OFFPAGE", 8, true);
    doc.add_layer("REVIEW", 1);
    doc.set_layer_off("REVIEW");
    doc.add_linetype("VISIO_DASH_DOT", "Dash dot", {4, -1.5, 0, -1.5});

    dxf::Attribs styled = on("VISIO_IMPORT");
    styled.color = 5;
    styled.true_color = 0x3366CC;
    styled.lineweight = 35;
    styled.linetype = "VISIO_DASH_DOT";
    doc.add_line({0, 0}, {100, 0}, styled);
    doc.add_lwpolyline({{0, 10, 0}, {40, 10, 1}, {40, 30, -0.5}, {0, 30, 0}}, true, styled);
    doc.add_lwpolyline({{0, 40, 0}, {30, 45, 0}}, false, on("VISIO_IMPORT"));
    doc.add_circle({70, 20}, 8, on("VISIO_IMPORT"));
    doc.add_ellipse({70, 50}, {0, 12}, 0.5, on("VISIO_IMPORT"));
    dxf::Attribs fill = on("VISIO_IMPORT");
    fill.true_color = 0xFFCC00;
    doc.add_hatch_polyline({{10, 60, 0}, {30, 60, 0.4142}, {30, 80, 0}, {10, 80, 0}}, fill);
    doc.add_hatch_polyline({{50, 60, 0}, {60, 60, 0}, {55, 70, 0}}, fill);
    doc.add_hatch_ellipse({80, 80}, {10, 5}, 0.4, fill);
    doc.add_mtext("Grüße\\Pzweite Zeile", {5, 100}, 2.5, 40, 30, dxf::Attachment::MIDDLE_CENTER, on("VISIO_IMPORT"));
    doc.add_text_style("Segoe UI", "segoeui.ttf", "Segoe UI");
    doc.add_mtext("{\\fSegoe UI|b1|i0;\\c255;fett}\tTab", {5, 90}, 2.5, 40, 0, dxf::Attachment::TOP_LEFT,
                  on("VISIO_IMPORT"), "segoe ui", 1.5);
    const dxf::MTextMask yellow{0xFFFF00, 1.5}, window{std::nullopt, 1.2};
    doc.add_mtext("on yellow", {60, 100}, 2.5, 20, 0, dxf::Attachment::MIDDLE_CENTER, on("VISIO_IMPORT"), "Standard",
                  1.0, &yellow);
    doc.add_mtext("on the screen's colour", {60, 90}, 2.5, 20, 0, dxf::Attachment::MIDDLE_CENTER, on("VISIO_IMPORT"),
                  "Standard", 1.0, &window);
    doc.add_text("left ^ on baseline", {5, 120}, 3, 0, dxf::TextAlign::BASELINE_LEFT, on("VISIO_IMPORT"));
    doc.add_text("centred", {50, 120}, 3, 90, dxf::TextAlign::MIDDLE_CENTER, on("VISIO_IMPORT"));
    std::string def = doc.add_image_def("plan_images/photo.png", 640, 480);
    EXPECT_EQ(doc.add_image_def("plan_images/photo.png", 640, 480), def);
    doc.add_image(def, {120, 0}, 64, 48, 0, on("VISIO_IMPORT"));
    doc.add_image(def, {120, 60}, 32, 24, 30, on("VISIO_IMPORT"));
    doc.add_image(doc.add_image_def("plan_images/logo.png", 100, 50), {200, 0}, 10, 5, 0, on("VISIO_IMPORT"));
    doc.add_line({300, 300}, {310, 310}, on("VISIO_OFFPAGE"));
    return doc;
}
}  // namespace

TEST(DxfDocument, EveryEntityKindAndAttributePassesBothCheckers) {
    fs::path dir = testsupport::fresh_dir("dxf-writer");
    dxf::Document doc = full_drawing();
    doc.save(dir / "full.dxf");
    dxf::Document empty;
    empty.save(dir / "empty.dxf");

    auto result = testsupport::check_dxf_files({dir / "full.dxf", dir / "empty.dxf"});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output.find("WARN"), std::string::npos) << result.output;

    auto p = pairs(doc.to_string());
    // Custom properties directly after $LASTSAVEDBY, in the order given; ^ made harmless.
    std::size_t saved_by = 0;
    while (saved_by < p.size() && p[saved_by].value != "$LASTSAVEDBY") ++saved_by;
    ASSERT_LT(saved_by + 9, p.size());
    EXPECT_EQ(p[saved_by + 2].value, "$CUSTOMPROPERTYTAG");
    EXPECT_EQ(p[saved_by + 3].value, "Source");
    EXPECT_EQ(p[saved_by + 5].value, "plan^ 1.vsdx");
    EXPECT_EQ(p[saved_by + 7].value, "Converted");
    EXPECT_EQ(header_value(p, "$INSUNITS", 70), "4");
    EXPECT_EQ(header_value(p, "$MEASUREMENT", 70), "1");
    EXPECT_EQ(header_value(p, "$LWDISPLAY", 290), "1");
    EXPECT_EQ(header_value(p, "$LTSCALE", 40), "2.5");

    // $EXTMIN/$EXTMAX are the extents of what was drawn.
    auto ext = doc.extents();
    ASSERT_TRUE(ext);
    EXPECT_EQ(num(header_value(p, "$EXTMIN", 10)), ext->min.x);
    EXPECT_EQ(num(header_value(p, "$EXTMAX", 20)), ext->max.y);
    EXPECT_EQ(ext->max.x, 310);
    EXPECT_EQ(ext->max.y, 310);

    // Layers switched off carry a negative colour; the linetype pattern adds up.
    for (const auto& layer : records(p, "LAYER")) {
        std::string name = values(layer, 2).at(0);
        std::string colour = values(layer, 62).at(0);
        std::string want = name == "VISIO_OFFPAGE" ? "-8" : name == "REVIEW" ? "-1" : "7";
        EXPECT_EQ(colour, want) << name;
    }
    bool found = false;
    for (const auto& lt : records(p, "LTYPE")) {
        if (values(lt, 2).at(0) != "VISIO_DASH_DOT") continue;
        found = true;
        EXPECT_EQ(values(lt, 73).at(0), "4");
        EXPECT_EQ(values(lt, 40).at(0), "7");
        EXPECT_EQ(values(lt, 49), (std::vector<std::string>{"4", "-1.5", "0", "-1.5"}));
    }
    EXPECT_TRUE(found);

    // Entity attributes, in the common part.
    auto line = records(p, "LINE").at(0);
    EXPECT_EQ(values(line, 6).at(0), "VISIO_DASH_DOT");
    EXPECT_EQ(values(line, 62).at(0), "5");
    EXPECT_EQ(values(line, 420).at(0), "3368652");
    EXPECT_EQ(values(line, 370).at(0), "35");
    // TEXT: a literal caret cannot become a control character.
    EXPECT_EQ(values(records(p, "TEXT").at(0), 1).at(0), "left ^  on baseline");
    // A style per face with its font file and family; MTEXT names it as stored, a tab as ^I,
    // line spacing other than single as "at least".
    auto styles = records(p, "STYLE");
    ASSERT_EQ(styles.size(), 2u);
    EXPECT_EQ(values(styles[1], 2).at(0), "Segoe UI");
    EXPECT_EQ(values(styles[1], 3).at(0), "segoeui.ttf");
    EXPECT_EQ(values(styles[1], 1000).at(0), "Segoe UI");
    auto styled = records(p, "MTEXT").at(1);
    EXPECT_EQ(values(styled, 7).at(0), "Segoe UI");
    EXPECT_EQ(values(styled, 1).at(0), "{\\fSegoe UI|b1|i0;\\c255;fett}^ITab");
    EXPECT_EQ(values(styled, 44).at(0), "1.5");
    EXPECT_EQ(values(styled, 73).at(0), "1");
    // Background masks: a colour (63 beside 421, as readers without true colour need it) or the
    // drawing window's colour (flag 2, 63 still written); none where none is asked for.
    auto masked = records(p, "MTEXT").at(2), window = records(p, "MTEXT").at(3);
    EXPECT_EQ(values(masked, 90), (std::vector<std::string>{"1"}));
    EXPECT_EQ(values(masked, 63), (std::vector<std::string>{"2"}));
    EXPECT_EQ(values(masked, 421), (std::vector<std::string>{std::to_string(0xFFFF00)}));
    EXPECT_EQ(values(masked, 45), (std::vector<std::string>{"1.5"}));
    EXPECT_EQ(values(window, 90), (std::vector<std::string>{"2"}));
    EXPECT_EQ(values(window, 63).size(), 1u);
    EXPECT_TRUE(values(window, 421).empty());
    EXPECT_EQ(values(window, 45), (std::vector<std::string>{"1.2"}));
    EXPECT_TRUE(values(styled, 90).empty());
    // Two images share one IMAGEDEF, whose reactor list names both reactors.
    auto defs = records(p, "IMAGEDEF");
    ASSERT_EQ(defs.size(), 2u);
    EXPECT_EQ(values(defs[0], 330).size(), 4u);  // image dictionary twice + two reactors
    EXPECT_EQ(records(p, "IMAGEDEF_REACTOR").size(), 3u);
}

TEST(DxfDocument, RendersTheFullDrawing) {
    // A picture for a person to look at; the test only checks that the renderer read the file.
    fs::path dir = testsupport::fresh_dir("dxf-render");
    full_drawing().save(dir / "full.dxf");
    auto r = testsupport::run_shell("'" + (testsupport::shared_dir() / "tools" / "dxf-render").string() + "' '" +
                                    (dir / "full.dxf").string() + "' '" + (dir / "full.png").string() + "'");
    if (r.status != 0 && r.output.find("ezdxf") != std::string::npos) GTEST_SKIP() << r.output;
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(fs::exists(dir / "full.png"));
}

TEST(DxfDocument, RefusesBadEntitiesAndAddsNothing) {
    dxf::Document doc;
    doc.add_layer("A", 3);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    dxf::Attribs lw = on("A");
    lw.lineweight = 33;
    dxf::Attribs lt = on("A");
    lt.linetype = "NO_SUCH_DASH";
    struct Case {
        const char* what;
        std::function<void(dxf::Document&)> add;
    };
    const std::vector<Case> cases{
        {"NaN coordinate", [&](auto& d) { d.add_line({nan, 0}, {1, 1}, on("A")); }},
        {"infinite coordinate", [&](auto& d) { d.add_lwpolyline({{0, 0, 0}, {inf, 1, 0}}, false, on("A")); }},
        {"NaN bulge", [&](auto& d) { d.add_hatch_polyline({{0, 0, nan}, {1, 0, 0}, {1, 1, 0}}, on("A")); }},
        {"infinite radius", [&](auto& d) { d.add_circle({0, 0}, inf, on("A")); }},
        {"NaN text height", [&](auto& d) { d.add_text("x", {0, 0}, nan, 0, dxf::TextAlign::BASELINE_LEFT, on("A")); }},
        {"line break in TEXT", [&](auto& d) { d.add_text("a\nb", {0, 0}, 1, 0, dxf::TextAlign::BASELINE_LEFT, on("A")); }},
        {"line break in MTEXT",
         [&](auto& d) { d.add_mtext("a\r\nb", {0, 0}, 1, 0, 0, dxf::Attachment::TOP_LEFT, on("A")); }},
        {"unknown layer", [&](auto& d) { d.add_line({0, 0}, {1, 1}, on("B")); }},
        {"unknown linetype", [&](auto& d) { d.add_line({0, 0}, {1, 1}, lt); }},
        {"non-standard lineweight", [&](auto& d) { d.add_line({0, 0}, {1, 1}, lw); }},
        {"ellipse ratio above 1", [&](auto& d) { d.add_ellipse({0, 0}, {2, 0}, 1.5, on("A")); }},
        {"ellipse ratio 0", [&](auto& d) { d.add_hatch_ellipse({0, 0}, {2, 0}, 0, on("A")); }},
        {"image of an unknown definition", [&](auto& d) { d.add_image("FFFF", {0, 0}, 1, 1, 0, on("A")); }},
        {"unknown text style",
         [&](auto& d) { d.add_mtext("x", {0, 0}, 1, 0, 0, dxf::Attachment::TOP_LEFT, on("A"), "Nowhere"); }},
        {"line spacing AutoCAD cannot take",
         [&](auto& d) { d.add_mtext("x", {0, 0}, 1, 0, 0, dxf::Attachment::TOP_LEFT, on("A"), "Standard", 5); }},
        {"a text mask wider than AutoCAD's 1..5",
         [&](auto& d) {
             const dxf::MTextMask wide{0xFFFFFF, 6};
             d.add_mtext("x", {0, 0}, 1, 0, 0, dxf::Attachment::TOP_LEFT, on("A"), "Standard", 1, &wide);
         }},
    };
    const std::string before = doc.to_string();
    for (const auto& c : cases) {
        EXPECT_THROW(c.add(doc), common::Error) << c.what;
        EXPECT_EQ(doc.entity_count(), 0u) << c.what;
        EXPECT_EQ(doc.to_string(), before) << c.what;
    }
    // Names are cleaned, not refused: a line break becomes a blank.
    doc.add_layer("two\nlines", 2);
    EXPECT_TRUE(doc.has_layer("two lines"));
    doc.add_line({0, 0}, {1, 1}, on("two\nlines"));
    auto p = pairs(doc.to_string());
    EXPECT_EQ(values(records(p, "LINE").at(0), 8).at(0), "two lines");
    EXPECT_THROW(doc.add_layer("C", 300), common::Error);
}

TEST(DxfDocument, LongMtextIsCutIntoWholePieces) {
    // Multi-byte characters, escapes and carets placed so that a naive 250-byte cut would split them.
    std::string text;
    for (int i = 0; i < 60; ++i) text += "Maß€ \\U+00E9\\P^x\\\\{\\fArial|b1;fett}";
    dxf::Document doc;
    doc.add_mtext(text, {0, 0}, 2, 100, 0, dxf::Attachment::TOP_LEFT, on("0"));
    auto mtext = records(pairs(doc.to_string()), "MTEXT").at(0);
    auto pieces = values(mtext, 3);
    auto last = values(mtext, 1);
    ASSERT_EQ(last.size(), 1u);
    ASSERT_GT(pieces.size(), 3u);
    std::string joined;
    for (const auto& piece : pieces) {
        EXPECT_LE(piece.size(), 250u);
        EXPECT_EQ(common::drop_invalid_utf8(piece), piece) << "cut inside a character";
        EXPECT_NE(piece.back(), '^');
        // Every backslash in a piece starts a whole escape within the same piece.
        for (std::size_t i = 0; i < piece.size(); ++i) {
            if (piece[i] != '\\') continue;
            ASSERT_LT(i + 1, piece.size()) << "escape cut after the backslash";
            if (piece[i + 1] == 'U') {
                EXPECT_LE(i + 7, piece.size()) << "\\U+XXXX cut";
            }
            if (piece[i + 1] == 'f') {
                EXPECT_NE(piece.find(';', i), std::string::npos) << "font code cut";
            }
            ++i;
        }
        joined += piece;
    }
    joined += last[0];
    std::string expected;
    for (char c : text) {
        expected += c;
        if (c == '^') expected += ' ';
    }
    EXPECT_EQ(joined, expected);
}

TEST(DxfDocument, ExtentsOfBulgesAndEllipses) {
    struct Case {
        const char* what;
        std::function<void(dxf::Document&)> add;
        dxf::Box want;
    };
    const double s13 = std::sqrt(13.0), s1825 = std::sqrt(18.25);
    const std::vector<Case> cases{
        // bulge 1 = semicircle; positive turns counter-clockwise, so it hangs below a left-to-right chord
        {"semicircle below", [](auto& d) { d.add_lwpolyline({{0, 0, 1}, {2, 0, 0}}, false, on("0")); }, {{0, -1}, {2, 0}}},
        {"semicircle above", [](auto& d) { d.add_lwpolyline({{0, 0, -1}, {2, 0, 0}}, false, on("0")); }, {{0, 0}, {2, 1}}},
        // quarter arc (bulge tan(22.5 deg)) passes no quadrant point between its ends
        {"quarter arc", [](auto& d) { d.add_lwpolyline({{1, 0, 0.41421356237309503}, {0, 1, 0}}, false, on("0")); },
         {{0, 0}, {1, 1}}},
        // three-quarter arc from (1,0) counter-clockwise to (0,-1) reaches (0,1) and (-1,0)
        {"three-quarter arc",
         [](auto& d) { d.add_lwpolyline({{1, 0, 2.414213562373095}, {0, -1, 0}}, false, on("0")); }, {{-1, -1}, {1, 1}}},
        // closing segment of a closed polyline carries the last vertex's bulge
        {"closing bulge", [](auto& d) { d.add_hatch_polyline({{0, 0, 0}, {2, 0, 1}}, on("0")); }, {{0, 0}, {2, 1}}},
        {"ellipse along y", [](auto& d) { d.add_ellipse({10, 10}, {0, 4}, 0.5, on("0")); }, {{8, 6}, {12, 14}}},
        {"rotated ellipse", [](auto& d) { d.add_ellipse({0, 0}, {3, 4}, 0.5, on("0")); }, {{-s13, -s1825}, {s13, s1825}}},
        {"ellipse fill", [](auto& d) { d.add_hatch_ellipse({0, 0}, {3, 4}, 0.5, on("0")); }, {{-s13, -s1825}, {s13, s1825}}},
        // a block's own entities count where the block is inserted, not where they were drawn
        {"line in an inserted block",
         [](auto& d) {
             d.begin_block();
             d.add_line({0, 0}, {1, 1}, on("0"));
             d.add_insert(d.end_block("B", "B"), {10, 10}, {1, 1}, 0, {}, on("0"));
         },
         {{10, 10}, {11, 11}}},
        {"image turned 90 degrees", [](auto& d) { d.add_image(d.add_image_def("a.png", 10, 5), {0, 0}, 4, 2, 90, on("0")); },
         {{-2, 0}, {0, 4}}},
    };
    for (const auto& c : cases) {
        dxf::Document doc;
        c.add(doc);
        auto box = doc.extents();
        ASSERT_TRUE(box) << c.what;
        EXPECT_NEAR(box->min.x, c.want.min.x, 1e-9) << c.what;
        EXPECT_NEAR(box->min.y, c.want.min.y, 1e-9) << c.what;
        EXPECT_NEAR(box->max.x, c.want.max.x, 1e-9) << c.what;
        EXPECT_NEAR(box->max.y, c.want.max.y, 1e-9) << c.what;
        // The reader measures the written entity from its tags and must agree.
        auto back = dxf::ExistingDocument::parse(doc.to_string());
        auto again = back.extents(back.model_space_entities());
        ASSERT_TRUE(again) << c.what;
        EXPECT_NEAR(again->min.x, box->min.x, 1e-9) << c.what;
        EXPECT_NEAR(again->max.y, box->max.y, 1e-9) << c.what;
    }
    EXPECT_FALSE(dxf::Document().extents());
}

// Blocks of one family with the same content are one block; a block closed without a family
// is kept whatever it holds.
TEST(DxfDocument, BlocksOfAFamilyWithTheSameContentAreOneUnlessClosedWithoutAFamily) {
    dxf::Document doc;
    auto line_block = [&](auto close) {
        doc.begin_block();
        doc.add_line({0, 0}, {1, 1}, on("0"));
        return close();
    };
    EXPECT_EQ(line_block([&] { return doc.end_block("P", "f"); }), "P");
    EXPECT_EQ(line_block([&] { return doc.end_block("P", "f"); }), "P");
    EXPECT_EQ(line_block([&] { return doc.end_block("P", "g"); }), "P_2");
    EXPECT_EQ(line_block([&] { return doc.end_block("P"); }), "P_3");
    EXPECT_EQ(line_block([&] { return doc.end_block("P", "f"); }), "P");
    EXPECT_EQ(doc.block_count(), 3u);
    EXPECT_FALSE(doc.block_open());
}

// A block begun while another is open (a picture on a background page) is kept on its own and
// may be inserted in the outer one, whose entities go on after it.
TEST(DxfDocument, ABlockBegunInsideAnotherIsNestedInIt) {
    dxf::Document doc;
    doc.begin_block();
    doc.add_line({0, 0}, {1, 1}, on("0"));
    doc.begin_block();
    doc.add_line({0, 0}, {2, 0}, on("0"));
    const std::string inner = doc.end_block("P", "P");
    ASSERT_TRUE(doc.block_open());
    doc.add_insert(inner, {5, 5}, {1, 1}, 0, {}, on("0"));
    dxf::AttributeValue data;
    data.tag = "RACK";
    data.value = "1";
    data.height = 1;
    // Attributes belong to the drawing's own INSERTs.
    EXPECT_THROW(doc.add_insert(inner, {0, 0}, {1, 1}, 0, {data}, on("0")), common::Error);
    const std::string outer = doc.end_block("B", "B");
    EXPECT_FALSE(doc.block_open());
    doc.add_insert(outer, {10, 10}, {1, 1}, 0, {}, on("0"));

    auto box = doc.extents();
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->min.x, 10, 1e-9);
    EXPECT_NEAR(box->min.y, 10, 1e-9);
    EXPECT_NEAR(box->max.x, 17, 1e-9);
    EXPECT_NEAR(box->max.y, 15, 1e-9);
    auto p = pairs(doc.to_string());
    EXPECT_EQ(records(p, "LINE").size(), 2u);
    auto inserts = records(p, "INSERT");
    ASSERT_EQ(inserts.size(), 2u);  // P inside B, B in model space
    EXPECT_EQ(values(inserts[0], 2), std::vector<std::string>{inner});
    EXPECT_EQ(values(inserts[1], 2), std::vector<std::string>{outer});
}

// A block drawn again with the same entities (their handles aside) and of the same family is
// the block kept before; any other difference makes a new one.
TEST(DxfDocument, ABlockDrawnAgainIsTheSameOnlyWhenAllButItsHandlesIs) {
    auto draw = [](dxf::Document& doc, double x, int lines, std::string_view family) {
        doc.begin_block();
        for (int i = 0; i < lines; ++i) doc.add_line({x, 0}, {x + 1, 1.5 + i}, on("0"));
        doc.add_circle({x, 2}, 0.25, on("0"));
        return doc.end_block("P", family);
    };
    struct Case {
        const char* what;
        double x;
        int lines;
        const char* family;
        bool same;
    } cases[] = {
        {"the same entities", 0, 2, "pic", true},
        {"one number differs", 0.5, 2, "pic", false},
        {"one more entity", 0, 3, "pic", false},
        {"another family", 0, 2, "other", false},
    };
    for (const Case& c : cases) {
        dxf::Document doc;
        const std::string first = draw(doc, 0, 2, "pic");
        doc.add_line({9, 9}, {10, 10}, on("0"));  // model space between them takes handles too
        const std::string second = draw(doc, c.x, c.lines, c.family);
        EXPECT_EQ(first == second, c.same) << c.what;
        EXPECT_EQ(doc.block_count(), c.same ? 1u : 2u) << c.what;
        // The file holds each kept block once (beside the two layouts' own).
        auto p = pairs(doc.to_string());
        EXPECT_EQ(records(p, "BLOCK").size(), c.same ? 3u : 4u) << c.what;
        EXPECT_EQ(records(p, "CIRCLE").size(), c.same ? 1u : 2u) << c.what;
    }
}

// Directions at whole quarter turns are written as exact 0 and ±1: the maths libraries of Linux
// and Windows round cos 90° differently, and the two builds must write the same numbers.
TEST(DxfDocument, QuarterTurnsWriteExactDirections) {
    dxf::Document doc;
    doc.add_mtext("up", {0, 0}, 1, 10, 90, dxf::Attachment::TOP_LEFT, on("0"));
    doc.add_image(doc.add_image_def("a.png", 10, 5), {0, 0}, 10, 5, 270, on("0"));
    auto p = pairs(doc.to_string());
    auto mtext = records(p, "MTEXT"), image = records(p, "IMAGE");
    ASSERT_EQ(mtext.size(), 1u);
    ASSERT_EQ(image.size(), 1u);
    using V = std::vector<std::string>;
    EXPECT_EQ(values(mtext[0], 11), V{"0"});
    EXPECT_EQ(values(mtext[0], 21), V{"1"});
    // u along -y, v along +x
    EXPECT_EQ(values(image[0], 11), V{"0"});
    EXPECT_EQ(values(image[0], 21), V{"-1"});
    EXPECT_EQ(values(image[0], 12), V{"1"});
    EXPECT_EQ(values(image[0], 22), V{"0"});
    // The picture alone spans x 0..5, y -10..0, exactly.
    dxf::Document picture;
    picture.add_image(picture.add_image_def("a.png", 10, 5), {0, 0}, 10, 5, 270, on("0"));
    auto box = picture.extents();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->min.x, 0);
    EXPECT_EQ(box->max.y, 0);
}

TEST(DxfDocument, TextExtentsFollowHeightLengthAndAlignment) {
    dxf::Document doc;
    doc.add_text("abcde", {10, 20}, 2, 0, dxf::TextAlign::MIDDLE_CENTER, on("0"));
    auto box = doc.extents();
    ASSERT_TRUE(box);
    // one height per character, centred on the point; descenders a third of the height deep
    EXPECT_NEAR(box->min.x, 10 - 5, 1e-9);
    EXPECT_NEAR(box->max.x, 10 + 5, 1e-9);
    EXPECT_NEAR(box->min.y, 19 - 2.0 / 3, 1e-9);
    EXPECT_NEAR(box->max.y, 21, 1e-9);

    dxf::Document m;
    m.add_mtext("one\\Ptwo", {0, 0}, 1, 30, 0, dxf::Attachment::BOTTOM_RIGHT, on("0"));
    auto mb = m.extents();
    ASSERT_TRUE(mb);
    EXPECT_NEAR(mb->min.x, -30, 1e-9);  // the reference width, ending at the point
    EXPECT_NEAR(mb->max.x, 0, 1e-9);
    EXPECT_NEAR(mb->min.y, -1.0 / 3, 1e-9);  // the last line's descenders
    EXPECT_GT(mb->max.y, 2);  // two lines above the point
}

TEST(DxfDocument, NumbersKeepAPointUnderADecimalCommaLocale) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    std::string saved = old ? old : "C";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8"))
        GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
    dxf::Document doc;
    doc.add_line({0.5, 1.25}, {-2.75, 1e-7}, on("0"));
    doc.add_circle({1234567.5, 0.1}, 0.3, on("0"));
    std::string text = doc.to_string();
    auto back = dxf::ExistingDocument::parse(text);
    auto box = back.extents(back.model_space_entities());
    std::setlocale(LC_ALL, saved.c_str());

    auto line = records(pairs(text), "LINE").at(0);
    EXPECT_EQ(values(line, 10).at(0), "0.5");
    EXPECT_EQ(values(line, 20).at(0), "1.25");
    EXPECT_EQ(values(line, 11).at(0), "-2.75");
    EXPECT_EQ(values(line, 21).at(0), "1e-07");
    EXPECT_EQ(values(records(pairs(text), "CIRCLE").at(0), 10).at(0), "1234567.5");
    EXPECT_EQ(text.find("0,5"), std::string::npos);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->min.x, -2.75);
    EXPECT_NEAR(box->max.x, 1234567.8, 1e-6);
}

// Every number is the shortest text that reads back exactly, whether it is formatted afresh, a
// whole number written by its digits, or one written before (also after enough other numbers
// to have pushed it out of the writer's table of recent ones).
TEST(DxfDocument, NumbersAreTheirShortestTextFreshOrRepeated) {
    std::vector<double> numbers = {1,      -1,       9999,    -9999,   10000, -10000,  100000, 1e15,
                                  0.5,    1e-7,     -2.75,   9999.5,  1e300, -1e-300, 0.1 + 0.2, 25.4,
                                  1.0 / 3, 123456789.125, 4503599627370497.0};
    for (int i = 0; i < 20000; ++i) numbers.push_back(i * 0.37 - 1234.5);
    // Numbers with a few decimals, their neighbours, and the edges of where they are written
    // from an integer (0.001 up to 10^7; below, the exponent form can be shorter).
    for (double v : {0.001, 0.0009, 0.00015, 0.0001, 9999999.999999, 9999999.5, 1e7 + 0.5, 12.7, 2.675, 0.3,
                     1.0000005, 1.000001, 1e-6, 0.0015})
        for (double s : {v, -v, std::nextafter(v, 0.0), std::nextafter(v, 1e300)}) numbers.push_back(s);
    for (int i = 1; i < 20000; ++i) {
        numbers.push_back(i / 1000.0);
        numbers.push_back(std::nextafter(i / 1000.0, 0.0));
        numbers.push_back(-i * 0.000125);
        numbers.push_back(9999990 + i * 0.0005);
        numbers.push_back(i * 25.4 / 64);
    }
    std::vector<dxf::Vertex> vertices;
    for (int round = 0; round < 2; ++round)
        for (double v : numbers) vertices.push_back({v, -v, 0});
    dxf::Document doc;
    doc.add_lwpolyline(vertices, false, on("0"));
    auto poly = records(pairs(doc.to_string()), "LWPOLYLINE").at(0);
    auto xs = values(poly, 10), ys = values(poly, 20);
    ASSERT_EQ(xs.size(), vertices.size());
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        ASSERT_EQ(xs[i], common::format_shortest(vertices[i].x)) << i;
        ASSERT_EQ(ys[i], common::format_shortest(vertices[i].y)) << i;
    }
}
