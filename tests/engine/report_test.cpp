// The report that every DXF carries: six grey lines above the drawing and two custom properties.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/file_summary.hpp"
#include "common/numbers.hpp"
#include "dxf/document.hpp"
#include "engine/engine.hpp"
#include "support.hpp"
#include "tag_list.hpp"
#include "vsdx_builder.hpp"

namespace fs = std::filesystem;

namespace {
// Formats a count through format_shortest. The tests use it to number the files they write.
std::string text_of(std::size_t n) { return common::format_shortest(static_cast<double>(n)); }
// One DXF group: the code line and the value line that follows it.
struct Tag {
    int code;
    std::string value;
};

// Binary mode keeps any CR bytes, so tags_of sees the file exactly as written and strips them
// itself.
std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Splits the text into lines, drops one trailing CR from each, and pairs the lines as (code,
// value). A code line that does not parse as an integer becomes -1. For example,
// "0\r\nTEXT\r\n8\r\nL\r\n" gives {0,"TEXT"} and {8,"L"}. A final newline adds no empty line,
// because pos then passes the end.
std::vector<Tag> tags_of(const std::string& dxf) {
    std::vector<Tag> tags;
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < dxf.size()) {
        std::size_t end = dxf.find('\n', pos);
        if (end == std::string::npos) end = dxf.size();
        std::string line = dxf.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        pos = end + 1;
    }
    // i + 1 < size drops a last unpaired line, such as one left by a truncated file.
    for (std::size_t i = 0; i + 1 < lines.size(); i += 2)
        tags.push_back({static_cast<int>(common::parse_int(lines[i]).value_or(-1)), lines[i + 1]});
    return tags;
}

// color keeps -1 when the entity carries no group 62.
struct Text {
    std::string layer, text;
    double x = 0, y = 0, height = 0;
    int color = -1, halign = 0, valign = 0;
};

// For each group (0, "TEXT"), reads the groups up to the next code 0: 8 layer, 1 text, 10/20
// insertion point, 40 height, 62 colour, and 72/73 alignment. Any group not read keeps its default
// from Text.
std::vector<Text> texts_of(const std::vector<Tag>& tags) {
    std::vector<Text> out;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (tags[i].code != 0 || tags[i].value != "TEXT") continue;
        Text t;
        for (std::size_t j = i + 1; j < tags.size() && tags[j].code != 0; ++j) {
            const auto& [code, value] = tags[j];
            if (code == 8) t.layer = value;
            if (code == 1) t.text = value;
            if (code == 10) t.x = *common::parse_number(value);
            if (code == 20) t.y = *common::parse_number(value);
            if (code == 40) t.height = *common::parse_number(value);
            if (code == 62) t.color = static_cast<int>(*common::parse_int(value));
            if (code == 72) t.halign = static_cast<int>(*common::parse_int(value));
            if (code == 73) t.valign = static_cast<int>(*common::parse_int(value));
        }
        out.push_back(t);
    }
    return out;
}

// Custom properties in header order: (name, value).
std::vector<std::pair<std::string, std::string>> custom_properties(const std::vector<Tag>& tags) {
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t i = 0; i + 1 < tags.size(); ++i) {
        if (tags[i].code != 9) continue;
        if (tags[i].value == "$CUSTOMPROPERTYTAG") out.push_back({tags[i + 1].value, ""});
        if (tags[i].value == "$CUSTOMPROPERTY" && !out.empty()) out.back().second = tags[i + 1].value;
    }
    return out;
}

// Each code 0 group switches in_layer on or off, so only the name groups (code 2) of LAYER records
// count. The result shows whether a layer was declared twice.
int layer_entries(const std::vector<Tag>& tags, const std::string& name) {
    int n = 0;
    bool in_layer = false;
    for (const auto& t : tags) {
        if (t.code == 0) in_layer = t.value == "LAYER";
        if (in_layer && t.code == 2 && t.value == name) ++n;
    }
    return n;
}

// Attributes with only the layer set.
dxf::Attribs on(const std::string& layer) {
    dxf::Attribs a;
    a.layer = layer;
    return a;
}

// Sets up the two layers the page tests draw on, with VISIO_OFFPAGE switched off. The tests expect
// the report to ignore whatever lies on that layer.
dxf::Document page_document(int insunits = dxf::INSUNITS_MM) {
    dxf::Document doc;
    doc.set_insunits(insunits);
    doc.add_layer("VISIO_IMPORT", 7);
    doc.add_layer("VISIO_OFFPAGE", 8, /*off=*/true);
    return doc;
}

// These counts give the report lines "Shapes converted: 12", "Embedded images: 2", "Simplified
// (REVIEW layer): 1" and "Errors: 0".
const common::FileSummary kSummary{{"clean", 12}, {"images", 2}, {"review", 1}, {"errors", 0}};
}  // namespace

TEST(EmbeddedReport, SixGreyLinesStandTenUnitsAboveWhatLiesOnThePage) {
    // x0 is the drawing's smallest x; y0 is its top plus 10. Case one: the line reaches y 200, so
    // y0 = 210, and the off-page circle at y 5000 and line at x -900 do not count. An empty page,
    // or one with only off-page shapes, gives (0, 0). In inches the top is 11, so y0 = 21, because
    // the 10 is not converted.
    struct Case {
        const char* what;
        std::function<void(dxf::Document&)> draw;
        int insunits;
        double x0, y0;  // the errors line; the header line is 22.5 higher
    };
    const std::vector<Case> cases{
        {"drawing from (-15, 5) to (180, 200), with shapes far above the page switched off",
         [](dxf::Document& d) {
             d.add_line({-15, 5}, {180, 200}, on("VISIO_IMPORT"));
             d.add_circle({0, 5000}, 10, on("VISIO_OFFPAGE"));
             d.add_line({-900, -900}, {-800, 100}, on("VISIO_OFFPAGE"));
         },
         dxf::INSUNITS_MM, -15, 210},
        {"empty page", [](dxf::Document&) {}, dxf::INSUNITS_MM, 0, 0},
        {"only shapes off the page", [](dxf::Document& d) { d.add_line({50, 50}, {60, 60}, on("VISIO_OFFPAGE")); },
         dxf::INSUNITS_MM, 0, 0},
        {"drawing in inches: lengths are not converted",
         [](dxf::Document& d) { d.add_lwpolyline({{1, 1}, {8.5, 1}, {8.5, 11}}, false, on("VISIO_IMPORT")); },
         dxf::INSUNITS_INCHES, 1, 21},
    };
    // Top to bottom: k = 0 is the highest line, and k = 5 sits at y0.
    const std::vector<std::string> lines{"LINAFORM CONVERSION REPORT", "Source: plan.vsdx", "Shapes converted: 12",
                                         "Embedded images: 2", "Simplified (REVIEW layer): 1", "Errors: 0"};
    fs::path dir = testsupport::fresh_dir("report-place");
    std::vector<fs::path> written;
    // The report added to the document before its save, and appended to a saved file.
    for (std::size_t i = 0; i < cases.size() * 2; ++i) {
        const auto& c = cases[i / 2];
        const bool before_save = i % 2 == 1;
        dxf::Document doc = page_document(c.insunits);
        c.draw(doc);
        fs::path path = dir / ("page" + text_of(i) + ".dxf");
        if (before_save) {
            engine::add_report(doc, "plan.vsdx", kSummary);
            doc.save(path);
        } else {
            doc.save(path);
            engine::embed_report_in_dxf(path, "plan.vsdx", kSummary);
        }
        written.push_back(path);

        auto texts = texts_of(tags_of(read_bytes(path)));
        ASSERT_EQ(texts.size(), 6u) << c.what;
        for (std::size_t k = 0; k < 6; ++k) {
            EXPECT_EQ(texts[k].text, lines[k]) << c.what;
            EXPECT_EQ(texts[k].layer, "CONVERSION_REPORT") << c.what;
            EXPECT_EQ(texts[k].color, 8) << c.what;
            EXPECT_DOUBLE_EQ(texts[k].height, 3.0) << c.what;
            EXPECT_EQ(texts[k].halign, 0) << c.what;
            EXPECT_EQ(texts[k].valign, 0) << c.what;
            EXPECT_DOUBLE_EQ(texts[k].x, c.x0) << c.what;
            // Lines sit 4.5 apart above y0. For case one, k = 0 is at 210 + 5 × 4.5 = 232.5 and k
            // = 5 at 210.
            EXPECT_DOUBLE_EQ(texts[k].y, c.y0 + (5 - static_cast<double>(k)) * 4.5) << c.what << " line " << k;
        }
    }
    // The external check runs once over every file written, from both paths.
    auto check = testsupport::check_dxf_files(written);
    EXPECT_EQ(check.status, 0) << check.output;
}

// Faces no font file was found for are counted on a line of their own, last, and only then.
TEST(EmbeddedReport, FontsNotFoundGetALineOfTheirOwn) {
    fs::path dir = testsupport::fresh_dir("report-fonts");
    struct Case {
        long long faces;
        std::size_t lines;
    } cases[] = {{0, 6}, {2, 7}};
    // With faces 0 the key is never set, so there are six lines. With 2 a seventh line takes the
    // bottom place at y0, which is 0 on this empty page, and "Errors: 0" moves up to 4.5.
    for (const auto& c : cases) {
        common::FileSummary summary = kSummary;
        if (c.faces) summary.set("estimated_faces", c.faces);
        fs::path path = dir / ("page" + text_of(static_cast<std::size_t>(c.faces)) + ".dxf");
        page_document().save(path);
        engine::embed_report_in_dxf(path, "plan.vsdx", summary);
        auto texts = texts_of(tags_of(read_bytes(path)));
        ASSERT_EQ(texts.size(), c.lines) << c.faces;
        EXPECT_EQ(texts[5].text, "Errors: 0") << c.faces;
        if (c.faces) {
            EXPECT_EQ(texts[6].text, "Fonts not found (line breaks estimated): 2");
            EXPECT_DOUBLE_EQ(texts[6].y, 0.0);
            EXPECT_DOUBLE_EQ(texts[5].y, 4.5);
        }
    }
}

// A drawing's tags with handles and the clocks aside.
std::vector<std::pair<int, std::string>> comparable(const std::string& dxf) {
    std::vector<std::pair<int, std::string>> out;
    bool skip_value = false;
    for (auto& [code, value] : tags_of(dxf)) {
        const bool handle = code == 5 || code == 105 || (code >= 320 && code < 370) || (code >= 390 && code < 400) ||
                            code == 480 || code == 481 || code == 1005;
        if (code == 9) skip_value = value == "$HANDSEED" || value.starts_with("$TD") || value.ends_with("GUID");
        else if (skip_value) continue;
        out.emplace_back(code, handle ? "handle" : value);
    }
    return out;
}

TEST(EmbeddedReport, AddedBeforeTheSaveTheFileIsTheOneAppendingGaveTagForTag) {
    // Every kind of entity the converters write, a symbol among them, some of it off the page.
    auto draw = [](dxf::Document& d) {
        d.add_lwpolyline({{0, 0, 0.5}, {40, 0}, {40, 30}}, true, on("VISIO_IMPORT"));
        d.add_ellipse({70, 20}, {15, 5}, 0.4, on("VISIO_IMPORT"));
        d.add_hatch_polyline({{0, 0}, {10, 0}, {10, 10}}, on("VISIO_IMPORT"));
        d.add_mtext("Pump\\Pstation 2", {5, 60}, 2.5, 30, 15, dxf::Attachment::TOP_LEFT, on("VISIO_IMPORT"));
        d.add_text("label", {90, 40}, 3, 0, dxf::TextAlign::BASELINE_LEFT, on("VISIO_IMPORT"));
        d.begin_block();
        d.add_circle({0, 0}, 5, on("VISIO_IMPORT"));
        d.add_attdef("TAG", "Tag", "P-1", {0, -8}, 2, false, on("VISIO_IMPORT"));
        // end_block returns the block's name, which the insert must use.
        const std::string block = d.end_block("Valve", "valve");
        d.add_insert(block, {120, 90}, {2, 2}, 30, {dxf::AttributeValue{"TAG", "P-7", {120, 150}, 2, 0, false}},
                     on("VISIO_IMPORT"));
        d.add_circle({500, 5000}, 10, on("VISIO_OFFPAGE"));
    };
    const fs::path dir = testsupport::fresh_dir("report-one-save");
    // Each document is drawn separately; the report is appended to one after its save and added to
    // the other before its save.
    dxf::Document appended = page_document();
    draw(appended);
    appended.save(dir / "appended.dxf");
    engine::embed_report_in_dxf(dir / "appended.dxf", "plan.vsdx", kSummary);
    dxf::Document added = page_document();
    draw(added);
    engine::add_report(added, "plan.vsdx", kSummary);
    added.save(dir / "added.dxf");

    EXPECT_EQ(comparable(read_bytes(dir / "added.dxf")), comparable(read_bytes(dir / "appended.dxf")));
    auto check = testsupport::check_dxf_files({dir / "added.dxf"});
    EXPECT_EQ(check.status, 0) << check.output;
}

TEST(EmbeddedReport, CustomPropertiesCarryTheSourceAndTheCounts) {
    struct Case {
        std::string source;
        common::FileSummary summary;
        std::string shown_source, report;
    };
    // shown_source is what the report writes for the source name. The report is the " | "-joined
    // counts; an empty report stands for all zeros.
    const std::vector<Case> cases{
        {"plan.vsdx", kSummary, "plan.vsdx",
         "Shapes converted: 12 | Embedded images: 2 | Simplified (REVIEW layer): 1 | Errors: 0"},
        // A .vsd summary: the text count is not reported, missing counts read 0.
        {"old.vsd", {{"clean", 40}, {"text", 7}}, "old.vsd",
         "Shapes converted: 40 | Embedded images: 0 | Simplified (REVIEW layer): 0 | Errors: 0"},
        // Linux allows line breaks and stray bytes in file names; TEXT and header values do not.
        {"two\nlines\tand\r\x01 \xc2\x85 \xe2\x80\xa8 \xff.vsdx", {}, "two lines and       .vsdx", ""},
    };
    fs::path dir = testsupport::fresh_dir("report-props");
    std::vector<fs::path> written;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto c = cases[i];
        // The empty summary reads as zeros on every line.
        if (c.report.empty()) c.report = "Shapes converted: 0 | Embedded images: 0 | Simplified (REVIEW layer): 0 | Errors: 0";
        fs::path path = dir / ("f" + text_of(i) + ".dxf");
        dxf::Document doc = page_document();
        // A property already present stays first. The report adds its own after it, even under the
        // same name, so LINAFORM_SOURCE appears twice.
        doc.add_custom_property("LINAFORM_SOURCE", "from before");
        doc.save(path);
        engine::embed_report_in_dxf(path, c.source, c.summary);
        written.push_back(path);

        auto tags = tags_of(read_bytes(path));
        using Props = std::vector<std::pair<std::string, std::string>>;
        EXPECT_EQ(custom_properties(tags),
                  (Props{{"LINAFORM_SOURCE", "from before"}, {"LINAFORM_SOURCE", c.shown_source}, {"LINAFORM_REPORT", c.report}}))
            << i;
        auto texts = texts_of(tags);
        ASSERT_EQ(texts.size(), 6u);
        // texts[1] is the "Source:" line, which shows the same cleaned name as the property.
        EXPECT_EQ(texts[1].text, "Source: " + c.shown_source);
    }
    auto check = testsupport::check_dxf_files(written);
    EXPECT_EQ(check.status, 0) << check.output;
}

TEST(EmbeddedReport, AnExistingReportLayerKeepsItsColourAndTheTextStaysGrey) {
    fs::path path = testsupport::fresh_dir("report-layer") / "plan.dxf";
    dxf::Document doc = page_document();
    // The layer already exists with colour 3. Embedding must reuse it, not declare a second one.
    doc.add_layer("CONVERSION_REPORT", 3);
    doc.add_line({0, 0}, {10, 10}, on("VISIO_IMPORT"));
    doc.save(path);
    engine::embed_report_in_dxf(path, "plan.vsdx", kSummary);
    // Both reports add their six lines, giving 12 texts. Each keeps colour 8 on the entity itself,
    // so the layer's own colour does not matter.
    engine::embed_report_in_dxf(path, "plan.vsdx", kSummary);  // a second report stacks above the first

    auto tags = tags_of(read_bytes(path));
    EXPECT_EQ(layer_entries(tags, "CONVERSION_REPORT"), 1);
    auto texts = texts_of(tags);
    ASSERT_EQ(texts.size(), 12u);
    for (const auto& t : texts) EXPECT_EQ(t.color, 8);
    auto check = testsupport::check_dxf_files({path});
    EXPECT_EQ(check.status, 0) << check.output;
}

TEST(EmbeddedReport, AFileThatCannotBeReadIsLeftExactlyAsItWas) {
    fs::path dir = testsupport::fresh_dir("report-unreadable");
    dxf::Document doc = page_document();
    doc.add_line({0, 0}, {10, 10}, on("VISIO_IMPORT"));
    const std::string whole = doc.to_string();
    // The files are plain garbage, a drawing cut in half, and an empty file. Each must raise
    // common::Error and keep its exact bytes.
    const std::vector<std::pair<std::string, std::string>> files{
        {"garbage.dxf", "this is not a drawing\n"},
        {"cut.dxf", whole.substr(0, whole.size() / 2)},
        {"empty.dxf", ""},
    };
    for (const auto& [name, content] : files) {
        std::ofstream(dir / name, std::ios::binary) << content;
        EXPECT_THROW(engine::embed_report_in_dxf(dir / name, "plan.vsdx", kSummary), common::Error) << name;
        EXPECT_EQ(read_bytes(dir / name), content) << name;
    }
    // A missing file must throw and must not be created.
    EXPECT_ANY_THROW(engine::embed_report_in_dxf(dir / "missing.dxf", "plan.vsdx", kSummary));
    EXPECT_FALSE(fs::exists(dir / "missing.dxf"));
    // Three entries, the files themselves, show that no temporary or backup file was left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);  // nothing left beside them
}

// The lines are 3 mm high on paper (4.5 mm apart, 10 mm above the drawing) in the output unit,
// times the user's scale, which sizes Visio's text as well.
TEST(EmbeddedReport, LinesAreThreeMillimetresOnPaperWhateverTheUnitsAndScale) {
    fs::path dir = testsupport::fresh_dir("report-size");
    testsupport::VsdxSpec pkg;
    pkg.pages.push_back(testsupport::page_spec(
        "P", "<Shape ID='1' Type='Shape'><Cell N='PinX' V='1'/><Cell N='PinY' V='1'/><Cell N='Width' V='2'/>"
             "<Cell N='Height' V='1'/><Section N='Geometry' IX='0'><Row T='MoveTo' IX='1'><Cell N='X' V='0'/>"
             "<Cell N='Y' V='0'/></Row><Row T='LineTo' IX='2'><Cell N='X' V='2'/><Cell N='Y' V='1'/></Row>"
             "</Section></Shape>"));
    testsupport::write_vsdx(dir / "plan.vsdx", pkg);
    struct Case {
        const char* units;
        // For example, 1 for mm, 1/25.4 for inches, and 50 for mm at 1:50. Height, spacing and the
        // 10 gap all scale by it.
        double scale, paper_mm;  // drawing units per paper millimetre
    };
    std::vector<fs::path> written;
    for (const Case& c : {Case{"mm", 1, 1.0}, Case{"in", 1, 1 / 25.4}, Case{"mm", 50, 50.0}}) {
        std::string what = std::string(c.units) + " 1:" + common::format_shortest(c.scale);
        // Each case writes into its own folder, named from units and scale, such as "mm50".
        auto results = engine::convert_one(dir / "plan.vsdx", dir / (std::string(c.units) + common::format_shortest(c.scale)),
                                           c.units, c.scale);
        ASSERT_EQ(results.size(), 1u);
        written.push_back(results[0].first);
        auto texts = texts_of(tags_of(read_bytes(results[0].first)));
        ASSERT_EQ(texts.size(), 6u) << what;
        // The drawing's top edge: its line ends 1.5 inches up (pin 1, half the height above).
        double top = 1.5 * (std::string(c.units) == "mm" ? 25.4 : 1.0) * c.scale;
        for (std::size_t k = 0; k < 6; ++k) {
            EXPECT_NEAR(texts[k].height, 3.0 * c.paper_mm, 1e-9) << what;
            EXPECT_NEAR(texts[k].y, top + (10 + (5 - static_cast<double>(k)) * 4.5) * c.paper_mm, 1e-9) << what << " line " << k;
        }
    }
    auto check = testsupport::check_dxf_files(written);
    EXPECT_EQ(check.status, 0) << check.output;
}

TEST(EmbeddedReport, MarkupLayersShowOnScreenButDoNotPlot) {
    // A page with one shape that draws nothing (a REVIEW box) and one that draws a line.
    testsupport::VsdxSpec pkg;
    pkg.pages.push_back(testsupport::page_spec(
        "Plan", "<Shape ID='1' Type='Shape'><Cell N='PinX' V='1'/><Cell N='PinY' V='1'/><Cell N='Width' V='1'/>"
                "<Cell N='Height' V='1'/></Shape>"
                "<Shape ID='2' Type='Shape'><Cell N='PinX' V='3'/><Cell N='PinY' V='1'/><Cell N='Width' V='1'/>"
                "<Cell N='Height' V='0'/><Section N='Geometry' IX='0'><Row T='MoveTo' IX='1'><Cell N='X' V='0'/>"
                "<Cell N='Y' V='0'/></Row><Row T='LineTo' IX='2'><Cell N='X' V='1'/><Cell N='Y' V='0'/></Row>"
                "</Section></Shape>"));
    fs::path dir = testsupport::fresh_dir("report-plot");
    testsupport::write_vsdx(dir / "plan.vsdx", pkg);
    auto results = engine::convert_one(dir / "plan.vsdx", dir / "out");
    ASSERT_EQ(results.size(), 1u);
    // This test reads groups through dxftest's record helpers instead of tags_of.
    const auto tags = dxftest::pairs(read_bytes(results[0].first));
    struct Case {
        const char* layer;
        bool plots;
    } cases[] = {{"REVIEW", false}, {"CONVERSION_REPORT", false}, {"VISIO_IMPORT", true}};
    for (const auto& c : cases) {
        const std::vector<dxftest::Pair>* record = nullptr;
        auto layers = dxftest::records(tags, "LAYER");
        for (const auto& rec : layers)
            if (dxftest::values(rec, 2) == std::vector<std::string>{c.layer}) record = &rec;
        ASSERT_NE(record, nullptr) << c.layer;
        auto plot = dxftest::values(*record, 290);
        EXPECT_EQ(plot, c.plots ? std::vector<std::string>{} : std::vector<std::string>{"0"}) << c.layer;
        auto colour = dxftest::values(*record, 62);
        ASSERT_EQ(colour.size(), 1u) << c.layer;
        // A positive colour means the layer is switched on, so it shows on screen even when it
        // does not plot.
        EXPECT_GT(*common::parse_int(colour[0]), 0) << c.layer << " is switched on";
    }
    auto check = testsupport::check_dxf_files({results[0].first});
    EXPECT_EQ(check.status, 0) << check.output;
}
