// Metafile records read into the picture model: coordinates, pens, text, bitmaps, clips, and
// the limits a crafted file meets.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <variant>

#include "common/error.hpp"
#include "common/limits.hpp"
#include "metafile/reader.hpp"
#include "metafile_builder.hpp"

namespace {
using metafile::Bitmap;
using metafile::Path;
using metafile::Picture;
using metafile::Text;
using testsupport::put32;

template <class T>
std::vector<const T*> items_of(const Picture& p) {
    std::vector<const T*> out;
    for (const auto& i : p.items)
        if (auto* t = std::get_if<T>(&i)) out.push_back(t);
    return out;
}

std::vector<metafile::Point> points(const Path& p, std::size_t figure = 0) { return p.figures.at(figure).points; }

// The drawing every format is asked for: a filled triangle, a thick line, a word.
TEST(Emf, PolygonPolylineTextAndBitmapComeOutWhereTheRecordsPutThem) {
    testsupport::Emf emf(200, 100);
    emf.pen(1, 2, 0xFF0000);
    emf.brush(2, 0x00FF00);
    emf.font(3, -20, u"Arial");
    emf.select(1);
    emf.select(2);
    emf.select(3);
    emf.polygon16({{10, 10}, {90, 10}, {50, 60}});
    emf.polyline16({{100, 90}, {190, 90}});
    emf.text(120, 40, u"Rack");
    emf.bitmap(150, 10, 20, 20, 2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF});
    Picture pic = metafile::read(emf.finish());

    EXPECT_DOUBLE_EQ(pic.frame.width(), 200);
    EXPECT_DOUBLE_EQ(pic.frame.height(), 100);
    auto paths = items_of<Path>(pic);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(points(*paths[0]), (std::vector<metafile::Point>{{10, 10}, {90, 10}, {50, 60}}));
    EXPECT_TRUE(paths[0]->figures[0].closed);
    ASSERT_TRUE(paths[0]->fill);
    EXPECT_EQ(*paths[0]->fill, (common::Rgb{0, 255, 0}));
    EXPECT_EQ(points(*paths[1]), (std::vector<metafile::Point>{{100, 90}, {190, 90}}));
    EXPECT_FALSE(paths[1]->fill);
    ASSERT_TRUE(paths[1]->stroke);
    EXPECT_EQ(paths[1]->stroke->colour, (common::Rgb{255, 0, 0}));
    EXPECT_DOUBLE_EQ(paths[1]->stroke->width, 2);

    auto texts = items_of<Text>(pic);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->text, "Rack");
    EXPECT_EQ(texts[0]->face, "Arial");
    EXPECT_EQ(texts[0]->at, (metafile::Point{120, 40}));
    EXPECT_DOUBLE_EQ(texts[0]->em, 20);

    auto bitmaps = items_of<Bitmap>(pic);
    ASSERT_EQ(bitmaps.size(), 1u);
    const Bitmap& b = *bitmaps[0];
    EXPECT_EQ(b.width, 2);
    EXPECT_EQ(b.height, 2);
    EXPECT_EQ(b.origin, (metafile::Point{150, 10}));
    EXPECT_EQ(b.across, (metafile::Point{20, 0}));
    EXPECT_EQ(b.down, (metafile::Point{0, 20}));
    // Rows top to bottom, whatever order the file stores them in.
    EXPECT_EQ(std::vector<std::uint8_t>(b.rgba.begin(), b.rgba.begin() + 8),
              (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 255, 0, 255}));
    EXPECT_EQ(std::vector<std::uint8_t>(b.rgba.begin() + 8, b.rgba.end()),
              (std::vector<std::uint8_t>{0, 0, 255, 255, 255, 255, 255, 255}));
}

TEST(Wmf, PolygonPolylineAndTextComeOutInLogicalUnits) {
    testsupport::Wmf wmf(300, 150);
    wmf.pen(3, 0x0000FF);  // slot 0
    wmf.brush(0xFFFF00);   // slot 1
    wmf.font(-24, "Arial");  // slot 2
    wmf.select(0);
    wmf.select(1);
    wmf.select(2);
    wmf.polygon({{0, 0}, {100, 0}, {100, 50}});
    wmf.polyline({{10, 140}, {290, 140}});
    wmf.text(150, 75, "Caf\xE9");
    Picture pic = metafile::read(wmf.finish());

    EXPECT_DOUBLE_EQ(pic.frame.width(), 300);
    EXPECT_DOUBLE_EQ(pic.frame.height(), 150);
    auto paths = items_of<Path>(pic);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(points(*paths[0]), (std::vector<metafile::Point>{{0, 0}, {100, 0}, {100, 50}}));
    EXPECT_EQ(*paths[0]->fill, (common::Rgb{255, 255, 0}));
    EXPECT_EQ(points(*paths[1]), (std::vector<metafile::Point>{{10, 140}, {290, 140}}));
    EXPECT_EQ(paths[1]->stroke->colour, (common::Rgb{0, 0, 255}));
    EXPECT_DOUBLE_EQ(paths[1]->stroke->width, 3);
    auto texts = items_of<Text>(pic);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->text, "Caf\xC3\xA9");  // Windows-1252 made UTF-8
    EXPECT_EQ(texts[0]->at, (metafile::Point{150, 75}));
}

TEST(Emf, WorldTransformAndClipShapeWhatIsDrawn) {
    testsupport::Emf emf(100, 100);
    std::string xform;
    auto put_float = [](std::string& s, float f) {
        std::uint32_t v;
        std::memcpy(&v, &f, 4);
        put32(s, v);
    };
    for (float f : {2.0f, 0.0f, 0.0f, 2.0f, 10.0f, 0.0f}) put_float(xform, f);
    emf.record(35, xform);  // SETWORLDTRANSFORM: scale 2, move 10 right
    emf.polyline16({{0, 5}, {20, 5}});
    std::string clip;
    for (int v : {0, 0, 15, 50}) put32(clip, static_cast<std::uint32_t>(v));
    emf.record(30, clip);  // INTERSECTCLIPRECT, logical: device x 10..40
    emf.polyline16({{0, 10}, {40, 10}});
    Picture pic = metafile::read(emf.finish());
    auto paths = items_of<Path>(pic);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(points(*paths[0]), (std::vector<metafile::Point>{{10, 10}, {50, 10}}));
    EXPECT_EQ(points(*paths[1]), (std::vector<metafile::Point>{{10, 20}, {40, 20}}));
}

TEST(Emf, AClipPathCutsFillsToItsFigures) {
    // Visio's stencils draw a gradient as strips cut to a rounded shape: here a square cut to
    // two separate triangles keeps only what lies inside them.
    testsupport::Emf emf(100, 100);
    emf.brush(1, 0x808080);
    emf.select(1);
    emf.record(59, "");  // BEGINPATH
    emf.polygon16({{0, 0}, {40, 0}, {0, 40}});
    emf.polygon16({{100, 100}, {60, 100}, {100, 60}});
    emf.record(60, "");  // ENDPATH
    std::string mode;
    put32(mode, 5);
    emf.record(67, mode);  // SELECTCLIPPATH, RGN_COPY
    emf.polygon16({{0, 0}, {100, 0}, {100, 100}, {0, 100}});
    Picture pic = metafile::read(emf.finish());
    auto paths = items_of<Path>(pic);
    ASSERT_EQ(paths.size(), 1u);
    ASSERT_EQ(paths[0]->figures.size(), 2u);
    double area = 0;
    for (const auto& f : paths[0]->figures)
        for (std::size_t i = 0; i < f.points.size(); ++i) {
            const auto& a = f.points[i];
            const auto& b = f.points[(i + 1) % f.points.size()];
            area += (a.x * b.y - b.x * a.y) / 2;
        }
    EXPECT_NEAR(std::abs(area), 2 * 40 * 40 / 2.0, 1e-9);
    EXPECT_EQ(pic.approximated, 0);
}

// What a damaged or crafted file gets: a readable reason, within the limits, quickly.
// The icon trick of old stencils: a mask ANDed on, then the picture ORed over it (or a white
// mask ORed on, then the picture ANDed). On an empty page the pair leaves one bitmap: the
// picture's colours, the mask's black or white, and see-through pixels where both leave the
// background alone.
TEST(Emf, AMaskAndItsPictureBecomeOneBitmapThatShowsTheBackground) {
    testsupport::Emf emf(100, 100);
    constexpr std::uint32_t SRCAND = 0x8800C6, SRCPAINT = 0xEE0086;
    emf.bitmap(10, 10, 20, 20, 2, 2, {0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF}, SRCAND);
    emf.bitmap(10, 10, 20, 20, 2, 2, {0xFF0000, 0x000000, 0x000000, 0x00FF00}, SRCPAINT);
    emf.bitmap(40, 10, 20, 20, 2, 1, {0xFFFFFF, 0x000000}, SRCPAINT);
    emf.bitmap(40, 10, 20, 20, 2, 1, {0xFFFFFF, 0xFFFFFF}, SRCAND);
    // A mask alone keeps its black; a picture ORed alone keeps its colours.
    emf.bitmap(50, 50, 20, 20, 2, 1, {0x000000, 0xFFFFFF}, SRCAND);
    emf.bitmap(80, 80, 10, 10, 2, 1, {0x0000FF, 0x000000}, SRCPAINT);
    Picture pic = metafile::read(emf.finish());
    auto bitmaps = items_of<Bitmap>(pic);
    ASSERT_EQ(bitmaps.size(), 4u);
    EXPECT_EQ(bitmaps[0]->rgba, (std::vector<std::uint8_t>{255, 0, 0, 255, 255, 255, 255, 0,  //
                                                           0, 0, 0, 255, 0, 255, 0, 255}));
    EXPECT_EQ(bitmaps[1]->rgba, (std::vector<std::uint8_t>{255, 255, 255, 255, 0, 0, 0, 0}));
    EXPECT_EQ(bitmaps[2]->rgba, (std::vector<std::uint8_t>{0, 0, 0, 255, 255, 255, 255, 0}));
    EXPECT_EQ(bitmaps[3]->rgba, (std::vector<std::uint8_t>{0, 0, 255, 255, 0, 0, 0, 0}));
    EXPECT_EQ(pic.approximated, 0);
    EXPECT_EQ(pic.skipped, 0);
}

// Arcs, chords, pies, rounded rectangles and ANGLEARC: counter-clockwise as the picture shows
// them (y grows downwards), from the start ray to the end ray of the ellipse in their box.
TEST(Emf, ArcsChordsPiesAndRoundedCornersFollowTheirEllipse) {
    auto i32s = [](std::initializer_list<int> v) {
        std::string s;
        for (int x : v) put32(s, static_cast<std::uint32_t>(x));
        return s;
    };
    auto f32 = [](float f) {
        std::uint32_t v;
        std::memcpy(&v, &f, 4);
        std::string s;
        put32(s, v);
        return s;
    };
    const std::string quarter = i32s({0, 0, 100, 100, 100, 50, 50, 0});  // box, from the right to the top
    struct Case {
        const char* name;
        std::uint32_t type;
        std::string payload;
        bool closed;
        metafile::Point first, last;
    } cases[] = {
        {"ARC", 45, quarter, false, {100, 50}, {50, 0}},
        {"CHORD", 46, quarter, true, {100, 50}, {50, 0}},
        {"PIE", 47, quarter, true, {100, 50}, {50, 50}},
        {"ROUNDRECT", 44, i32s({0, 0, 100, 60, 20, 20}), true, {90, 0}, {10, 0}},
        // From the current position (0, 0): a line to the arc's start, then a quarter turn up.
        {"ANGLEARC", 41, i32s({50, 50, 50}) + f32(0) + f32(90), false, {0, 0}, {50, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::Emf emf(100, 100);
        emf.brush(1, 0x808080);
        emf.select(1);
        emf.record(27, i32s({0, 0}));  // MOVETOEX
        emf.record(c.type, c.payload);
        Picture pic = metafile::read(emf.finish());
        auto paths = items_of<Path>(pic);
        ASSERT_EQ(paths.size(), 1u);
        ASSERT_EQ(paths[0]->figures.size(), 1u);
        const auto& f = paths[0]->figures[0];
        EXPECT_EQ(f.closed, c.closed);
        EXPECT_EQ(bool(paths[0]->fill), c.closed);
        ASSERT_GE(f.points.size(), 3u);
        EXPECT_NEAR(f.points.front().x, c.first.x, 1e-9);
        EXPECT_NEAR(f.points.front().y, c.first.y, 1e-9);
        EXPECT_NEAR(f.points.back().x, c.last.x, 1e-9);
        EXPECT_NEAR(f.points.back().y, c.last.y, 1e-9);
        for (const auto& p : f.points) {
            EXPECT_GE(p.x, -1e-9);
            EXPECT_LE(p.x, 100 + 1e-9);
            EXPECT_GE(p.y, -1e-9);
            EXPECT_LE(p.y, 100 + 1e-9);
            // The arcs stay in their quarter: up and to the right of the centre.
            if (c.type != 44 && !(p == c.first))
                EXPECT_TRUE(p.x >= 50 - 1e-9 && p.y <= 50 + 1e-9) << p.x << "," << p.y;
        }
        EXPECT_EQ(pic.skipped, 0);
    }
}

TEST(Emf, DamagedAndHostilePicturesAreRefusedWithAReason) {
    auto base = [] {
        testsupport::Emf emf(50, 50);
        emf.polyline16({{0, 0}, {10, 10}});
        return emf;
    };
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
    };
    std::vector<Case> cases;
    {
        std::string cut = base().finish();
        cut.resize(cut.size() - 6);
        cases.push_back({"cut short", cut, "runs past the end"});
    }
    {
        std::string lying = base().finish();
        lying[88 + 6] = '\x7F';  // the polyline's size points far past the file
        cases.push_back({"record size past the end", lying, "runs past the end"});
    }
    {
        testsupport::Emf emf(50, 50);
        std::string p(16, '\0');
        put32(p, 0x7FFFFFFF);  // a polyline claiming two billion points
        emf.record(87, p);
        cases.push_back({"point count past the record", emf.finish(), "shorter than its points"});
    }
    {
        testsupport::Emf emf(50, 50);
        for (std::size_t i = 0; i <= common::MAX_METAFILE_RECORDS; ++i) emf.record(18, std::string(4, '\0'));
        cases.push_back({"too many records", emf.finish(), "records"});
    }
    {
        testsupport::Emf emf(50, 50);
        for (std::size_t i = 0; i <= common::MAX_METAFILE_SAVED_STATES; ++i) emf.record(33, "");
        cases.push_back({"saved states never restored", emf.finish(), "saves its state"});
    }
    {
        testsupport::Emf emf(50, 50);
        emf.bitmap(0, 0, 10, 10, 2, 2, {0, 0, 0, 0});
        std::string huge = emf.finish();
        // The bitmap header's width and height (after the record's fixed part) made enormous.
        std::size_t info = huge.find(std::string("\x28\x00\x00\x00\x02\x00\x00\x00", 8));
        ASSERT_NE(info, std::string::npos);
        huge.replace(info + 4, 8, std::string("\xFF\xFF\x00\x00\xFF\xFF\x00\x00", 8));
        cases.push_back({"billion-pixel bitmap", huge, "pixels"});
    }
    {
        testsupport::Emf emf(50, 50);
        std::string p = std::string(16, '\0');
        for (int v : {0, 0, 0, 0, 2, 2}) put32(p, static_cast<std::uint32_t>(v));
        for (std::uint32_t v : {0x10000000u, 40u, 0x10000100u, 16u, 0u, 0xCC0020u, 10u, 10u}) put32(p, v);
        emf.record(81, p);
        cases.push_back({"bitmap offsets outside the record", emf.finish(), "outside itself"});
    }
    cases.push_back({"not a metafile", "GIF89a", "not an EMF or WMF"});
    {
        testsupport::Emf emf(50, 50);
        emf.record(70, "EMF+");  // comments only: an EMF+ picture without plain records
        cases.push_back({"nothing drawn in plain records", emf.finish(), "nothing drawn"});
    }
    for (const auto& c : cases) {
        auto start = std::chrono::steady_clock::now();
        try {
            metafile::read(c.bytes);
            ADD_FAILURE() << c.what << ": read without complaint";
        } catch (const common::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.what << ": " << e.what();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << c.what;
    }
}

TEST(Wmf, DamagedRecordsAreRefusedWithAReason) {
    testsupport::Wmf wmf(10, 10);
    std::string p;
    testsupport::put16(p, 60000);  // a polygon of 60000 points in a record of a few bytes
    wmf.record(0x0324, p);
    EXPECT_THROW(metafile::read(wmf.finish()), common::Error);
    std::string cut = testsupport::Wmf(10, 10).finish();
    cut.resize(30);
    EXPECT_THROW(metafile::read(cut), common::Error);
}
}  // namespace
