// A shape's text in the DXF: MTEXT placed in its text block, TEXT when that cannot be made.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "common/numbers.hpp"
#include "converter/options.hpp"
#include "converter/text.hpp"
#include "support.hpp"
#include "tag_list.hpp"
#include "vsdx_builder.hpp"

using converter::Mapping;

namespace {
// Used as a translation in a mapping, so that even the fallback insertion point is not finite.
constexpr double INF = std::numeric_limits<double>::infinity();

// ---- a tiny reader of the entities section: pairs of code/value lines ----
struct Entity {
    std::string type;
    std::vector<std::pair<int, std::string>> tags;
    // Returns the first tag with the code, in the order the entity wrote its tags.
    std::optional<std::string> str(int code) const {
        for (const auto& [c, v] : tags)
            if (c == code) return v;
        return std::nullopt;
    }
    double num(int code) const {
        // A missing code gives NaN, so any `EXPECT_NEAR` against it fails. A value that does not
        // parse makes `value()` throw `std::bad_optional_access`.
        auto v = str(code);
        return v ? common::parse_number(*v).value() : std::numeric_limits<double>::quiet_NaN();
    }
    // Relies on the writer emitting the `3` pieces before the single `1`, in order.
    std::string content() const {  // MTEXT pieces (3 ...) then the last (1)
        std::string s;
        for (const auto& [c, v] : tags)
            if (c == 3 || c == 1) s += v;
        return s;
    }
};

std::vector<Entity> entities(const dxf::Document& doc) {
    std::vector<Entity> out;
    // Parses the serialised document, so tests see the tags as written to the DXF, not the
    // in-memory entities.
    for (auto& e : dxftest::entity_tags(doc.to_string())) out.push_back({std::move(e.type), std::move(e.tags)});
    return out;
}

std::string cell(const std::string& n, const std::string& v) { return "<Cell N='" + n + "' V='" + v + "'/>"; }
// Wraps the cells in a single row with index 0 of the named section.
std::string section(const std::string& name, const std::string& cells) {
    return "<Section N='" + name + "'><Row IX='0'>" + cells + "</Row></Section>";
}

class ShapeText : public ::testing::Test {
protected:
    // Replaces the options whole. The geometry scale comes from the units alone; the text scale
    // comes from the units together with the factor.
    void set_units(const std::string& units, double text_factor) { options_ = converter::Options{units, text_factor}; }
    double geometry_scale() const { return common::unit_factor(options_.units); }

    // One 2 x 1 inch shape per entry (its inner XML), written to a package and opened.
    std::unique_ptr<vsdx::Document> package(const std::vector<std::string>& shapes_xml) {
        testsupport::VsdxSpec layout;
        testsupport::PageSpec page;
        // Every shape is 2 in wide and 1 in high, so its block centre is at (1, 0.5) in, which is
        // (25.4, 12.7) mm.
        for (std::size_t i = 0; i < shapes_xml.size(); ++i)
            page.shapes_xml += "<Shape ID='" + std::to_string(i + 1) + "' Type='Shape'>" + cell("Width", "2") +
                               cell("Height", "1") + shapes_xml[i] + "</Shape>";
        layout.pages.push_back(page);
        auto path = testsupport::fresh_dir("text") / "text.vsdx";
        testsupport::write_vsdx(path, layout);
        return vsdx::Document::open(path);
    }

    struct Result {
        bool wrote;
        std::vector<Entity> ents;
    };
    // Each call writes into a new `dxf::Document`, so `ents` holds only this shape's entities, on
    // layer `0` at the current scales.
    Result add(const vsdx::Shape& shape, const Mapping& mapping = {}) const {
        dxf::Document doc;
        bool wrote = converter::add_text(doc, shape, mapping, "0", geometry_scale(), converter::text_scale(options_), 2, 1);
        return {wrote, entities(doc)};
    }
    converter::Options options_;
};
}  // namespace

TEST_F(ShapeText, BlockPlacementAlignmentSizeAndColour) {
    // Millimetres per inch, matching the geometry scale that `mm` gives.
    const double k = 25.4;
    // Visio's line box against MTEXT's: 12 pt is 4.2333 mm; the ascent (0.95 of it) less Arial's
    // capitals (0.716) over the capitals at the top, 0.25 of it under the baseline at the bottom.
    const double em = 12.0 / 72 * k;
    const double ARIAL = 1467.0 / 2048;  // capital height in ems: the character height per size
    const double TOP_GAP = (0.95 - ARIAL) * em, BOTTOM_GAP = 0.25 * em;
    const double H = em * ARIAL;  // the character height at 12 pt
    struct Case {
        const char* what;
        std::string cells;
        // For the quarter turn, left-aligned text starts 1 in left of the pin at (1, 0.5). Turned
        // 90° about the pin, that point moves to (1, −0.5) in.
        double x, y;  // insertion point, mm
        // The MTEXT attachment point (group 71): 1 is top left, 5 middle centre and 9 bottom
        // right.
        int attachment;
        // For an empty line after centred text, the block gains 5/3 H, and centring lifts the
        // first line by half of that, 5/6 H.
        double height, ref_width, rotation;
        std::optional<int> true_color = std::nullopt;
        double text_factor = 1.0;
        std::string text = "Label";
    } cases[] = {
        {"no text cells: block centre", "", 1 * k, 0.5 * k, 5, H, 2 * k, 0},
        {"top left: the capitals a font's ascent less their height below the top",
         section("Paragraph", cell("HorzAlign", "0")) + cell("VerticalAlign", "0"), 0, 1 * k - TOP_GAP, 1, H, 2 * k,
         0},
        {"bottom right: the baseline a font's descent above the bottom",
         section("Paragraph", cell("HorzAlign", "2")) + cell("VerticalAlign", "2"), 2 * k, BOTTOM_GAP, 9, H, 2 * k,
         0},
        {"justified reads as left", section("Paragraph", cell("HorzAlign", "3")), 0, 0.5 * k, 4, H, 2 * k, 0},
        {"forced justify reads as left", section("Paragraph", cell("HorzAlign", "4")), 0, 0.5 * k, 4, H, 2 * k, 0},
        {"alignment in a formula reads as centre", section("Paragraph", cell("HorzAlign", "Inh")), 1 * k, 0.5 * k, 5,
         H, 2 * k, 0},
        {"TxtHeight 0 without TxtLocPinY: centred on the pin", cell("TxtHeight", "0"), 1 * k, 0.5 * k, 5, H, 2 * k,
         0},
        {"label hanging from a block 0 high at the bottom edge",
         cell("TxtPinY", "0") + cell("TxtHeight", "0") + cell("TxtLocPinY", "0") + cell("VerticalAlign", "0"), 1 * k,
         -TOP_GAP, 2, H, 2 * k, 0},
        // One line feed ends the last paragraph; each further one is an empty line of 5/3 the height.
        {"a final line feed adds no line", "", 1 * k, 0.5 * k, 5, H, 2 * k, 0, std::nullopt, 1.0, "Label\n"},
        {"an empty line after the text lifts it half a line", "", 1 * k, 0.5 * k + H * 5 / 6, 5, H, 2 * k, 0,
         std::nullopt, 1.0, "Label\n\n"},
        {"an empty line before top-aligned text lowers it a line", cell("VerticalAlign", "0"), 1 * k,
         1 * k - TOP_GAP - H * 5 / 3, 2, H, 2 * k, 0, std::nullopt, 1.0, "\nLabel"},
        {"empty lines after bottom-aligned text lift it", cell("VerticalAlign", "2"), 1 * k,
         BOTTOM_GAP + H * 10 / 3, 8, H, 2 * k, 0, std::nullopt, 1.0, "Label\n\n\n"},
        {"text turned a quarter about its pin",
         cell("TxtAngle", "1.5707963267948966") + section("Paragraph", cell("HorzAlign", "0")), 1 * k, -0.5 * k, 4,
         H, 2 * k, 90},
        {"text block beside the shape",
         cell("TxtPinX", "3") + cell("TxtPinY", "2") + cell("TxtWidth", "1") + cell("TxtHeight", "0.5"), 3 * k, 2 * k,
         5, H, 1 * k, 0},
        {"size from the Character row", section("Character", cell("Size", "0.5")), 1 * k, 0.5 * k, 5, 0.5 * k * ARIAL, 2 * k, 0},
        {"size 0.25 in at text factor 100, wider than its block", cell("Size", "0.25"), 1 * k, 0.5 * k, 5, 0.25 * k * 100 * ARIAL, 0.25 * k * 100 * ARIAL,
         0, std::nullopt, 100},
        {"narrow block takes the character height", cell("TxtWidth", "0.01"), 1 * k, 0.5 * k, 5, H, H, 0},
        {"TxtWidth 0 means the shape's width", cell("TxtWidth", "0"), 1 * k, 0.5 * k, 5, H, 2 * k, 0},
        {"red characters", section("Character", cell("Color", "#FF0000")), 1 * k, 0.5 * k, 5, H, 2 * k, 0,
         16711680},
        {"shape colour when the characters have none", cell("Color", "#FF8000"), 1 * k, 0.5 * k, 5, H, 2 * k, 0,
         0xFF8000},
        {"a colour too dark for a dark screen, on the page: the layer's (ACI 7)", cell("Color", "#0000FF"), 1 * k,
         0.5 * k, 5, H, 2 * k, 0},
        {"black characters hide the shape colour", section("Character", cell("Color", "#000000")) + cell("Color", "#FF0000"),
         1 * k, 0.5 * k, 5, H, 2 * k, 0},
        {"white characters take the layer colour", section("Character", cell("Color", "#FFFFFF")), 1 * k, 0.5 * k, 5,
         H, 2 * k, 0},
    };
    std::vector<std::string> shapes;
    // Every shape gets the same kind of body: its cells followed by its text.
    for (const auto& c : cases) shapes.push_back(c.cells + "<Text>" + c.text + "</Text>");
    auto doc = package(shapes);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        // Set per case because `text_factor` varies; the units stay millimetres, so the geometry
        // scale is the same for every case.
        set_units("mm", c.text_factor);
        auto r = add(*doc->pages().at(0).shapes().at(i));
        ASSERT_TRUE(r.wrote) << c.what;
        ASSERT_EQ(r.ents.size(), 1u) << c.what;
        const Entity& m = r.ents[0];
        ASSERT_EQ(m.type, "MTEXT") << c.what;
        EXPECT_NEAR(m.num(10), c.x, 1e-9) << c.what;
        EXPECT_NEAR(m.num(20), c.y, 1e-9) << c.what;
        // Group 71 is the attachment, 40 the character height, 41 the reference width, and 10/20
        // the insertion point.
        EXPECT_EQ(m.num(71), c.attachment) << c.what;
        EXPECT_NEAR(m.num(40), c.height, 1e-9) << c.what;
        EXPECT_NEAR(m.num(41), c.ref_width, 1e-9) << c.what;
        // The rotation is read back from the direction vector in groups 11/21; a 90° turn writes
        // (0, 1).
        double rotation = std::atan2(m.num(21), m.num(11)) * 180 / std::numbers::pi;
        EXPECT_NEAR(rotation, c.rotation, 1e-9) << c.what;
        if (c.true_color) {
            EXPECT_EQ(m.num(420), *c.true_color) << c.what;
        } else {
            // An absent group 420 means the entity takes the layer's colour.
            EXPECT_FALSE(m.str(420)) << c.what;
        }
        // The expected content is the same for every case, so the text's line feeds do not reach
        // the content.
        EXPECT_EQ(m.content(), "Label") << c.what;
    }
}

TEST_F(ShapeText, FlippedShapeTurnsTextInsteadOfMirroringIt) {
    auto doc = package({"<Text>Door</Text>"});
    struct Case {
        const char* what;
        Mapping mapping;
        double rotation;
    } cases[] = {{"flipped in x", {-1, 0, 0, 1, 2, 0}, 180}, {"flipped in y", {1, 0, 0, -1, 0, 1}, 0}};
    for (const auto& c : cases) {
        auto r = add(*doc->pages().at(0).shapes().at(0), c.mapping);
        ASSERT_EQ(r.ents.size(), 1u);
        // `fabs` accepts both +180° and −180°, since `atan2` can return either sign for a
        // direction pointing left.
        EXPECT_NEAR(std::fabs(std::atan2(r.ents[0].num(21), r.ents[0].num(11)) * 180 / std::numbers::pi), c.rotation,
                    1e-9)
            << c.what;
    }
}

// MTEXT reads \ { } as formatting: a UNC path or a brace must come out as typed, and a line
// feed as a paragraph break that the escaping does not touch.
TEST_F(ShapeText, ContentIsEscapedBeforeLineBreaksBecomeParagraphs) {
    struct Case {
        // Backslashes are doubled and braces escaped first; only then does each line feed become
        // `\P`, so the inserted `\P` is never doubled. For example, `end\` followed by a line feed
        // becomes `end\\\P`.
        std::string text, want;
    } cases[] = {
        {"A\nB", "A\\PB"},
        {"\\\\server\\share", "\\\\\\\\server\\\\share"},
        {"C:\\temp", "C:\\\\temp"},
        {"{x}", "\\{x\\}"},
        {"end\\\nnext", "end\\\\\\Pnext"},
        {"\\P is literal", "\\\\P is literal"},
    };
    for (const auto& c : cases) EXPECT_EQ(converter::detail::mtext_content(c.text), c.want) << c.text;

    // Through a shape: the reader's text, trimmed of line breaks at its ends, carriage returns
    // inside taken as line breaks.
    auto doc = package({"<Text>\\\\server\\share&#13;\n{tmp}</Text>", "<Text>&#13;\nword&#13;\n</Text>"});
    auto r = add(*doc->pages().at(0).shapes().at(0));
    ASSERT_EQ(r.ents.size(), 1u);
    EXPECT_EQ(r.ents[0].content(), "\\\\\\\\server\\\\share\\P\\{tmp\\}");
    r = add(*doc->pages().at(0).shapes().at(1));
    ASSERT_EQ(r.ents.size(), 1u);
    EXPECT_EQ(r.ents[0].content(), "word");
}

TEST_F(ShapeText, BlankOrMissingTextWritesNothing) {
    // Whitespace only, no `Text` element, and an empty `Text` element: in each case `add_text`
    // returns false and adds no entity.
    auto doc = package({"<Text>\n   </Text>", "", "<Text></Text>"});
    for (const auto* shape : doc->pages().at(0).shapes()) {
        auto r = add(*shape);
        EXPECT_FALSE(r.wrote) << shape->id();
        EXPECT_TRUE(r.ents.empty()) << shape->id();
    }
}

// A cell holding 1e999 must not reach the DXF: the text falls back to a plain TEXT in the
// middle of the shape, and when even that point is not finite nothing is written.
TEST_F(ShapeText, NotFiniteValuesFallBackToPlainText) {
    struct Case {
        const char* what;
        std::string cells;
        // The units vary so that the minimum text height is tested too.
        const char* units;
    } cases[] = {
        {"infinite text pin", cell("TxtPinX", "1e999"), "mm"},
        {"infinite size", cell("Size", "1e999"), "mm"},
        {"NaN text angle", cell("TxtAngle", "nan"), "mm"},
        {"infinite block width", cell("TxtWidth", "-1e999"), "in"},
        {"a row index that is not whole", "<Section N='Character'><Row IX='0.5'>" + cell("Size", "0.2") + "</Row></Section>",
         "in"},
    };
    std::vector<std::string> shapes;
    for (const auto& c : cases) shapes.push_back(c.cells + "<Text>two\nlines</Text>");
    auto doc = package(shapes);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        set_units(c.units, 1.0);
        // `k` is 25.4 for `mm` and 1 for `in`. The fallback height is 25.4/6 = 4.2333 in mm; in
        // inches 1/6 falls below one unit, so it is raised to 1.
        const double k = geometry_scale();
        auto r = add(*doc->pages().at(0).shapes().at(i));
        EXPECT_TRUE(r.wrote) << c.what;
        ASSERT_EQ(r.ents.size(), 1u) << c.what;
        const Entity& t = r.ents[0];
        EXPECT_EQ(t.type, "TEXT") << c.what;
        // The fallback joins lines with a space, since plain TEXT holds a single line.
        EXPECT_EQ(t.str(1), "two lines") << c.what;
        // Groups 11/21 are the alignment point, at the shape's middle of (1, 0.5) in scaled by
        // `k`.
        EXPECT_NEAR(t.num(11), 1 * k, 1e-9) << c.what;
        EXPECT_NEAR(t.num(21), 0.5 * k, 1e-9) << c.what;
        // 1/6 of the text scale, but never below one unit.
        EXPECT_NEAR(t.num(40), std::string(c.units) == "mm" ? 25.4 / 6 : 1.0, 1e-9) << c.what;
    }

    // With the translation infinite, even the middle of the shape is not finite, so `add_text`
    // reports false and writes nothing.
    auto broken = add(*doc->pages().at(0).shapes().at(0), Mapping{1, 0, 0, 1, INF, 0});
    EXPECT_FALSE(broken.wrote);
    EXPECT_TRUE(broken.ents.empty());
}

TEST_F(ShapeText, DefaultHeightFollowsTheUnits) {
    auto doc = package({"<Text>x</Text>"});
    struct Case {
        const char* units;
        double height;
    } cases[] = {{"mm", 25.4 / 6 * (1467.0 / 2048)}, {"in", 1.0 / 6 * (1467.0 / 2048)}};
    for (const auto& c : cases) {
        set_units(c.units, 1.0);
        auto r = add(*doc->pages().at(0).shapes().at(0));
        ASSERT_EQ(r.ents.size(), 1u);
        EXPECT_NEAR(r.ents[0].num(40), c.height, 1e-12) << c.units;
    }
}

// MTEXT with escaped braces and backslashes, and the fallback TEXT, read by outside checkers.
TEST_F(ShapeText, OutsideReadersAcceptWhatTextWrites) {
    // The first shape needs escaped MTEXT with a true colour; the second has an infinite pin,
    // which forces the fallback TEXT with a caret in it.
    auto doc = package({section("Character", cell("Color", "#CC3300")) + "<Text>\\\\server\\share\n{a}\\b</Text>",
                        cell("TxtPinX", "1e999") + "<Text>x^y\nz</Text>"});
    dxf::Document out;
    for (const auto* shape : doc->pages().at(0).shapes())
        EXPECT_TRUE(converter::add_text(out, *shape, Mapping{-1, 0, 0, 1, 10, 0}, "0", 25.4, 25.4, 2, 1));
    auto kinds = entities(out);
    ASSERT_EQ(kinds.size(), 2u);
    EXPECT_EQ(kinds[0].type, "MTEXT");
    EXPECT_EQ(kinds[1].type, "TEXT");
    auto path = testsupport::fresh_dir("text") / "text.dxf";
    out.save(path);
    auto check = testsupport::check_dxf_files({path});
    // The checkers must finish with status 0; otherwise their output is printed with the failure.
    EXPECT_EQ(check.status, 0) << check.output;
}
