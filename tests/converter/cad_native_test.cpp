// Named layers, blocks for repeated masters, shape data as attributes, hyperlinks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>

#include "common/numbers.hpp"
#include "converter/page.hpp"
#include "converter/shape_data.hpp"
#include "dxf/reader.hpp"
#include "support.hpp"
#include "tag_list.hpp"
#include "vsdx_builder.hpp"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {
namespace fs = std::filesystem;
using dxf::Vec2;

// Builds one self-closing cell element by pasting name and value into the markup as they are, so
// callers pass only plain text.
std::string cell(const std::string& n, const std::string& v) { return "<Cell N='" + n + "' V='" + v + "'/>"; }

// Unparseable or absent text becomes NaN, so a missing tag fails any EXPECT_NEAR or ordering check
// instead of quietly reading as zero.
double num(const std::string& s) { return common::parse_number(s).value_or(NAN); }

// One record: its type and the tags up to the next code 0.
struct Record {
    // The value of the record's code-0 pair, such as LWPOLYLINE, INSERT or LAYER.
    std::string type;
    // The pairs that follow the type, in file order; repeated codes such as vertex coordinates
    // keep their sequence.
    std::vector<dxftest::Pair> tags;
    // Returns the first tag with this code, or the fallback when there is none; later duplicates
    // are ignored, so multi-valued codes need values().
    std::string value(int code, std::string fallback = {}) const {
        for (const auto& t : tags)
            if (t.code == code) return t.value;
        return fallback;
    }
    // Collects every value of one code in file order, e.g. all the 1000 strings of an xdata list.
    std::vector<std::string> values(int code) const {
        std::vector<std::string> out;
        for (const auto& t : tags)
            if (t.code == code) out.push_back(t.value);
        return out;
    }
};

// The records of each section, by section name.
std::map<std::string, std::vector<Record>> sections(const std::string& text) {
    // Records that come before any SECTION are filed under the empty name; ENDSEC and EOF become
    // ordinary records of the section they close or follow, and the tests never count them.
    std::map<std::string, std::vector<Record>> out;
    std::string section;
    auto pairs = dxftest::pairs(text);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        // Only code-0 pairs start records; the other pairs were already taken by the inner loop of
        // the record they belong to.
        if (pairs[i].code != 0) continue;
        if (pairs[i].value == "SECTION") {
            // The section name is the value of the pair right after the SECTION marker.
            section = pairs[i + 1].value;
            continue;
        }
        Record r{pairs[i].value, {}};
        // Tags are gathered up to the next code 0, so a record never takes tags from its
        // neighbour.
        for (std::size_t j = i + 1; j < pairs.size() && pairs[j].code != 0; ++j) r.tags.push_back(pairs[j]);
        out[section].push_back(std::move(r));
    }
    return out;
}

// Reads the whole file in binary mode, so line endings reach the pair parser unchanged.
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Points along an entity: polyline vertices and the middle of each bulged segment.
std::vector<Vec2> samples(const Record& e) {
    std::vector<Vec2> out;
    // Only polylines and lines give points; text, attributes and other entity types stay out of
    // the geometry comparison.
    if (e.type != "LWPOLYLINE" && e.type != "LINE") return out;
    // One vertex and the bulge of the segment that leaves it; a bulge of zero means a straight
    // segment.
    struct V {
        double x, y, bulge;
    };
    std::vector<V> v;
    for (const auto& t : e.tags) {
        // Codes 10 and 11 each open a vertex, so a LINE gives its start and end, and a polyline
        // gives one vertex per 10; the 20/21 y and the 42 bulge attach to the vertex opened last.
        if (t.code == 10 || t.code == 11) v.push_back({num(t.value), 0, 0});
        else if ((t.code == 20 || t.code == 21) && !v.empty()) v.back().y = num(t.value);
        else if (t.code == 42 && !v.empty()) v.back().bulge = num(t.value);
    }
    // Bit 1 of flag 70 marks a closed polyline, whose last vertex then also bulges back to the
    // first.
    bool closed = (static_cast<int>(num(e.value(70, "0"))) & 1) != 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        out.push_back({v[i].x, v[i].y});
        // j is the next vertex, wrapping to 0 on a closed polyline; v.size() serves as the no-next
        // marker at an open end.
        std::size_t j = i + 1 < v.size() ? i + 1 : (closed ? 0 : v.size());
        if (j == v.size() || v[i].bulge == 0) continue;
        double dx = v[j].x - v[i].x, dy = v[j].y - v[i].y, len = std::hypot(dx, dy);
        // The sagitta of the arc: bulge times half the chord, because the bulge is the sagitta
        // divided by the half chord.
        double sag = v[i].bulge * len / 2;
        // Arc midpoint: the chord midpoint moved by the sagitta along the right-hand normal (dy,
        // -dx)/len; for example (0,0) to (2,0) with bulge 0.5 gives sag 0.5 and the point (1,
        // -0.5).
        out.push_back({(v[i].x + v[j].x) / 2 + sag * dy / len, (v[i].y + v[j].y) / 2 - sag * dx / len});
    }
    return out;
}

// Every sampled point of the drawing in world coordinates, INSERTs exploded.
std::vector<Vec2> world_points(const std::map<std::string, std::vector<Record>>& s) {
    // Block name to its member records, so each INSERT can be expanded by name.
    std::map<std::string, std::vector<Record>> blocks;
    std::string current;
    for (const auto& r : s.at("BLOCKS")) {
        // A BLOCK record starts a new definition and ENDBLK is dropped; every other record joins
        // the current definition, the model and paper space blocks included, which no INSERT
        // references.
        if (r.type == "BLOCK") current = r.value(2);
        else if (r.type != "ENDBLK") blocks[current].push_back(r);
    }
    std::vector<Vec2> out;
    for (const auto& e : s.at("ENTITIES")) {
        if (e.type == "INSERT") {
            // Insertion point, x and y scale (41, 42) and rotation in degrees (50); absent scales
            // default to 1 and an absent angle to 0.
            Vec2 at{num(e.value(10)), num(e.value(20))};
            double sx = num(e.value(41, "1")), sy = num(e.value(42, "1"));
            double a = num(e.value(50, "0")) * std::numbers::pi / 180;
            // blocks.at throws for an INSERT naming an unknown block; each sampled point is
            // scaled, then turned by a, then moved to the insertion point.
            for (const auto& inner : blocks.at(e.value(2)))
                for (Vec2 p : samples(inner))
                    out.push_back({at.x + std::cos(a) * sx * p.x - std::sin(a) * sy * p.y,
                                   at.y + std::sin(a) * sx * p.x + std::cos(a) * sy * p.y});
        } else {
            // Loose entities are already in world coordinates.
            for (Vec2 p : samples(e)) out.push_back(p);
        }
    }
    // Sorting lets the block and loose outputs be compared point by point, whatever order the
    // entities were written in.
    std::sort(out.begin(), out.end(), [](Vec2 a, Vec2 b) {
        // x is compared after rounding to a millionth, so points that differ only by floating
        // noise tie on x and are then ordered by y instead of swapping places.
        double ax = std::round(a.x * 1e6), bx = std::round(b.x * 1e6);
        return ax != bx ? ax < bx : a.y < b.y;
    });
    return out;
}

// How many records of one type a section holds, e.g. the INSERTs among ENTITIES.
int count(const std::vector<Record>& records, const std::string& type) {
    return static_cast<int>(std::count_if(records.begin(), records.end(), [&](const Record& r) { return r.type == type; }));
}

// A desk: a rectangle with one arched side, red outline, an asset tag and an owner.
const char* DESK_MASTER =
    "<Shape ID='5' Type='Shape'>"
    "<Cell N='Width' V='2'/><Cell N='Height' V='1'/><Cell N='LocPinX' V='1'/><Cell N='LocPinY' V='0.5'/>"
    "<Cell N='LineColor' V='#FF0000'/>"
    "<Section N='Property'>"
    "<Row N='Asset'><Cell N='Label' V='Asset tag'/><Cell N='Type' V='0'/><Cell N='Value' V='A-0'/></Row>"
    "<Row N='Depth'><Cell N='Label' V='Depth'/><Cell N='Type' V='2'/><Cell N='Format' V='0.0 u'/>"
    "<Cell N='Value' V='0.5' U='MM'/></Row>"
    "</Section>"
    "<Section N='Geometry' IX='0'>"
    "<Row T='MoveTo' IX='1'><Cell N='X' V='0'/><Cell N='Y' V='0'/></Row>"
    "<Row T='LineTo' IX='2'><Cell N='X' V='2'/><Cell N='Y' V='0'/></Row>"
    "<Row T='ArcTo' IX='3'><Cell N='X' V='2'/><Cell N='Y' V='1'/><Cell N='A' V='0.3'/></Row>"
    "<Row T='LineTo' IX='4'><Cell N='X' V='0'/><Cell N='Y' V='1'/></Row>"
    "<Row T='LineTo' IX='5'><Cell N='X' V='0'/><Cell N='Y' V='0'/></Row>"
    "</Section></Shape>";

// A placement of master 2 with its pin at (x, y); extra carries overriding cells and sections and
// goes just before the closing tag.
std::string desk(int id, double x, double y, const std::string& extra) {
    return "<Shape ID='" + std::to_string(id) + "' Type='Shape' Master='2'>" + cell("PinX", common::format_shortest(x)) +
           cell("PinY", common::format_shortest(y)) + extra + "</Shape>";
}

// Overrides only the Value of the Asset row, so its label, type and format still come from the
// master.
std::string asset(const std::string& v) {
    return "<Section N='Property'><Row N='Asset'><Cell N='Value' V='" + v + "'/></Row></Section>";
}

// Each test gets a scratch directory of its own; teardown removes it and ignores errors, so a file
// still in use does not fail the test.
class CadNative : public ::testing::Test {
protected:
    void SetUp() override { dir_ = testsupport::fresh_dir("cad-native-"); }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Converts the page; returns the DXF text.
    std::string convert(const testsupport::PageSpec& page, bool blocks, const std::string& out = "out",
                        std::vector<testsupport::MasterSpec> masters = {}) {
        // Writes a single-page package, converts it with millimetre units and the blocks switch as
        // given, and keeps the output path for the validity check at the end of the test.
        testsupport::VsdxSpec pkg;
        pkg.pages.push_back(page);
        pkg.masters = std::move(masters);
        testsupport::write_vsdx(dir_ / "plan.vsdx", pkg);
        converter::Options options;
        options.units = "mm";
        options.blocks = blocks;
        // Output goes to dir_/out, so a test that converts twice passes two names and keeps both
        // files in files_.
        auto result = converter::convert_file(dir_ / "plan.vsdx", dir_ / out, options);
        // EXPECT lets the test go on; if no result came back, the at(0) calls below throw and
        // still fail it.
        EXPECT_EQ(result.size(), 1u);
        EXPECT_TRUE(result.at(0).second.errors.empty());
        files_.push_back(result.at(0).first);
        // The text is read back from disk, so the test sees exactly the bytes a CAD reader would
        // get.
        return read_text(result.at(0).first);
    }
    // Scratch directory, fresh for each test.
    fs::path dir_;
    // Every file converted in this test, checked together at its end.
    std::vector<fs::path> files_;
};

// Five placements of the desk master: 10 plain with a hyperlink, 11 turned, 12 flipped across, 13
// flipped up-down and turned, and 14 widened; all but 14 override the asset tag.
testsupport::PageSpec five_desks() {
    std::string shapes = desk(10, 2, 2, asset("A-1") + "<Section N='Hyperlink'><Row N='Row_1'>"
                                                       "<Cell N='Address' V='https://example.com/a1'/></Row></Section>") +
                         desk(11, 5, 2, cell("Angle", "0.5") + asset("A-2")) +
                         desk(12, 2, 5, cell("FlipX", "1") + asset("A-3")) +
                         desk(13, 5, 5, cell("FlipY", "1") + cell("Angle", "0.3") + asset("A-4")) +
                         // Resized as Visio writes it: the new width and the rows that follow it.
                         desk(14, 8, 8, cell("Width", "3") + cell("LocPinX", "1.5") +
                                            "<Section N='Geometry' IX='0'><Row T='LineTo' IX='2'>" + cell("X", "3") +
                                            "</Row><Row T='ArcTo' IX='3'>" + cell("X", "3") + "</Row></Section>");
    return testsupport::page_spec("Office", shapes);
}

TEST_F(CadNative, RepeatedMasterBecomesBlocksWhoseExplodedGeometryEqualsTheLooseDrawing) {
    std::vector<testsupport::MasterSpec> masters{testsupport::master_spec("2", "Desk", DESK_MASTER)};
    // The same page is converted with and without blocks, so the loose drawing is the reference
    // for the exploded blocks.
    auto on = sections(convert(five_desks(), true, "on", masters));
    auto off = sections(convert(five_desks(), false, "off", masters));

    std::vector<std::string> names;
    for (const auto& r : on.at("BLOCKS"))
        if (r.type == "BLOCK" && r.value(2)[0] != '*') names.push_back(r.value(2));
    // Desk_2 holds the widened desk, whose geometry differs from the master's; the other four
    // desks share Desk.
    EXPECT_EQ(names, (std::vector<std::string>{"Desk", "Desk_2"}));
    // One INSERT for each desk, whichever block it uses.
    EXPECT_EQ(count(on.at("ENTITIES"), "INSERT"), 5);
    EXPECT_EQ(count(off.at("ENTITIES"), "INSERT"), 0);
    EXPECT_EQ(count(off.at("BLOCKS"), "BLOCK"), 2);  // model and paper space only

    // Two inserts mirror (FlipX, and FlipY which is a mirror turned half round).
    int mirrored = 0;
    for (const auto& e : on.at("ENTITIES"))
        if (e.type == "INSERT") mirrored += num(e.value(41)) < 0;
    EXPECT_EQ(mirrored, 2);

    // Block content on layer 0, keeping the red of the instances.
    for (const auto& r : on.at("BLOCKS"))
        if (r.type == "LWPOLYLINE") {
            // Layer 0 lets block content take on the layer of each INSERT.
            EXPECT_EQ(r.value(8), "0");
            // True colour 420 holds the red outline as a 24-bit RGB number.
            EXPECT_EQ(r.value(420), std::to_string(0xFF0000));
        }

    // Exploded block points against loose points, compared pair by pair after both lists are
    // sorted.
    auto a = world_points(on), b = world_points(off);
    ASSERT_EQ(a.size(), b.size());
    // Fails if both lists are empty, where the loop below would check nothing.
    ASSERT_FALSE(a.empty());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_NEAR(a[i].x, b[i].x, 1e-6) << i;
        EXPECT_NEAR(a[i].y, b[i].y, 1e-6) << i;
    }

    // The extents enclose every exploded point, and the reader measures the INSERTs too.
    auto header = dxftest::pairs(read_text(files_.at(0)));
    // Header extents as written by the converter: x from code 10 and y from code 20 of $EXTMIN and
    // $EXTMAX.
    double min_x = num(dxftest::header_value(header, "$EXTMIN", 10)), min_y = num(dxftest::header_value(header, "$EXTMIN", 20));
    double max_x = num(dxftest::header_value(header, "$EXTMAX", 10)), max_y = num(dxftest::header_value(header, "$EXTMAX", 20));
    for (Vec2 p : a) {
        EXPECT_GE(p.x, min_x - 1e-9);
        EXPECT_LE(p.x, max_x + 1e-9);
        EXPECT_GE(p.y, min_y - 1e-9);
        EXPECT_LE(p.y, max_y + 1e-9);
    }
    // Reads the blocks output again with the project's reader; its model-space extents must match
    // the header, so the INSERTs are measured with their block contents.
    auto doc = dxf::ExistingDocument::read(files_.at(0));
    auto box = doc.extents(doc.model_space_entities());
    ASSERT_TRUE(box.has_value());
    EXPECT_NEAR(box->min.x, min_x, 1e-9);
    EXPECT_NEAR(box->max.y, max_y, 1e-9);

    // Validates every file this test wrote; a non-zero status prints the tool's output.
    auto check = testsupport::check_dxf_files(files_);
    EXPECT_EQ(check.status, 0) << check.output;
}

namespace {
// A closed w by h rectangle as one Geometry section, starting at the local origin and returning to
// it.
std::string rect_geometry(double w, double h) {
    auto n = [](double v) { return common::format_shortest(v); };
    return "<Section N='Geometry' IX='0'><Row T='MoveTo' IX='1'>" + cell("X", "0") + cell("Y", "0") +
           "</Row><Row T='LineTo' IX='2'>" + cell("X", n(w)) + cell("Y", "0") + "</Row><Row T='LineTo' IX='3'>" +
           cell("X", n(w)) + cell("Y", n(h)) + "</Row><Row T='LineTo' IX='4'>" + cell("X", "0") + cell("Y", n(h)) +
           "</Row><Row T='LineTo' IX='5'>" + cell("X", "0") + cell("Y", "0") + "</Row></Section>";
}

// Like desk() but for any master id, with optional overriding XML.
std::string placed(int id, const std::string& master, double x, double y, const std::string& extra = {}) {
    return "<Shape ID='" + std::to_string(id) + "' Type='Shape' Master='" + master + "'>" +
           cell("PinX", common::format_shortest(x)) + cell("PinY", common::format_shortest(y)) + extra + "</Shape>";
}

// Masters: 2 a chair (a plain 1 x 1 shape), 3 a connector (1-D: begin and end points), 4 a
// desk group of two members.
std::vector<testsupport::MasterSpec> block_rule_masters() {
    // Width, height and a centred local pin, shared by the chair and the two desk members.
    const std::string box = "<Cell N='Width' V='1'/><Cell N='Height' V='1'/><Cell N='LocPinX' V='0.5'/>"
                            "<Cell N='LocPinY' V='0.5'/>";
    const std::string chair = "<Shape ID='5' Type='Shape'>" + box + rect_geometry(1, 1) + "</Shape>";
    // A 1-D master, two units long; in the connector case its three placements must stay loose.
    const std::string connector =
        "<Shape ID='5' Type='Shape'><Cell N='Width' V='2'/><Cell N='Height' V='0'/><Cell N='LocPinX' V='1'/>"
        "<Cell N='LocPinY' V='0'/><Cell N='BeginX' V='0'/><Cell N='BeginY' V='0'/><Cell N='EndX' V='2'/>"
        "<Cell N='EndY' V='0'/><Section N='Geometry' IX='0'><Row T='MoveTo' IX='1'><Cell N='X' V='0'/>"
        "<Cell N='Y' V='0'/></Row><Row T='LineTo' IX='2'><Cell N='X' V='2'/><Cell N='Y' V='0'/></Row></Section>"
        "</Shape>";
    // A group master with two 1 by 1 members side by side at pins 0.5 and 1.5.
    const std::string desk = "<Shape ID='5' Type='Group'><Cell N='Width' V='2'/><Cell N='Height' V='1'/>"
                             "<Cell N='LocPinX' V='1'/><Cell N='LocPinY' V='0.5'/><Shapes>"
                             "<Shape ID='6' Type='Shape'><Cell N='PinX' V='0.5'/><Cell N='PinY' V='0.5'/>" +
                             box + rect_geometry(1, 1) +
                             "</Shape><Shape ID='7' Type='Shape'><Cell N='PinX' V='1.5'/><Cell N='PinY' V='0.5'/>" +
                             box + rect_geometry(1, 1) + "</Shape></Shapes></Shape>";
    return {testsupport::master_spec("2", "Chair", chair), testsupport::master_spec("3", "Dynamic connector", connector),
            testsupport::master_spec("4", "Desk", desk)};
}
}  // namespace

TEST_F(CadNative, BlocksAreWhatACadUserCountsAndConnectorsStayLoose) {
    // An instance of the desk group whose members refer to the master's shapes 6 and 7.
    std::string desk_instance = "<Shape ID='40' Type='Group' Master='4'>" + cell("PinX", "3") + cell("PinY", "3") +
                                "<Shapes><Shape ID='41' MasterShape='6'/><Shape ID='42' MasterShape='7'/></Shapes></Shape>";
    // One scenario per entry; each is converted to an output of its own, so files_ ends up holding
    // all five.
    struct Case {
        const char* what;
        std::string shapes;
        std::vector<std::string> blocks;  // user blocks, in order
        int inserts;
        int loose;  // closed outlines and lines in model space
    } cases[] = {
        {"five placements of one master: one block, five inserts",
         placed(10, "2", 1, 1) + placed(11, "2", 3, 1, cell("Angle", "0.5")) + placed(12, "2", 5, 1, cell("FlipX", "1")) +
             placed(13, "2", 7, 1) + placed(14, "2", 9, 1),
         {"Chair"}, 5, 0},
        {"a connector master placed three times: no block",
         placed(20, "3", 2, 2) + placed(21, "3", 2, 4) + placed(22, "3", 2, 6, cell("Angle", "1")), {}, 0, 3},
        {"a single resized placement without data is loose, its repeated size a block without a number",
         placed(30, "2", 1, 1) + placed(31, "2", 3, 1) +
             placed(32, "2", 5, 1, cell("Width", "2") + "<Section N='Geometry' IX='0'><Row T='LineTo' IX='2'>" +
                                       cell("X", "2") + "</Row><Row T='LineTo' IX='3'>" + cell("X", "2") +
                                       "</Row></Section>"),
         {"Chair"}, 2, 1},
        {"a single placement with data is a block",
         placed(33, "2", 1, 1, "<Section N='Property'><Row N='Seat'><Cell N='Value' V='S-1'/></Row></Section>"),
         {"Chair"}, 1, 0},
        {"a group master placed once is a block", desk_instance, {"Desk"}, 1, 0},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // The masters are built afresh for each case, and the output name carries the case index.
        auto s = sections(convert(testsupport::page_spec("Plan", c.shapes), true, "out" + std::to_string(i),
                                  block_rule_masters()));
        std::vector<std::string> names;
        for (const auto& r : s.at("BLOCKS"))
            if (r.type == "BLOCK" && r.value(2)[0] != '*') names.push_back(r.value(2));
        EXPECT_EQ(names, c.blocks) << c.what;
        EXPECT_EQ(count(s.at("ENTITIES"), "INSERT"), c.inserts) << c.what;
        // Loose outlines are counted as LWPOLYLINEs and LINEs together, so a connector may come
        // out as either.
        EXPECT_EQ(count(s.at("ENTITIES"), "LWPOLYLINE") + count(s.at("ENTITIES"), "LINE"), c.loose) << c.what;
    }
    auto check = testsupport::check_dxf_files(files_);
    EXPECT_EQ(check.status, 0) << check.output;
}

TEST_F(CadNative, LooseShapesCarryTheirDataAsXdata) {
    const std::string data = "<Section N='Property'><Row N='Cable'><Cell N='Label' V='Cable type'/>"
                             "<Cell N='Value' V='Cat 6'/></Row><Row N='Length'><Cell N='Value' V='12 m'/></Row>"
                             "</Section>";
    // A plain shape and a connector with data are loose; a desk with data is a block.
    std::string plain = "<Shape ID='50' Type='Shape'>" + cell("PinX", "1") + cell("PinY", "1") + cell("Width", "1") +
                        cell("Height", "1") + rect_geometry(1, 1) + data + "</Shape>";
    // 50 is a square with data, 51 a connector with data, and 52 a chair with data beside 53, the
    // same chair without data; master 2 is placed twice, so the chair becomes a block.
    std::string shapes = plain + placed(51, "3", 4, 4, data) + placed(52, "2", 6, 6, data) + placed(53, "2", 8, 8);
    auto s = sections(convert(testsupport::page_spec("Plan", shapes), true, "out", block_rule_masters()));
    std::map<std::string, std::vector<std::vector<std::string>>> by_type;
    for (const auto& e : s.at("ENTITIES"))
        if (e.value(1001) == "VISIO_SHAPE_DATA") by_type[e.type].push_back(e.values(1000));
    // Each data row becomes "Label: Value"; the Length row has no label, so its row name stands
    // in.
    const std::vector<std::string> strings{"Cable type: Cat 6", "Length: 12 m"};
    EXPECT_EQ(by_type.count("INSERT"), 0u);  // the block's data are its attributes
    std::vector<std::vector<std::string>> carried;
    // Concatenates the lists in the map's order of type names; the two expected lists are equal,
    // so that order does not matter.
    for (const auto& [type, lists] : by_type) carried.insert(carried.end(), lists.begin(), lists.end());
    EXPECT_EQ(carried, (std::vector<std::vector<std::string>>{strings, strings}));  // the square and the connector
    bool appid = false;
    // The xdata application name must also be registered in the APPID table.
    for (const auto& r : s.at("TABLES")) appid = appid || (r.type == "APPID" && r.value(2) == "VISIO_SHAPE_DATA");
    EXPECT_TRUE(appid);
    auto check = testsupport::check_dxf_files(files_);
    EXPECT_EQ(check.status, 0) << check.output;
}

TEST_F(CadNative, ShapeDataBecomesInvisibleAttributesAtWorldPositions) {
    std::vector<testsupport::MasterSpec> masters{testsupport::master_spec("2", "Desk", DESK_MASTER)};
    auto s = sections(convert(five_desks(), true, "on", masters));

    std::vector<Record> attdefs;
    for (const auto& r : s.at("BLOCKS"))
        if (r.type == "ATTDEF") attdefs.push_back(r);
    ASSERT_EQ(attdefs.size(), 4u);  // two per block
    // The tag is the row name in capitals, and the prompt (code 3) is the row's label.
    EXPECT_EQ(attdefs[0].value(2), "ASSET");
    EXPECT_EQ(attdefs[0].value(3), "Asset tag");

    const auto& entities = s.at("ENTITIES");
    std::vector<std::string> assets, depths;
    for (std::size_t i = 0; i < entities.size(); ++i) {
        if (entities[i].type != "INSERT") continue;
        const Record& ins = entities[i];
        // Flag 66 set to 1 says attributes follow the INSERT.
        EXPECT_EQ(ins.value(66), "1");
        Vec2 at{num(ins.value(10)), num(ins.value(20))};
        double a = num(ins.value(50, "0")) * std::numbers::pi / 180;
        // The ATTRIBs run from the record after the INSERT up to a SEQEND.
        std::size_t k = i + 1;
        for (; k < entities.size() && entities[k].type == "ATTRIB"; ++k) {
            const Record& att = entities[k];
            EXPECT_EQ(att.value(70), "1");  // invisible
            // The ATTDEF of the same tag, moved and turned by the INSERT (the mirror leaves text unmirrored).
            auto def = std::find_if(attdefs.begin(), attdefs.end(), [&](const Record& d) { return d.value(2) == att.value(2); });
            ASSERT_NE(def, attdefs.end());
            double dx = num(def->value(10)), dy = num(def->value(20));
            // Only the sign of the x scale is used: a mirror flips the x of the offset, and the
            // offset itself is not scaled.
            double sx = num(ins.value(41)) < 0 ? -1 : 1;
            EXPECT_NEAR(num(att.value(10)), at.x + std::cos(a) * sx * dx - std::sin(a) * dy, 1e-9);
            EXPECT_NEAR(num(att.value(20)), at.y + std::sin(a) * sx * dx + std::cos(a) * dy, 1e-9);
            (att.value(2) == "ASSET" ? assets : depths).push_back(att.value(1));
        }
        // The run of ATTRIBs must end inside the section, on a SEQEND.
        ASSERT_LT(k, entities.size());
        EXPECT_EQ(entities[k].type, "SEQEND");
    }
    // Desk 14 overrides no asset, so it shows the master's A-0.
    EXPECT_EQ(assets, (std::vector<std::string>{"A-1", "A-2", "A-3", "A-4", "A-0"}));
    // The depth value 0.5 is in inches; with unit MM and format "0.0 u" it displays as 0.5 × 25.4
    // = 12.7 mm on every desk.
    EXPECT_EQ(depths, std::vector<std::string>(5, "12.7 mm"));
}

TEST_F(CadNative, HyperlinkIsStoredAsPeUrlXdata) {
    std::vector<testsupport::MasterSpec> masters{testsupport::master_spec("2", "Desk", DESK_MASTER)};
    // A loose two-point line with two hyperlink rows; the second row is marked Default.
    std::string loose = "<Shape ID='20' Type='Shape'>" + cell("PinX", "1") + cell("PinY", "1") + cell("Width", "1") +
                        cell("Height", "1") +
                        "<Section N='Geometry' IX='0'><Row T='MoveTo' IX='1'>" + cell("X", "0") + cell("Y", "0") +
                        "</Row><Row T='LineTo' IX='2'>" + cell("X", "1") + cell("Y", "0") + "</Row></Section>"
                        "<Section N='Hyperlink'>"
                        "<Row N='Row_1'><Cell N='Address' V='https://example.com/first'/></Row>"
                        "<Row N='Row_2'><Cell N='Address' V='plans\\level2.vsdx'/><Cell N='SubAddress' V='Page-2'/>"
                        "<Cell N='Description' V='Level 2'/><Cell N='Default' V='1'/></Row>"
                        "</Section></Shape>";
    auto page = five_desks();
    // The loose line joins the five desks on the same page.
    page.shapes_xml += loose;
    auto text = convert(page, true, "on", masters);
    auto s = sections(text);
    bool appid = false;
    // PE_URL must also be registered as an application in the tables.
    for (const auto& r : s.at("TABLES")) appid = appid || (r.type == "APPID" && r.value(2) == "PE_URL");
    EXPECT_TRUE(appid);

    std::vector<std::vector<std::string>> links;
    for (const auto& e : s.at("ENTITIES"))
        if (e.value(1001) == "PE_URL") links.push_back(e.values(1000));
    ASSERT_EQ(links.size(), 2u);  // the first desk's INSERT, the loose shape's line
    EXPECT_EQ(links[0], (std::vector<std::string>{"https://example.com/a1"}));
    // The Default row wins over the first row; its xdata lists the address, then the description,
    // then the sub-address.
    EXPECT_EQ(links[1], (std::vector<std::string>{"plans\\level2.vsdx", "Level 2", "Page-2"}));
}

TEST_F(CadNative, VisioLayersArriveByNameWithTheirCells) {
    // The rows test renaming: "walls" differs from "Walls" only in case, "0" clashes with the DXF
    // default layer, and row 4 has no name at all.
    std::string layers = "<Section N='Layer'>"
                         "<Row IX='0'><Cell N='Name' V='Walls'/><Cell N='Visible' V='0'/><Cell N='Color' V='255'/></Row>"
                         "<Row IX='1'><Cell N='Name' V='Notes'/><Cell N='Print' V='0'/><Cell N='Lock' V='1'/>"
                         "<Cell N='Color' V='#00FF00'/></Row>"
                         "<Row IX='2'><Cell N='Name' V='walls'/></Row>"
                         "<Row IX='3'><Cell N='Name' V='0'/></Row>"
                         "<Row IX='4'/>"
                         "<Row IX='5'><Cell N='Name' V='Pipes'/><Cell N='Color' V='4'/></Row>"
                         "</Section>";
    // A blue diagonal line with a lineweight of 0.02, put on the layers whose indices member
    // lists, separated by ';'.
    auto line = [](int id, const std::string& member) {
        return "<Shape ID='" + std::to_string(id) + "' Type='Shape'>" + cell("PinX", "1") + cell("PinY", "1") +
               cell("Width", "1") + cell("Height", "1") + cell("LineColor", "#0000FF") + cell("LineWeight", "0.02") +
               cell("LayerMember", member) +
               "<Section N='Geometry' IX='0'><Row T='MoveTo' IX='1'>" + cell("X", "0") + cell("Y", "0") +
               "</Row><Row T='LineTo' IX='2'>" + cell("X", "1") + cell("Y", "1") + "</Row></Section></Shape>";
    };
    auto page = testsupport::page_spec("P", line(1, "0") + line(2, "1") + line(3, "0;1") + line(4, "2") + line(5, "3") +
                                                line(6, "4") + line(7, "5"));
    page.page_sheet_xml = layers;
    auto s = sections(convert(page, true));

    struct Want {
        std::string name;
        int colour;  // negative: off
        bool locked, plotted;
        std::string true_colour;
    };
    // Walls is hidden, so its index is negative; Notes is locked and not printed, and its green
    // gives index 3 and true colour 65280, which is 0x00FF00; the line on both layers gets a
    // joined name and is locked.
    for (const Want& w : {Want{"Walls", -7, false, true, ""}, Want{"Notes", 3, true, false, "65280"},
                          Want{"Walls+Notes", 7, true, true, ""}, Want{"walls_2", 7, false, true, ""},
                          Want{"0_2", 7, false, true, ""}, Want{"VISIO_LAYER_4", 7, false, true, ""},
                          Want{"Pipes", 5, false, true, "255"}}) {  // colour index 4: blue
        auto it = std::find_if(s.at("TABLES").begin(), s.at("TABLES").end(),
                               [&](const Record& r) { return r.type == "LAYER" && r.value(2) == w.name; });
        ASSERT_NE(it, s.at("TABLES").end()) << w.name;
        // Colour index 62 is negative when the layer is off.
        EXPECT_EQ(num(it->value(62)), w.colour) << w.name;
        // Bit 4 of flag 70 is the lock.
        EXPECT_EQ((static_cast<int>(num(it->value(70))) & 4) != 0, w.locked) << w.name;
        // When code 290 is absent, the layer counts as plotted.
        EXPECT_EQ(it->value(290, "1") == "1", w.plotted) << w.name;
        EXPECT_EQ(it->value(420), w.true_colour) << w.name;
    }
    // The layer colour replaces the shape's own only where all its layers agree on one.
    // The lineweight (0.02 in = 0.5 mm) stays either way.
    std::map<std::string, std::string> colour_by_layer, lineweight;
    for (const auto& e : s.at("ENTITIES")) {
        // Keeps the last entity seen on each layer; each layer here holds a single line, so the
        // value is that line's.
        colour_by_layer[e.value(8)] = e.value(420, "BYLAYER");
        lineweight[e.value(8)] = e.value(370, "none");
    }
    EXPECT_EQ(colour_by_layer["Notes"], "BYLAYER");
    EXPECT_EQ(colour_by_layer["Walls"], std::to_string(0x0000FF));
    EXPECT_EQ(colour_by_layer["Walls+Notes"], std::to_string(0x0000FF));
    // Code 370 counts hundredths of a millimetre, so 0.5 mm is stored as 50.
    EXPECT_EQ(lineweight["Notes"], "50");
    EXPECT_EQ(lineweight["Walls"], "50");

    auto check = testsupport::check_dxf_files(files_);
    EXPECT_EQ(check.status, 0) << check.output;
}

TEST(ShapeDataValue, CommonFormatsAndTheRawValueOtherwise) {
    struct Case {
        const char *value, *unit, *format, *type, *want;
    };
    for (const Case& c : {
             // Unparseable dates and currency pictures return the raw value; "#,##0.00" groups
             // thousands and rounds 1234.5678 to 1,234.57; "0" rounds 2.7 to 3; 0.3937… inches
             // shown in MM reads 10 mm.
             Case{"Desk 4", "", "", "0", "Desk 4"},
             Case{"0042", "", "@", "0", "0042"},
             Case{"1", "", "", "3", "TRUE"},
             Case{"FALSE", "", "", "3", "FALSE"},
             Case{"1234.5678", "", "#,##0.00", "2", "1,234.57"},
             Case{"2.7", "", "0", "2", "3"},
             Case{"0.39370078740157", "MM", "", "2", "10 mm"},
             Case{"1", "IN", "0.00 u", "2", "1.00 in"},
             Case{"12", "", "", "2", "12"},
             Case{"2024-03-05T14:07:09", "", "{{dd.MM.yyyy}}", "5", "05.03.2024"},
             Case{"2024-03-05T14:07:09", "", "{{yyyy-MM-dd HH:mm}}", "5", "2024-03-05 14:07"},
             Case{"2024-03-05T00:00:00", "", "", "5", "2024-03-05"},
             Case{"not a date", "", "{{d/M/yyyy}}", "5", "not a date"},
             Case{"12.5", "", "$#,##0.00;($#,##0.00)", "7", "12.5"},  // currency pictures: raw value
         }) {
        // The value and its unit go into the view; the third member stays empty.
        vsdx::CellView v{c.value, c.unit, {}};
        EXPECT_EQ(converter::display_value(v, c.format, c.type), c.want) << c.value << " / " << c.format;
    }
}
}  // namespace
