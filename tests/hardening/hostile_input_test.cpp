// Hostile and damaged drawings, each converted by the worker program in a child process with a
// memory bound, so that a crash, a hang or runaway memory fails the test instead of the runner.
// Whatever the input, the promise is the same: the worker either succeeds with DXFs that the
// checkers accept or fails with one "error: ..." line, writes nothing outside the output
// folder and leaves no half-written file in it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/numbers.hpp"
#include "common/text.hpp"
#include "engine/engine.hpp"
#include "platform/process.hpp"
#include "support.hpp"
#include "vsd_converter/svg_to_dxf.hpp"
#include "vsdx_builder.hpp"
#include "zip_bomb.hpp"

namespace {
namespace fs = std::filesystem;
using testsupport::page_spec;
using testsupport::VsdxSpec;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Far above what any of these drawings legitimately needs (the reader may hold up to 1 GB of
// parts), far below what a runaway allocation reaches.
constexpr long long kMemoryBoundMb = 3072;

std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
void write_bytes(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

std::string last_line(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    auto nl = text.rfind('\n');
    return nl == std::string::npos ? text : text.substr(nl + 1);
}

struct Outcome {
    platform::ProcessResult run;
    std::vector<fs::path> dxfs;
    long long peak_rss_mb = -1;  // the worker's peak resident memory; -1 when unknown
    std::string message() const { return last_line(run.err); }
};

// Runs the worker as a child of a small Python program that reports the worker's peak memory
// on the last line of standard error, so a test can tell a bounded read from one that merely
// survived its memory limit.
constexpr const char* kPeakRss =
    "import os, resource, subprocess, sys\n"
    "r = subprocess.run(sys.argv[1:], restore_signals='HOSTILE_KEEP_SIGNALS' not in os.environ)\n"
    "sys.stderr.write('\\npeak-rss-kb: %d\\n' % resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n"
    "sys.exit(r.returncode if r.returncode >= 0 else 128 - r.returncode)\n";

class Hostile : public ::testing::Test {
protected:
    void SetUp() override {
        worker_ = testsupport::binary_dir() / "apps" / "linaform-worker";
        if (!fs::exists(worker_)) FAIL() << "build linaform-worker first";
        root_ = testsupport::fresh_dir("hostile-");
        fs::create_directories(root_ / "in");
    }
    void TearDown() override {
        if (!HasFailure()) {
            std::error_code ec;
            fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
            fs::remove_all(root_, ec);
        }
    }

    fs::path input(const std::string& name) const { return root_ / "in" / fs::path(name); }
    fs::path out() const { return root_ / "out"; }

    // Runs the worker on `in` into `out_dir` under the memory bound; `limits` are more shell
    // commands run before it (e.g. a file size limit).
    Outcome convert(const fs::path& in, const fs::path& out_dir, const std::string& limits = "") {
        std::string script = limits;
        if (kSanitized)
            // AddressSanitizer reserves terabytes of address space, so it bounds memory itself.
            script += "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}hard_rss_limit_mb=" +
                      std::to_string(kMemoryBoundMb) + ":max_allocation_size_mb=" + std::to_string(kMemoryBoundMb) +
                      ":allocator_may_return_null=0\"; ";
        else
            script += "ulimit -v " + std::to_string(kMemoryBoundMb * 1024) + "; ";
        script += "exec python3 -c \"$0\" \"$@\"";
        platform::ProcessOptions options;
        options.time_limit = std::chrono::seconds(kSanitized ? 400 : 200);
        Outcome o{platform::run_process({"/bin/sh", "-c", script, kPeakRss, worker_.string(), in.string(),
                                         out_dir.string(), "mm"},
                                        options),
                  {}};
        std::string& err = o.run.err;
        while (!err.empty() && err.back() == '\n') err.pop_back();
        if (auto at = err.rfind("peak-rss-kb: "); at != std::string::npos) {
            o.peak_rss_mb = common::parse_int(std::string_view(err).substr(at + 13)).value_or(-1) / 1024;
            err.erase(at);
            while (!err.empty() && err.back() == '\n') err.pop_back();
        }
        if (fs::is_directory(out_dir))
            for (const auto& e : fs::recursive_directory_iterator(out_dir))
                if (e.path().extension() == ".dxf") o.dxfs.push_back(e.path());
        std::sort(o.dxfs.begin(), o.dxfs.end());
        return o;
    }
    Outcome convert(const fs::path& in) { return convert(in, out()); }

    // The promise every hostile input is held to, whatever else its test expects.
    void expect_sound(const Outcome& o, const fs::path& out_dir) {
        const auto& r = o.run;
        EXPECT_FALSE(r.timed_out) << "the worker hung";
        if (r.exit_code == 0) {
            EXPECT_TRUE(last_line(r.out).starts_with("{\"dxf_count\": ")) << r.out;
        } else {
            EXPECT_EQ(r.exit_code, 1) << "the worker crashed:\n" << r.err;
            EXPECT_EQ(r.out, "") << "a failure printed a summary";
            EXPECT_TRUE(o.message().starts_with("error: ") && o.message().size() > 7)
                << "no clear message as the last line:\n" << r.err;
        }
        // Nothing beside the input and the output folder.
        for (const auto& e : fs::recursive_directory_iterator(root_)) {
            const fs::path& p = e.path();
            bool inside_out = !out_dir.empty() && (p == out_dir || p.string().starts_with(out_dir.string() + "/"));
            bool ours = p.string().starts_with((root_ / "in").string()) || p.string().starts_with((root_ / "keep").string());
            if (!(ours || inside_out))
                ADD_FAILURE() << "written outside the output folder: " << p;
        }
        // No half-written file: no temporary left, every DXF accepted by the checkers.
        if (fs::is_directory(out_dir))
            for (const auto& e : fs::recursive_directory_iterator(out_dir)) {
                std::string n = e.path().filename().string();
                EXPECT_TRUE(n.find(".tmp-") == std::string::npos && !n.ends_with(".part"))
                    << "left behind: " << e.path();
            }
        if (!o.dxfs.empty()) {
            // The checkers take plain names; a name with a line break goes through a copy.
            std::vector<fs::path> checked;
            fs::path plain = root_ / "keep";
            fs::create_directories(plain);
            for (std::size_t i = 0; i < o.dxfs.size(); ++i) {
                checked.push_back(plain / ("d" + std::to_string(i) + ".dxf"));
                fs::copy_file(o.dxfs[i], checked.back(), fs::copy_options::overwrite_existing);
            }
            auto check = testsupport::check_dxf_files(checked);
            EXPECT_EQ(check.status, 0) << check.output;
        }
    }

    Outcome convert_checked(const fs::path& in) {
        Outcome o = convert(in);
        expect_sound(o, out());
        return o;
    }

    fs::path worker_, root_;
};

std::string nested_groups(int depth) {
    std::string xml;
    xml.reserve(static_cast<std::size_t>(depth) * 80);
    for (int i = 1; i <= depth; ++i)
        xml += "<Shape ID='" + std::to_string(i) +
               "' Type='Group'><Cell N='PinX' V='1'/><Cell N='Width' V='1'/><Cell N='Height' V='1'/><Shapes>";
    xml += "<Shape ID='0' Type='Shape'><Cell N='Width' V='1'/><Cell N='Height' V='1'/></Shape>";
    for (int i = 1; i <= depth; ++i) xml += "</Shapes></Shape>";
    return xml;
}

const char* kBox =
    "<Shape ID='1' Type='Shape'><Cell N='PinX' V='2'/><Cell N='PinY' V='2'/><Cell N='Width' V='1'/>"
    "<Cell N='Height' V='1'/><Section N='Geometry' IX='0'><Row T='MoveTo' IX='1'><Cell N='X' V='0'/>"
    "<Cell N='Y' V='0'/></Row><Row T='LineTo' IX='2'><Cell N='X' V='1'/><Cell N='Y' V='1'/></Row></Section>"
    "<Text>box</Text></Shape>";

VsdxSpec one_page(const std::string& shapes) {
    VsdxSpec pkg;
    pkg.pages.push_back(page_spec("Page-1", shapes));
    return pkg;
}

// Damaged and malformed packages: each fails with its own clear message, or converts.
TEST_F(Hostile, DamagedPackagesFailWithOneClearMessage) {
    struct Case {
        const char* what;
        std::string bytes;  // the file as it lies on the disk
        const char* message;  // part of the expected failure; nullptr when it must convert
    };
    fs::path sound = root_ / "sound.vsdx";
    testsupport::write_vsdx(sound, one_page(kBox));
    std::string whole = read_bytes(sound);
    fs::remove(sound);

    VsdxSpec broken = one_page(kBox);
    broken.extra_members.push_back({"visio/pages/page1.xml", "<PageContents><Shapes><Shape ID='1'>"});
    testsupport::write_vsdx(sound, broken);
    std::string not_well_formed = read_bytes(sound);

    VsdxSpec no_pages;
    testsupport::write_vsdx(sound, no_pages);
    std::string without_pages = read_bytes(sound);
    fs::remove(sound);

    const std::vector<Case> cases = {
        {"not a ZIP at all", "This is plain text, not a drawing.\n", "not a Visio package"},
        {"an empty file", "", "not a Visio package"},
        {"a ZIP cut short", whole.substr(0, whole.size() / 2), "drawing.vsdx"},
        {"a ZIP cut before its directory", whole.substr(0, whole.size() - 30), "drawing.vsdx"},
        {"a page part that is not well-formed XML", not_well_formed, "not well-formed XML"},
        {"a package without pages", without_pages, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path in = input("drawing.vsdx");
        write_bytes(in, c.bytes);
        fs::remove_all(out());
        Outcome o = convert_checked(in);
        if (c.message) {
            EXPECT_EQ(o.run.exit_code, 1);
            EXPECT_NE(o.message().find(c.message), std::string::npos) << o.message();
            EXPECT_TRUE(o.dxfs.empty());
        } else {
            EXPECT_EQ(o.run.exit_code, 0) << o.run.err;
            EXPECT_EQ(last_line(o.run.out), R"({"dxf_count": 0, "clean": 0, "images": 0, "review": 0, "errors": 0, "outputs": []})");
        }
    }
}

// A document type declaration may define entities that expand a billion times or read a file
// of the machine; neither may happen: the text stays as written.
TEST_F(Hostile, EntityDefinitionsAreNeitherExpandedNorRead) {
    fs::path secret = root_ / "in" / "secret.txt";
    write_bytes(secret, "TOP-SECRET-CONTENT");
    std::string doctype =
        "<!DOCTYPE PageContents [<!ENTITY a 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'>"
        "<!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'><!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;'>"
        "<!ENTITY d '&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;'><!ENTITY e '&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;'>"
        "<!ENTITY f '&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;'><!ENTITY g '&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;'>"
        "<!ENTITY h '&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;'><!ENTITY i '&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;'>"
        "<!ENTITY file SYSTEM 'file://" +
        secret.string() + "'>]>";
    std::string page = doctype +
                       "<PageContents xmlns='http://schemas.microsoft.com/office/visio/2012/main'><Shapes>"
                       "<Shape ID='1' Type='Shape'><Cell N='PinX' V='2'/><Cell N='PinY' V='2'/>"
                       "<Cell N='Width' V='1'/><Cell N='Height' V='1'/><Text>&i;|&file;</Text></Shape>"
                       "</Shapes></PageContents>";
    VsdxSpec pkg = one_page("");
    pkg.extra_members.push_back({"visio/pages/page1.xml", page});
    pkg.extra_members.push_back({"visio/document.xml",
                                  doctype + "<VisioDocument xmlns='http://schemas.microsoft.com/office/visio/2012/"
                                            "main'><DocumentSettings/>&i;&file;</VisioDocument>"});
    fs::path in = input("entities.vsdx");
    testsupport::write_vsdx(in, pkg);

    Outcome o = convert_checked(in);
    for (const auto& dxf : o.dxfs) {
        std::string text = read_bytes(dxf);
        EXPECT_EQ(text.find("TOP-SECRET-CONTENT"), std::string::npos) << "a file was read through an entity";
        EXPECT_EQ(text.find("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"), std::string::npos)
            << "an entity was expanded";
        EXPECT_LT(text.size(), 1u << 20);
    }
}

// Nesting never exhausts the stack: the shallow part of the drawing is kept and the rest is
// recorded as an error.
TEST_F(Hostile, HundredThousandNestedGroupsEndCleanly) {
    fs::path in = input("deep.vsdx");
    testsupport::write_vsdx(in, one_page(std::string(kBox) + nested_groups(100000)));
    Outcome o = convert_checked(in);
    ASSERT_EQ(o.run.exit_code, 0) << o.run.err;
    EXPECT_NE(o.run.out.find("\"errors\": 1"), std::string::npos) << o.run.out;
}

// Relationships that point back at their own source, and masters that inherit from each other
// or from themselves, end as any other drawing does.
TEST_F(Hostile, CircularRelationshipsAndMastersEndCleanly) {
    VsdxSpec pkg = one_page("<Shape ID='1' Master='2'><Cell N='PinX' V='2'/><Cell N='PinY' V='2'/></Shape>"
                             "<Shape ID='3' Master='3'><Cell N='PinX' V='3'/></Shape>");
    // Master 2's only shape inherits from master 3's, which inherits back; master 4 from itself.
    pkg.masters.push_back(testsupport::master_spec(
        "2", "A", "<Shape ID='5' Master='3' MasterShape='6' LineStyle='7'><Cell N='Width' V='1'/></Shape>"));
    pkg.masters.push_back(
        testsupport::master_spec("3", "B", "<Shape ID='6' Master='2' MasterShape='5'><Cell N='Height' V='1'/></Shape>"));
    pkg.masters.push_back(testsupport::master_spec("4", "C", "<Shape ID='7' Master='4' MasterShape='7'/>"));
    // Styles whose parents run in a circle.
    pkg.document_xml_extra =
        "<StyleSheets><StyleSheet ID='7' LineStyle='8' FillStyle='8' TextStyle='8'/>"
        "<StyleSheet ID='8' LineStyle='7' FillStyle='7' TextStyle='7'/></StyleSheets>";
    // The page's relationships name the page itself, and the pages part, as further parts.
    pkg.pages[0].rels_xml =
        "<Relationship Id='rId1' Type='http://schemas.microsoft.com/visio/2010/relationships/page' "
        "Target='page1.xml'/><Relationship Id='rId2' Type='http://schemas.microsoft.com/visio/2010/relationships/"
        "pages' Target='pages.xml'/>";
    fs::path in = input("circles.vsdx");
    testsupport::write_vsdx(in, pkg);
    Outcome o = convert_checked(in);
    EXPECT_EQ(o.run.exit_code, 0) << o.run.err;

    // The document's own relationships lead from the pages part back to the document.
    VsdxSpec loop = one_page(kBox);
    loop.extra_members.push_back(
        {"visio/pages/_rels/pages.xml.rels",
         "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
         "<Relationship Id='rId1' Type='http://schemas.microsoft.com/visio/2010/relationships/page' "
         "Target='../document.xml'/></Relationships>"});
    fs::path in2 = input("loop.vsdx");
    testsupport::write_vsdx(in2, loop);
    fs::remove_all(out());
    Outcome o2 = convert(in2);
    expect_sound(o2, out());
}

// Cells whose values overflow or are not numbers at all leave no NaN or infinity in the DXF.
TEST_F(Hostile, CellsOfInfinityAndNanGiveAValidDxf) {
    std::string shapes;
    int id = 1;
    for (const char* v : {"1e999", "-1e999", "NaN", "nan", "inf", "-INF", "1e308", "4.9e-324"}) {
        std::string s = std::string("<Cell N='PinX' V='") + v + "'/><Cell N='PinY' V='" + v + "'/><Cell N='Width' V='" +
                        v + "'/><Cell N='Height' V='" + v + "'/><Cell N='Angle' V='" + v + "'/><Cell N='LineWeight' V='" +
                        v + "'/><Cell N='LocPinX' V='" + v + "'/>";
        std::string geom = std::string("<Section N='Geometry' IX='0'><Row T='MoveTo' IX='1'><Cell N='X' V='") + v +
                           "'/><Cell N='Y' V='0'/></Row><Row T='ArcTo' IX='2'><Cell N='X' V='1'/><Cell N='Y' V='" + v +
                           "'/><Cell N='A' V='" + v + "'/></Row><Row T='EllipticalArcTo' IX='3'><Cell N='X' V='" + v +
                           "'/><Cell N='Y' V='1'/><Cell N='A' V='" + v + "'/><Cell N='B' V='1'/><Cell N='C' V='" + v +
                           "'/><Cell N='D' V='" + v + "'/></Row><Row T='Ellipse' IX='4'><Cell N='X' V='" + v +
                           "'/><Cell N='Y' V='1'/><Cell N='A' V='" + v + "'/><Cell N='B' V='1'/><Cell N='C' V='1'/>"
                           "<Cell N='D' V='" + v + "'/></Row></Section>";
        std::string text = std::string("<Section N='Character'><Row IX='0'><Cell N='Size' V='") + v +
                           "'/></Row></Section><Text>t</Text>";
        std::string plain = std::to_string(id), group = std::to_string(id + 1), member = std::to_string(id + 2);
        id += 3;
        shapes += "<Shape ID='" + plain + "' Type='Shape'>" + s + geom + text + "</Shape>";
        shapes += "<Shape ID='" + group + "' Type='Group'>" + s + "<Shapes><Shape ID='" + member +
                  "' Type='Shape'><Cell N='Width' V='1'/><Cell N='Height' V='1'/>" + geom + "</Shape></Shapes></Shape>";
    }
    VsdxSpec pkg = one_page(std::string(kBox) + shapes);
    pkg.pages[0].width = "1e999";
    pkg.pages[0].page_sheet_xml = "<Cell N='DrawingScale' V='NaN'/><Cell N='PageScale' V='1e999'/>";
    fs::path in = input("overflow.vsdx");
    testsupport::write_vsdx(in, pkg);
    Outcome o = convert_checked(in);
    ASSERT_EQ(o.run.exit_code, 0) << o.run.err;
    for (const auto& dxf : o.dxfs) {
        std::string text = common::to_lower_ascii(read_bytes(dxf));
        EXPECT_EQ(text.find("nan"), std::string::npos);
        EXPECT_EQ(text.find("inf"), std::string::npos);
    }
}

// A picture member whose name climbs out of the images folder, or starts at the root, is
// copied inside it or not at all.
TEST_F(Hostile, PictureNamesCannotClimbOutOfTheOutputFolder) {
    std::string png = read_bytes(testsupport::source_dir() / "resources" / "logo.png");
    if (png.empty()) png = "\x89PNG\r\n\x1a\n";
    std::string shapes, rels;
    std::vector<std::string> targets = {"../../../../escape1.png", "../media/../../../../escape2.png",
                                        "/escape3.png", "..\\..\\escape4.png", "../media/%2e%2e/%2e%2e/escape5.png"};
    VsdxSpec pkg;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        std::string n = std::to_string(i + 1);
        shapes += "<Shape ID='" + n + "' Type='Foreign'><Cell N='PinX' V='" + n +
                  "'/><Cell N='PinY' V='1'/><Cell N='Width' V='1'/><Cell N='Height' V='1'/>"
                  "<Cell N='ImgWidth' V='1'/><Cell N='ImgHeight' V='1'/><ForeignData ForeignType='Bitmap'>"
                  "<Rel r:id='rId" + n + "'/></ForeignData></Shape>";
        rels += "<Relationship Id='rId" + n +
                "' Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/image' Target='" +
                targets[i] + "'/>";
    }
    pkg.pages.push_back(page_spec("Page-1", shapes));
    pkg.pages[0].rels_xml = rels;
    // Members under the very names the targets resolve to, whichever way a reader resolves them.
    for (const char* member : {"../../escape1.png", "escape1.png", "escape2.png", "../escape2.png", "escape3.png",
                               "/escape3.png", "..\\..\\escape4.png", "escape5.png", "visio/media/escape5.png",
                               "visio/escape1.png", "media/escape1.png"})
        pkg.extra_members.push_back({member, png});
    fs::path in = input("climb.vsdx");
    testsupport::write_vsdx(in, pkg);
    Outcome o = convert_checked(in);
    for (int i = 1; i <= 5; ++i) {
        std::string name = "escape" + std::to_string(i) + ".png";
        for (fs::path dir = root_; dir != dir.parent_path() && dir != testsupport::binary_dir().parent_path();
             dir = dir.parent_path())
            EXPECT_FALSE(fs::exists(dir / name)) << dir / name;
        EXPECT_FALSE(fs::exists(fs::path("/") / name));
    }
}

// A file name may hold a line break on Linux: the report's "Source:" line and the custom
// property still make a valid DXF.
TEST_F(Hostile, FileNameWithLineBreakGivesValidReport) {
    fs::path in = input("two\nlines\r.vsdx");
    testsupport::write_vsdx(in, one_page(kBox));
    Outcome o = convert_checked(in);
    ASSERT_EQ(o.run.exit_code, 0) << o.run.err;
    ASSERT_EQ(o.dxfs.size(), 1u);
    std::string text = read_bytes(o.dxfs[0]);
    EXPECT_NE(text.find("Source: two lines"), std::string::npos);
    EXPECT_NE(text.find("LINAFORM_SOURCE"), std::string::npos);
}

// An output folder that cannot be made or written: one message, nothing half-written.
TEST_F(Hostile, UnwritableOutputFolderGivesOneMessageAndNoPartialFile) {
    fs::path in = input("drawing.vsdx");
    std::string png = read_bytes(testsupport::source_dir() / "resources" / "logo.png");
    // Enough shapes that the DXF outgrows the file size limit below.
    std::string boxes;
    for (int i = 10; i < 400; ++i) {
        std::string box = kBox;
        boxes += box.replace(box.find("ID='1'"), 6, "ID='" + std::to_string(i) + "'");
    }
    VsdxSpec pkg = one_page(boxes +
                             "<Shape ID='2' Type='Foreign'><Cell N='PinX' V='4'/><Cell N='PinY' V='4'/>"
                             "<Cell N='Width' V='1'/><Cell N='Height' V='1'/><Cell N='ImgWidth' V='1'/>"
                             "<ForeignData ForeignType='Bitmap'><Rel r:id='rId1'/></ForeignData></Shape>");
    pkg.pages[0].rels_xml =
        "<Relationship Id='rId1' Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/image' "
        "Target='../media/image1.png'/>";
    pkg.extra_members.push_back({"visio/media/image1.png", png});
    testsupport::write_vsdx(in, pkg);

    // The output folder's place is taken by a file.
    fs::path blocked = root_ / "blocked";
    write_bytes(blocked, "a file");
    Outcome o = convert(in, blocked / "out");
    expect_sound(o, blocked);
    EXPECT_EQ(o.run.exit_code, 1);
    EXPECT_EQ(read_bytes(blocked), "a file");
    fs::remove(blocked);

    // The disk fills up while writing: every write past 64 KB fails (with the signal such a
    // write raises ignored, as a full disk raises none).
    Outcome full = convert(in, out(), "trap '' XFSZ; ulimit -f 128; export HOSTILE_KEEP_SIGNALS=1; ");
    expect_sound(full, out());
    EXPECT_EQ(full.run.exit_code, 1) << full.run.out;
    EXPECT_TRUE(full.dxfs.empty());

    // A folder without write permission (not for root, whom permissions do not stop).
    if (::geteuid() != 0) {
        fs::path locked = root_ / "locked";
        fs::create_directories(locked);
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        Outcome denied = convert(in, locked);
        fs::permissions(locked, fs::perms::owner_all);
        expect_sound(denied, locked);
        EXPECT_EQ(denied.run.exit_code, 1);
        EXPECT_TRUE(fs::is_empty(locked));
    }
}

// A DXF cut short that reaches the report step is refused and left exactly as it was.
TEST_F(Hostile, ReportStepLeavesADxfCutShortUntouched) {
    fs::path in = input("drawing.vsdx");
    testsupport::write_vsdx(in, one_page(kBox));
    Outcome o = convert_checked(in);
    ASSERT_EQ(o.dxfs.size(), 1u);
    std::string whole = read_bytes(o.dxfs[0]);
    for (std::size_t cut : {whole.size() / 3, whole.size() / 2, whole.size() - 8, std::size_t{0}}) {
        SCOPED_TRACE(cut);
        fs::path dxf = out() / "cut.dxf";
        write_bytes(dxf, whole.substr(0, cut));
        common::FileSummary summary{{"clean", 1}, {"images", 0}, {"review", 0}, {"errors", 0}};
        EXPECT_THROW(engine::embed_report_in_dxf(dxf, "drawing.vsdx", summary), common::Error);
        EXPECT_EQ(read_bytes(dxf), whole.substr(0, cut));
        for (const auto& e : fs::directory_iterator(out()))
            EXPECT_TRUE(e.path() == dxf || e.path() == o.dxfs[0]) << "left behind: " << e.path();
    }
}

const char* kPicture =
    "<Shape ID='2' Type='Foreign'><Cell N='PinX' V='4'/><Cell N='PinY' V='4'/><Cell N='Width' V='1'/>"
    "<Cell N='Height' V='1'/><Cell N='ImgWidth' V='1'/><ForeignData ForeignType='Bitmap'><Rel r:id='rId1'/>"
    "</ForeignData></Shape>";
const char* kPictureRel =
    "<Relationship Id='rId1' Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/image' "
    "Target='../media/image1.png'/>";

// Small archives that inflate to gigabytes are refused with a message, never read into memory;
// one that only carries such a member where nothing looks still converts, picture and all.
TEST_F(Hostile, PackagesInflatingToGigabytesAreRefused) {
    VsdxSpec base = one_page(std::string(kBox) + kPicture);
    base.pages[0].rels_xml = kPictureRel;
    base.extra_members.push_back({"visio/media/image1.png", read_bytes(testsupport::source_dir() / "resources" / "logo.png")});
    auto with = [&](const VsdxSpec& pkg, std::vector<hardening::BombMember> extra) {
        std::vector<hardening::BombMember> all;
        for (auto& [name, content] : testsupport::vsdx_members(pkg)) {
            bool replaced = std::any_of(extra.begin(), extra.end(), [&](const auto& m) { return m.name == name; });
            if (!replaced) all.push_back({name, content, 0, ""});
        }
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    };
    const std::string head =
        "<?xml version='1.0'?><PageContents xmlns='http://schemas.microsoft.com/office/visio/2012/main'>";
    const std::string tail = "<Shapes>" + std::string(kBox) + "</Shapes></PageContents>";
    // Six page parts of 250 MB: each below the limit of one part, together above the package's.
    VsdxSpec six;
    for (int i = 0; i < 6; ++i) six.pages.push_back(page_spec("P" + std::to_string(i), kBox));
    std::vector<hardening::BombMember> six_pages;
    for (int i = 1; i <= 6; ++i) six_pages.push_back({"visio/pages/page" + std::to_string(i) + ".xml", head, 250, tail});

    struct Case {
        const char* what;
        std::vector<hardening::BombMember> members;
        const char* message;  // nullptr: the drawing converts, with its picture
        long long memory_mb;  // bound on the worker's peak memory
    };
    const std::vector<Case> cases = {
        {"a page part of 3 GB", with(base, {{"visio/pages/page1.xml", head, 3000, tail}}), "256 MB", 700},
        {"a pages part of 3 GB", with(base, {{"visio/pages/pages.xml", "<Pages>", 3000, "</Pages>"}}), "256 MB", 700},
        {"a document of 3 GB", with(base, {{"visio/document.xml", "<VisioDocument>", 3000, "</VisioDocument>"}}),
         "256 MB", 700},
        {"six page parts of 250 MB", with(six, six_pages), "1 GB", 1600},
        {"a page part nothing refers to, of 3 GB", with(base, {{"visio/pages/page7.xml", head, 3000, tail}}), nullptr,
         700},
        {"page relationships nothing refers to, of 3 GB",
         with(base, {{"visio/pages/_rels/page7.xml.rels", "<Relationships>", 3000, "</Relationships>"}}), nullptr, 700},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path in = input("bomb.vsdx");
        hardening::write_bomb_zip(in, c.members);
        EXPECT_LT(fs::file_size(in), 16u << 20);
        fs::remove_all(out());
        Outcome o = convert_checked(in);
        if (c.message) {
            EXPECT_EQ(o.run.exit_code, 1);
            EXPECT_NE(o.message().find(c.message), std::string::npos) << o.message();
        } else {
            EXPECT_EQ(o.run.exit_code, 0) << o.run.err;
            EXPECT_NE(o.run.out.find("\"images\": 1"), std::string::npos) << o.run.out;
        }
        // Sanitized memory counts its shadow too; there the sanitizer's own limit stands guard.
        if (!kSanitized) {
            EXPECT_LT(o.peak_rss_mb, c.memory_mb);
        }
    }
}

// A picture that inflates past its limit is left out with a recorded error; no piece of it stays.
TEST_F(Hostile, OversizedPictureIsLeftOut) {
    VsdxSpec pkg = one_page(std::string(kBox) + kPicture);
    pkg.pages[0].rels_xml = kPictureRel;
    std::vector<hardening::BombMember> members;
    for (auto& [name, content] : testsupport::vsdx_members(pkg)) members.push_back({name, content, 0, ""});
    members.push_back({"visio/media/image1.png", "\x89PNG\r\n\x1a\n", 3000, ""});
    fs::path in = input("picture.vsdx");
    hardening::write_bomb_zip(in, members);
    Outcome o = convert_checked(in);
    ASSERT_EQ(o.run.exit_code, 0) << o.run.err;
    EXPECT_NE(o.run.out.find("\"images\": 0"), std::string::npos) << o.run.out;
    EXPECT_NE(o.run.out.find("\"errors\": 1"), std::string::npos) << o.run.out;
    for (const auto& e : fs::recursive_directory_iterator(out()))
        EXPECT_LT(e.is_regular_file() ? fs::file_size(e.path()) : 0, 1u << 20) << e.path();
}

// More shapes on a page than any drawing holds: refused or cut with a message, within bounds.
TEST_F(Hostile, PageWithTooManyShapesEndsCleanly) {
    std::string shapes;
    shapes.reserve(260000 * 24);
    for (int i = 1; i <= 260000; ++i) shapes += "<Shape ID='" + std::to_string(i) + "'/>";
    fs::path in = input("crowded.vsdx");
    testsupport::write_vsdx(in, one_page(shapes));
    Outcome o = convert_checked(in);
    EXPECT_EQ(o.run.exit_code, 1);
    EXPECT_NE(o.message().find("shapes"), std::string::npos) << o.message();
}
}  // namespace

namespace {
// SVG nested deeper than any export is refused with a message rather than walked to the end of
// the stack; nesting as deep as real exports go still converts.
TEST(HostileSvg, DeepNestingIsRefusedWithoutExhaustingTheStack) {
    struct Case {
        int depth;
        bool converts;
    };
    fs::path dir = testsupport::fresh_dir("hostile-svg-");
    for (auto [depth, converts] : {Case{100, true}, Case{100000, false}}) {
        SCOPED_TRACE(depth);
        std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='100mm' height='100mm' viewBox='0 0 1000 1000'>";
        for (int i = 0; i < depth; ++i) svg += "<g transform='translate(1 1)'>";
        svg += "<path d='M 0 0 L 10 10' stroke='rgb(0,0,0)'/>";
        for (int i = 0; i < depth; ++i) svg += "</g>";
        svg += "</svg>";
        fs::path in = dir / "deep.svg", dxf = dir / "deep.dxf";
        write_bytes(in, svg);
        if (converts) {
            EXPECT_EQ(vsd_converter::svg_to_dxf(in, dxf).paths, 1);
        } else {
            fs::remove(dxf);
            EXPECT_THROW(vsd_converter::svg_to_dxf(in, dxf), common::Error);
            EXPECT_FALSE(fs::exists(dxf));
        }
    }
}
}  // namespace
