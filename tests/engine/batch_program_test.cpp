// linaform-batch as a user runs it: the real worker, real packages, Ctrl+C in the middle.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/process.hpp"
#include "support.hpp"
#include "vsdx_builder.hpp"

namespace fs = std::filesystem;

namespace {
fs::path batch_program() { return testsupport::program("linaform-batch"); }

std::string quote(const fs::path& p) { return "'" + p.string() + "'"; }

// The program path goes first as argv[0]; the five-minute limit ends a hung run rather than
// blocking the test suite.
platform::ProcessResult run_batch(std::vector<std::string> args) {
    args.insert(args.begin(), batch_program().string());
    platform::ProcessOptions options;
    options.time_limit = std::chrono::minutes(5);
    return platform::run_process(args, options);
}

// Pages are named P1 to Pn, which the expected output names such as plan__P3.dxf take up; parent
// folders are made first.
void write_plan(const fs::path& file, int pages) {
    testsupport::VsdxSpec pkg;
    for (int i = 1; i <= pages; ++i) {
        testsupport::PageSpec page = testsupport::page_spec("P" + std::to_string(i), "");
        pkg.pages.push_back(page);
    }
    fs::create_directories(file.parent_path());
    testsupport::write_vsdx(file, pkg);
}

// A small legacy drawing from the corpus (converted through LibreOffice), or empty.
fs::path corpus_vsd() {
    const fs::path corpus = testsupport::corpus_dir();
    if (corpus.empty()) return {};
    const fs::path vsd = corpus / "aspose-diagram__Aspose.Diagram-for-Java" / "Basic_Shapes.vsd";
    return fs::exists(vsd) ? vsd : fs::path();
}

std::vector<nlohmann::json> report_records(const fs::path& file) {
    std::vector<nlohmann::json> records;
    std::ifstream in(file);
    // One JSON object per line; a malformed or empty line makes nlohmann::json::parse throw, which
    // fails the test.
    for (std::string line; std::getline(in, line);) records.push_back(nlohmann::json::parse(line));
    return records;
}
}  // namespace

TEST(BatchProgram, WrongArgumentsAndUnusableFoldersAreRefusedBeforeAnyWork) {
    const fs::path dir = testsupport::fresh_dir("batchprog_args_");
    write_plan(dir / "in/a.vsdx", 1);
    std::ofstream(dir / "a-file") << "x";
    const std::string in = (dir / "in").string(), out = (dir / "out").string();
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The last case places the output folder under a regular file, so it cannot be made.
    const Case cases[] = {
        {{in}, "OUT is required"},
        {{(dir / "missing").string(), out}, "does not exist"},
        {{(dir / "a-file").string(), out}, "is not a folder"},
        {{in, out, "--jobs", "0"}, "--jobs must be a whole number from 1 to 1024"},
        {{in, out, "--jobs", "2.5"}, "--jobs must be a whole number"},
        {{in, out, "--units", "cm"}, "--units must be mm or in"},
        {{in, out, "--scale", "-50"}, "--scale must be a number above 0"},
        {{in, out, "--report", (dir / "r.txt").string()}, "--report must name a .csv or a .jsonl file"},
        {{in, out, "--frobnicate"}, "frobnicate"},
        {{in, out, "--files-from", (dir / "no-list").string()}, "cannot read the list"},
        {{in, (dir / "a-file/out").string()}, "cannot create the output folder"},
    };
    // Every refusal must exit with 2, name the problem on stderr and print nothing on stdout.
    for (const auto& c : cases) {
        auto r = run_batch(c.args);
        EXPECT_EQ(r.exit_code, 2) << c.message << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << c.message;
    }
    // No refusal may have created the output folder.
    EXPECT_FALSE(fs::exists(dir / "out"));

    // --help is no error: it exits with 0 and prints to stdout.
    auto help = run_batch({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find(".vsd files honour --units and --scale"), std::string::npos) << help.out;
}

TEST(BatchProgram, RecursionKeepsEachSubFolderAndTheSameBaseNameRuleWithinIt) {
    const fs::path dir = testsupport::fresh_dir("batchprog_tree_");
    write_plan(dir / "in/a/plan.vsdx", 1);
    // plan.vsdx and PLAN.vsdx differ only by case in the same folder; one gets
    // a.vsdx_converted-style folder of its own, as the expected paths show, while b/plan.vsdx
    // keeps the plain name in its own folder.
    write_plan(dir / "in/a/PLAN.vsdx", 1);
    write_plan(dir / "in/b/plan.vsdx", 1);
    write_plan(dir / "in/top.vsdx", 1);
    const fs::path out = dir / "out";
    auto r = run_batch({(dir / "in").string(), out.string(), "--recursive", "--jobs", "3"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    for (const char* f : {"top.dxf", "a/PLAN.dxf", "a/plan.vsdx_converted/plan.dxf", "b/plan.dxf"})
        EXPECT_TRUE(fs::is_regular_file(out / f)) << f << "\n" << r.out;
    EXPECT_NE(r.out.find("Complete: 4 converted, 0 failed, 4 DXF files written."), std::string::npos) << r.out;

    // Without --recursive only the top folder's file.
    auto flat = run_batch({(dir / "in").string(), (dir / "flat").string(), "--no-blocks"});
    EXPECT_NE(flat.out.find("Found 1 Visio file(s) to convert."), std::string::npos) << flat.out;

    // The same files named on standard input: sub-folders kept, a path outside IN goes to OUT.
    write_plan(dir / "elsewhere/far.vsdx", 1);
    // printf feeds two lines to --files-from -: a path relative to IN and an absolute path outside
    // it. The first keeps its sub-folder under OUT; the second lands at OUT's top as far.dxf.
    auto listed = testsupport::run_shell("printf 'b/plan.vsdx\\n%s\\n' " + quote(dir / "elsewhere/far.vsdx") + " | " +
                                         quote(batch_program()) + " " + quote(dir / "in") + " " + quote(dir / "listed") +
                                         " --files-from -");
    EXPECT_EQ(listed.status, 0) << listed.output;
    EXPECT_TRUE(fs::is_regular_file(dir / "listed/b/plan.dxf")) << listed.output;
    EXPECT_TRUE(fs::is_regular_file(dir / "listed/far.dxf")) << listed.output;
}

TEST(BatchProgram, SkipExistingResumesMultiPageVsdAndSameBaseNameInputs) {
    const fs::path vsd = corpus_vsd();
    if (vsd.empty()) GTEST_SKIP() << "the corpus (../shared/corpus) is absent: no .vsd to convert";
    const fs::path dir = testsupport::fresh_dir("batchprog_resume_");
    // Three inputs: a three-page plan giving plan__P1 to plan__P3, and site.vsdx and site.vsd,
    // whose shared base name puts one result into site.vsdx_converted.
    write_plan(dir / "in/plan.vsdx", 3);
    write_plan(dir / "in/site.vsdx", 1);
    fs::copy_file(vsd, dir / "in/site.vsd");
    const std::vector<std::string> args{(dir / "in").string(), (dir / "out").string(), "--skip-existing", "--report",
                                        (dir / "r.jsonl").string()};

    auto first = run_batch(args);
    ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
    EXPECT_NE(first.out.find("Complete: 3 converted, 0 failed, "), std::string::npos) << first.out;
    EXPECT_TRUE(fs::exists(dir / "out/plan__P3.dxf"));
    EXPECT_TRUE(fs::exists(dir / "out/site.vsdx_converted/site.dxf"));

    // With all outputs present, the second run skips all three, and the report holds only
    // "skipped" records.
    auto second = run_batch(args);
    EXPECT_EQ(second.exit_code, 0);
    EXPECT_NE(second.out.find("Complete: 0 converted, 0 failed, 3 skipped, 0 DXF files written."), std::string::npos)
        << second.out;
    for (const auto& rec : report_records(dir / "r.jsonl")) EXPECT_EQ(rec.at("status"), "skipped") << rec.dump();

    // After plan.vsdx's modification time changes (set 5 seconds earlier), the third run converts
    // it again, writing its 3 page files, and still skips the other two.
    fs::last_write_time(dir / "in/plan.vsdx", fs::last_write_time(dir / "in/plan.vsdx") - std::chrono::seconds(5));
    auto third = run_batch(args);
    EXPECT_NE(third.out.find("Complete: 1 converted, 0 failed, 2 skipped, 3 DXF files written."), std::string::npos)
        << third.out;
}

TEST(BatchProgram, InterruptEndsWorkersAndLibreOfficeKeepsTheReportAndExits130) {
    const fs::path vsd = corpus_vsd();
    if (vsd.empty()) GTEST_SKIP() << "the corpus (../shared/corpus) is absent: no .vsd to convert";
    // The same run is interrupted once by SIGINT and once by SIGTERM; both must end with status
    // 130.
    for (const char* signal : {"INT", "TERM"}) {
        const fs::path dir = testsupport::fresh_dir("batchprog_int_");
        write_plan(dir / "in/a.vsdx", 2);
        write_plan(dir / "in/b.vsdx", 1);
        fs::copy_file(vsd, dir / "in/z.vsd");
        fs::create_directories(dir / "tmp");
        // The batch runs in the background with a temporary folder of its own; once LibreOffice
        // (whose profile lies in that folder) runs, the batch gets the signal.
        const std::string script =
            "TMPDIR=" + quote(dir / "tmp") + " " + quote(batch_program()) + " " + quote(dir / "in") + " " +
            quote(dir / "out") + " --jobs 1 --report " + quote(dir / "r.jsonl") + " > " + quote(dir / "log") + " 2>&1 &\n"
            "pid=$!; i=0\n"
            "while ! pgrep -f " + quote(dir / "tmp") + " > /dev/null && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n"
            "[ $i -lt 600 ] || echo 'LibreOffice never started'\n"
            "kill -" + signal + " $pid; wait $pid; echo \"status $?\"\n"
            "sleep 0.5; pgrep -af " + quote(dir) + " || echo 'nothing left'\n";
        // Run from a file elsewhere, so no shell's command line names the folders looked for.
        const fs::path script_file = testsupport::fresh_dir("batchprog_script_") / "run.sh";
        // The script polls up to 600 times every 0.1 s, so up to 60 s, for a process naming the
        // batch's temporary folder, then signals the batch, waits for it and, 0.5 s later, looks
        // for any process still naming the test folder.
        std::ofstream(script_file) << script;
        auto r = testsupport::run_shell("sh " + quote(script_file));
        std::ifstream log_file(dir / "log");
        const std::string log{std::istreambuf_iterator<char>(log_file), {}};
        EXPECT_EQ(r.output.find("LibreOffice never started"), std::string::npos) << signal << "\n" << log;
        EXPECT_NE(r.output.find("status 130"), std::string::npos) << signal << "\n" << r.output << log;
        EXPECT_NE(r.output.find("nothing left"), std::string::npos) << signal << "\n" << r.output;
        // The stream after << is evaluated only on failure, so the first entry of the temporary
        // folder is read only when it is not empty.
        EXPECT_TRUE(fs::is_empty(dir / "tmp")) << signal << ": " << fs::directory_iterator(dir / "tmp")->path();
        // The .vsd being converted when the signal arrives must leave no DXF behind.
        EXPECT_FALSE(fs::exists(dir / "out/z.dxf")) << signal;

        const auto records = report_records(dir / "r.jsonl");
        // With --jobs 1 the records follow the input order: both .vsdx inputs converted (a with
        // its two page files) and z.vsd cancelled.
        ASSERT_EQ(records.size(), 3u) << signal << "\n" << log;
        EXPECT_EQ(records[0].at("status"), "converted");
        EXPECT_EQ(records[0].at("dxf_files"), nlohmann::json::array({"a__P1.dxf", "a__P2.dxf"}));
        EXPECT_EQ(records[1].at("status"), "converted");
        EXPECT_EQ(records[2].at("status"), "cancelled");
        EXPECT_NE(log.find("Interrupted:"), std::string::npos) << log;
    }
}
