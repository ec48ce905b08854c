/*
 * Tests page conversion by building small VSDX packages through testsupport, converting them with
 * converter::convert_file or detect_drawing_scale, and reading the DXF back with the small Dxf
 * reader below to check header values, layers, linetypes and entities. The Page fixture gives each
 * test a fresh folder that it removes afterwards. Its convert helper wraps one page into a
 * package, converts it with the given units and scale, and returns the report together with the
 * parsed DXF. The checks cover scale detection, review boxes, off-page placement, error recording,
 * the nesting limit, output file names, layer name cleanup and the report summary.
 */
#include "converter/page.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "common/error.hpp"
#include "common/numbers.hpp"
#include "support.hpp"
#include "vsdx_builder.hpp"

// Fixtures name only the fields they set; the rest keep their defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {
namespace fs = std::filesystem;
using testsupport::PageSpec;
using testsupport::VsdxSpec;

// Just enough of a DXF reader to see what a page produced: header values, layers, entities.
struct Tag {
    int code;
    std::string value;
};
// An entity is its group-0 type, its layer (group 8, "0" when absent) and every group pair up to
// the next group 0.
struct Entity {
    std::string type, layer;
    std::vector<Tag> tags;
    // Each group 10 starts a point with y 0, and a following group 20 sets that point's y, so the
    // points come out in the order they were written.
    std::vector<dxf::Vec2> points() const {
        std::vector<dxf::Vec2> out;
        for (const auto& t : tags) {
            if (t.code == 10) out.push_back({*common::parse_number(t.value), 0});
            if (t.code == 20) out.back().y = *common::parse_number(t.value);
        }
        return out;
    }
    // Returns the first value with this group code, or nullopt when the entity has none.
    std::optional<std::string> value(int code) const {
        for (const auto& t : tags)
            if (t.code == code) return t.value;
        return std::nullopt;
    }
};
struct Layer {
    std::string name;
    int color = 0;  // negative when off
};
// tags is the whole file as flat code/value pairs; entities, layers and linetypes are picked out
// of it by parse.
struct Dxf {
    std::vector<Tag> tags;
    std::vector<Entity> entities;
    std::vector<Layer> layers;
    std::vector<std::string> linetypes;

    static Dxf read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return parse(ss.str());
    }
    // Reads the text as alternating code and value lines, then walks the tags, treating each group
    // 0 as a record whose body is the run of non-zero groups after it.
    static Dxf parse(const std::string& text) {
        Dxf d;
        std::istringstream in(text);
        std::string code, value;
        while (std::getline(in, code) && std::getline(in, value)) {
            // A trailing carriage return is stripped from values so that CRLF files compare equal
            // to LF files.
            if (!value.empty() && value.back() == '\r') value.pop_back();
            d.tags.push_back({static_cast<int>(*common::parse_int(code)), value});
        }
        std::string section;
        for (std::size_t i = 0; i < d.tags.size(); ++i) {
            const Tag& t = d.tags[i];
            // The tag after SECTION is the section's name, and it stays the current section until
            // the next SECTION.
            if (t.code == 0 && t.value == "SECTION" && i + 1 < d.tags.size()) section = d.tags[i + 1].value;
            if (t.code != 0) continue;
            std::vector<Tag> body;
            for (std::size_t j = i + 1; j < d.tags.size() && d.tags[j].code != 0; ++j) body.push_back(d.tags[j]);
            if (section == "ENTITIES" && t.value != "SECTION" && t.value != "ENDSEC") {
                Entity e{t.value, "0", body};
                e.layer = e.value(8).value_or("0");
                d.entities.push_back(e);
            } else if (section == "TABLES" && t.value == "LAYER" && !body.empty() && body[0].code == 5) {
                Layer l;
                for (const auto& b : body) {
                    if (b.code == 2) l.name = b.value;
                    if (b.code == 62) l.color = static_cast<int>(*common::parse_int(b.value));
                }
                d.layers.push_back(l);
            } else if (section == "TABLES" && t.value == "LTYPE") {
                for (const auto& b : body)
                    if (b.code == 2) d.linetypes.push_back(b.value);
            }
        }
        return d;
    }
    // A header variable is a group 9 holding its name; its value is the next tag, whatever that
    // tag's code.
    std::optional<std::string> header(const std::string& name) const {
        for (std::size_t i = 0; i + 1 < tags.size(); ++i)
            if (tags[i].code == 9 && tags[i].value == name) return tags[i + 1].value;
        return std::nullopt;
    }
    const Layer* layer(const std::string& name) const {
        for (const auto& l : layers)
            if (l.name == name) return &l;
        return nullptr;
    }
    // Returns pointers into entities, so they stay valid only while this Dxf lives and is not
    // changed.
    std::vector<const Entity*> on(const std::string& layer_name) const {
        std::vector<const Entity*> out;
        for (const auto& e : entities)
            if (e.layer == layer_name) out.push_back(&e);
        return out;
    }
};

std::string cell(const std::string& n, const std::string& v) { return "<Cell N='" + n + "' V='" + v + "'/>"; }
// A shape with a size and a place but nothing drawable: the REVIEW box candidate.
std::string box_shape(int id, double pin_x, double pin_y, double w, double h, const std::string& extra = {}) {
    // The pin is the shape's centre, so the corners of the review box lie at the pin plus or minus
    // half the width and height.
    return "<Shape ID='" + std::to_string(id) + "' Type='Shape'>" + cell("PinX", common::format_shortest(pin_x)) +
           cell("PinY", common::format_shortest(pin_y)) + cell("Width", common::format_shortest(w)) +
           cell("Height", common::format_shortest(h)) + extra + "</Shape>";
}

class Page : public ::testing::Test {
protected:
    void SetUp() override { dir_ = testsupport::fresh_dir("page-"); }
    // The error_code overload is used so that a folder that cannot be removed does not throw out
    // of TearDown.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path write(const VsdxSpec& pkg, const std::string& name = "plan.vsdx") {
        testsupport::write_vsdx(dir_ / name, pkg);
        return dir_ / name;
    }
    // Converts a one-page drawing; returns its report and the DXF read back.
    std::pair<converter::ConversionReport, Dxf> convert(const PageSpec& page, double scale = 1.0,
                                                        const std::string& units = "in") {
        VsdxSpec pkg;
        pkg.pages.push_back(page);
        // convert_file returns one (DXF path, report) pair per page, and a one-page package must
        // give exactly one.
        auto result = converter::convert_file(write(pkg), dir_ / "out", converter::Options{units, scale});
        EXPECT_EQ(result.size(), 1u);
        // at() throws if no page came back, after the EXPECT above has already recorded the
        // failure.
        return {result.at(0).second, Dxf::read(result.at(0).first)};
    }
    fs::path dir_;
};

// The ratio is DrawingScale over PageScale. For example, 40 over 0.5 gives 80, labelled "1:80". A
// value within rounding of a whole number, such as 99.995, is taken as 100. A zero PageScale, an
// unparsable or overflowing value, or a missing cell leaves the scale undetermined at 1.
TEST_F(Page, DrawingScaleIsReadWhateverTheQuotesAndAttributeOrder) {
    struct Case {
        std::string sheet;
        double ratio;
        std::string label;
    };
    const std::string undetermined = "undetermined (defaulting 1:1)";
    const Case cases[] = {
        {cell("DrawingScale", "100") + cell("PageScale", "1"), 100, "1:100"},
        {cell("DrawingScale", "1") + cell("PageScale", "1"), 1, common::NOT_TO_SCALE_LABEL},
        {cell("DrawingScale", "99.995") + cell("PageScale", "1"), 100, "1:100"},
        {cell("DrawingScale", "2.5") + cell("PageScale", "1"), 2.5, "1:2.5"},
        {cell("DrawingScale", "1.015") + cell("PageScale", "1"), 1.015, common::NOT_TO_SCALE_LABEL},
        {cell("DrawingScale", "100") + cell("PageScale", "0"), 1, undetermined},
        {cell("DrawingScale", "abc") + cell("PageScale", "1"), 1, undetermined},
        {cell("DrawingScale", "1e999") + cell("PageScale", "1"), 1, undetermined},
        {"<Cell V='100' N='DrawingScale'/><Cell V='1' N='PageScale'/>", 100, "1:100"},
        {"<Cell N=\"DrawingScale\" V=\"100\"/><Cell N=\"PageScale\" V=\"1\"/>", 100, "1:100"},
        {cell("PageScale", "1"), 1, undetermined},
        {"<Cell N='DrawingScale'\n\t V='40'/><Cell N='PageScale'  V='0.5'/>", 80, "1:80"},
    };
    for (const auto& c : cases) {
        VsdxSpec pkg;
        pkg.pages.push_back({.page_sheet_xml = c.sheet});
        auto info = converter::detect_drawing_scale(write(pkg));
        EXPECT_DOUBLE_EQ(info.ratio, c.ratio) << c.sheet;
        EXPECT_EQ(info.label, c.label) << c.sheet;
        // drawing_scale holds a value exactly when the scale was determined.
        EXPECT_EQ(info.drawing_scale.has_value(), c.label != undetermined) << c.sheet;
    }
    // A file that is not a zip and a file that does not exist both give the undetermined label
    // rather than an exception.
    std::ofstream(dir_ / "not-a-zip.vsdx") << "plain text";
    for (const fs::path& p : {dir_ / "not-a-zip.vsdx", dir_ / "missing.vsdx"})
        EXPECT_EQ(converter::detect_drawing_scale(p).label, undetermined) << p;
}

// The box is centred at (1, 1), so its right edge is at 1.5 drawing inches. With millimetres that
// becomes 1.5 × 25.4 = 38.1. $LTSCALE is the unit factor times the scale, e.g. 25.4 × 100 = 2540.
TEST_F(Page, UserScaleAndRecordedScaleSetTheFactorsAndHeader) {
    struct Case {
        std::string units;
        double user;
        std::string sheet;
        double scale, text_scale;
        std::string insunits;
    };
    std::string recorded = cell("DrawingScale", "100") + cell("PageScale", "1");
    const Case cases[] = {
        {"mm", 100, recorded, 25.4, 2540, "4"},
        {"in", 100, recorded, 1, 100, "1"},
        {"mm", 1, "", 25.4, 25.4, "4"},
        {"MM", 0, "", 1, 1, "1"},  // only exactly "mm" is millimetres; 0 counts as 1
        {"inch", -5, recorded, 0.01, 1, "1"},
    };
    for (const auto& c : cases) {
        auto [report, dxf] = convert({.shapes_xml = box_shape(1, 1, 1, 1, 1), .page_sheet_xml = c.sheet}, c.user, c.units);
        // The review box's corners are at 0.5 and 1.5 drawing inches.
        auto box = dxf.on("REVIEW");
        ASSERT_EQ(box.size(), 1u) << c.units << " " << c.user;
        double right = 0;
        // The right edge is the largest x among the polyline's points.
        for (auto p : box[0]->points()) right = std::max(right, p.x);
        EXPECT_NEAR(right, 1.5 * c.scale, 1e-9) << c.units << " " << c.user;
        EXPECT_EQ(dxf.header("$INSUNITS"), c.insunits);
        EXPECT_EQ(dxf.header("$LWDISPLAY"), "1");
        EXPECT_NEAR(*common::parse_number(*dxf.header("$LTSCALE")), c.text_scale, 1e-9);
    }
}

// Two shapes on layers "0;2" and one on "3". The fixed layers are always written, and
// VISIO_OFFPAGE has a negative colour, meaning it is off. The standard linetypes are present even
// though no shape uses a pattern.
TEST_F(Page, EveryPageGetsItsLayersAndLinetypes) {
    auto [report, dxf] = convert({.shapes_xml = box_shape(1, 1, 1, 1, 1, cell("LayerMember", "0;2")) +
                                                box_shape(2, 2, 2, 1, 1, cell("LayerMember", "0;2")) +
                                                box_shape(3, 3, 3, 1, 1, cell("LayerMember", "3"))});
    struct Want {
        const char* name;
        int color;
    };
    for (auto [name, color] : {Want{"VISIO_IMPORT", 7}, {"REVIEW", 1}, {"VISIO_OFFPAGE", -8}, {"VISIO_LAYER_0_2", 7},
                               {"VISIO_LAYER_3", 7}}) {
        const Layer* l = dxf.layer(name);
        ASSERT_NE(l, nullptr) << name;
        EXPECT_EQ(l->color, color) << name;
    }
    int count = 0;
    // Shapes sharing a LayerMember value share one layer, so the second shape must not add a
    // duplicate.
    for (const auto& l : dxf.layers) count += l.name == "VISIO_LAYER_0_2";
    EXPECT_EQ(count, 1);
    for (const char* lt : {"DASHED", "DOT", "DASHDOT", "DASHED2", "DOT2", "DASHDOT2", "CENTER", "VISIO_PATTERN_23"})
        EXPECT_NE(std::find(dxf.linetypes.begin(), dxf.linetypes.end(), lt), dxf.linetypes.end()) << lt;
}

// Forbidden characters become underscores, an empty name becomes VISIO_IMPORT, non-ASCII letters
// are kept, and names are cut to 255 characters.
TEST(SanitizeLayer, ReplacesForbiddenCharactersAndLimitsLength) {
    EXPECT_EQ(converter::sanitize_layer("VISIO_LAYER_a<b>c/d\\e\"f:g;h?i*j|k,l=m`n"),
              "VISIO_LAYER_a_b_c_d_e_f_g_h_i_j_k_l_m_n");
    EXPECT_EQ(converter::sanitize_layer(""), "VISIO_IMPORT");
    EXPECT_EQ(converter::sanitize_layer("Grundriß Ebene 1"), "Grundriß Ebene 1");
    std::string longer(300, 'x');
    EXPECT_EQ(converter::sanitize_layer(longer), std::string(255, 'x'));
    std::string wide;
    for (int i = 0; i < 300; ++i) wide += "é";
    // é is two bytes in UTF-8, so 255 kept characters are 510 bytes.
    EXPECT_EQ(converter::sanitize_layer(wide).size(), 255u * 2);  // characters, not bytes
}

// Shape 1 (centre (2, 3), size 1 × 0.5) gives corners (1.5, 2.75) and (2.5, 3.25). The polyline is
// closed (group 70 = 1) and has five points, the last repeating the first.
TEST_F(Page, ShapeThatDrewNothingGetsAReviewBox) {
    auto [report, dxf] = convert({.shapes_xml = box_shape(1, 2, 3, 1, 0.5) + box_shape(2, 5, 5, 0, 1) +
                                                box_shape(3, 5, 5, 1, 1e-10)});
    auto review = dxf.on("REVIEW");
    ASSERT_EQ(review.size(), 1u);
    EXPECT_EQ(review[0]->type, "LWPOLYLINE");
    EXPECT_EQ(review[0]->value(70), "1");
    auto pts = review[0]->points();
    ASSERT_EQ(pts.size(), 5u);
    EXPECT_EQ(pts[0], (dxf::Vec2{1.5, 2.75}));
    EXPECT_EQ(pts[2], (dxf::Vec2{2.5, 3.25}));
    EXPECT_EQ(pts[4], pts[0]);
    // The box sets no colour, true colour, lineweight or linetype of its own, so it takes them
    // from the REVIEW layer.
    EXPECT_FALSE(review[0]->value(62) || review[0]->value(420) || review[0]->value(370) || review[0]->value(6));
    ASSERT_EQ(report.simplified.size(), 1u);
    EXPECT_EQ(report.simplified[0].shape_id, "1");
    EXPECT_EQ(report.simplified[0].shape_type, "Shape");
    EXPECT_EQ(report.simplified[0].reason, "no geometry - bounding box");
    EXPECT_EQ(dxf.entities.size(), 1u);  // zero-width shapes give nothing at all
}

// A geometry section counts even when NoShow hides it. A group gets no box itself, though its
// plain member does, and a shape with only an image cell gets none.
TEST_F(Page, GroupsImagesAndShapesWithSectionsGetNoReviewBox) {
    std::string hidden_geometry =
        "<Section N='Geometry' IX='0'><Cell N='NoShow' V='1'/><Row T='MoveTo' IX='1'>" + cell("X", "0") +
        cell("Y", "0") + "</Row><Row T='LineTo' IX='2'>" + cell("X", "1") + cell("Y", "0") + "</Row></Section>";
    std::string group = "<Shape ID='10' Type='Group'>" + cell("PinX", "5") + cell("PinY", "5") + cell("Width", "2") +
                        cell("Height", "2") + "<Shapes>" + box_shape(11, 1, 1, 1, 1) + "</Shapes></Shape>";
    // A foreign shape whose picture is not in the package is no review box but an error with
    // its frame (see pictures_test); a shape with only an image cell draws nothing.
    std::string foreign = "<Shape ID='20' Type='Foreign'>" + cell("PinX", "1") + cell("PinY", "1") +
                          cell("Width", "1") + cell("Height", "1") + "</Shape>";
    std::string img_cell = box_shape(21, 1, 1, 1, 1, cell("ImgWidth", "0"));
    auto [report, dxf] = convert({.shapes_xml = box_shape(1, 2, 2, 1, 1, hidden_geometry) + group + foreign + img_cell});
    ASSERT_EQ(report.errors.size(), 1u);
    EXPECT_EQ(report.errors[0].shape_id, "20");
    ASSERT_EQ(report.simplified.size(), 1u);
    EXPECT_EQ(report.simplified[0].shape_id, "11");
    // The member is placed through its group: local (0.5, 0.5) of the group is (4.5, 4.5).
    auto pts = dxf.on("REVIEW").at(0)->points();
    EXPECT_EQ(pts[0], (dxf::Vec2{4.5, 4.5}));
}

// Shape 1's right edge at -0.05 is inside the 0.1 margin. The group's right edge at -0.2 and shape
// 5's bottom at 10.2 are beyond it, so their boxes, including group member 3's, go to
// VISIO_OFFPAGE. Only the boxes kept on the page are listed as simplified.
TEST_F(Page, ShapesBeyondTheMarginGoOffPageWithTheirMembers) {
    // Page 10 x 10 inches: the margin is 0.1 inch.
    std::string near_left = box_shape(1, -0.55, 5, 1, 1);  // ends 0.05 left of the page: stays
    std::string group = "<Shape ID='2' Type='Group'>" + cell("PinX", "-0.7") + cell("PinY", "5") + cell("Width", "1") +
                        cell("Height", "1") + "<Shapes>" + box_shape(3, 0.5, 0.5, 0.5, 0.5) + "</Shapes></Shape>";
    std::string next = box_shape(4, 5, 5, 1, 1);
    std::string above = box_shape(5, 5, 10.7, 1, 1);
    auto [report, dxf] = convert({.width = "10", .height = "10", .shapes_xml = near_left + group + next + above});
    EXPECT_EQ(dxf.on("REVIEW").size(), 2u);
    EXPECT_EQ(dxf.on("VISIO_OFFPAGE").size(), 2u);
    std::vector<std::string> reviewed;
    for (const auto& s : report.simplified) reviewed.push_back(s.shape_id);
    EXPECT_EQ(reviewed, (std::vector<std::string>{"1", "4"}));

    // Without a usable page size nothing is ever off the page.
    for (auto [w, h] : {std::pair<std::string, std::string>{"", "10"}, {"0", "10"}, {"abc", "10"}}) {
        auto [r, d] = convert({.width = w, .height = h, .shapes_xml = group + above});
        EXPECT_TRUE(d.on("VISIO_OFFPAGE").empty()) << w;
        EXPECT_EQ(r.simplified.size(), 2u) << w;
    }
}

// A NaN flip, a fractional section index and an overflowing flip inside a group each fail only
// their own shape. Sibling 5 and the later shape 0 still get review boxes, and both lists keep
// document order.
TEST_F(Page, FailingShapeIsRecordedAndTheWalkGoesOn) {
    std::string bad = box_shape(1, 1, 1, 1, 1, cell("FlipX", "nan"));
    std::string bad_index = "<Shape ID='2' Type='Shape'>" + cell("Width", "1") + cell("Height", "1") +
                            "<Section N='Geometry' IX='0.5'><Row T='MoveTo'/></Section></Shape>";
    std::string group = "<Shape ID='3' Type='Group'>" + cell("PinX", "5") + cell("PinY", "5") + cell("Width", "2") +
                        cell("Height", "2") + "<Shapes>" + box_shape(4, 0, 0, 1, 1, cell("FlipY", "1e999")) +
                        box_shape(5, 1, 1, 1, 1) + "</Shapes></Shape>";
    auto [report, dxf] = convert({.shapes_xml = bad + bad_index + group + box_shape(0, 2, 2, 1, 1)});
    std::vector<std::string> failed;
    for (const auto& e : report.errors) failed.push_back(e.shape_id);
    EXPECT_EQ(failed, (std::vector<std::string>{"1", "2", "4"}));
    std::vector<std::string> reviewed;
    for (const auto& s : report.simplified) reviewed.push_back(s.shape_id);
    EXPECT_EQ(reviewed, (std::vector<std::string>{"5", "0"}));
}

// 5000 nested groups produce one error mentioning the nesting, and the box at the bottom is never
// reached. The shape after the nest is still converted.
TEST_F(Page, HostileNestingIsCutOffNotFollowedIntoAStackOverflow) {
    std::string xml;
    const int levels = 5000;
    for (int i = 1; i <= levels; ++i) xml += "<Shape ID='" + std::to_string(i) + "' Type='Group'><Shapes>";
    xml += box_shape(levels + 1, 1, 1, 1, 1);
    for (int i = 1; i <= levels; ++i) xml += "</Shapes></Shape>";
    auto [report, dxf] = convert({.shapes_xml = xml + box_shape(99999, 2, 2, 1, 1)});
    ASSERT_EQ(report.errors.size(), 1u);
    EXPECT_NE(report.errors[0].message.find("nested"), std::string::npos);
    ASSERT_EQ(report.simplified.size(), 1u);
    EXPECT_EQ(report.simplified[0].shape_id, "99999");
}

// A single page keeps the plain stem. With several pages, each name is appended after "__",
// forbidden characters become underscores, and an empty name becomes Page followed by its
// position. A clash, ignoring case, gets the page's position as a suffix: "A", "a", "A" give A,
// a_2, A_3.
TEST_F(Page, OutputNamesFollowPagesAndNeverCollide) {
    struct Case {
        std::vector<std::string> pages;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {{"Whatever"}, {"plan.dxf"}},
        {{"Ground floor", "Site/Plan"}, {"plan__Ground_floor.dxf", "plan__Site_Plan.dxf"}},
        {{"Ground floor", ""}, {"plan__Ground_floor.dxf", "plan__Page2.dxf"}},
        {{"A", "a", "A"}, {"plan__A.dxf", "plan__a_2.dxf", "plan__A_3.dxf"}},
        {{"A:", "A?", "A_2"}, {"plan__A_.dxf", "plan__A__2.dxf", "plan__A_2.dxf"}},
        {{"Page2", ""}, {"plan__Page2.dxf", "plan__Page2_2.dxf"}},
        {{"Grundriß Ü-1", "平面図"}, {"plan__Grundriß_Ü-1.dxf", "plan__平面図.dxf"}},
    };
    for (const auto& c : cases) {
        VsdxSpec pkg;
        for (const auto& name : c.pages) pkg.pages.push_back({.name = name});
        fs::path out = dir_ / "names";
        // The previous case's files are removed so that the name clashes tested are only those
        // within this case.
        fs::remove_all(out);
        auto result = converter::convert_file(write(pkg), out);
        std::vector<std::string> files;
        for (const auto& [path, report] : result) {
            EXPECT_EQ(path.parent_path(), out);
            EXPECT_TRUE(fs::exists(path)) << path;
            files.push_back(path.filename().string());
        }
        EXPECT_EQ(files, c.files);
    }
}

TEST_F(Page, FileThatIsNotAPackageFailsTheConversion) {
    std::ofstream(dir_ / "bad.vsdx") << "not a zip";
    EXPECT_THROW(converter::convert_file(dir_ / "bad.vsdx", dir_ / "out"), common::Error);
    // The output folder is created before the package is opened, so it exists even though the
    // conversion threw.
    EXPECT_TRUE(fs::is_directory(dir_ / "out"));  // the folder comes first
}

// The header lists the four counts, plus a Pictures line only once picture geometry or frames are
// nonzero. Each detail list shows at most 200 entries, here shapes 0 to 199 of 250, and an empty
// report gives only the header.
TEST(Report, SummaryTextListsTheFirst200OfEachList) {
    converter::ConversionReport r;
    r.converted.push_back({"1", "Shape", "PATH"});
    r.images = 2;
    for (int i = 0; i < 250; ++i) r.simplified.push_back({std::to_string(i), "Shape", "no geometry - bounding box"});
    r.errors.push_back({"7", "geom: bad"});
    std::string text = r.summary_text();
    EXPECT_EQ(text.substr(0, text.find("\n\n")),
              "Converted cleanly : 1 shapes\nEmbedded images   : 2\nSimplified (review): 250 shapes\n"
              "Errors            : 1 shapes");
    EXPECT_NE(text.find("\n\nShapes placed on REVIEW layer:\n  - shape 0 (Shape): no geometry - bounding box\n"),
              std::string::npos);
    EXPECT_NE(text.find("  - shape 199 (Shape)"), std::string::npos);
    EXPECT_EQ(text.find("  - shape 200 (Shape)"), std::string::npos);
    EXPECT_TRUE(text.ends_with("\n\nShapes that failed to convert:\n  - shape 7: geom: bad"));
    r.picture_geometry = 3;
    r.picture_frames = 1;
    // The "as images" figure is the images count, 2, shown next to the picture counts.
    EXPECT_TRUE(r.summary_text().starts_with("Converted cleanly : 1 shapes\nEmbedded images   : 2\n"
                                             "Pictures          : 3 as drawing, 2 as images, 1 as frames\n"
                                             "Simplified (review): 250 shapes\n"));
    EXPECT_EQ(converter::ConversionReport{}.summary_text(),
              "Converted cleanly : 0 shapes\nEmbedded images   : 0\nSimplified (review): 0 shapes\n"
              "Errors            : 0 shapes");
}
}  // namespace
