// Batch conversion of a folder, driven through fake workers that misbehave on purpose.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/batch.hpp"
#include "engine/output_plan.hpp"
#include "support.hpp"

namespace fs = std::filesystem;

namespace {
// Creates the parent folders first, so nested names such as "sub/c.vsdx" can be written; the
// default content "x" keeps the file non-empty, and the temporary stream is closed and flushed at
// the end of the statement.
void touch(const fs::path& p, const std::string& content = "x") {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

// A fake worker: a shell script whose body may look at "$1" (the input path).
fs::path fake_worker(const fs::path& dir, const std::string& body) {
    // Every call in the same folder writes the same "worker.sh", so a later call replaces the
    // earlier script.
    fs::path p = dir / "worker.sh";
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    // Sets the permissions to owner read, write and execute only, which the batch needs in order
    // to start the script directly through its "#!/bin/sh" line.
    fs::permissions(p, fs::perms::owner_all);
    return p;
}

// What one batch run returns: the totals from convert_folder and every progress line in the order
// the callback received it.
struct Run {
    engine::BatchTotals totals;
    std::vector<std::string> progress;
};

Run run_batch(const fs::path& in, const fs::path& out, const fs::path& worker,
              std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    Run r;
    engine::BatchOptions options;
    options.worker = worker;
    options.time_limit = limit;
    options.jobs = 1;  // one file after another, so the progress lines come in input order
    // The callback captures r by reference, so each progress text lands in r.progress before
    // convert_folder returns; "mm" is the unit handed to each worker.
    r.totals = engine::convert_folder(in, out, "mm", [&](const std::string& t) { r.progress.push_back(t); }, options);
    return r;
}

// One summary line per file; with two files the totals add up to 2 DXF files and 6 clean shapes,
// as the next test checks.
const char* OK_SUMMARY = R"(echo '{"dxf_count": 1, "clean": 3, "images": 0, "review": 0, "errors": 0}')";
}  // namespace

TEST(BatchFiles, SortedByPathWithoutSubFolders) {
    fs::path in = testsupport::fresh_dir("batch_list_");
    // Only top-level .vsd and .vsdx files count: notes.txt and sub/c.vsdx are left out, and
    // "a.vsd" sorts before "a.vsdx" because it is a prefix of it.
    for (const char* n : {"b.vsdx", "a.vsdx", "a.vsd", "notes.txt", "sub/c.vsdx"}) touch(in / n);
    auto files = engine::list_visio_files(in);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].filename(), "a.vsd");
    EXPECT_EQ(files[1].filename(), "a.vsdx");
    EXPECT_EQ(files[2].filename(), "b.vsdx");
}

TEST(BatchRun, CountsSuccessesAndReportsEveryStep) {
    fs::path dir = testsupport::fresh_dir("batch_ok_");
    touch(dir / "in/a.vsdx");
    touch(dir / "in/b.vsdx");
    auto r = run_batch(dir / "in", dir / "out", fake_worker(dir, OK_SUMMARY));
    EXPECT_EQ(r.totals.files, 2);
    EXPECT_EQ(r.totals.ok, 2);
    EXPECT_EQ(r.totals.dxf_written, 2);
    EXPECT_EQ(r.totals.clean, 6);
    // The count line comes first, then one "Converting" and one "Done" line per file, then the
    // closing line, which begins with its own line break.
    std::vector<std::string> want{"Found 2 Visio file(s) to convert.",
                                  "Converting: a.vsdx ...",
                                  "  Done: a.vsdx -> 1 DXF, 3 shapes, 0 images",
                                  "Converting: b.vsdx ...",
                                  "  Done: b.vsdx -> 1 DXF, 3 shapes, 0 images",
                                  "\nComplete: 2 converted, 0 failed, 2 DXF files written."};
    EXPECT_EQ(r.progress, want);
    EXPECT_TRUE(fs::is_directory(dir / "out"));
}

TEST(BatchRun, ReadsOnlyTheLastLineAndMentionsReview) {
    fs::path dir = testsupport::fresh_dir("batch_last_");
    touch(dir / "in/multi.vsdx");
    // The chatter line is printed first and ignored; only the last line is read as the summary.
    auto r = run_batch(dir / "in", dir / "out",
                       fake_worker(dir, "echo 'some chatter'\n"
                                        R"(echo '{"dxf_count": 3, "clean": 9, "images": 2, "review": 3, "errors": 1}')"));
    EXPECT_EQ(r.totals.ok, 1);
    EXPECT_EQ(r.totals.dxf_written, 3);
    EXPECT_EQ(r.totals.errors, 1);
    // Index 2 is the first Done line; here review is 3, while with review 0, as in OK_SUMMARY, the
    // Done line ends after the image count. The file still counts as ok although it reports one
    // error.
    EXPECT_EQ(r.progress.at(2), "  Done: multi.vsdx -> 3 DXF, 9 shapes, 2 images, 3 for review");
}

TEST(BatchRun, FailureReasonsAreCutAsDescribed) {
    struct Case {
        const char* name;
        std::string worker_body;
        std::string want_reason;
        std::string want_progress;
    };
    // 500 'e's whose first 10 bytes become digits, so a cut that kept the start would show them;
    // the expected reason is the last 200 characters and the progress line shows the last 80, both
    // only 'e' and without the line break printf adds.
    std::string long_err(500, 'e');
    long_err.replace(0, 10, "0123456789");
    std::vector<Case> cases{
        {"long error output", "printf '%s\\n' '" + long_err + "' >&2; exit 1", std::string(200, 'e'),
         "  FAILED: f.vsdx (" + std::string(80, 'e') + ")"},
        {"no error output", "exit 3", "the worker ended with status 3 and no message",
         "  FAILED: f.vsdx (the worker ended with status 3 and no message)"},
        {"status 0, nothing printed", "exit 0", "worker printed no summary line",
         "  FAILED: f.vsdx (worker printed no summary line)"},
    };
    // Each case gets a fresh folder, so its worker.sh and output never meet another case's.
    for (const auto& c : cases) {
        fs::path dir = testsupport::fresh_dir("batch_fail_");
        touch(dir / "in/f.vsdx");
        auto r = run_batch(dir / "in", dir / "out", fake_worker(dir, c.worker_body));
        EXPECT_EQ(r.totals.failed, 1) << c.name;
        ASSERT_EQ(r.totals.failures.size(), 1u) << c.name;
        EXPECT_EQ(r.totals.failures[0].first, "f.vsdx");
        EXPECT_EQ(r.totals.failures[0].second, c.want_reason) << c.name;
        EXPECT_EQ(r.progress.at(2), c.want_progress) << c.name;
    }
}

TEST(BatchRun, ErrorTailIsCutOnWholeCharacters) {
    fs::path dir = testsupport::fresh_dir("batch_utf8_");
    touch(dir / "in/f.vsdx");
    // 100 two-byte characters: a byte-wise cut of the last 80 would split one.
    std::string umlauts;
    for (int i = 0; i < 100; ++i) umlauts += "\xC3\xA4";
    // The leading "x" is printed before the 200 bytes and falls outside the last 80 characters, so
    // the expected text is exactly 80 whole two-byte characters, 160 bytes.
    auto r = run_batch(dir / "in", dir / "out", fake_worker(dir, "printf 'x%s' '" + umlauts + "' >&2; exit 1"));
    std::string tail;
    for (int i = 0; i < 80; ++i) tail += "\xC3\xA4";
    EXPECT_EQ(r.progress.at(2), "  FAILED: f.vsdx (" + tail + ")");
}

TEST(BatchRun, WorkerPastItsLimitIsEndedAndTheBatchGoesOn) {
    fs::path dir = testsupport::fresh_dir("batch_slow_");
    touch(dir / "in/a.vsdx");
    touch(dir / "in/b.vsdx");
    // The script sleeps 30 seconds only when its input path ends in a.vsdx; past the 500 ms limit
    // that worker is ended, and b.vsdx still converts with the normal summary.
    auto r = run_batch(dir / "in", dir / "out",
                       fake_worker(dir, std::string("case \"$1\" in *a.vsdx) sleep 30;; esac\n") + OK_SUMMARY),
                       std::chrono::milliseconds(500));
    EXPECT_EQ(r.totals.failed, 1);
    EXPECT_EQ(r.totals.ok, 1);
    ASSERT_EQ(r.totals.failures.size(), 1u);
    // The totals and the progress line word the time-out differently: the recorded reason keeps
    // "(very large file)", the progress line does not.
    EXPECT_EQ(r.totals.failures[0].second, "timed out (very large file)");
    EXPECT_EQ(r.progress.at(2), "  FAILED: a.vsdx (timed out)");
}

TEST(BatchRun, WorkerThatCannotStartCountsAsFailed) {
    fs::path dir = testsupport::fresh_dir("batch_missing_");
    touch(dir / "in/a.vsdx");
    // The worker path names no file at all; only the start of the progress line is checked, with
    // rfind(..., 0) == 0 serving as a prefix test.
    auto r = run_batch(dir / "in", dir / "out", dir / "no-such-worker");
    EXPECT_EQ(r.totals.failed, 1);
    EXPECT_EQ(r.progress.at(2).rfind("  FAILED: a.vsdx (", 0), 0u) << r.progress.at(2);
}

TEST(BatchRun, EmptyOrMissingFolderGivesZeroTotalsAndNoCallbackIsFine) {
    fs::path dir = testsupport::fresh_dir("batch_empty_");
    // A folder that does not exist behaves like an empty one: just the count line and the closing
    // line, with zero totals.
    auto r = run_batch(dir / "missing", dir / "out", fake_worker(dir, OK_SUMMARY));
    EXPECT_EQ(r.totals.files, 0);
    EXPECT_EQ(r.progress.front(), "Found 0 Visio file(s) to convert.");
    EXPECT_EQ(r.progress.back(), "\nComplete: 0 converted, 0 failed, 0 DXF files written.");

    touch(dir / "in/a.vsdx");
    engine::BatchOptions options;
    options.worker = fake_worker(dir, OK_SUMMARY);
    // An empty std::function is passed as the progress callback; the conversion must still run and
    // count the file.
    auto totals = engine::convert_folder(dir / "in", dir / "out2", "mm", {}, options);
    EXPECT_EQ(totals.ok, 1);
    EXPECT_EQ(totals.clean, 3);
}

TEST(BatchRun, SameBaseNameGoesIntoASubFolder) {
    fs::path dir = testsupport::fresh_dir("batch_same_");
    touch(dir / "in/dwg.vsd");
    touch(dir / "in/DWG.vsdx");
    // The fake worker records the output folder it was given.
    auto r = run_batch(dir / "in", dir / "out", fake_worker(dir, std::string("echo \"$2\" >> '") + (dir / "dirs").string() +
                                                                      "'\n" + OK_SUMMARY));
    std::ifstream in(dir / "dirs");
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    // "dwg.vsd" comes before "DWG.vsdx" in reading order (case aside, the shorter name first).
    EXPECT_EQ(fs::path(first), dir / "out");
    // The later file, whose base name matches the first one when case is ignored, goes into a
    // sub-folder named after its whole file name plus "_converted".
    EXPECT_EQ(fs::path(second), dir / "out" / "DWG.vsdx_converted");
    // Index 4 is the Done line of the second file, and it names that sub-folder.
    EXPECT_NE(r.progress.at(4).find("DWG.vsdx_converted"), std::string::npos) << r.progress.at(4);
}

TEST(OutputPlan, FirstKeepsTheFolderLaterOnesGetSubFolders) {
    // Inputs in different folders still collide by base name ignoring case, and "b.vsdx", without
    // a twin, keeps the output folder; the fourth name's "a.VSDX_converted" would match
    // "A.vsdx_converted" ignoring case, so it takes the suffix "_2".
    auto dirs = engine::plan_output_dirs({"x/a.vsd", "y/A.vsdx", "b.vsdx", "a.VSDX"}, "out");
    ASSERT_EQ(dirs.size(), 4u);
    EXPECT_EQ(dirs[0], fs::path("out"));
    EXPECT_EQ(dirs[1], fs::path("out/A.vsdx_converted"));
    EXPECT_EQ(dirs[2], fs::path("out"));
    // The same sub-folder name, ignoring case, would collide on Windows.
    EXPECT_EQ(dirs[3], fs::path("out/a.VSDX_converted_2"));
}
