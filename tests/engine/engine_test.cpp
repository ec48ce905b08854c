/*
 * Checks the single-file conversion engine and the worker program built on it. Tests choose the
 * conversion route from a file's extension and first bytes, convert generated packages into
 * per-page DXF files with their counts, read the drawing scale, and build the one-line JSON
 * summary that a batch reads back. The Engine fixture gives each test a fresh folder and removes
 * it afterwards; Worker adds a runner that starts the worker program and compares its status,
 * standard output and standard error. LibreOffice routes run either through a shell script that
 * the LibreOffice search is pointed at for the duration of the call, or against a real
 * installation, skipped when none is found. Converted files go to check_dxf_files, whose status
 * must be 0.
 */
#include "engine/engine.hpp"
#include "engine/run.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "common/error.hpp"
#include "common/numbers.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "support.hpp"
#include "tag_list.hpp"
#include "vsd_converter/vsd_converter.hpp"
#include "vsdx_builder.hpp"

// Fixtures name only the fields they set; the rest keep their defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {
namespace fs = std::filesystem;
using testsupport::PageSpec;
using testsupport::VsdxSpec;

fs::path worker_program() { return testsupport::program("linaform-worker"); }

// Converts with convert_one's default units and scale and returns the common::Error text; any
// other exception passes through. "(no failure)" lets a comparison with an expected message fail
// readably when the conversion succeeds.
std::string message_of(const fs::path& path, const fs::path& out) {
    try {
        engine::convert_one(path, out);
    } catch (const common::Error& e) {
        return e.what();
    }
    return "(no failure)";
}

// Two pages: the first with one REVIEW shape, the second empty.
VsdxSpec two_pages() {
    VsdxSpec pkg;
    pkg.pages.push_back({.name = "One", .shapes_xml = "<Shape ID='1' Type='Shape'><Cell N='PinX' V='1'/>"
                                                       "<Cell N='PinY' V='1'/><Cell N='Width' V='1'/>"
                                                       "<Cell N='Height' V='1'/></Shape>"});
    // The second page has no shapes, yet it still yields its own DXF file with all counts zero.
    pkg.pages.push_back({.name = "Two"});
    return pkg;
}

class Engine : public ::testing::Test {
protected:
    void SetUp() override { dir_ = testsupport::fresh_dir("engine-"); }
    // The error_code overload keeps a failed removal from throwing during teardown.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

TEST(Extension, IsLowerCasedFromTheLastDotNotALeadingOne) {
    struct Case {
        const char* name;
        const char* ext;
    };
    // The extension starts at the last dot of the file name alone: the dot in "dir.x" belongs to a
    // folder, a name whose only dots lead it (".vsdx", "..vsdx") has none, ".hidden.vsd" keeps
    // ".vsd", and a trailing dot gives "."; letters come back lower-case.
    for (auto [name, ext] : {Case{"PLAN.VSDX", ".vsdx"}, {"plan.Vsd", ".vsd"}, {"dir.x/drawing", ""}, {".vsdx", ""},
                             {"..vsdx", ""}, {"a.b.VSDX", ".vsdx"}, {".hidden.vsd", ".vsd"}, {"plan.", "."}})
        EXPECT_EQ(engine::extension(name), ext) << name;
}

TEST_F(Engine, UnsupportedFilesFailAfterTheOutputFolderIsMade) {
    struct Case {
        const char* name;
        const char* message;
    };
    for (auto [name, message] : {Case{"notes.txt", "Unsupported file type: .txt"},
                                 {"drawing", "Unsupported file type: "},
                                 {".vsdx", "Unsupported file type: "}}) {
        // The one-byte content plays no part; the type is refused by name.
        std::ofstream(dir_ / name) << "x";
        // Two levels below dir_, so the check below shows the whole output path is created before
        // the refusal.
        fs::path out = dir_ / (std::string("out-") + name) / "deeper";
        // A name without an extension gives the message with nothing after the colon and space.
        EXPECT_EQ(message_of(dir_ / name, out), message) << name;
        EXPECT_TRUE(fs::is_directory(out)) << name;
    }
}

TEST_F(Engine, VsdxGivesOnePairPerPageWithItsCounts) {
    testsupport::write_vsdx(dir_ / "PLAN.VSDX", two_pages());
    // Units "MM" and scale 1.0; one result per page, each pairing a DXF path with its counts.
    auto results = engine::convert_one(dir_ / "PLAN.VSDX", dir_ / "out", "MM", 1.0);
    ASSERT_EQ(results.size(), 2u);
    // Output names are the input stem, with its case kept, then "__", the page name and ".dxf".
    EXPECT_EQ(results[0].first, dir_ / "out" / "PLAN__One.dxf");
    EXPECT_EQ(results[1].first, dir_ / "out" / "PLAN__Two.dxf");
    using Items = std::vector<std::pair<std::string, long long>>;
    // items() lists the four counts in a fixed order: clean, images, review, errors.
    EXPECT_EQ(results[0].second.items(), (Items{{"clean", 0}, {"images", 0}, {"review", 1}, {"errors", 0}}));
    EXPECT_EQ(results[1].second.items(), (Items{{"clean", 0}, {"images", 0}, {"review", 0}, {"errors", 0}}));
    // Handed on as given: anything but exactly "mm" is inches.
    std::ifstream in(results[0].first, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(dxftest::header_value(dxftest::pairs(text), "$INSUNITS", 70), "1");
    auto check = testsupport::check_dxf_files({results[0].first, results[1].first});
    EXPECT_EQ(check.status, 0) << check.output;
}

TEST_F(Engine, PackageKindsConvertLikeVsdxAndStencilsAreRefused) {
    // The drawing, macro-enabled drawing and template packages are one format; a stencil holds
    // masters only. The kind is told by the extension, in any case.
    VsdxSpec scaled = two_pages();
    // DrawingScale 50 over PageScale 1 is read as the label "1:50" for every package kind.
    scaled.pages[0].page_sheet_xml = "<Cell N='DrawingScale' V='50'/><Cell N='PageScale' V='1'/>";
    struct Case {
        const char* name;
        engine::FileKind kind;
    };
    std::vector<fs::path> written;
    for (auto [name, kind] : {Case{"plan.vsdx", engine::FileKind::PACKAGE},
                              {"macros.vsdm", engine::FileKind::PACKAGE},
                              {"MACROS.VSDM", engine::FileKind::PACKAGE},
                              {"office.vstx", engine::FileKind::PACKAGE},
                              {"office.vstm", engine::FileKind::PACKAGE},
                              {"shapes.vssx", engine::FileKind::STENCIL},
                              {"shapes.vssm", engine::FileKind::STENCIL},
                              {"Basic Shapes.VSS", engine::FileKind::STENCIL},
                              {"old.vsd", engine::FileKind::LEGACY},
                              {"old.vst", engine::FileKind::UNSUPPORTED}}) {
        // file_kind goes by name alone, in any letter case; ".vsd" is legacy and ".vst" is
        // refused, so neither gets a package written.
        EXPECT_EQ(engine::file_kind(name), kind) << name;
        if (kind == engine::FileKind::LEGACY || kind == engine::FileKind::UNSUPPORTED) continue;
        testsupport::write_vsdx(dir_ / name, scaled);
        const fs::path out = dir_ / (std::string("out-") + name);
        const std::string stem = fs::path(name).stem().string();
        if (kind == engine::FileKind::PACKAGE) {
            EXPECT_EQ(engine::detect_scale(dir_ / name).label, "1:50") << name;
            // Scale 50 is passed explicitly; the first page's review shape is counted the same
            // under every package extension.
            auto results = engine::convert_one(dir_ / name, out, "mm", 50);
            ASSERT_EQ(results.size(), 2u) << name;
            EXPECT_EQ(results[0].first, out / (stem + "__One.dxf"));
            EXPECT_EQ(results[0].second.get("review"), 1) << name;
            written.push_back(results[0].first);
        } else {
            // A stencil is refused before anything is written: its scale reads as not to scale,
            // convert_one throws a message naming the file, and the output folder exists but stays
            // empty.
            EXPECT_EQ(engine::detect_scale(dir_ / name).label, common::NOT_TO_SCALE_LABEL) << name;
            EXPECT_EQ(message_of(dir_ / name, out),
                      std::string(name) + ": a Visio stencil holds masters, not drawing pages; nothing to convert");
            EXPECT_TRUE(fs::is_empty(out)) << name;
        }
    }
    // Only DXF files from package kinds are checked; stencils add none.
    auto check = testsupport::check_dxf_files(written);
    EXPECT_EQ(check.status, 0) << check.output;
}

#ifndef _WIN32
TEST_F(Engine, VsdHonoursTheUnitsAndScale) {
    // A stand-in for LibreOffice: one SVG page, 100 mm square, with a line from (10, 90) mm to
    // (50, 90) mm and a 7.2 mm text at (10, 10) mm.
    const fs::path soffice = dir_ / "fake-soffice";
    // The script takes the argument after --outdir as the output folder and its last argument as
    // the input, then writes an SVG named after the input's stem.
    std::ofstream(soffice)
        << "#!/bin/sh\n"
           "prev=; for a in \"$@\"; do [ \"$prev\" = --outdir ] && out=$a; prev=$a; last=$a; done\n"
           "name=$(basename \"$last\")\n"
           "cat > \"$out/${name%.*}.svg\" <<'EOF'\n"
           "<svg xmlns='http://www.w3.org/2000/svg' width='100mm' height='100mm' viewBox='0 0 1000 1000'>"
           "<path d='M 100 100 L 500 100'/><text font-size='100'>"
           "<tspan class='TextPosition' x='100' y='900'>Plan</tspan></text></svg>\n"
           "EOF\n";
    fs::permissions(soffice, fs::perms::owner_all);
    // The script never reads the .vsd, so one byte of content is enough.
    std::ofstream(dir_ / "plan.vsd") << "x";
    auto& search = vsd_converter::detail::soffice_search();
    const auto saved = search;
    // The search setting is swapped for one naming the script and put back right after the call;
    // EXPECT_NO_THROW, unlike ASSERT_NO_THROW, lets a thrown error still reach the restoring line.
    search = {{}, {soffice}};
    engine::ResultList results;
    // Units "in" and scale 50.
    EXPECT_NO_THROW(results = engine::convert_one(dir_ / "plan.vsd", dir_ / "out", "in", 50));
    search = saved;
    ASSERT_EQ(results.size(), 1u);

    // One paper millimetre at 1:50 is 50 real millimetres, 50 / 25.4 ≈ 1.9685 inches; the line's
    // start at x = 10 mm therefore lands near 19.685.
    const double k = 50 / 25.4;  // inches per paper millimetre at 1:50
    const auto p = dxftest::pairs(platform::read_file(results[0].first));
    EXPECT_EQ(dxftest::header_value(p, "$INSUNITS", 70), "1");
    // The line-type scale follows the drawing scale, 50.
    EXPECT_EQ(common::parse_number(dxftest::header_value(p, "$LTSCALE", 40)), 50.0);
    const auto real = [](const std::vector<dxftest::Pair>& record, int code) {
        return common::parse_number(dxftest::values(record, code).at(0)).value_or(-1);
    };
    // The SVG's y grows downward across a 1000-unit viewBox on a 100 mm page, so y = 100 lies 10
    // mm from the top and 90 mm from the bottom, matching group code 21 = 90 * k.
    const auto line = dxftest::records(p, "LINE").at(0);
    EXPECT_NEAR(real(line, 10), 10 * k, 1e-9);
    EXPECT_NEAR(real(line, 11), 50 * k, 1e-9);
    EXPECT_NEAR(real(line, 21), 90 * k, 1e-9);
    // Group code 40 of TEXT is the text height, 7.2 mm scaled by the same k.
    EXPECT_NEAR(real(dxftest::records(p, "TEXT").at(0), 40), 7.2 * k, 1e-9);
    auto check = testsupport::check_dxf_files({results[0].first});
    EXPECT_EQ(check.status, 0) << check.output;
}
#endif

TEST(WorkerSummaryLine, HasTheFixedLayout) {
    engine::ResultList results{
        {"a.dxf", common::FileSummary{{"clean", 30}, {"images", 1}, {"review", 0}, {"errors", 0}}},
        {"b.dxf", common::FileSummary{{"clean", 1}, {"text", 12}, {"review", 0}}},
    };
    // Keys come in fixed order with counts summed over all results, so clean is 30 + 1 = 31; a key
    // outside the four, such as "text", is left out, and a missing one, like "errors" in b.dxf,
    // adds 0.
    EXPECT_EQ(engine::worker_summary_line(results),
              R"({"dxf_count": 2, "clean": 31, "images": 1, "review": 0, "errors": 0})");
    // With no results, every count and dxf_count are 0.
    EXPECT_EQ(engine::worker_summary_line({}),
              R"({"dxf_count": 0, "clean": 0, "images": 0, "review": 0, "errors": 0})");
}

TEST(WorkerSummaryLine, CountsPicturesDrawnAndFramesOnlyWhereAPageHasThem) {
    engine::ResultList results{
        {"a.dxf", common::FileSummary{{"clean", 3}, {"images", 1}, {"review", 1}, {"errors", 1},
                                      {"pictures_drawn", 4}, {"picture_frames", 1}}},
        {"b.dxf", common::FileSummary{{"clean", 2}, {"images", 0}, {"review", 0}, {"errors", 0},
                                      {"pictures_drawn", 2}}},
    };
    std::string line = engine::worker_summary_line(results);
    // pictures_drawn is 4 + 2 = 6 and picture_frames is 1 from a.dxf alone; both keys follow the
    // four fixed ones because at least one page has them.
    EXPECT_EQ(line, R"({"dxf_count": 2, "clean": 5, "images": 1, "review": 1, "errors": 1, "pictures_drawn": 6, )"
                    R"("picture_frames": 1})");
    // One frame takes the singular word; with both counts zero the text is empty.
    EXPECT_EQ(engine::pictures_text(6, 1), ", 6 pictures drawn, 1 picture frame");
    EXPECT_EQ(engine::pictures_text(0, 0), "");
}

TEST_F(Engine, WrittenFilesAreTheDxfFilesAndThePicturesTheyPlace) {
    // A PNG header is all the converter measures of a picture.
    auto be32 = [](unsigned v) { return std::string{char(v >> 24), char((v >> 16) & 0xff), char((v >> 8) & 0xff), char(v & 0xff)}; };
    // be32 writes v as four bytes, most significant first.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(8) + be32(8) +
                            std::string("\x08\x02\x00\x00\x00", 5) + be32(0);
    const std::string rels = "<Relationship Id='rId1' Type='http://schemas.openxmlformats.org/officeDocument/2006/"
                             "relationships/image' Target='../media/image1.png'/>";
    // A Foreign shape whose ForeignData points through rId1, which the page's relationship maps to
    // ../media/image1.png.
    const std::string picture = "<Shape ID='1' Type='Foreign'><Cell N='Width' V='1'/><Cell N='Height' V='1'/>"
                                "<ForeignData ForeignType='Bitmap'><Rel r:id='rId1'/></ForeignData></Shape>";
    VsdxSpec pkg;
    PageSpec one, two, three;
    // Pages One and Two each place the same picture; Three has no shapes.
    one.name = "One", two.name = "Two", three.name = "Three";
    one.shapes_xml = two.shapes_xml = picture;
    one.rels_xml = two.rels_xml = rels;
    pkg.pages = {one, two, three};
    // Extra members are added to the package as given, here the picture under visio/media.
    pkg.extra_members = {{"visio/media/image1.png", png}};
    testsupport::write_vsdx(dir_ / "site.vsdx", pkg);

    const fs::path out = dir_ / "out";
    auto results = engine::convert_one(dir_ / "site.vsdx", out);
    ASSERT_EQ(results.size(), 3u);
    const std::vector<fs::path> files = engine::written_files(results);
    // The picture both pages place is listed once, after the first DXF that places it.
    const std::vector<fs::path> want{out / "site__One.dxf", out / "site_images/image1.png", out / "site__Two.dxf",
                                     out / "site__Three.dxf"};
    // The picture is copied into a "site_images" folder beside the DXF files.
    EXPECT_EQ(files, want);
    // images is 2 because each of the two placing pages counts its picture; output names are
    // written relative to out, with '/' separators.
    EXPECT_EQ(engine::worker_summary_line(results, files, out),
              R"({"dxf_count": 3, "clean": 0, "images": 2, "review": 0, "errors": 0, "outputs": )"
              R"(["site__One.dxf", "site_images/image1.png", "site__Two.dxf", "site__Three.dxf"]})");
    // A name JSON cannot carry leaves the list out rather than the line unreadable.
    EXPECT_EQ(engine::worker_summary_line(results, {out / "bad\xff.dxf"}, out), engine::worker_summary_line(results));
}

TEST_F(Engine, DetectScaleFallsBackForEverythingButAReadableDrawing) {
    VsdxSpec scaled;
    // A page sheet holding the scale cells, with no shapes, is enough for the label.
    scaled.pages.push_back({.page_sheet_xml = "<Cell N='DrawingScale' V='50'/><Cell N='PageScale' V='1'/>"});
    testsupport::write_vsdx(dir_ / "scaled.Vsdx", scaled);
    EXPECT_EQ(engine::detect_scale(dir_ / "scaled.Vsdx").label, "1:50");
    // A file that does not exist reads as undetermined, defaulting to 1:1, instead of throwing.
    EXPECT_EQ(engine::detect_scale(dir_ / "missing.vsdx").label, "undetermined (defaulting 1:1)");

    std::ofstream(dir_ / "report.pdf") << "%PDF";
    // Counting the folder's entries before and after shows whether anything was written beside the
    // input.
    auto before = std::distance(fs::directory_iterator(dir_), fs::directory_iterator());
    auto pdf = engine::detect_scale(dir_ / "report.pdf");
    EXPECT_EQ(pdf.ratio, 1.0);
    EXPECT_EQ(pdf.label, "1:1 (not to scale)");
    // Neither optional scale value is set for a file that is not a drawing.
    EXPECT_FALSE(pdf.drawing_scale || pdf.page_scale);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), before);
}

TEST_F(Engine, UnreadableVsdLeavesNoTemporaryFolder) {
    // Gathers entries in the temporary folder that carry the converter's prefix; entries present
    // beforehand are in both sets, so only folders left by the broken .vsd would make them differ.
    auto leftovers = [] {
        std::set<fs::path> out;
        for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
            if (e.path().filename().string().starts_with("talvikvsd_")) out.insert(e.path());
        return out;
    };
    auto before = leftovers();
    std::ofstream(dir_ / "broken.vsd") << "not a Visio drawing";
    auto info = engine::detect_scale(dir_ / "broken.vsd");
    EXPECT_EQ(info.ratio, 1.0);
    EXPECT_FALSE(info.drawing_scale || info.page_scale);
    EXPECT_EQ(leftovers(), before);
}

// The worker program as a batch runs it: status, standard output, standard error.
class Worker : public Engine {
protected:
    // Prepends the worker path to the arguments and allows 120 seconds; ADD_FAILURE is not fatal,
    // so the run is still attempted and fails on its own when the program is missing.
    platform::ProcessResult run(std::vector<std::string> args) {
        if (!fs::exists(worker_program())) ADD_FAILURE() << "build linaform-worker first: " << worker_program();
        args.insert(args.begin(), worker_program().string());
        platform::ProcessOptions options;
        options.time_limit = std::chrono::seconds(120);
        return platform::run_process(args, options);
    }
    // Same rule as elsewhere: trailing line breaks are dropped, then the text after the last
    // remaining one is returned.
    static std::string last_line(const std::string& text) {
        std::string t = text;
        while (!t.empty() && t.back() == '\n') t.pop_back();
        return t.substr(t.rfind('\n') == std::string::npos ? 0 : t.rfind('\n') + 1);
    }
};

TEST_F(Worker, PrintsOnlyTheSummaryLine) {
    testsupport::write_vsdx(dir_ / "plan.vsdx", two_pages());
    VsdxSpec empty;
    testsupport::write_vsdx(dir_ / "empty.vsdx", empty);
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    std::string in = (dir_ / "plan.vsdx").string(), out = (dir_ / "out").string();
    // The files written are named relative to the output folder.
    const std::string TWO_PAGES = "{\"dxf_count\": 2, \"clean\": 0, \"images\": 0, \"review\": 1, \"errors\": 0, "
         "\"outputs\": [\"plan__One.dxf\", \"plan__Two.dxf\"]}\n";
    // TWO_PAGES holds the counts of two_pages() followed by one line break and nothing else. A
    // scale of " 1e2 " with spaces and an exponent, plus a further ignored argument, leaves the
    // line unchanged because the counts do not depend on scale; a leading "--worker" is accepted,
    // and an empty package lists an empty outputs array.
    const Case cases[] = {
        {{in, out, "mm"}, TWO_PAGES},
        {{in, out, "in", " 1e2 ", "ignored"}, TWO_PAGES},
        {{"--worker", in, out, "mm"}, TWO_PAGES},
        {{(dir_ / "empty.vsdx").string(), out, "mm"},
         "{\"dxf_count\": 0, \"clean\": 0, \"images\": 0, \"review\": 0, \"errors\": 0, \"outputs\": []}\n"},
    };
    // All cases write into the same output folder.
    for (const auto& c : cases) {
        auto r = run(c.args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        // Standard error must stay empty on success.
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(Worker, FailsWithStatusOneAndTheReasonLast) {
    std::ofstream(dir_ / "notes.txt") << "x";
    std::ofstream(dir_ / "bad.vsdx") << "not a package";
    std::ofstream(dir_ / "shapes.vssx") << "x";
    testsupport::write_vsdx(dir_ / "plan.vsdx", two_pages());
    std::string out = (dir_ / "out").string();
    struct Case {
        std::vector<std::string> args;
        std::string last;  // the start of the last line of standard error
    };
    // "abc" and "nan" both fail the finiteness check; a missing units argument, a file that is not
    // a package and a missing file are checked only for a non-empty reason.
    const Case cases[] = {
        {{(dir_ / "notes.txt").string(), out, "mm"}, "error: Unsupported file type: .txt"},
        {{(dir_ / "shapes.vssx").string(), out, "mm"},
         "error: shapes.vssx: a Visio stencil holds masters, not drawing pages; nothing to convert"},
        {{(dir_ / "plan.vsdx").string(), out, "mm", "abc"}, "error: Scale is not a finite number: abc"},
        {{(dir_ / "plan.vsdx").string(), out, "mm", "nan"}, "error: Scale is not a finite number: nan"},
        {{(dir_ / "plan.vsdx").string(), out}, "error: "},
        {{(dir_ / "bad.vsdx").string(), out, "mm"}, "error: "},
        {{(dir_ / "missing.vsdx").string(), out, "mm"}, "error: "},
    };
    for (const auto& c : cases) {
        auto r = run(c.args);
        EXPECT_EQ(r.exit_code, 1) << c.last;
        EXPECT_EQ(r.out, "") << c.last;
        EXPECT_TRUE(last_line(r.err).starts_with(c.last)) << r.err;
        // "error: " is 7 characters, so more than 7 means some reason follows it.
        EXPECT_GT(last_line(r.err).size(), 7u) << r.err;
    }
}
}  // namespace

namespace {
// A Visio 2003-2010 XML drawing: one page, 4 x 3 inches, one 2 x 1 inch rectangle.
const char* SMALL_VDX =
    "<?xml version='1.0' encoding='utf-8'?>\n<!-- saved by Visio -->\n"
    "<VisioDocument xmlns='http://schemas.microsoft.com/visio/2003/core'><Pages><Page ID='0' Name='Plan'>"
    "<PageSheet><PageProps><PageWidth>4</PageWidth><PageHeight>3</PageHeight><PageScale>1</PageScale>"
    "<DrawingScale>1</DrawingScale></PageProps></PageSheet><Shapes><Shape ID='1' Type='Shape'><XForm>"
    "<PinX>2</PinX><PinY>1.5</PinY><Width>2</Width><Height>1</Height><LocPinX>1</LocPinX><LocPinY>0.5</LocPinY>"
    "</XForm><Geom IX='0'><MoveTo IX='1'><X>0</X><Y>0</Y></MoveTo><LineTo IX='2'><X>2</X><Y>0</Y></LineTo>"
    "<LineTo IX='3'><X>2</X><Y>1</Y></LineTo><LineTo IX='4'><X>0</X><Y>1</Y></LineTo>"
    "<LineTo IX='5'><X>0</X><Y>0</Y></LineTo></Geom></Shape></Shapes></Page></Pages></VisioDocument>\n";
}  // namespace

TEST_F(Engine, FileKindsAreToldByTheirFirstBytesAsWellAsTheirNames) {
    // 8 bytes followed by 504 zero bytes, 512 in all, written below under several names.
    const std::string ole = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0');
    testsupport::write_vsdx(dir_ / "real.vsdx", two_pages());
    testsupport::write_vsdx(dir_ / "package.vsd", two_pages());
    // A zip that holds no Visio parts, under a .vsdx name.
    testsupport::write_zip_members(dir_ / "archive.vsdx", {{"readme.txt", "no Visio parts"}}, true);
    // Recognisable content decides the route: a package, an XML drawing, including the bom.vsdx
    // case, or the ole bytes. In these cases content_note is non-empty exactly where that route
    // differs from the one the extension names: xml.vsdx, bom.vsdx, ole.vsdx and package.vsd.
    struct Case {
        const char* name;
        std::string content;  // empty: written above
        engine::FileKind kind;
        const char* note;
    } cases[] = {
        {"real.vsdx", "", engine::FileKind::PACKAGE, ""},
        {"plan.vdx", SMALL_VDX, engine::FileKind::XML_DRAWING, ""},
        {"template.VTX", SMALL_VDX, engine::FileKind::XML_DRAWING, ""},
        {"xml.vsdx", SMALL_VDX, engine::FileKind::XML_DRAWING, "a Visio XML drawing (.vdx) under a .vsdx name"},
        {"bom.vsdx", "\xEF\xBB\xBF<VisioDocument/>", engine::FileKind::XML_DRAWING,
         "a Visio XML drawing (.vdx) under a .vsdx name"},
        {"ole.vsdx", ole, engine::FileKind::LEGACY, "a Visio binary drawing (.vsd) under a .vsdx name"},
        {"package.vsd", "", engine::FileKind::PACKAGE, "a Visio package (.vsdx) under a .vsd name"},
        {"old.vsd", ole, engine::FileKind::LEGACY, ""},
        // Told by their names: stencils are refused whatever they hold, and a file whose bytes
        // are nothing Visio knows fails by its name's route with that route's message.
        {"shapes.vsx", SMALL_VDX, engine::FileKind::STENCIL, ""},
        {"shapes.vss", ole, engine::FileKind::STENCIL, ""},
        {"broken.vsdx", "not a package", engine::FileKind::PACKAGE, ""},
        {"archive.vsdx", "", engine::FileKind::PACKAGE, ""},
        {"other.xml.vsdx", "<?xml version='1.0'?><svg/>", engine::FileKind::PACKAGE, ""},
        {"notes.txt", SMALL_VDX, engine::FileKind::UNSUPPORTED, ""},
    };
    for (const auto& c : cases) {
        // Files listed with empty content were written above with their real bytes and are not
        // overwritten here.
        if (!c.content.empty()) std::ofstream(dir_ / c.name, std::ios::binary) << c.content;
        // conversion_kind reads the file, while file_kind, checked after the loop, goes by name
        // alone.
        EXPECT_EQ(engine::conversion_kind(dir_ / c.name), c.kind) << c.name;
        EXPECT_EQ(engine::content_note(dir_ / c.name), c.note) << c.name;
    }
    EXPECT_EQ(engine::file_kind("plan.vdx"), engine::FileKind::XML_DRAWING);
    // The stencil refusal names the file even though its bytes are an XML drawing.
    EXPECT_EQ(message_of(dir_ / "shapes.vsx", dir_ / "out"),
              "shapes.vsx: a Visio stencil holds masters, not drawing pages; nothing to convert");
}

#ifndef _WIN32
TEST_F(Engine, XmlDrawingsReachLibreOfficeUnderTheirOwnKindsName) {
    // A stand-in for LibreOffice that notes the file it was given and exports one SVG page.
    const fs::path soffice = dir_ / "fake-soffice";
    // Like the earlier script, but it also appends the base name of the input it was given to
    // given.txt before writing the SVG.
    std::ofstream(soffice)
        << "#!/bin/sh\n"
           "prev=; for a in \"$@\"; do [ \"$prev\" = --outdir ] && out=$a; prev=$a; last=$a; done\n"
           "name=$(basename \"$last\")\n"
           "echo \"$name\" >> \"" + (dir_ / "given.txt").string() + "\"\n"
           "cat > \"$out/${name%.*}.svg\" <<'EOF'\n"
           "<svg xmlns='http://www.w3.org/2000/svg' width='100mm' height='100mm' viewBox='0 0 1000 1000'>"
           "<path d='M 100 100 L 500 100'/></svg>\n"
           "EOF\n";
    fs::permissions(soffice, fs::perms::owner_all);
    // The same XML drawing under three extensions.
    for (const char* name : {"plan.vdx", "site.vsdx", "office.vtx"}) std::ofstream(dir_ / name) << SMALL_VDX;
    auto& search = vsd_converter::detail::soffice_search();
    const auto saved = search;
    search = {{}, {soffice}};
    std::vector<std::string> dxf_names;
    for (const char* name : {"plan.vdx", "site.vsdx", "office.vtx"}) {
        engine::ResultList results;
        // Units "mm" and scale 2; EXPECT_NO_THROW keeps the test going to the restoring line after
        // the loop.
        EXPECT_NO_THROW(results = engine::convert_one(dir_ / name, dir_ / "out", "mm", 2));
        for (const auto& r : results) dxf_names.push_back(r.first.filename().string());
    }
    search = saved;
    // Each DXF takes the input's stem with no page suffix, one per input here.
    EXPECT_EQ(dxf_names, (std::vector<std::string>{"plan.dxf", "site.dxf", "office.dxf"}));
    // Each input reaches the script under a .vdx name, so site.vsdx and office.vtx arrive as
    // site.vdx and office.vdx.
    EXPECT_EQ(platform::read_file(dir_ / "given.txt"), "plan.vdx\nsite.vdx\noffice.vdx\n");
    EXPECT_FALSE(fs::exists(dir_ / "site.vdx"));  // the copy lived in a temporary folder
    // The worker's line says what the drawing under the .vsdx name was.
    EXPECT_EQ(engine::worker_summary_line({}, {}, dir_, engine::content_note(dir_ / "site.vsdx")),
              R"({"dxf_count": 0, "clean": 0, "images": 0, "review": 0, "errors": 0, "outputs": [], )"
              R"("note": "a Visio XML drawing (.vdx) under a .vsdx name"})");
}
#endif

TEST_F(Engine, XmlDrawingConvertsThroughLibreOfficeAlsoUnderAVsdxName) {
    // Needs a real LibreOffice; without one the test is skipped.
    if (!vsd_converter::find_soffice()) GTEST_SKIP() << "LibreOffice is not installed";
    std::vector<fs::path> written;
    for (const char* name : {"plan.vdx", "misnamed.vsdx"}) {
        std::ofstream(dir_ / name) << SMALL_VDX;
        engine::ResultList results;
        // Scale 1 in millimetres, so paper and real sizes match.
        ASSERT_NO_THROW(results = engine::convert_one(dir_ / name, dir_ / "out", "mm", 1)) << name;
        ASSERT_EQ(results.size(), 1u) << name;
        EXPECT_GE(results[0].second.get("clean"), 1) << name;
        // The rectangle: 2 x 1 inches, 50.8 mm wide on paper.
        double min_x = 1e9, max_x = -1e9;
        // The width is the span between the smallest and largest x value (group code 10) over all
        // LWPOLYLINE records; 2 inches gives 2 * 25.4 = 50.8 mm, allowed within 0.5.
        for (const auto& rec : dxftest::records(dxftest::pairs(platform::read_file(results[0].first)), "LWPOLYLINE"))
            for (const auto& x : dxftest::values(rec, 10)) {
                min_x = std::min(min_x, *common::parse_number(x));
                max_x = std::max(max_x, *common::parse_number(x));
            }
        EXPECT_NEAR(max_x - min_x, 50.8, 0.5) << name;
        written.push_back(results[0].first);
    }
    // Both DXF files go to one checker call.
    auto check = testsupport::check_dxf_files(written);
    EXPECT_EQ(check.status, 0) << check.output;
}
