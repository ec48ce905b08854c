// Pictures of foreign shapes on pages and in masters: metafiles drawn as a block of DXF
// entities at each shape, damaged ones as their frame on REVIEW, embedded objects as their
// picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <numbers>

#include "converter/page.hpp"
#include "metafile_builder.hpp"
#include "support.hpp"
#include "tag_list.hpp"
#include "vsdx_builder.hpp"

namespace fs = std::filesystem;

namespace {
// Default relationship type for relationship(); the embedded-object test passes the oleObject type
// in its place.
const char* kImageType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

// Wraps Relationship elements into a whole relationships part, for members added through
// extra_members such as master and embedding rels; a page's rels_xml takes the bare elements from
// relationship() instead.
std::string rels_document(const std::string& relationships) {
    return "<?xml version='1.0' encoding='UTF-8'?><Relationships "
           "xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>" +
           relationships + "</Relationships>";
}
// Values are pasted into single-quoted attributes as given, so an id or target must already be
// valid there; targets here are relative to the part that owns the relationships, as in
// "../media/image1.emf".
std::string relationship(const std::string& id, const std::string& target, const std::string& type = kImageType) {
    return "<Relationship Id='" + id + "' Type='" + type + "' Target='" + target + "'/>";
}
// Puts the local pin at half the width and height, so the pin is the box's centre: box(2, 2, 2, 1)
// spans x 1..3 and y 1.5..2.5, which is why the damaged-picture frame starts at (1, 1.5).
std::string box(double pin_x, double pin_y, double w, double h) {
    auto v = [](double x) { return common::format_shortest(x); };
    return "<Cell N='PinX' V='" + v(pin_x) + "'/><Cell N='PinY' V='" + v(pin_y) + "'/><Cell N='Width' V='" + v(w) +
           "'/><Cell N='Height' V='" + v(h) + "'/><Cell N='LocPinX' V='" + v(w / 2) + "'/><Cell N='LocPinY' V='" +
           v(h / 2) + "'/>";
}
// The defaults pair with relationship("rId1", ...) on the page or master; the cells come before
// ForeignData, and the shape ID and rel id must match what the test's rels declare.
std::string foreign(const std::string& id, const std::string& cells, const std::string& kind = "EnhMetaFile",
                    const std::string& rel = "rId1") {
    return "<Shape ID='" + id + "' Type='Foreign'>" + cells + "<ForeignData ForeignType='" + kind + "'><Rel r:id='" +
           rel + "'/></ForeignData></Shape>";
}

// A 200 x 100 picture: a triangle with its first corner near the top left, a line of width 2,
// a word and a 2 x 2 bitmap; the triangle's fill is also the bitmap's second pixel.
std::string sample_emf(std::uint32_t fill = 0x00FF00) {
    // The picture's own frame is 200 x 100 units, y down from the top; the tests expect it
    // stretched over the shape's box, so 200 units become 2 inches on a 2-inch-wide box.
    testsupport::Emf emf(200, 100);
    emf.pen(1, 2, 0xFF0000);
    emf.brush(2, fill);
    emf.font(3, -20, u"Arial");
    // Pen 1, brush 2 and font 3 are all selected before drawing, so the polygon gets the red
    // outline and green fill, the polyline the width-2 pen, and the text the 20-unit font.
    emf.select(1);
    emf.select(2);
    emf.select(3);
    // In the block, y runs up from the frame's bottom, so each corner's y becomes 100 - y: (10,
    // 10) is drawn at (10, 90), and (50, 60) at (50, 40).
    emf.polygon16({{10, 10}, {90, 10}, {50, 60}});
    // Drawn at block y 100 - 90 = 10, which the page test checks on the second LWPOLYLINE.
    emf.polyline16({{100, 90}, {190, 90}});
    // Text at picture y 40 appears at block y 60.
    emf.text(120, 40, u"Rack");
    // The bitmap's top is 10 and its height 20, so its lower left lands at block y 100 - 10 - 20 =
    // 70; because the second pixel is the fill, a different fill also gives different PNG bytes.
    emf.bitmap(150, 10, 20, 20, 2, 2, {0xFF0000, fill, 0x0000FF, 0xFFFFFF});
    return emf.finish();
}

// Holds one conversion: the scratch folder, the output folder, the output path and report for each
// page convert_file returned, and the text of the first page's DXF.
struct Converted {
    fs::path dir, out;
    std::vector<std::pair<fs::path, converter::ConversionReport>> pages;
    std::string dxf;
};

// Writes the package as rack.vsdx in a fresh folder and converts it into out; the tests then look
// for extracted pictures under out/rack_images.
Converted convert(const std::string& prefix, const testsupport::VsdxSpec& package) {
    Converted c;
    c.dir = testsupport::fresh_dir(prefix);
    c.out = c.dir / "out";
    testsupport::write_vsdx(c.dir / "rack.vsdx", package);
    converter::Options options;
    // Inch output keeps the DXF coordinates equal to the page's inches, so the expected corners
    // are plain page numbers.
    options.units = "in";
    c.pages = converter::convert_file(c.dir / "rack.vsdx", c.out, options);
    // at(0) throws when the conversion returned no page, which fails the calling test instead of
    // reading a missing file.
    std::ifstream in(c.pages.at(0).first, std::ios::binary);
    c.dxf.assign(std::istreambuf_iterator<char>(in), {});
    return c;
}

// One DXF entity: its group-0 type and every later tag; the multimap keeps repeated codes, such as
// an LWPOLYLINE's vertices under 10 and 20, in file order.
struct Entity {
    std::string type;
    std::multimap<int, std::string> tags;
    // Reads the first value of the code; the code must be present, so optional codes go through
    // str or a count check first.
    double num(int code) const { return *common::parse_number(tags.find(code)->second); }
    // Gives the first value, or an empty string when the entity has no such code.
    std::string str(int code) const { return tags.count(code) ? tags.find(code)->second : std::string(); }
};

// Entities by section: "ENTITIES", or the name of a block.
std::map<std::string, std::vector<Entity>> sections(const std::string& dxf) {
    // Only the ENTITIES section and the contents of blocks are collected; HEADER, TABLES and the
    // BLOCKS section's own header leave where empty, so their tags are dropped.
    std::map<std::string, std::vector<Entity>> out;
    std::string where;
    // True between a BLOCK marker and the next group 0, so the block's header tags name the block
    // rather than being taken as an entity's tags.
    bool block_head = false;
    for (auto& [code, value] : dxftest::pairs(dxf)) {
        if (code == 0) {
            // Every group 0 resets the flag, so the first entity after a block header is already
            // stored as content.
            block_head = value == "BLOCK";
            // ENDBLK and ENDSEC close the current section, so the tags that follow them are not
            // added to the last entity.
            if (value == "ENDBLK" || value == "ENDSEC") where.clear();
            else if (!where.empty() && !block_head) out[where].push_back({value, {}});
            continue;
        }
        // A code 2 of ENTITIES names model space; a code 2 while in a block header is the block's
        // name and becomes the key for its entities.
        if (code == 2 && value == "ENTITIES") where = "ENTITIES";
        else if (code == 2 && block_head) where = value;
        else if (!where.empty() && !block_head && !out[where].empty()) out[where].back().tags.emplace(code, value);
    }
    return out;
}

// Where an INSERT takes a point of its block.
std::pair<double, double> through(const Entity& insert, double x, double y) {
    // Missing scale codes 41 and 42 mean 1 and a missing rotation 50 means 0; rotation is in
    // degrees.
    double sx = insert.tags.count(41) ? insert.num(41) : 1, sy = insert.tags.count(42) ? insert.num(42) : 1;
    double r = (insert.tags.count(50) ? insert.num(50) : 0) * std::numbers::pi / 180;
    // Scale first, then rotate, then move by the insertion point 10/20; the block's base point is
    // taken as the origin, which holds only for blocks based at (0, 0).
    double px = x * sx, py = y * sy;
    return {insert.num(10) + px * std::cos(r) - py * std::sin(r), insert.num(20) + px * std::sin(r) + py * std::cos(r)};
}

TEST(MasterPictures, OnePictureInAMasterLandsAtEveryInstanceFlippedAndGrouped) {
    // One master shape holding a picture is used three times: plainly at pin (2, 2), flipped in x
    // at pin (4, 2), and inside a group; the instances set only their pins, so each takes the
    // master's 1 x 0.5 inch box.
    testsupport::VsdxSpec package;
    package.masters.push_back(testsupport::master_spec("2", "Server", foreign("5", box(0.5, 0.25, 1, 0.5))));
    package.pages.push_back(testsupport::page_spec(
        "Rack", "<Shape ID='1' Master='2' Type='Foreign'><Cell N='PinX' V='2'/><Cell N='PinY' V='2'/></Shape>"
                "<Shape ID='2' Master='2' Type='Foreign'><Cell N='PinX' V='4'/><Cell N='PinY' V='2'/>"
                "<Cell N='FlipX' V='1'/></Shape>"
                "<Shape ID='10' Type='Group'>" + box(6, 6, 2, 2) +
                "<Shapes><Shape ID='3' Master='2' Type='Foreign'><Cell N='PinX' V='1'/><Cell N='PinY' V='1'/>"
                "</Shape></Shapes></Shape>"));
    package.extra_members = {{"visio/masters/_rels/master1.xml.rels",
                              rels_document(relationship("rId1", "../media/image1.emf"))},
                             {"visio/media/image1.emf", sample_emf()}};
    // The picture is found through the master's own rels part,
    // visio/masters/_rels/master1.xml.rels, not a page's.
    Converted c = convert("master-pictures", package);
    const auto& report = c.pages.at(0).second;
    // One picture drawn as geometry per instance, three in all, with no fallback frame and no
    // error.
    EXPECT_EQ(report.picture_geometry, 3) << report.summary_text();
    EXPECT_EQ(report.picture_frames, 0);
    EXPECT_TRUE(report.errors.empty()) << report.summary_text();

    auto all = sections(c.dxf);
    std::vector<Entity> inserts;
    for (const auto& e : all["ENTITIES"])
        if (e.type == "INSERT" && e.str(2).starts_with("PICTURE_")) inserts.push_back(e);
    ASSERT_EQ(inserts.size(), 3u);
    // All three instances must reuse a single block, since the master holds one picture.
    for (const auto& i : inserts) EXPECT_EQ(i.str(2), inserts[0].str(2)) << "one block for one picture";

    // The triangle's first corner sits 10 of 200 units from the left and 10 of 100 from the
    // top: near the top left of each box, near the top right of the flipped one.
    struct Expect {
        const char* what;
        double x, y;
    };
    // Picture point (10, 90) is a twentieth of the width and a tenth of the height, so 0.05 inch
    // across and down on a 1 x 0.5 box; in the group, which spans 5..7 both ways, the child's pin
    // (1, 1) is page point (6, 6), giving a box from x 5.5 with its top at 6.25.
    const Expect corners[] = {{"plain", 1.5 + 0.05, 2.25 - 0.05},
                              {"flipped", 4.5 - 0.05, 2.25 - 0.05},
                              {"in a group", 5.5 + 0.05, 6.25 - 0.05}};
    for (std::size_t k = 0; k < 3; ++k) {
        // (10, 90) is the triangle's first corner in block units, where y is already turned up.
        auto [x, y] = through(inserts[k], 10, 90);
        EXPECT_NEAR(x, corners[k].x, 1e-9) << corners[k].what;
        EXPECT_NEAR(y, corners[k].y, 1e-9) << corners[k].what;
    }
    // The written page must also pass the support checker with status 0; its output is shown on
    // failure.
    auto check = testsupport::check_dxf_files({c.pages.at(0).first});
    EXPECT_EQ(check.status, 0) << check.output;
}

// A picture on a background page is drawn as its block inside the background's block, as on a
// page of its own, not left as a frame.
TEST(PagePictures, AnEmfOnABackgroundPageIsItsBlockInsideTheBackground) {
    // Plan uses the Frame page as its background; both pages hold a foreign shape pointing at the
    // same EMF part.
    testsupport::VsdxSpec package;
    package.pages.push_back(testsupport::page_spec("Plan", foreign("1", box(2, 2, 2, 1))));
    package.pages[0].rels_xml = relationship("rId1", "../media/image1.emf");
    package.pages[0].back_page = "1";
    package.pages.push_back(testsupport::page_spec("Frame", foreign("1", box(3, 3, 2, 1))));
    package.pages[1].background = true;
    package.pages[1].rels_xml = relationship("rId1", "../media/image1.emf");
    package.extra_members = {{"visio/media/image1.emf", sample_emf()}};
    Converted c = convert("background-emf", package);
    // The background yields no output file of its own: only Plan is written.
    ASSERT_EQ(c.pages.size(), 1u);
    // Two pictures are drawn, Plan's and the background's, and neither falls back to a frame.
    EXPECT_EQ(c.pages[0].second.picture_geometry, 2);
    EXPECT_EQ(c.pages[0].second.picture_frames, 0);
    auto all = sections(c.dxf);
    // Only the last INSERT per block name is remembered, which is enough to find the Frame block
    // and the picture block.
    std::map<std::string, std::string> inserted;  // block -> layer, in model space
    for (const auto& e : all["ENTITIES"])
        if (e.type == "INSERT") inserted[e.str(2)] = e.str(8);
    ASSERT_EQ(inserted.count("Frame"), 1u);
    // The background's block goes on a layer named after the background page.
    EXPECT_EQ(inserted["Frame"], "Frame");
    std::string picture;
    // The picture insert is looked for among the Frame block's own entities, not in model space.
    for (const auto& e : all["Frame"])
        if (e.type == "INSERT") picture = e.str(2);
    // The page's own shape shows the same picture: one block serves both.
    ASSERT_FALSE(picture.empty());
    // The block found inside Frame is also inserted in model space by Plan's shape.
    EXPECT_EQ(inserted.count(picture), 1u);
    auto check = testsupport::check_dxf_files({c.pages.at(0).first});
    EXPECT_EQ(check.status, 0) << check.output;
}

TEST(PagePictures, AnEmfBecomesItsEntitiesAndItsBitmapAPngBesideTheDxf) {
    testsupport::VsdxSpec package;
    package.pages.push_back(testsupport::page_spec("Plan", foreign("1", box(2, 2, 2, 1))));
    package.pages[0].rels_xml = relationship("rId1", "../media/image1.emf");
    package.extra_members = {{"visio/media/image1.emf", sample_emf()}};
    Converted c = convert("page-emf", package);
    // The page holds one foreign shape, so the INSERT found in model space is its picture's block.
    auto all = sections(c.dxf);
    std::string block;
    for (const auto& e : all["ENTITIES"])
        if (e.type == "INSERT") block = e.str(2);
    ASSERT_FALSE(block.empty());
    const auto& content = all[block];
    std::map<std::string, std::vector<const Entity*>> by_type;
    // Pointers into content stay valid since the vector is not changed after this point; entities
    // of each type keep their order in the block.
    for (const auto& e : content) by_type[e.type].push_back(&e);

    // Block units are the picture's, y up from the frame's bottom.
    ASSERT_EQ(by_type["HATCH"].size(), 1u);
    // Group 420 holds the colour as 0xRRGGBB in decimal, so green is written as 65280.
    EXPECT_EQ(by_type["HATCH"][0]->str(420), std::to_string(0x00FF00));
    ASSERT_EQ(by_type["LWPOLYLINE"].size(), 2u);
    const Entity& triangle = *by_type["LWPOLYLINE"][0];
    // The first LWPOLYLINE is the triangle's outline in the pen's red.
    EXPECT_EQ(triangle.str(420), std::to_string(0xFF0000));
    auto xs = triangle.tags.equal_range(10);
    auto ys = triangle.tags.equal_range(20);
    std::vector<std::pair<double, double>> pts;
    // Walks the x and y values side by side in file order, which is the vertex order, stopping at
    // the shorter list.
    for (auto x = xs.first, y = ys.first; x != xs.second && y != ys.second; ++x, ++y)
        pts.push_back({*common::parse_number(x->second), *common::parse_number(y->second)});
    // Each picture y becomes 100 - y: (10, 10), (90, 10), (50, 60) become (10, 90), (90, 90), (50,
    // 40).
    EXPECT_EQ(pts, (std::vector<std::pair<double, double>>{{10, 90}, {90, 90}, {50, 40}}));
    const Entity& line = *by_type["LWPOLYLINE"][1];
    EXPECT_EQ(line.num(10), 100);
    // The polyline from (100, 90) to (190, 90) starts at block (100, 10).
    EXPECT_EQ(line.num(20), 10);
    // 2 of 200 units across a 2-inch box: 0.02 inch on paper, 0.5 mm.
    EXPECT_EQ(line.str(370), "50");
    ASSERT_EQ(by_type["MTEXT"].size(), 1u);
    EXPECT_EQ(by_type["MTEXT"][0]->str(1), "Rack");
    EXPECT_EQ(by_type["MTEXT"][0]->num(10), 120);
    // Text at picture (120, 40) is placed at block y 60.
    EXPECT_EQ(by_type["MTEXT"][0]->num(20), 60);
    EXPECT_NEAR(by_type["MTEXT"][0]->num(40), 20 * 0.72, 1e-9);
    ASSERT_EQ(by_type["IMAGE"].size(), 1u);
    EXPECT_EQ(by_type["IMAGE"][0]->num(10), 150);
    // The bitmap's lower left: 100 - 10 - 20 = 70.
    EXPECT_EQ(by_type["IMAGE"][0]->num(20), 70);

    // The bitmap comes out as a PNG file, so no part of the DXF may refer to the source metafile.
    EXPECT_EQ(c.dxf.find(".emf"), std::string::npos) << "no IMAGE may name a metafile";
    // The PNG is named after the media part, image1, and written beside the DXF in rack_images.
    EXPECT_TRUE(fs::exists(c.out / "rack_images" / "image1_4.png"));
    EXPECT_EQ(c.pages[0].second.picture_geometry, 1);
    auto check = testsupport::check_dxf_files({c.pages.at(0).first});
    EXPECT_EQ(check.status, 0) << check.output;
}

// Parts holding the same bytes (a stencil's picture copied into the package for each shape) are
// read once, yet each stays a picture of its own: its own block, its own PNG files. A part that
// differs is not taken for them.
TEST(PagePictures, PartsWithTheSameBytesKeepTheirOwnBlocksAndFiles) {
    // Three shapes each name their own part: image1 and image2 hold identical bytes, and image3
    // differs only in its fill, which is also a pixel of its bitmap.
    testsupport::VsdxSpec package;
    package.pages.push_back(testsupport::page_spec(
        "Plan", foreign("1", box(2, 2, 2, 1), "EnhMetaFile", "rId1") +
                    foreign("2", box(5, 2, 2, 1), "EnhMetaFile", "rId2") +
                    foreign("3", box(8, 2, 2, 1), "EnhMetaFile", "rId3")));
    package.pages[0].rels_xml = relationship("rId1", "../media/image1.emf") +
                                relationship("rId2", "../media/image2.emf") +
                                relationship("rId3", "../media/image3.emf");
    package.extra_members = {{"visio/media/image1.emf", sample_emf()},
                             {"visio/media/image2.emf", sample_emf()},
                             {"visio/media/image3.emf", sample_emf(0x0000FF)}};
    Converted c = convert("same-bytes", package);
    // All three are drawn, even though two parts share their bytes.
    EXPECT_EQ(c.pages.at(0).second.picture_geometry, 3) << c.pages.at(0).second.summary_text();

    auto all = sections(c.dxf);
    // Maps each inserted block to the colour of the HATCH it contains, which tells the green and
    // blue pictures apart.
    std::map<std::string, std::string> fills;  // inserted block -> its fill's colour
    for (const auto& e : all["ENTITIES"])
        if (e.type == "INSERT")
            for (const auto& member : all[e.str(2)])
                if (member.type == "HATCH") fills[e.str(2)] = member.str(420);
    const std::string green = std::to_string(0x00FF00), blue = std::to_string(0x0000FF);
    // Block names follow the part names, so image1 and image2 keep separate blocks although their
    // contents are the same.
    EXPECT_EQ(fills, (std::map<std::string, std::string>{
                         {"PICTURE_image1", green}, {"PICTURE_image2", green}, {"PICTURE_image3", blue}}));

    // Reads a PNG from rack_images; a missing file gives an empty string.
    auto png = [&](const char* name) {
        std::ifstream in(c.out / "rack_images" / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    EXPECT_FALSE(png("image1_4.png").empty());
    // Equal parts give byte-equal PNG files, yet each part keeps a file of its own name.
    EXPECT_EQ(png("image2_4.png"), png("image1_4.png"));
    EXPECT_FALSE(png("image3_4.png").empty());
    // The different fill pixel gives image3 a PNG of its own, not a copy of image1's.
    EXPECT_NE(png("image3_4.png"), png("image1_4.png"));
    auto check = testsupport::check_dxf_files({c.pages.at(0).first});
    EXPECT_EQ(check.status, 0) << check.output;
}

// A part not named as a metafile is told apart by its first bytes: a metafile is drawn, a raster
// picture placed as IMAGE and copied out whole, byte for byte.
TEST(PagePictures, WhatAPartHoldsDecidesHowItIsDrawnWhateverItsName) {
    std::string png = "\x89PNG\r\n\x1a\n";
    // Width 8, height 8, bit depth 8, colour type 6; sizeof minus 1 drops the literal's trailing
    // NUL while keeping the embedded zeros.
    constexpr char ihdr[] = "\0\0\0\x0dIHDR\0\0\0\x08\0\0\0\x08\x08\x06\0\0\0";  // an 8x8 RGBA header
    png += std::string(ihdr, sizeof ihdr - 1);
    // Filler after the header makes the part far larger than any first chunk read, so the
    // byte-for-byte check shows the whole file was copied.
    png += std::string(200000, 'x');  // past the first chunk a reader takes
    struct Case {
        const char* member;
        std::string bytes;
        int geometry, images;
    };
    // The ForeignType is Bitmap in every case and the names mislead on purpose: an EMF in .bin or
    // .wmf.png is drawn, and a PNG in .bin or .png is placed.
    const Case cases[] = {{"visio/media/image1.bin", sample_emf(), 1, 0},
                          {"visio/media/image1.png", png, 0, 1},
                          {"visio/media/image1.bin", png, 0, 1},
                          {"visio/media/image1.wmf.png", sample_emf(), 1, 0}};
    for (const auto& k : cases) {
        testsupport::VsdxSpec package;
        package.pages.push_back(testsupport::page_spec("Plan", foreign("1", box(2, 2, 2, 1), "Bitmap")));
        // The target is relative to the page part, so it climbs to visio/media and names the
        // member's file.
        std::string target = "../media/" + fs::path(k.member).filename().string();
        package.pages[0].rels_xml = relationship("rId1", target);
        package.extra_members = {{k.member, k.bytes}};
        Converted c = convert("sniffed", package);
        const auto& report = c.pages.at(0).second;
        EXPECT_EQ(report.picture_geometry, k.geometry) << k.member << report.summary_text();
        EXPECT_EQ(report.images, k.images) << k.member << report.summary_text();
        EXPECT_TRUE(report.errors.empty()) << k.member << report.summary_text();
        // A placed raster picture is copied under its own file name in rack_images and must match
        // the source bytes exactly.
        if (k.images == 1) {
            std::ifstream in(c.out / "rack_images" / fs::path(k.member).filename(), std::ios::binary);
            std::string copied((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(copied, k.bytes) << k.member;
        }
    }
}

TEST(PagePictures, DamagedOrMissingPicturesLeaveAFrameOnReviewAndAnError) {
    std::string damaged = sample_emf();
    // Keeping only the first half of the records leaves a file that starts like an EMF but cannot
    // be drawn.
    damaged.resize(damaged.size() / 2);
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> members;
        const char* reason;
    };
    // Each case expects one error whose message contains its reason text: a cut-off metafile,
    // bytes that start like a GIF, and a relationship whose target part was never added.
    const Case cases[] = {{"damaged EMF", {{"visio/media/image1.emf", damaged}}, "cannot be drawn"},
                          {"no metafile behind the name", {{"visio/media/image1.emf", "GIF89a"}}, "no EMF or WMF"},
                          {"missing part", {}, "not found"}};
    for (const auto& k : cases) {
        testsupport::VsdxSpec package;
        package.pages.push_back(testsupport::page_spec("Plan", foreign("1", box(2, 2, 2, 1))));
        package.pages[0].rels_xml = relationship("rId1", "../media/image1.emf");
        package.extra_members = k.members;
        Converted c = convert("damaged-emf", package);
        const auto& report = c.pages[0].second;
        // Each failure is counted once as a frame instead of a picture.
        EXPECT_EQ(report.picture_frames, 1) << k.what;
        ASSERT_EQ(report.errors.size(), 1u) << k.what;
        EXPECT_NE(report.errors[0].message.find(k.reason), std::string::npos) << k.what << report.errors[0].message;
        auto all = sections(c.dxf);
        std::vector<const Entity*> frames;
        for (const auto& e : all["ENTITIES"]) {
            // The frame is an LWPOLYLINE on the REVIEW layer, and no IMAGE may be written in its
            // place.
            if (e.type == "LWPOLYLINE" && e.str(8) == "REVIEW") frames.push_back(&e);
            EXPECT_NE(e.type, "IMAGE") << k.what;
        }
        ASSERT_EQ(frames.size(), 1u) << k.what;
        // The frame begins at the box's lower left: pin (2, 2) less half of 2 x 1 gives (1, 1.5).
        EXPECT_EQ(frames[0]->num(10), 1);
        EXPECT_EQ(frames[0]->num(20), 1.5);
    }
}

TEST(PagePictures, AnEmbeddedObjectShowsItsPictureAndSaysItIsNotConverted) {
    // The object's own part holds only a few bytes; what is drawn comes from the EMF that the
    // object's rels part names.
    testsupport::VsdxSpec package;
    package.pages.push_back(testsupport::page_spec("Plan", foreign("1", box(2, 2, 2, 1), "Object")));
    package.pages[0].rels_xml = relationship(
        "rId1", "../embeddings/oleObject1.bin",
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships/oleObject");
    package.extra_members = {{"visio/embeddings/oleObject1.bin", "OLE"},
                             {"visio/embeddings/_rels/oleObject1.bin.rels",
                              rels_document(relationship("rId1", "../media/image1.emf"))},
                             {"visio/media/image1.emf", sample_emf()}};
    Converted c = convert("ole-object", package);
    const auto& report = c.pages[0].second;
    // The object's picture counts as drawn geometry.
    EXPECT_EQ(report.picture_geometry, 1) << report.summary_text();
    ASSERT_EQ(report.simplified.size(), 1u) << report.summary_text();
    // The object itself is listed once among the simplified items, with a reason saying it is not
    // converted.
    EXPECT_NE(report.simplified[0].reason.find("not converted"), std::string::npos);
}
}  // namespace
