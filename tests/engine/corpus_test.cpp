// Every .vsdx of the shared corpus through the worker program, as a batch would run it, and
// legacy drawings through one LibreOffice start.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/run.hpp"
#include "platform/process.hpp"
#include "vsd_converter/vsd_converter.hpp"
#include "support.hpp"

namespace {
namespace fs = std::filesystem;

// Files of the corpus that cannot convert, with the reason; everything else must.
const std::map<std::string, std::string>& expected_failures() {
    // Empty, so every corpus drawing must convert and KnownBadFilesFailWithAClearMessage has
    // nothing to loop over; the function-local static is built once, on the first call.
    static const std::map<std::string, std::string> files = {};
    return files;
}

// Older Visio XML drawings (.vdx) under a .vsdx name: they convert through LibreOffice.
const std::vector<std::string>& misnamed_xml_drawings() {
    // Names relative to the corpus folder with '/' separators, the form corpus_name produces, so
    // they compare directly.
    static const std::vector<std::string> files = {
        "aspose-diagram__Aspose.Diagram-for-.NET/RetrieveUserDefinedCells_Out.vsdx",
        "aspose-diagram__Aspose.Diagram-for-.NET/SetFillData_Out.vsdx",
    };
    return files;
}

// Walks every sub-folder; the extension comparison is exact, so only lower-case ".vsdx" files are
// taken. Sorting fixes the run order, and with it the numbered output folders and the printed
// lines.
std::vector<fs::path> corpus_files() {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(testsupport::corpus_dir()))
        if (e.is_regular_file() && e.path().extension() == ".vsdx") out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// generic_string writes '/' separators on every platform, so these names match the lists above.
std::string corpus_name(const fs::path& p) { return fs::relative(p, testsupport::corpus_dir()).generic_string(); }

struct Outcome {
    platform::ProcessResult run;
    std::vector<fs::path> dxfs;
};

// Runs the worker as a batch does, with the input, the output folder and "mm", allowing 300
// seconds. Only .dxf files directly in the output folder are collected, sorted; if the worker
// never made the folder, the list stays empty.
Outcome run_worker(const fs::path& input, const fs::path& out) {
    fs::path worker = testsupport::program("linaform-worker");
    platform::ProcessOptions options;
    options.time_limit = std::chrono::seconds(300);
    Outcome o{platform::run_process({worker.string(), input.string(), out.string(), "mm"}, options), {}};
    if (fs::is_directory(out))
        for (const auto& e : fs::directory_iterator(out))
            if (e.path().extension() == ".dxf") o.dxfs.push_back(e.path());
    std::sort(o.dxfs.begin(), o.dxfs.end());
    return o;
}

// Drops trailing line breaks, then returns what follows the last remaining one, or the whole text
// if none is left; "a\nb\n\n" gives "b" and an empty text gives "".
std::string last_line(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    auto nl = text.rfind('\n');
    return nl == std::string::npos ? text : text.substr(nl + 1);
}

// A failure the user can act on: status 1, nothing on standard output, one "error: ..." line last.
bool clear_failure(const platform::ProcessResult& r) {
    std::string last = last_line(r.err);
    // "error: " is 7 characters long, so size() > 7 demands a reason after the prefix.
    return r.exit_code == 1 && !r.timed_out && r.out.empty() && last.starts_with("error: ") && last.size() > 7;
}

class Corpus : public ::testing::Test {
protected:
    // Without a corpus folder the tests are skipped; a missing worker program is a fatal failure
    // in SetUp, so the test body does not run.
    void SetUp() override {
        if (testsupport::corpus_dir().empty()) GTEST_SKIP() << "no corpus folder beside the repository";
        if (!fs::exists(testsupport::program("linaform-worker")))
            FAIL() << "build linaform-worker first";
    }
};

TEST_F(Corpus, EveryDrawingConvertsToCleanDxfOrFailsClearly) {
    // Each drawing writes to its own numbered sub-folder of root, so DXF files of different
    // drawings never mix.
    fs::path root = testsupport::fresh_dir("corpus-");
    // The checkers start a Python interpreter per call, so the DXFs of many drawings go to one
    // call; a batch that fails is checked again drawing by drawing to name the culprit.
    std::vector<std::pair<std::string, std::vector<fs::path>>> pending;
    std::size_t pending_files = 0;
    // Checks all pending DXF files in one call; only when that fails are the drawings checked one
    // by one, so each failure is reported under its drawing's name. The pending list and count are
    // cleared either way.
    auto check_pending = [&] {
        if (pending.empty()) return;
        std::vector<fs::path> all;
        for (const auto& [name, files] : pending) all.insert(all.end(), files.begin(), files.end());
        if (testsupport::check_dxf_files(all).status != 0)
            for (const auto& [name, files] : pending) {
                auto check = testsupport::check_dxf_files(files);
                EXPECT_EQ(check.status, 0) << name << "\n" << check.output;
            }
        pending.clear();
        pending_files = 0;
    };

    int index = 0;
    for (const fs::path& input : corpus_files()) {
        std::string name = corpus_name(input);
        // The pre-increment makes the first folder "1".
        Outcome o = run_worker(input, root / std::to_string(++index));
        std::string line = name + ": status " + std::to_string(o.run.exit_code);
        if (o.run.exit_code == 0) {
            // Parsing with exceptions off yields a discarded value instead of throwing on text
            // that is not JSON.
            auto summary = nlohmann::json::parse(last_line(o.run.out), nullptr, false);
            ASSERT_FALSE(summary.is_discarded()) << name << ": " << o.run.out;
            // The reported count must match the .dxf files actually found in the folder.
            EXPECT_EQ(summary["dxf_count"].get<std::size_t>(), o.dxfs.size()) << name;
            line += ", " + std::to_string(o.dxfs.size()) + " dxf, clean " + summary["clean"].dump() + ", review " +
                    summary["review"].dump() + ", errors " + summary["errors"].dump();
            if (!o.dxfs.empty()) {
                pending.emplace_back(name, o.dxfs);
                pending_files += o.dxfs.size();
            }
            // Once 60 or more files wait, they are checked, which bounds how many files a single
            // checker call receives.
            if (pending_files >= 60) check_pending();
        } else {
            // A failing drawing must both fail in the clear form and be listed among the expected
            // failures.
            EXPECT_TRUE(clear_failure(o.run)) << name << ": " << o.run.err;
            EXPECT_TRUE(expected_failures().count(name)) << name << " failed: " << last_line(o.run.err);
            line += ", " + last_line(o.run.err);
        }
        // Printed and flushed per drawing, so progress stays visible even if a later drawing runs
        // until its time limit.
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    // Checks whatever is left after the last drawing, which may be fewer than 60 files.
    check_pending();
    std::error_code ec;
    // The error_code overload reports a failed removal through ec instead of throwing.
    fs::remove_all(root, ec);
}

TEST_F(Corpus, XmlDrawingsUnderAVsdxNameConvertAndSaySo) {
    fs::path root = testsupport::fresh_dir("corpus-xml-");
    std::vector<fs::path> written;
    for (const auto& name : misnamed_xml_drawings()) {
        fs::path input = testsupport::corpus_dir() / name;
        // A listed drawing that is gone is reported without stopping the others.
        if (!fs::exists(input)) {
            ADD_FAILURE() << name << " is no longer in the corpus";
            continue;
        }
        // The folder is named by how many DXF files were written so far; each successful drawing
        // adds at least one, so the names differ.
        Outcome o = run_worker(input, root / std::to_string(written.size()));
        ASSERT_EQ(o.run.exit_code, 0) << name << ": " << o.run.err;
        auto summary = nlohmann::json::parse(last_line(o.run.out), nullptr, false);
        ASSERT_FALSE(summary.is_discarded()) << name << ": " << o.run.out;
        // value() yields "" when the summary has no "note" key, which then fails the comparison.
        EXPECT_EQ(summary.value("note", ""), "a Visio XML drawing (.vdx) under a .vsdx name") << name;
        EXPECT_FALSE(o.dxfs.empty()) << name;
        written.insert(written.end(), o.dxfs.begin(), o.dxfs.end());
    }
    auto check = testsupport::check_dxf_files(written);
    EXPECT_EQ(check.status, 0) << check.output;
    std::error_code ec;
    fs::remove_all(root, ec);
}

TEST_F(Corpus, KnownBadFilesFailWithAClearMessage) {
    fs::path root = testsupport::fresh_dir("corpus-bad-");
    for (const auto& [name, why] : expected_failures()) {
        fs::path input = testsupport::corpus_dir() / name;
        if (!fs::exists(input)) {
            ADD_FAILURE() << name << " is no longer in the corpus";
            continue;
        }
        // All expected failures share one output folder; since each must leave no DXF file there,
        // none carries over to the next.
        Outcome o = run_worker(input, root / "out");
        EXPECT_TRUE(clear_failure(o.run)) << name << " (" << why << "): " << o.run.err;
        // The last error line must contain the input's bare file name, not only the reason.
        EXPECT_NE(last_line(o.run.err).find(fs::path(name).filename().string()), std::string::npos)
            << "the message names the file: " << o.run.err;
        EXPECT_TRUE(o.dxfs.empty()) << name;
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}
TEST_F(Corpus, ADamagedVsdAmongOthersFailsAloneWithItsOwnMessage) {
    if (!vsd_converter::find_soffice()) GTEST_SKIP() << "LibreOffice is not installed";
    const fs::path root = testsupport::fresh_dir("corpus-vsd-group-");
    const fs::path libvisio = testsupport::corpus_dir() / "LibreOffice__libvisio";
    // Three drawings share one output folder; the middle one is written below, before the run
    // starts.
    std::vector<engine::RunInput> inputs{{libvisio / "dwg.vsd", root / "out"},
                                         {root / "damaged.vsd", root / "out"},
                                         {libvisio / "no-bgcolor.vsd", root / "out"}};
    // The start of a real drawing, cut short: LibreOffice cannot load it.
    std::ifstream whole(libvisio / "Visio11FormatLine.vsd", std::ios::binary);
    std::string head(20000, '\0');
    // Reads up to 20000 bytes into the buffer; the whole buffer is then written as damaged.vsd.
    whole.read(head.data(), static_cast<std::streamsize>(head.size()));
    std::ofstream(inputs[1].file, std::ios::binary) << head;
    engine::RunOptions options;
    options.worker = testsupport::program("linaform-worker");
    // One job, so the three files convert one after another.
    options.jobs = 1;
    std::vector<engine::FileResult> results;
    engine::RunCallbacks callbacks;
    // Called once per finished file; the results are kept to check the converted ones afterwards.
    callbacks.finished = [&](const engine::FileResult& r) { results.push_back(r); };

    const engine::RunTotals totals = engine::run_conversions(inputs, options, callbacks);

    // The damaged drawing fails alone: the other two convert, and the failure pairs the bare file
    // name with the worker's error line.
    EXPECT_EQ(totals.ok, 2);
    ASSERT_EQ(totals.failures.size(), 1u);
    EXPECT_EQ(totals.failures[0], std::make_pair(std::string("damaged.vsd"),
                                                 std::string("error: LibreOffice produced no SVG output")));
    // Each converted drawing must have at least one DXF, some clean shapes, and every listed
    // output present on disk.
    for (const auto& r : results)
        if (r.status == engine::FileStatus::CONVERTED) {
            EXPECT_GE(r.dxf_count, 1) << r.file;
            EXPECT_GT(r.clean, 0) << r.file;
            for (const auto& dxf : r.outputs) EXPECT_TRUE(fs::exists(dxf)) << dxf;
        }
    std::error_code ec;
    fs::remove_all(root, ec);
}
}  // namespace
