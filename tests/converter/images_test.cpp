// Pictures of foreign shapes: found in the page parts, extracted once, placed over the shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/numbers.hpp"
#include "converter/cells.hpp"
#include "converter/images.hpp"
#include "converter/page.hpp"
#include "support.hpp"
#include "vsdx_builder.hpp"

namespace fs = std::filesystem;
using converter::ImagePlacer;

namespace {
// Formats a count through common::format_shortest; it is used for shape IDs and for the distinct
// contents of test pictures.
std::string text_of(std::size_t n) { return common::format_shortest(static_cast<double>(n)); }
// The relationship type that marks a picture. relationship() stamps it on every entry it builds,
// and the damaged-part test searches the package bytes for it.
const char* kImageType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

// A PNG header that the image reader measures (signature and IHDR; nothing else is read).
std::string png_header(unsigned width, unsigned height) {
    // Writes the most significant byte first. For example, be32(0x01020304) gives the bytes 01 02
    // 03 04.
    auto be32 = [](unsigned v) {
        return std::string{char(v >> 24), char((v >> 16) & 0xff), char((v >> 8) & 0xff), char(v & 0xff)};
    };
    std::string s("\x89PNG\r\n\x1a\n", 8);
    // The chunk follows the length, tag, data layout: a length word, the tag, then width and
    // height as big-endian words, then fixed fields and a zero word in the check-value slot.
    s += be32(13) + "IHDR" + be32(width) + be32(height) + std::string("\x08\x02\x00\x00\x00", 5) + be32(0);
    return s;
}

// The first bytes of an EMF: a format the image reader does not measure.
const std::string kEmf("\x01\x00\x00\x00\x6c\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00 EMF", 20);

// Builds one picture relationship in double quotes with Id before Target. Tests that vary the
// quoting or the attribute order write their own XML instead.
std::string relationship(const std::string& id, const std::string& target) {
    return "<Relationship Id=\"" + id + "\" Type=\"" + kImageType + "\" Target=\"" + target + "\"/>";
}

// Builds a Foreign shape whose Rel sits inside ForeignData. The cells, when given, come before
// ForeignData so Width, Height, pin and flip cells belong to the shape. Empty cells leave the size
// unset.
std::string foreign_shape(const std::string& id, const std::string& rel, const std::string& cells = {}) {
    return "<Shape ID='" + id + "' Type='Foreign'>" + cells +
           "<ForeignData ForeignType='Bitmap'><Rel r:id='" + rel + "'/></ForeignData></Shape>";
}

// Reads a whole file as raw bytes. A file that cannot be opened yields an empty string.
std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Lists the regular files beneath dir as paths relative to dir, sorted so they can be compared
// with a fixed vector. Directories themselves are not counted.
std::vector<fs::path> files_under(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dir));
    std::sort(out.begin(), out.end());
    return out;
}

// ---- reading back what the writer made ----------------------------------------------------
struct Tag {
    // One DXF group: the integer code line and the value line that follows it.
    int code;
    std::string value;
};

// Splits DXF text into code/value pairs, two lines per pair. A trailing CR is stripped so CRLF
// text parses the same. A final code line with no value line is dropped, because the loop needs
// both reads to succeed.
std::vector<Tag> tags_of(const std::string& dxf) {
    std::vector<Tag> tags;
    std::size_t pos = 0;
    auto next_line = [&](std::string& line) {
        if (pos >= dxf.size()) return false;
        std::size_t end = dxf.find('\n', pos);
        if (end == std::string::npos) end = dxf.size();
        line = dxf.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Moves past the newline. On the last line end equals size, so pos goes one beyond and the
        // next call returns false.
        pos = end + 1;
        return true;
    };
    std::string code, value;
    while (next_line(code) && next_line(value))
        tags.push_back({static_cast<int>(*common::parse_int(code)), value});
    return tags;
}

double num(const std::string& s) { return *common::parse_number(s); }

// Fields read back from one IMAGE entity. u and v are per-pixel vectors along the picture's width
// and height, so u times pixels.x is the whole bottom edge.
struct ImageEntity {
    dxf::Vec2 insert, u, v, pixels;
    std::string layer;
    std::string def;
    // Group codes 70 and 280 read as integers.
    int flags = 0, clipping = 0;
    std::vector<dxf::Vec2> clip;  // the clip boundary's corners, pixels from the top left
};
// One IMAGEDEF: its handle, which IMAGE entities name through code 340, the file path, and the
// pixel size.
struct ImageDef {
    std::string handle, file;
    dxf::Vec2 pixels;
};

// For each object whose code-0 tag equals type, collects the tags after it up to the next code 0.
// Two IMAGEs yield two bodies, in file order.
std::vector<std::vector<Tag>> objects_of_type(const std::vector<Tag>& tags, const std::string& type) {
    std::vector<std::vector<Tag>> out;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (tags[i].code != 0 || tags[i].value != type) continue;
        std::vector<Tag> body;
        for (std::size_t j = i + 1; j < tags.size() && tags[j].code != 0; ++j) body.push_back(tags[j]);
        out.push_back(body);
    }
    return out;
}

// Serialises the document and parses the text, so assertions check the groups as written rather
// than the in-memory values.
std::vector<ImageEntity> images_of(const dxf::Document& doc) {
    std::vector<ImageEntity> out;
    for (const auto& body : objects_of_type(tags_of(doc.to_string()), "IMAGE")) {
        ImageEntity e;
        for (const auto& t : body) {
            switch (t.code) {
                case 8: e.layer = t.value; break;
                case 10: e.insert.x = num(t.value); break;
                case 20: e.insert.y = num(t.value); break;
                case 11: e.u.x = num(t.value); break;
                case 21: e.u.y = num(t.value); break;
                case 12: e.v.x = num(t.value); break;
                case 22: e.v.y = num(t.value); break;
                case 13: e.pixels.x = num(t.value); break;
                case 23: e.pixels.y = num(t.value); break;
                case 340: e.def = t.value; break;
                case 70: e.flags = static_cast<int>(num(t.value)); break;
                case 280: e.clipping = static_cast<int>(num(t.value)); break;
                // Each code 14 starts a new clip corner and the following 24 fills its y. This
                // relies on every 24 coming after its 14.
                case 14: e.clip.push_back({num(t.value), 0}); break;
                case 24: e.clip.back().y = num(t.value); break;
            }
        }
        out.push_back(e);
    }
    return out;
}

// Follows the same pattern for IMAGEDEF: the handle is code 5, the file code 1, and the pixel size
// codes 10 and 20.
std::vector<ImageDef> image_defs_of(const dxf::Document& doc) {
    std::vector<ImageDef> out;
    for (const auto& body : objects_of_type(tags_of(doc.to_string()), "IMAGEDEF")) {
        ImageDef d;
        for (const auto& t : body) {
            if (t.code == 5) d.handle = t.value;
            if (t.code == 1) d.file = t.value;
            if (t.code == 10) d.pixels.x = num(t.value);
            if (t.code == 20) d.pixels.y = num(t.value);
        }
        out.push_back(d);
    }
    return out;
}

// The four corners an IMAGE covers, sorted so two boxes compare whatever corner they start at.
std::vector<dxf::Vec2> corners_of(const ImageEntity& e) {
    // du and dv are the full edges, the per-pixel vectors scaled by the pixel counts. For example,
    // a 40-pixel width with u = (1.27, 0) gives du = (50.8, 0).
    dxf::Vec2 du{e.u.x * e.pixels.x, e.u.y * e.pixels.x}, dv{e.v.x * e.pixels.y, e.v.y * e.pixels.y};
    std::vector<dxf::Vec2> c{e.insert,
                             {e.insert.x + du.x, e.insert.y + du.y},
                             {e.insert.x + dv.x, e.insert.y + dv.y},
                             {e.insert.x + du.x + dv.x, e.insert.y + du.y + dv.y}};
    return c;
}

// Maps the local box corners (0,0), (w,0), (w,h) and (0,h) through m, then scales from inches to
// drawing units. The result is the box an IMAGE should cover.
std::vector<dxf::Vec2> box_of(const converter::Mapping& m, double w, double h, double scale) {
    std::vector<dxf::Vec2> c;
    for (auto [x, y] : {std::pair{0.0, 0.0}, {w, 0.0}, {w, h}, {0.0, h}}) {
        dxf::Vec2 p = m(x, y);
        c.push_back({p.x * scale, p.y * scale});
    }
    return c;
}

void expect_same_corners(std::vector<dxf::Vec2> a, std::vector<dxf::Vec2> b, const std::string& what) {
    // The sort key rounds to millionths, so corners that differ only by float noise sort to the
    // same place. Both vectors must hold at least four points.
    auto key = [](const dxf::Vec2& p) { return std::pair{std::round(p.x * 1e6), std::round(p.y * 1e6)}; };
    auto less = [&](const dxf::Vec2& p, const dxf::Vec2& q) { return key(p) < key(q); };
    std::sort(a.begin(), a.end(), less);
    std::sort(b.begin(), b.end(), less);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(a[i].x, b[i].x, 1e-6) << what << " corner " << i;
        EXPECT_NEAR(a[i].y, b[i].y, 1e-6) << what << " corner " << i;
    }
}

// One converted page with the placer of its file, as the page walk would hold them.
struct PageRun {
    // Holds the drawing and the report of one page. Each page gets its own, so image counts and
    // errors stay per page.
    dxf::Document doc;
    converter::ConversionReport report;
};

// Writes a package into a fresh folder, opens it, and builds one ImagePlacer writing into out.
// placer is declared after document, so it is destroyed first, while the document it was built
// from still exists.
struct FileRun {
    fs::path dir, vsdx, out;
    std::unique_ptr<vsdx::Document> document;
    std::unique_ptr<ImagePlacer> placer;

    FileRun(const std::string& prefix, const testsupport::VsdxSpec& package, const std::string& base = "plan") {
        dir = testsupport::fresh_dir(prefix);
        vsdx = dir / (base + ".vsdx");
        out = dir / "out";
        fs::create_directories(out);
        testsupport::write_vsdx(vsdx, package);
        document = vsdx::Document::open(vsdx);
        // The placer gets the document and the base name; tests expect its pictures in
        // out/<base>_images.
        placer = std::make_unique<ImagePlacer>(*document, out, base);
    }

    // place_image for every top-level shape of page n (1-based); returns what each call gave.
    std::vector<bool> place_page(int n, PageRun& run, double scale = 25.4, const std::string& layer = "VISIO_IMPORT",
                                 bool create_layer = true) {
        // pages() is zero-based, hence n - 1. at() throws for a page the package lacks.
        const auto& page = document->pages().at(static_cast<std::size_t>(n - 1));
        // The same scale is passed twice. With 25.4 the tests expect millimetre results from inch
        // cells; with 1.0 the results stay in inches.
        converter::PageContext ctx{run.doc, run.report, scale, scale, 8.5, 11, false, placer.get()};
        // The layer is added only when missing. Passing create_layer false leaves it absent so the
        // writer refuses the IMAGE.
        if (create_layer && !run.doc.has_layer(layer)) run.doc.add_layer(layer, 7);
        std::vector<bool> placed;
        for (const vsdx::Shape* s : page.shapes()) {
            // Top-level shapes have no parent transform, hence nullopt.
            converter::Mapping m = converter::compose(converter::shape_transform(*s), std::nullopt);
            // The Width and Height cells give the size. Each returned bool, true when an IMAGE was
            // placed, is stored in shape order.
            placed.push_back(converter::place_image(ctx, *s, m, converter::cell(*s, "Width"),
                                                    converter::cell(*s, "Height"), layer));
        }
        return placed;
    }
};

// Builds a package with one page holding the given shapes and relationships, plus extra members
// such as the picture parts.
testsupport::VsdxSpec one_page(const std::string& shapes, const std::string& rels,
                               std::vector<std::pair<std::string, std::string>> members) {
    testsupport::VsdxSpec package;
    testsupport::PageSpec page;
    page.shapes_xml = shapes;
    page.rels_xml = rels;
    package.pages.push_back(page);
    package.extra_members = std::move(members);
    return package;
}
}  // namespace

// ---- finding the picture of a foreign shape ----------------------------------------------------

TEST(ForeignPicture, FoundWhateverTheQuotesPrefixesAndAttributeOrder) {
    const std::string png = png_header(8, 8);
    const std::string box = "<Cell N='Width' V='1'/><Cell N='Height' V='1'/>";
    struct Case {
        const char* what;
        std::string shapes, rels;
    };
    // Each case spells the same shape and picture differently. In the last case,
    // ../media/./sub/../image1.png resolves from visio/pages to visio/media/image1.png, the member
    // the other cases name.
    const std::vector<Case> cases{
        {"as Visio writes it", foreign_shape("1", "rId1", box), relationship("rId1", "../media/image1.png")},
        {"Target before Id", foreign_shape("1", "rId1", box),
         "<Relationship Target=\"../media/image1.png\" Id=\"rId1\"/>"},
        {"double quotes everywhere",
         "<Shape ID=\"1\" Type=\"Foreign\">" + box + "<ForeignData><Rel r:id=\"rId1\"/></ForeignData></Shape>",
         "<Relationship Id='rId1' Target='../media/image1.png'/>"},
        {"prefixed elements",
         "<v:Shape ID='1' Type='Foreign'><v:Cell N='Width' V='1'/><v:Cell N='Height' V='1'/>"
         "<v:ForeignData><v:Rel r:id='rId1'/></v:ForeignData></v:Shape>",
         relationship("rId1", "../media/./sub/../image1.png")},
    };
    for (const auto& c : cases) {
        // A fresh package and placer per case, so one case's extraction cannot satisfy the next.
        FileRun file("picture-found", one_page(c.shapes, c.rels, {{"visio/media/image1.png", png}}));
        PageRun run;
        EXPECT_EQ(file.place_page(1, run), std::vector<bool>{true}) << c.what;
        // extracted() is keyed by the member path after the target is resolved, so every spelling
        // must land on this one key.
        EXPECT_EQ(file.placer->extracted().count("visio/media/image1.png"), 1u) << c.what;
    }
}

// Page parts need not be numbered in page order: each page's pictures come from its own part's
// relationships, even where two pages hold a foreign shape with the same ID.
TEST(ForeignPicture, EachPageUsesTheRelationshipsOfItsOwnPart) {
    const std::string box = "<Cell N='PinX' V='1'/><Cell N='PinY' V='1'/><Cell N='Width' V='1'/><Cell N='Height' V='1'/>";
    testsupport::VsdxSpec package;
    testsupport::PageSpec first, second;
    first.name = "First";
    first.shapes_xml = foreign_shape("1", "rId1", box);
    first.rels_xml = relationship("rId1", "../media/first.png");
    second.name = "Second";
    second.shapes_xml = foreign_shape("1", "rId1", box);
    second.rels_xml = relationship("rId1", "../media/second.png");
    package.pages = {first, second};
    const char* page_type = "http://schemas.microsoft.com/visio/2010/relationships/page";
    // The first page element's contents live in page2.xml, the second's in page1.xml.
    package.extra_members = {
        {"visio/pages/_rels/pages.xml.rels",
         std::string("<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>") +
             "<Relationship Id='rId1' Type='" + page_type + "' Target='page2.xml'/>" +
             "<Relationship Id='rId2' Type='" + page_type + "' Target='page1.xml'/></Relationships>"},
        {"visio/media/first.png", png_header(8, 8)},
        {"visio/media/second.png", png_header(16, 16)}};
    fs::path dir = testsupport::fresh_dir("picture-own-part");
    testsupport::write_vsdx(dir / "plan.vsdx", package);
    // Converts the whole package and returns, per page, the DXF path and its report. The page name
    // appears in the file name and is used below to tell the pages apart.
    auto results = converter::convert_file(dir / "plan.vsdx", dir / "out");
    ASSERT_EQ(results.size(), 2u);
    for (const auto& [dxf_path, report] : results) {
        EXPECT_EQ(report.images, 1) << dxf_path;
        std::string text = read_bytes(dxf_path);
        // page2.xml (the first page) holds the second page's shapes and pictures.
        bool first_page = dxf_path.filename().string().find("First") != std::string::npos;
        // The page named First must show second.png: its contents come from page2.xml, whose
        // relationships point there.
        EXPECT_NE(text.find(first_page ? "plan_images/second.png" : "plan_images/first.png"), std::string::npos)
            << dxf_path;
    }
}

TEST(ForeignPicture, ADamagedRelationshipPartLosesThePicturesNotThePage) {
    fs::path dir = testsupport::fresh_dir("placer-damaged");
    testsupport::VsdxSpec package = one_page(foreign_shape("1", "rId1", "<Cell N='Width' V='1'/><Cell N='Height' V='1'/>"),
                                             relationship("rId1", "../media/image1.png"),
                                             {{"visio/media/image1.png", png_header(4, 4)}});
    package.deflate = false;
    // Written stored rather than deflated, so the relationship XML lies in the archive as plain
    // text that find can reach.
    testsupport::write_vsdx(dir / "a.vsdx", package);
    // Flip one byte of the stored relationship part: its checksum no longer matches.
    std::string bytes = read_bytes(dir / "a.vsdx");
    std::size_t at = bytes.find("Id=\"rId1\" Type=\"" + std::string(kImageType) + "\" Target=\"../media");
    ASSERT_NE(at, std::string::npos);
    bytes[at + 5] = 'X';
    std::ofstream(dir / "a.vsdx", std::ios::binary | std::ios::trunc) << bytes;

    auto results = converter::convert_file(dir / "a.vsdx", dir / "out");
    ASSERT_EQ(results.size(), 1u);
    // The page still converts, but no picture is counted and no images folder is made, since
    // nothing was extracted.
    EXPECT_EQ(results[0].second.images, 0);
    EXPECT_FALSE(fs::exists(dir / "out" / "a_images"));
}

// ---- extraction and its safety ---------------------------------------------------------------

TEST(ImagePlacerExtract, WritesEachPictureOnceAndOnlyInsideTheImagesFolder) {
    // Package members chosen to climb out of the folder, to replace a DXF, or to collide.
    struct Case {
        // target is the relationship target the member stands for, used only in failure messages.
        // member is the path handed to extract, and file is the name expected in plan_images.
        std::string target, member, file;
    };
    // The expected names show the following. Climbing or absolute-looking members keep only their
    // last name, and backslashes split names too (win.png). A name ending in .dxf in any case,
    // trailing dots dropped, gains an underscore. Tab and colon become underscores. An all-dots
    // name becomes image. nul.png gets a leading underscore. A second image1.png becomes
    // image1_2.png, and Image1.PNG, colliding regardless of case, becomes Image1_3.PNG.
    const std::vector<Case> cases{
        {"../media/image1.png", "visio/media/image1.png", "image1.png"},
        {"../media/../../../evil.png", "../evil.png", "evil.png"},
        {"/etc/media/passwd", "visio/pages/etc/media/passwd", "passwd"},
        {"../media/..\\..\\..\\win.png", "visio/media/..\\..\\..\\win.png", "win.png"},
        {"../media/plan.dxf", "visio/media/plan.dxf", "plan.dxf_"},
        {"../media/site.DXF..", "visio/media/site.DXF..", "site.DXF_"},
        {"../media/a\tb:c.png", "visio/media/a\tb:c.png", "a_b_c.png"},
        {"../media/...", "visio/media/...", "image"},
        {"../media/nul.png", "visio/media/nul.png", "_nul.png"},
        {"../other/media/image1.png", "visio/other/media/image1.png", "image1_2.png"},
        {"../media/Image1.PNG", "visio/media/Image1.PNG", "Image1_3.PNG"},
    };
    testsupport::VsdxSpec package;
    package.pages.push_back(testsupport::PageSpec{});
    // Each member holds "picture i", so reading a file back shows which member it came from.
    for (std::size_t i = 0; i < cases.size(); ++i) package.extra_members.push_back({cases[i].member, "picture " + text_of(i)});

    fs::path dir = testsupport::fresh_dir("placer-extract");
    testsupport::write_vsdx(dir / "plan.vsdx", package);
    fs::create_directories(dir / "out");
    // A drawing already sits in out under the base name, and no extraction may overwrite it.
    std::ofstream(dir / "out" / "plan.dxf") << "the drawing";

    auto document = vsdx::Document::open(dir / "plan.vsdx");
    ImagePlacer placer(*document, dir / "out", "plan");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // extract takes the package member path directly, not the relationship target.
        auto path = placer.extract(cases[i].member);
        ASSERT_TRUE(path) << cases[i].target;
        EXPECT_EQ(path->parent_path(), dir / "out" / "plan_images") << cases[i].target;
        EXPECT_EQ(path->filename(), cases[i].file) << cases[i].target;
        EXPECT_EQ(read_bytes(*path), "picture " + text_of(i)) << cases[i].target;
    }
    EXPECT_EQ(read_bytes(dir / "out" / "plan.dxf"), "the drawing");
    // out must hold exactly one picture per case plus plan.dxf. Adding the package itself, nothing
    // was written elsewhere under dir.
    EXPECT_EQ(files_under(dir / "out").size(), cases.size() + 1);
    EXPECT_EQ(files_under(dir).size(), cases.size() + 2);  // plus the package itself

    // A second shape showing the first picture gets the same file, written once.
    fs::remove(dir / "out" / "plan_images" / "image1.png");
    // The file was deleted, yet extract returns its path without writing it again: a member
    // already in extracted() is not reread.
    EXPECT_EQ(placer.extract("visio/media/image1.png"), dir / "out" / "plan_images" / "image1.png");
    EXPECT_FALSE(fs::exists(dir / "out" / "plan_images" / "image1.png"));
    // extracted() holds one entry per distinct member.
    EXPECT_EQ(placer.extracted().size(), cases.size());

    // A part missing from the package.
    EXPECT_EQ(placer.extract("visio/media/gone.png"), std::nullopt);
}

TEST(ImagePlacerExtract, ReplacesAnOldPictureAndFailsWithAMessageWhenTheFolderCannotBeMade) {
    fs::path dir = testsupport::fresh_dir("placer-replace");
    testsupport::VsdxSpec package;
    package.pages.push_back(testsupport::PageSpec{});
    package.extra_members = {{"visio/media/image1.png", "new"}};
    testsupport::write_vsdx(dir / "plan.vsdx", package);
    auto document = vsdx::Document::open(dir / "plan.vsdx");
    // A link left in the folder by someone else is replaced, not written through.
    fs::create_directories(dir / "out" / "plan_images");
    // The file the link points to lies outside the images folder and must keep its content.
    std::ofstream(dir / "elsewhere.png") << "keep";
    fs::create_symlink(dir / "elsewhere.png", dir / "out" / "plan_images" / "image1.png");
    ImagePlacer placer(*document, dir / "out", "plan");
    auto path = placer.extract("visio/media/image1.png");
    ASSERT_TRUE(path);
    // The new content is read at the returned path, which must now be a regular file.
    EXPECT_EQ(read_bytes(*path), "new");
    EXPECT_FALSE(fs::is_symlink(*path));
    EXPECT_EQ(read_bytes(dir / "elsewhere.png"), "keep");

    // A plain file named blocked_images stands where base blocked needs its folder, so making the
    // folder fails and extract throws common::Error.
    std::ofstream(dir / "out" / "blocked_images") << "a file where the folder should go";
    ImagePlacer blocked(*document, dir / "out", "blocked");
    EXPECT_THROW(blocked.extract("visio/media/image1.png"), common::Error);
    // folder() comes from the base name with the newline replaced by an underscore. This placer
    // never extracts anything.
    EXPECT_EQ(ImagePlacer(*document, dir / "out", "line\nbreak").folder(), dir / "out" / "line_break_images");
}

TEST(ImagePlacerExtract, RefusesAPictureThatInflatesBeyondTheLimitEvenWhenItsSizeLies) {
    fs::path dir = testsupport::fresh_dir("placer-huge");
    testsupport::VsdxSpec package;
    package.pages.push_back(testsupport::PageSpec{});
    package.extra_members = {{"visio/media/big.png", std::string(50000, 'x')}};
    // 50000 copies of one character deflate to a small member whose inflated size is large.
    testsupport::write_vsdx(dir / "honest.vsdx", package);
    // The same package whose headers claim the picture holds 10 bytes.
    std::string bytes = read_bytes(dir / "honest.vsdx");
    // Writes v as four little-endian bytes, the byte order of ZIP headers.
    auto put32 = [&](std::size_t at, unsigned v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
    };
    // The first occurrence of the name follows the local file header, whose fixed part is 30 bytes
    // long; its uncompressed size field is at offset 22.
    std::size_t local = bytes.find("visio/media/big.png");   // the local header's name
    put32(local - 30 + 22, 10);
    // The next occurrence belongs to the central directory entry, whose fixed part is 46 bytes
    // long; its uncompressed size field is at offset 24.
    std::size_t central = bytes.find("visio/media/big.png", local + 1);  // the central directory's
    put32(central - 46 + 24, 10);
    std::ofstream(dir / "lying.vsdx", std::ios::binary) << bytes;

    for (const char* name : {"honest.vsdx", "lying.vsdx"}) {
        auto document = vsdx::Document::open(dir / name);
        ImagePlacer placer(*document, dir / "out", "plan");
        // 20000 lies below the 50000 bytes the picture really inflates to but above the 10 the
        // lying headers claim. Only a limit counted on inflated bytes refuses both packages.
        placer.max_picture_bytes = 20000;
        try {
            placer.extract("visio/media/big.png");
            ADD_FAILURE() << name << ": no failure";
        } catch (const common::Error& e) {
            EXPECT_NE(std::string(e.what()).find("visio/media/big.png is too large"), std::string::npos) << e.what();
        }
        EXPECT_TRUE(placer.extracted().empty()) << name;
        // The folder may exist, but no partial picture may remain in it.
        EXPECT_TRUE(!fs::exists(dir / "out" / "plan_images") || fs::is_empty(dir / "out" / "plan_images")) << name;
    }
}

// ---- placing ---------------------------------------------------------------------------------

TEST(PlaceImage, TheImageCoversTheShapesBoxWithTheShapesDirection) {
    // A 2 x 1 inch shape pinned at its centre (3, 4), in millimetres.
    const std::string box = "<Cell N='PinX' V='3'/><Cell N='PinY' V='4'/><Cell N='Width' V='2'/>"
                            "<Cell N='Height' V='1'/><Cell N='LocPinX' V='1'/><Cell N='LocPinY' V='0.5'/>";
    struct Case {
        const char* what;
        std::string cells;
        double rotation;
        dxf::Vec2 insert;  // inches
    };
    // Sine and cosine of 30 degrees; the Angle cell holds pi/6 radians.
    const double s30 = std::sin(std::numbers::pi / 6), c30 = std::cos(std::numbers::pi / 6);
    // The insert is the pin minus the local pin turned by the shape's rotation. Plain: (3 - 1, 4 -
    // 0.5) = (2, 3.5). At 30 degrees, (1, 0.5) turns to (c30 - 0.5 s30, s30 + 0.5 c30). Flipped in
    // x, the picture turns 180 degrees from the far corner (3 + 1, 4 + 0.5) = (4, 4.5). FlipY
    // needs no turn.
    const std::vector<Case> cases{
        {"plain", "", 0, {2, 3.5}},
        {"rotated 30 degrees: at the local origin", "<Cell N='Angle' V='0.5235987755982988'/>", 30,
         {3 - c30 + 0.5 * s30, 4 - s30 - 0.5 * c30}},
        {"FlipX: turned half round, from the top right corner", "<Cell N='FlipX' V='1'/>", 180, {4, 4.5}},
        {"FlipY: upright, from the bottom left corner", "<Cell N='FlipY' V='1'/>", 0, {2, 3.5}},
        {"FlipX and FlipY", "<Cell N='FlipX' V='1'/><Cell N='FlipY' V='1'/>", 180, {4, 4.5}},
    };
    std::string shapes;
    // All five shapes share rId1, so they show one picture.
    for (std::size_t i = 0; i < cases.size(); ++i) shapes += foreign_shape(text_of(i + 1), "rId1", box + cases[i].cells);
    FileRun file("place-box",
                 one_page(shapes, relationship("rId1", "../media/image1.png"),
                          {{"visio/media/image1.png", png_header(40, 20)}}));
    PageRun run;
    // A layer other than the default checks that each IMAGE goes on the layer passed in.
    auto placed = file.place_page(1, run, 25.4, "VISIO_LAYER_3");
    ASSERT_EQ(placed, std::vector<bool>(cases.size(), true));
    EXPECT_EQ(run.report.images, static_cast<int>(cases.size()));
    EXPECT_TRUE(run.report.errors.empty());

    auto images = images_of(run.doc);
    ASSERT_EQ(images.size(), cases.size());
    const auto& page = file.document->pages()[0];
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& img = images[i];
        const auto& c = cases[i];
        EXPECT_EQ(img.layer, "VISIO_LAYER_3") << c.what;
        // u's length times 40 pixels must equal the 2-inch width, 2 × 25.4 = 50.8 mm. v's length
        // times 20 must equal the 1-inch height, 25.4 mm.
        EXPECT_NEAR(std::hypot(img.u.x, img.u.y) * img.pixels.x, 50.8, 1e-9) << c.what;
        EXPECT_NEAR(std::hypot(img.v.x, img.v.y) * img.pixels.y, 25.4, 1e-9) << c.what;
        double rotation = std::atan2(img.u.y, img.u.x) * 180 / std::numbers::pi;
        // remainder folds the difference into -180..180, so a direction of -180 passes a case
        // expecting 180.
        EXPECT_NEAR(std::remainder(rotation - c.rotation, 360.0), 0.0, 1e-9) << c.what;
        EXPECT_NEAR(img.insert.x, c.insert.x * 25.4, 1e-9) << c.what;
        EXPECT_NEAR(img.insert.y, c.insert.y * 25.4, 1e-9) << c.what;
        converter::Mapping m = converter::shape_transform(*page.shapes()[i]);
        // The corners must match even for flipped shapes, where the picture is turned rather than
        // mirrored.
        expect_same_corners(corners_of(img), box_of(m, 2, 1, 25.4), c.what);
    }
    auto defs = image_defs_of(run.doc);
    // Five IMAGEs share a single IMAGEDEF.
    ASSERT_EQ(defs.size(), 1u);  // one definition for one picture file
    // The path is relative: the images folder, then the file, beside the DXF saved into out.
    EXPECT_EQ(defs[0].file, "plan_images/image1.png");
    EXPECT_EQ(defs[0].pixels, (dxf::Vec2{40, 20}));
    EXPECT_EQ(images[0].pixels, (dxf::Vec2{40, 20}));

    fs::path dxf_path = file.out / "plan.dxf";
    run.doc.save(dxf_path);
    // check_dxf_files runs the support checker over the saved file; status 0 means it accepted the
    // file.
    auto check = testsupport::check_dxf_files({dxf_path});
    EXPECT_EQ(check.status, 0) << check.output;
}

// A picture cropped in Visio (the crop cells put it partly outside its shape's box) is
// placed whole and clipped to the part the box shows, also in a mirrored shape.
TEST(PlaceImage, ACroppedPictureIsClippedToTheShapesBox) {
    const std::string box = "<Cell N='PinX' V='3'/><Cell N='PinY' V='4'/><Cell N='Width' V='2'/>"
                            "<Cell N='Height' V='1'/><Cell N='LocPinX' V='1'/><Cell N='LocPinY' V='0.5'/>";
    struct Case {
        const char* what;
        std::string cells;
        dxf::Vec2 lo, hi;  // clip corners in pixels of the 40 x 20 picture
    } cases[] = {
        // The picture spreads over (-1, 0) to (3, 2) of the 2 x 1 box: its middle half across,
        // its lower half up (pixel rows count from the top).
        {"plain", "", {9.5, 9.5}, {29.5, 19.5}},
        {"FlipY: the box shows the picture's upper half", "<Cell N='FlipY' V='1'/>", {9.5, -0.5}, {29.5, 9.5}},
    };
    std::string shapes;
    for (std::size_t i = 0; i < std::size(cases); ++i) shapes += foreign_shape(text_of(i + 1), "rId1", box + cases[i].cells);
    FileRun file("place-crop", one_page(shapes, relationship("rId1", "../media/image1.png"),
                                        {{"visio/media/image1.png", png_header(40, 20)}}));
    PageRun run;
    const auto& page = file.document->pages()[0];
    // The context is built by hand because this test calls the longer place_image form.
    converter::PageContext ctx{run.doc, run.report, 25.4, 25.4, 8.5, 11, false, file.placer.get()};
    run.doc.add_layer("VISIO_IMPORT", 7);
    for (const vsdx::Shape* s : page.shapes()) {
        converter::Mapping m = converter::compose(converter::shape_transform(*s), std::nullopt);
        // The four numbers give the picture's spread in the box's inches, and the Vec2 gives the 2
        // x 1 box size.
        ASSERT_TRUE(converter::place_image(ctx, *s, m, -1, 0, 4, 2, "VISIO_IMPORT", dxf::Vec2{2, 1}));
    }
    auto images = images_of(run.doc);
    ASSERT_EQ(images.size(), std::size(cases));
    for (std::size_t i = 0; i < images.size(); ++i) {
        const auto& c = cases[i];
        // Plain case worked through: 40 pixels over 4 inches is 10 per inch, so box x 0..2, from
        // the picture's edge at -1, is pixels 10..30. 20 rows over 2 inches put the lower inch at
        // rows 10..20 from the top. The expected corners are half a pixel less. FlipY shows rows
        // 0..10, hence -0.5..9.5.
        EXPECT_EQ(images[i].flags & 4, 4) << c.what;
        EXPECT_EQ(images[i].clipping, 1) << c.what;
        // The boundary is a rectangle given by two opposite corners.
        ASSERT_EQ(images[i].clip.size(), 2u) << c.what;
        EXPECT_NEAR(images[i].clip[0].x, c.lo.x, 1e-9) << c.what;
        EXPECT_NEAR(images[i].clip[0].y, c.lo.y, 1e-9) << c.what;
        EXPECT_NEAR(images[i].clip[1].x, c.hi.x, 1e-9) << c.what;
        EXPECT_NEAR(images[i].clip[1].y, c.hi.y, 1e-9) << c.what;
        EXPECT_NEAR(std::hypot(images[i].u.x, images[i].u.y) * 40, 4 * 25.4, 1e-9) << c.what;  // placed whole
    }
    fs::path dxf_path = file.out / "plan.dxf";
    run.doc.save(dxf_path);
    auto check = testsupport::check_dxf_files({dxf_path});
    EXPECT_EQ(check.status, 0) << check.output;
}

TEST(PlaceImage, AnUnreadablePictureStillCoversTheBoxAt100By100Pixels) {
    const std::string box = "<Cell N='PinX' V='1'/><Cell N='PinY' V='1'/><Cell N='Width' V='2'/>"
                            "<Cell N='Height' V='1'/><Cell N='LocPinX' V='1'/><Cell N='LocPinY' V='0.5'/>";
    // The reader does not measure EMF. cut.png keeps 20 bytes: signature 8, length 4 and tag 4,
    // then only the width word, so the height is missing.
    FileRun file("place-emf",
                 one_page(foreign_shape("1", "rId1", box) + foreign_shape("2", "rId2", box),
                          relationship("rId1", "../media/image1.emf") + relationship("rId2", "../media/cut.png"),
                          {{"visio/media/image1.emf", kEmf}, {"visio/media/cut.png", png_header(9, 9).substr(0, 20)}}));
    PageRun run;
    // Scale 1.0 keeps inches. Pin (1, 1) less local pin (1, 0.5) puts the box at (0, 0.5) to (2,
    // 1.5).
    EXPECT_EQ(file.place_page(1, run, 1.0), (std::vector<bool>{true, true}));
    auto images = images_of(run.doc);
    ASSERT_EQ(images.size(), 2u);
    for (const auto& img : images) {
        // Both unreadable pictures are given 100 x 100 pixels and stretched over the box.
        EXPECT_EQ(img.pixels, (dxf::Vec2{100, 100}));
        expect_same_corners(corners_of(img), {{0, 0.5}, {2, 0.5}, {2, 1.5}, {0, 1.5}}, "inches");
    }
}

TEST(PlaceImage, OnePictureOnTwoPagesIsOneFileAndEachPageCountsItsOwn) {
    const std::string rels = relationship("rId1", "../media/image1.png");
    const std::string box = "<Cell N='Width' V='1'/><Cell N='Height' V='1'/>";
    testsupport::VsdxSpec package;
    testsupport::PageSpec p1, p2;
    p1.shapes_xml = foreign_shape("1", "rId1", box) + foreign_shape("2", "rId1", box);
    p1.rels_xml = rels;
    p2.name = "Page-2";
    p2.shapes_xml = foreign_shape("1", "rId1", box);
    p2.rels_xml = rels;
    package.pages = {p1, p2};
    package.extra_members = {{"visio/media/image1.png", png_header(8, 8)}};
    // Both pages share the one placer, as a whole file's pages would.
    FileRun file("place-twice", package);

    PageRun one, two;
    file.place_page(1, one);
    file.place_page(2, two);
    EXPECT_TRUE(one.report.errors.empty() && two.report.errors.empty());
    EXPECT_EQ(one.report.images, 2);
    EXPECT_EQ(two.report.images, 1);
    EXPECT_EQ(images_of(one.doc).size(), 2u);
    EXPECT_EQ(images_of(two.doc).size(), 1u);
    // Three placements lead to a single extraction.
    EXPECT_EQ(file.placer->extracted().size(), 1u);
    // Nothing else is in out, since no DXF is saved here.
    EXPECT_EQ(files_under(file.out), std::vector<fs::path>{fs::path("plan_images") / "image1.png"});
}

TEST(PlaceImage, DeclinesWithoutAnEntryAndLeavesTheShapeToItsGeometry) {
    const std::string png = png_header(8, 8);
    struct Case {
        const char* what;
        std::string shapes, rels;
    };
    // Each case declines for its own reason. A Rel outside ForeignData is not looked at. The
    // embeddings target has the image type but is absent from the package. The ActiveX part is
    // present, but its relationship type is not the image type. gone.png is missing. rId2 has no
    // relationship. The plain shape is not Foreign.
    const std::vector<Case> cases{
        {"Rel outside ForeignData", "<Shape ID='1' Type='Foreign'><Rel r:id='rId1'/></Shape>",
         relationship("rId1", "../media/image1.png")},
        {"relationship to something else", foreign_shape("1", "rId1"), relationship("rId1", "../embeddings/x.bin")},
        {"an ActiveX control, present in the package", foreign_shape("1", "rId1"),
         "<Relationship Id='rId1' Type='http://schemas.microsoft.com/office/2006/relationships/activeXControlBinary' "
         "Target='../activeX/activeX1.bin'/>"},
        {"picture missing from the package", foreign_shape("1", "rId1"), relationship("rId1", "../media/gone.png")},
        {"other relationship id", foreign_shape("1", "rId2"), relationship("rId1", "../media/image1.png")},
        {"page without foreign shapes", "<Shape ID='1' Type='Shape'/>", relationship("rId1", "../media/image1.png")},
    };
    for (const auto& c : cases) {
        FileRun file("place-declines", one_page(c.shapes, c.rels,
                                                {{"visio/media/image1.png", png}, {"visio/activeX/activeX1.bin", png}}));
        PageRun run;
        // Every case returns false with no error: declining is not a failure.
        EXPECT_EQ(file.place_page(1, run), std::vector<bool>{false}) << c.what;
        EXPECT_EQ(run.report.images, 0) << c.what;
        EXPECT_TRUE(run.report.errors.empty()) << c.what;
        EXPECT_TRUE(images_of(run.doc).empty()) << c.what;
        // The images folder is made only when something is extracted.
        EXPECT_FALSE(fs::exists(file.out / "plan_images")) << c.what;
    }
}

TEST(PlaceImage, AFailedPlacementIsReportedAsAnImageError) {
    // The writer refuses an IMAGE on a layer the document lacks: the shape is left to its geometry.
    FileRun file("place-fails", one_page(foreign_shape("4", "rId1"), relationship("rId1", "../media/image1.png"),
                                         {{"visio/media/image1.png", png_header(8, 8)}}));
    PageRun run;
    // The layer is neither created nor present, so the writer refuses the IMAGE.
    EXPECT_EQ(file.place_page(1, run, 25.4, "NO_SUCH_LAYER", /*create_layer=*/false), std::vector<bool>{false});
    // The refusal is recorded once, against shape 4, and is not counted as an image.
    ASSERT_EQ(run.report.errors.size(), 1u);
    EXPECT_EQ(run.report.errors[0].shape_id, "4");
    EXPECT_TRUE(run.report.errors[0].message.starts_with("image: ")) << run.report.errors[0].message;
    EXPECT_EQ(run.report.images, 0);
}
