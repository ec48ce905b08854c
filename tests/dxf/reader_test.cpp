/*
 * Exercises dxf::ExistingDocument: reading DXF text or files, listing model-space entities, layers
 * and extents, adding layers, text and custom properties, and writing the result again. Drawings
 * come from dxf::Document through written_drawing, from inline strings, or from a stored data
 * file. Saved output is compared with its input through diff, and every input line that disappears
 * must be one that patchable_lines marks as a header or viewport value a save may rewrite. The
 * tag_list helpers split output into group-code/value pairs and records, so header values, handles
 * and entity fields are checked by position or by group code.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <set>

#include "common/error.hpp"
#include "common/numbers.hpp"
#include "dxf/document.hpp"
#include "dxf/reader.hpp"
#include "support.hpp"
#include "tag_list.hpp"

namespace fs = std::filesystem;
using dxftest::header_value;
using dxftest::hex;
using dxftest::pairs;
using dxftest::records;
using dxftest::split_lines;
using dxftest::values;

namespace {
// Only the layer is set; every other attribute keeps the default that dxf::Attribs gives it.
dxf::Attribs on(const std::string& layer) {
    dxf::Attribs a;
    a.layer = layer;
    return a;
}

// Text that does not parse becomes NaN rather than throwing, so a missing or malformed header
// value makes every EXPECT_GT, EXPECT_GE or EXPECT_EQ against it fail instead of ending the test.
double num(const std::string& s) { return common::parse_number(s).value_or(std::nan("")); }

// The drawing that the round-trip and damaged-input tests start from: one custom property, one
// layer and three model-space entities, a closed LWPOLYLINE whose third vertex carries bulge 0.5,
// an MTEXT and an IMAGE.
std::string written_drawing() {
    dxf::Document doc;
    doc.set_insunits(dxf::INSUNITS_MM);
    doc.add_custom_property("Existing", "yes");
    doc.add_layer("VISIO_IMPORT", 7);
    doc.add_lwpolyline({{0, 0, 0}, {100, 0, 0}, {100, 50, 0.5}, {0, 50, 0}}, true, on("VISIO_IMPORT"));
    doc.add_mtext("label", {50, 25}, 3, 0, 0, dxf::Attachment::MIDDLE_CENTER, on("VISIO_IMPORT"));
    doc.add_image(doc.add_image_def("pic.png", 10, 10), {10, 10}, 5, 5, 0, on("VISIO_IMPORT"));
    return doc.to_string();
}

// Binary mode keeps CRLF line ends as they are, so the text matches what diff sees line by line.
std::string read_text(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Binary mode writes each "\n" unchanged on every platform; the temporary stream flushes and
// closes at the end of the statement.
void write(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// Zero-based indices of the value lines that a save may change: $HANDSEED, $EXTMIN/$EXTMAX
// and the *Active viewport's centre and height.
std::set<std::size_t> patchable_lines(const std::vector<std::string>& lines) {
    // var holds the last header variable name (code 9) until ENDSEC, so group codes 5, 10 and 20
    // count only under the variables listed above; active holds from a code 2 "*Active" until the
    // next code 0.
    std::set<std::size_t> out;
    std::string var;
    bool active = false;
    // Lines are taken as code/value pairs; a trailing odd line is never read as a code.
    for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
        std::string code = lines[i], value = lines[i + 1];
        // Written codes are right-aligned, such as "  9" or " 10", so leading spaces go before
        // comparing.
        code.erase(0, code.find_first_not_of(' '));
        if (code == "9") var = value;
        // Each code 0 starts a new record, which ends any *Active viewport record before its
        // centre and height codes of another record could match.
        if (code == "0") active = false;
        if (code == "2" && value == "*Active") active = true;
        if ((var == "$HANDSEED" && code == "5") || ((var == "$EXTMIN" || var == "$EXTMAX") && (code == "10" || code == "20")))
            out.insert(i + 1);
        // Inside the *Active record codes 12 and 22 hold the view centre and 40 the view height,
        // which grow when added entities widen the drawing.
        if (active && (code == "12" || code == "22" || code == "40")) out.insert(i + 1);
        if (code == "0" && value == "ENDSEC") var.clear();
    }
    return out;
}

// Lines of `before` that `after` does not keep (per `diff`), as zero-based indices.
std::vector<std::size_t> removed_lines(const fs::path& before, const fs::path& after) {
    // Unchanged and new lines print nothing; each old line that is dropped or replaced prints its
    // one-based number (%dn). Single quotes keep paths with spaces whole for the shell.
    auto r = testsupport::run_shell("diff --unchanged-line-format= --new-line-format= --old-line-format='%dn\n' '" +
                                    before.string() + "' '" + after.string() + "'");
    std::vector<std::size_t> out;
    for (const auto& line : split_lines(r.output))
        if (auto n = common::parse_int(line)) out.push_back(static_cast<std::size_t>(*n - 1));
    return out;
}
}  // namespace

TEST(DxfReader, ReadModifyWriteKeepsEverythingAndOnlyAdds) {
    fs::path dir = testsupport::fresh_dir("dxf-reader");
    const std::string original = written_drawing();
    write(dir / "in.dxf", original);

    // With nothing added, to_string must reproduce the input exactly.
    auto doc = dxf::ExistingDocument::read(dir / "in.dxf");
    // Nothing added: byte for byte the same.
    EXPECT_EQ(doc.to_string(), original);

    auto entities = doc.model_space_entities();
    ASSERT_EQ(entities.size(), 3u);
    EXPECT_EQ(entities[0].type, "LWPOLYLINE");
    EXPECT_EQ(entities[0].layer, "VISIO_IMPORT");
    auto ext = doc.extents(entities);
    ASSERT_TRUE(ext);
    // The closing segment (bulge 0.5 over a 100 chord) rises 25 above y = 50.
    EXPECT_NEAR(ext->max.x, 100, 1e-9);
    // The bulge 0.5 on the segment from (100,50) to (0,50) gives a height of 0.5 × 100 / 2 = 25,
    // so the top is 50 + 25 = 75.
    EXPECT_NEAR(ext->max.y, 75, 1e-9);
    EXPECT_EQ(doc.layer_names(), (std::vector<std::string>{"0", "VISIO_IMPORT"}));

    doc.add_layer("CONVERSION_REPORT", 8);
    // The name differs from the one above only by case, so no second layer is added, and has_layer
    // matches a third spelling of it.
    doc.add_layer("conversion_report", 3);  // same name: nothing more
    EXPECT_TRUE(doc.has_layer("Conversion_Report"));
    std::string h1 = doc.add_text("Bericht: Grüße", {0, -10}, 2.5, 0, dxf::TextAlign::BASELINE_LEFT, on("CONVERSION_REPORT"));
    std::string h2 = doc.add_text("far away", {500, 400}, 2.5, 0, dxf::TextAlign::MIDDLE_CENTER, on("CONVERSION_REPORT"));
    doc.add_custom_property("Report", "3 shapes");
    // Text on a layer that the drawing does not hold throws common::Error.
    EXPECT_THROW(doc.add_text("x", {0, 0}, 1, 0, dxf::TextAlign::BASELINE_LEFT, on("MISSING")), common::Error);
    doc.save(dir / "out.dxf");

    // The checker must accept both files with exit status 0 and no warning.
    auto check = testsupport::check_dxf_files({dir / "in.dxf", dir / "out.dxf"});
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(check.output.find("WARN"), std::string::npos) << check.output;

    // The diff against the input holds insertions and the patched header/viewport values only.
    auto allowed = patchable_lines(split_lines(original));
    // Every input line that diff reports as dropped or replaced has to be a header or viewport
    // value that a save may patch; anything else means the save rewrote existing content.
    for (std::size_t line : removed_lines(dir / "in.dxf", dir / "out.dxf"))
        EXPECT_TRUE(allowed.count(line)) << "line " << line + 1 << " changed: " << split_lines(original)[line];

    std::string out_text = doc.to_string();
    auto p = pairs(out_text);
    auto before = pairs(original);
    // New handles lie above every handle of the input and below the new seed.
    EXPECT_GE(hex(h1), hex(header_value(before, "$HANDSEED", 5)));
    EXPECT_GT(hex(h2), hex(h1));
    EXPECT_GT(hex(header_value(p, "$HANDSEED", 5)), hex(h2));
    // Extents grew to take in the text far away; the custom property sits behind the old one.
    EXPECT_GT(num(header_value(p, "$EXTMAX", 10)), 500);
    EXPECT_GT(num(header_value(p, "$EXTMAX", 20)), 400);
    // The new text sits above and right of the old drawing, so only EXTMAX grows while EXTMIN
    // stays as it was.
    EXPECT_EQ(num(header_value(p, "$EXTMIN", 10)), num(header_value(before, "$EXTMIN", 10)));
    auto vport = records(p, "VPORT").at(0);
    // The view is h × aspect wide and h high around (cx, cy); its right and top edges must reach
    // the text at (500, 400) and its bottom must reach the report text at y = -10.
    double cx = num(values(vport, 12).at(0)), cy = num(values(vport, 22).at(0));
    double h = num(values(vport, 40).at(0)), aspect = num(values(vport, 41).at(0));
    EXPECT_GE(cx + h * aspect / 2, 500);
    EXPECT_GE(cy + h / 2, 400);
    EXPECT_LE(cy - h / 2, -10);
    // The custom properties follow $LASTSAVEDBY as tag/value pairs of four code-value pairs each:
    // i+1 its value, i+3 the old tag, i+7 the new tag and i+9 the new value.
    std::size_t i = 0;
    while (p[i].value != "$LASTSAVEDBY") ++i;
    EXPECT_EQ(p[i + 3].value, "Existing");
    EXPECT_EQ(p[i + 7].value, "Report");
    EXPECT_EQ(p[i + 9].value, "3 shapes");
    auto texts = records(p, "TEXT");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(values(texts[0], 1).at(0), "Bericht: Grüße");
    // Group 73 is vertical alignment; MIDDLE_CENTER writes 2 (middle), while the first text at
    // baseline writes none to check.
    EXPECT_EQ(values(texts[1], 73).at(0), "2");
}

TEST(DxfReader, FileFromAnotherWriterKeepsItsContentAndGainsTheAdditions) {
    // Written by ezdxf: R2010, extents left at +-1e20, one entity in paper space.
    fs::path in = testsupport::source_dir() / "tests" / "dxf" / "data" / "ezdxf_r2010.dxf";
    // The type list has no entry from paper space: model_space_entities keeps only model-space
    // entities, in file order.
    auto doc = dxf::ExistingDocument::read(in);
    std::vector<std::string> types;
    for (const auto& e : doc.model_space_entities()) types.push_back(e.type);
    EXPECT_EQ(types, (std::vector<std::string>{"LINE", "CIRCLE", "LWPOLYLINE", "MTEXT", "HATCH", "TEXT"}));
    EXPECT_TRUE(doc.has_layer("walls"));

    doc.add_layer("CONVERSION_REPORT", 8);
    dxf::Attribs report = on("CONVERSION_REPORT");
    // A true colour and a lineweight on the added text are checked along with the rest by the
    // checker below.
    report.true_color = 0x123456;
    report.lineweight = 25;
    doc.add_text("Bericht: 6 Formen", {0, 80}, 2.5, 0, dxf::TextAlign::BASELINE_LEFT, report);
    doc.add_custom_property("Talvik Linaform", "converted");
    fs::path dir = testsupport::fresh_dir("dxf-foreign");
    doc.save(dir / "out.dxf");
    auto check = testsupport::check_dxf_files({dir / "out.dxf"});
    EXPECT_EQ(check.status, 0) << check.output;
    // The extents were never set in the input: they now cover the old entities and the new text.
    EXPECT_EQ(check.output.find("WARN"), std::string::npos) << check.output;

    // The same rule as in the first test: the saved file may only insert lines and patch the
    // marked header and viewport values.
    auto allowed = patchable_lines(split_lines(read_text(in)));
    for (std::size_t line : removed_lines(in, dir / "out.dxf"))
        EXPECT_TRUE(allowed.count(line)) << "line " << line + 1 << " changed";
}

TEST(DxfReader, OldFilesGetLegacyTextAndNoCustomProperties) {
    // An R12 file with CRLF line ends and a byte-order mark, as some exporters write it.
    std::string r12 =
        "\xEF\xBB\xBF  0\r\nSECTION\r\n  2\r\nHEADER\r\n  9\r\n$ACADVER\r\n  1\r\nAC1009\r\n  9\r\n$EXTMIN\r\n"
        " 10\r\n0.0\r\n 20\r\n0.0\r\n 30\r\n0.0\r\n  9\r\n$EXTMAX\r\n 10\r\n10.0\r\n 20\r\n10.0\r\n 30\r\n0.0\r\n"
        "  0\r\nENDSEC\r\n  0\r\nSECTION\r\n  2\r\nTABLES\r\n  0\r\nTABLE\r\n  2\r\nLTYPE\r\n 70\r\n1\r\n"
        "  0\r\nLTYPE\r\n  2\r\nCONTINUOUS\r\n 70\r\n0\r\n  3\r\nSolid line\r\n 72\r\n65\r\n 73\r\n0\r\n 40\r\n0.0\r\n"
        "  0\r\nENDTAB\r\n  0\r\nTABLE\r\n  2\r\nLAYER\r\n 70\r\n1\r\n  0\r\nLAYER\r\n  2\r\n0\r\n 70\r\n0\r\n"
        " 62\r\n7\r\n  6\r\nCONTINUOUS\r\n  0\r\nENDTAB\r\n  0\r\nENDSEC\r\n  0\r\nSECTION\r\n  2\r\nENTITIES\r\n"
        "  0\r\nLINE\r\n  8\r\n0\r\n 10\r\n0.0\r\n 20\r\n0.0\r\n 30\r\n0.0\r\n 11\r\n10.0\r\n 21\r\n10.0\r\n 31\r\n0.0\r\n"
        "  0\r\nPOLYLINE\r\n  8\r\nWALLS\r\n 66\r\n1\r\n 70\r\n1\r\n  0\r\nVERTEX\r\n  8\r\nWALLS\r\n 10\r\n0\r\n 20\r\n0\r\n"
        " 42\r\n1\r\n  0\r\nVERTEX\r\n  8\r\nWALLS\r\n 10\r\n4\r\n 20\r\n0\r\n  0\r\nSEQEND\r\n  8\r\nWALLS\r\n"
        "  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
    // parse reads from a string; the byte-order mark and the CRLF line ends have to be accepted.
    auto doc = dxf::ExistingDocument::parse(r12);
    auto entities = doc.model_space_entities();
    ASSERT_EQ(entities.size(), 2u);
    EXPECT_EQ(entities[1].type, "POLYLINE");
    EXPECT_EQ(entities[1].layer, "WALLS");
    // The first vertex's bulge 1 makes a semicircle on the 4-long chord from (0,0) to (4,0), with
    // height 1 × 4 / 2 = 2, hence the minimum y of -2.
    auto box = doc.extents({entities[1]});
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->min.y, -2, 1e-9);  // the semicircle from (0,0) to (4,0) hangs below
    EXPECT_NEAR(box->max.y, 0, 1e-9);   // the closing segment is straight

    doc.add_layer("BERICHT", 8);
    doc.add_text("Maße Ω", {0, 12}, 1, 0, dxf::TextAlign::BASELINE_LEFT, on("BERICHT"));
    doc.add_custom_property("Report", "skipped for R12");
    std::string out = doc.to_string();
    // The output keeps the byte-order mark and the CRLF line ends of the input from its first
    // bytes on.
    EXPECT_EQ(out.rfind("\xEF\xBB\xBF  0\r\nSECTION\r\n", 0), 0u);
    EXPECT_NE(out.find("  1\r\nMa\xDF" "e \\U+03A9\r\n"), std::string::npos) << "Windows-1252 and \\U+ escapes";
    EXPECT_EQ(out.find("$CUSTOMPROPERTY"), std::string::npos);
    EXPECT_EQ(out.find("AcDbEntity"), std::string::npos) << "no subclass markers in an R12 file";
    // Code 5 as a line of its own never appears, so the added layer and text get no handles, as
    // the input has none.
    EXPECT_EQ(out.find("\n  5\r\n"), std::string::npos) << "no handles in a file without handles";
    EXPECT_EQ(out.find("\r\r"), std::string::npos);
    // The loop starts at the first newline, whose index is above zero because the output begins
    // with the byte-order mark, so out[i - 1] is always in range.
    for (std::size_t i = out.find('\n'); i != std::string::npos; i = out.find('\n', i + 1))
        ASSERT_EQ(out[i - 1], '\r') << "line ends stay CRLF";
    // Reparsing the output shows the added layer came through next to layer 0.
    auto back = dxf::ExistingDocument::parse(out);
    EXPECT_EQ(back.layer_names(), (std::vector<std::string>{"0", "BERICHT"}));
    EXPECT_NE(header_value(pairs(out), "$EXTMAX", 20), "10.0") << "extents grew to the new text";
}

TEST(DxfReader, CustomPropertiesNeedLastSavedByAndHandlesStartAboveTheLargest) {
    // AC1018 file without $LASTSAVEDBY, whose $HANDSEED is a dummy below the handles in use.
    std::string text =
        "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1018\n9\n$HANDSEED\n5\n10\n0\nENDSEC\n"
        "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n5\n2\n330\n0\n100\nAcDbSymbolTable\n70\n1\n"
        "0\nLAYER\n5\n10\n330\n2\n100\nAcDbSymbolTableRecord\n100\nAcDbLayerTableRecord\n2\n0\n70\n0\n62\n7\n6\nContinuous\n"
        "0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
        "0\nLINE\n5\nA0\n330\n1F\n100\nAcDbEntity\n8\n0\n100\nAcDbLine\n10\n0\n20\n0\n30\n0\n11\n1\n21\n1\n31\n0\n"
        "0\nENDSEC\n0\nEOF\n";
    auto doc = dxf::ExistingDocument::parse(text);
    doc.add_custom_property("A", "1");
    doc.add_custom_property("B", "2");
    std::string h = doc.add_text("t", {0, 0}, 1, 0, dxf::TextAlign::BASELINE_LEFT, on("0"));
    // The dummy seed 10 lies below the line's handle A0, so the first new handle is A1, one above
    // the largest in use, and the saved seed is A2.
    EXPECT_EQ(h, "A1");
    auto p = pairs(doc.to_string());
    // Pairs 0 to 3 are SECTION, HEADER, $ACADVER and its value; the added $LASTSAVEDBY follows at
    // 4, and each custom property then takes four pairs: the tags A at 7 and B at 11.
    EXPECT_EQ(p[4].value, "$LASTSAVEDBY");
    EXPECT_EQ(p[6].value, "$CUSTOMPROPERTYTAG");
    EXPECT_EQ(p[7].value, "A");
    EXPECT_EQ(p[11].value, "B");
    EXPECT_EQ(header_value(p, "$HANDSEED", 5), "A2");
    // A file without extents in its header gets them.
    EXPECT_EQ(header_value(p, "$EXTMIN", 10), "0");
}

TEST(DxfReader, DamagedInputGivesAClearError) {
    const std::string good = written_drawing();
    // The cut and insertion cases below are measured from where ENTITIES is written in the good
    // drawing.
    std::size_t entities_at = good.find("ENTITIES");
    struct Case {
        const char* what;
        std::string content;
        const char* message;
    };
    // The binary sentinel is built with an explicit length of 22 (18 letters, CRLF, a 0x1a byte
    // and a NUL) so that its embedded NUL is kept. The insertion at entities_at + 9 lands right
    // after the "ENTITIES\n" line, putting "garbage" where a group code belongs.
    const std::vector<Case> cases{
        {"empty", "", "Not a readable DXF"},
        {"text file", "hello\nworld\n", "Not a readable DXF"},
        {"XML", "<?xml version=\"1.0\"?>\n<svg/>\n", "Not a readable DXF"},
        {"binary DXF", std::string("AutoCAD Binary DXF\r\n\x1a\0", 22) + "\x00\x00", "Binary DXF"},
        {"no EOF", good.substr(0, good.rfind("  0\nEOF")), "no EOF"},
        {"cut inside ENTITIES", good.substr(0, entities_at + 400), "ENTITIES"},
        {"cut between code and value", good.substr(0, good.find("AC1027")), "cut short"},
        {"group code replaced by text", good.substr(0, entities_at + 9) + "garbage\nLINE\n" + good.substr(entities_at + 9),
         "line"},
    };
    for (const auto& c : cases) {
        try {
            dxf::ExistingDocument::parse(c.content);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const common::Error& e) {
            // Each case must raise common::Error whose text holds the expected phrase; any other
            // exception type ends the test.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
        }
    }
    fs::path dir = testsupport::fresh_dir("dxf-damaged");
    // Through read, the error must name the file that failed, here half of a good drawing.
    write(dir / "cut.dxf", good.substr(0, good.size() / 2));
    try {
        dxf::ExistingDocument::read(dir / "cut.dxf");
        ADD_FAILURE() << "no error";
    } catch (const common::Error& e) {
        EXPECT_NE(std::string(e.what()).find("cut.dxf"), std::string::npos) << e.what();
    }
}

TEST(DxfReader, ArcAnglesOfAnySizeAreMeasuredModuloATurn) {
    // A unit circle's arcs and ellipse arcs, angles as a file may hold them. Whole turns are
    // dropped (1e300 degrees is a whole number of turns, 1e20 degrees is 280), and measuring
    // ends however large the angle is.
    const auto arc = [](const char* a0, const char* a1) {
        // An arc on the unit circle about the origin, with start and end angles in degrees under
        // codes 50 and 51.
        return std::string("0\nARC\n8\n0\n10\n0\n20\n0\n40\n1\n50\n") + a0 + "\n51\n" + a1 + "\n";
    };
    const auto ellipse = [](const char* t0, const char* t1) {
        // An ellipse with major axis (1,0) and ratio 1, which is the unit circle; codes 41 and 42
        // hold start and end parameters.
        return std::string("0\nELLIPSE\n8\n0\n10\n0\n20\n0\n11\n1\n21\n0\n40\n1\n41\n") + t0 + "\n42\n" + t1 + "\n";
    };
    const double s10 = std::sin(10 * std::numbers::pi / 180), c10 = std::cos(10 * std::numbers::pi / 180);
    const double c280 = std::cos(280 * std::numbers::pi / 180), s280 = std::sin(280 * std::numbers::pi / 180);
    struct Case {
        const char* what;
        std::string entity;
        std::optional<dxf::Box> want;  // nullopt: only "within the circle's box"
    };
    const std::vector<Case> cases{
        {"quarter arc", arc("0", "90"), dxf::Box{{0, 0}, {1, 1}}},
        {"arc over 0 degrees", arc("350", "10"), dxf::Box{{c10, -s10}, {1, s10}}},
        {"arc beyond a turn", arc("-90", "450"), dxf::Box{{0, -1}, {1, 1}}},
        {"arc from 1e300", arc("1e300", "90"), dxf::Box{{0, 0}, {1, 1}}},
        {"arc from -1e300", arc("-1e300", "90"), dxf::Box{{0, 0}, {1, 1}}},
        {"arc to 1e300", arc("90", "1e300"), dxf::Box{{-1, -1}, {1, 1}}},
        {"arc from 1e20", arc("1e20", "0"), dxf::Box{{c280, s280}, {1, 0}}},
        {"arc between 1e308 and -1e308", arc("1e308", "-1e308"), std::nullopt},
        {"ellipse from 1e300", ellipse("1e300", "0"), std::nullopt},
        {"ellipse from -1e300", ellipse("-1e300", "1"), std::nullopt},
        {"ellipse over -1e300 to 1e300", ellipse("-1e300", "1e300"), dxf::Box{{-1, -1}, {1, 1}}},
    };
    for (const auto& c : cases) {
        // Only an ENTITIES section and EOF; no header or tables are needed for extents.
        auto doc = dxf::ExistingDocument::parse("0\nSECTION\n2\nENTITIES\n" + c.entity + "0\nENDSEC\n0\nEOF\n");
        auto box = doc.extents(doc.model_space_entities());
        ASSERT_TRUE(box) << c.what;
        if (c.want) {
            EXPECT_NEAR(box->min.x, c.want->min.x, 1e-9) << c.what;
            EXPECT_NEAR(box->min.y, c.want->min.y, 1e-9) << c.what;
            EXPECT_NEAR(box->max.x, c.want->max.x, 1e-9) << c.what;
            EXPECT_NEAR(box->max.y, c.want->max.y, 1e-9) << c.what;
        } else {
            // The 1e-9 margin allows for rounding in cos and sin at the circle's edge.
            EXPECT_GE(box->min.x, -1 - 1e-9) << c.what;
            EXPECT_GE(box->min.y, -1 - 1e-9) << c.what;
            EXPECT_LE(box->max.x, 1 + 1e-9) << c.what;
            EXPECT_LE(box->max.y, 1 + 1e-9) << c.what;
        }
    }
}
