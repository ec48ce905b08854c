// The run loop shared by the window and the batch, driven through fake workers that misbehave on
// purpose, and the rule for which files a folder holds.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/scale_info.hpp"
#include "engine/batch.hpp"
#include "engine/inputs.hpp"
#include "engine/run.hpp"
#include "engine/vsd_groups.hpp"
#include "support.hpp"
#include "vsd_converter/vsd_converter.hpp"
#include "vsdx_builder.hpp"

namespace fs = std::filesystem;
using engine::FailureKind;
using engine::FileStatus;

namespace {
void touch(const fs::path& p, const std::string& content = "x") {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

// Writes a shell script named worker.sh into dir, so a later call for the same folder overwrites
// the earlier one. owner_all sets read, write and execute for the owner only, which lets the
// engine start the script directly through its shebang line.
fs::path fake_worker(const fs::path& dir, const std::string& body) {
    fs::path p = dir / "worker.sh";
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(p, fs::perms::owner_all);
    return p;
}

// Reads the whole file as one string. A missing file gives an empty string, because the stream
// fails to open and both iterators compare equal at once; some tests rely on this before their log
// exists.
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The summary line a worker prints on success, as one JSON object. The totals test sums these
// fields: three good files give dxf_written 3 × 1 = 3 and clean 3 × 3 = 9.
const std::string OK_SUMMARY = R"(echo '{"dxf_count": 1, "clean": 3, "images": 0, "review": 0, "errors": 0}')";

// A worker whose behaviour follows the input's name: good, fail, hang, crash, mute (status 0
// without a summary).
const std::string MIXED_WORKER = "case \"$1\" in\n"
                                 "  *fail*) echo 'error: the drawing is damaged' >&2; exit 1;;\n"
                                 "  *hang*) sleep 60;;\n"
                                 "  *crash*) kill -SEGV $$;;\n"
                                 "  *mute*) exit 0;;\n"
                                 "esac\n" +
                                 OK_SUMMARY;

// Collects everything the run loop reported. callback_threads holds the id of every thread that
// ran a callback, so a test can check that all callbacks arrived on the calling thread.
struct Recorded {
    engine::RunTotals totals;
    std::vector<engine::FileResult> results;
    std::vector<engine::FileStart> starts;
    std::set<std::thread::id> callback_threads;
};

// Runs the conversions with recording callbacks. The caller's started callback is kept and called
// after recording. Its finished callback is replaced and never called. The lambdas capture r by
// reference, which is only sound because run_conversions returns before r does.
Recorded run(const std::vector<engine::RunInput>& inputs, engine::RunOptions options, engine::RunCallbacks callbacks = {}) {
    Recorded r;
    // The caller's started callback is copied out first; otherwise the new lambda, stored in the
    // same member, would call itself.
    auto started = callbacks.started;
    callbacks.started = [&](const engine::FileStart& s) {
        r.callback_threads.insert(std::this_thread::get_id());
        r.starts.push_back(s);
        if (started) started(s);
    };
    callbacks.finished = [&](const engine::FileResult& f) {
        r.callback_threads.insert(std::this_thread::get_id());
        r.results.push_back(f);
    };
    // The recording lambdas push into plain vectors without a lock, so this test helper itself
    // depends on the callbacks never running at the same time.
    r.totals = engine::run_conversions(inputs, options, callbacks);
    return r;
}

#ifndef _WIN32
// Process ids of the shell-script workers: these tests run only where the workers are scripts.
bool process_alive(pid_t pid) { return ::kill(pid, 0) == 0; }
#endif
}  // namespace

// Eight inputs for MIXED_WORKER: good1, good2 and good3 succeed, and the other five each fail in a
// different way. Running the same list with one and with three jobs must give identical totals.
TEST(RunLoop, TotalsAreTheSameWithOneAndThreeJobs) {
    fs::path dir = testsupport::fresh_dir("run_totals_");
    std::vector<engine::RunInput> inputs;
    for (const char* name : {"good1.vsdx", "fail1.vsdx", "hang.vsdx", "good2.vsd", "crash.vsdx", "mute.vsdx",
                             "good3.vsdx", "fail2.vsd"})
        inputs.push_back({dir / "in" / name, dir / "out"});
    for (const auto& in : inputs) touch(in.file);
    engine::RunOptions options;
    // The worker matches its first argument, the input path, by name. hang sleeps 60 s, so the 1.5
    // s time_limit must end it as TIMED_OUT and keep the test short.
    options.worker = fake_worker(dir, MIXED_WORKER);
    options.time_limit = std::chrono::milliseconds(1500);

    std::map<int, Recorded> by_jobs;
    for (int jobs : {1, 3}) {
        options.jobs = jobs;
        by_jobs[jobs] = run(inputs, options);
        const Recorded& r = by_jobs[jobs];
        // files counts every input, and ok plus failed must add up to it: 3 + 5 = 8.
        EXPECT_EQ(r.totals.files, 8);
        EXPECT_EQ(r.totals.ok, 3) << jobs;
        EXPECT_EQ(r.totals.failed, 5) << jobs;
        EXPECT_EQ(r.totals.dxf_written, 3);
        EXPECT_EQ(r.totals.clean, 9);
        EXPECT_FALSE(r.totals.cancelled);
        EXPECT_EQ(r.results.size(), 8u);
        EXPECT_EQ(r.starts.size(), 8u);
        // Even with three workers running at once, every callback must come on the thread that
        // called run_conversions.
        EXPECT_EQ(r.callback_threads.size(), 1u);
        EXPECT_EQ(*r.callback_threads.begin(), std::this_thread::get_id());
    }
    // The failures are listed in input order whatever order the workers finished in.
    EXPECT_EQ(by_jobs[1].totals.failures, by_jobs[3].totals.failures);

    // For each failing name, the expected kind and error line. For WORKER_ERROR the line is the
    // worker's own stderr text; for the other kinds it is a fixed message of the engine.
    std::map<std::string, std::pair<FailureKind, std::string>> want{
        {"fail1.vsdx", {FailureKind::WORKER_ERROR, "error: the drawing is damaged"}},
        {"fail2.vsd", {FailureKind::WORKER_ERROR, "error: the drawing is damaged"}},
        {"hang.vsdx", {FailureKind::TIMED_OUT, "timed out (very large file)"}},
        {"crash.vsdx", {FailureKind::CRASHED, "the worker ended abnormally (crashed or was killed)"}},
        {"mute.vsdx", {FailureKind::BAD_SUMMARY, "worker printed no summary line"}},
    };
    // Results may arrive in any order with three jobs. Each one is matched by file name, and names
    // not in want must have converted.
    for (const auto& f : by_jobs[3].results) {
        const std::string name = f.file.filename().string();
        auto it = want.find(name);
        if (it == want.end()) {
            EXPECT_EQ(f.status, FileStatus::CONVERTED) << name;
            EXPECT_EQ(f.failure, FailureKind::NONE) << name;
            continue;
        }
        EXPECT_EQ(f.status, FileStatus::FAILED) << name;
        EXPECT_EQ(f.failure, it->second.first) << name;
        EXPECT_EQ(f.error_line, it->second.second) << name;
        // index is the position in the input list, so the result can be tied back to its input
        // whatever order the results arrived in.
        EXPECT_EQ(f.file, inputs[f.index].file);
    }
}

TEST(RunLoop, RunsUpToTheGivenNumberOfWorkersAtOnce) {
    // Each worker leaves a marker while it runs and notes how many markers it sees; a worker
    // that never sees three waits until its time limit.
    fs::path dir = testsupport::fresh_dir("run_parallel_");
    fs::create_directories(dir / "running");
    // Each worker creates a marker named by its shell pid, then polls the marker count every 0.05
    // s, at most 10 times, appending each count to seen. The bound keeps a worker that never sees
    // three from waiting forever. The 0.3 s sleep before removing the marker keeps overlapping
    // workers visible to one another.
    const std::string body = "m='" + (dir / "running").string() + "'/$$; touch \"$m\"\n"
                             "i=0; while [ $(ls '" + (dir / "running").string() + "' | wc -l) -lt 3 ] && [ $i -lt 10 ]; do\n"
                             "  ls '" + (dir / "running").string() + "' | wc -l >> '" + (dir / "seen").string() + "'\n"
                             "  sleep 0.05; i=$((i+1)); done\n"
                             "ls '" + (dir / "running").string() + "' | wc -l >> '" + (dir / "seen").string() + "'\n"
                             "sleep 0.3; rm \"$m\"\n" + OK_SUMMARY;
    // The four input files are never created; this worker never opens its input.
    std::vector<engine::RunInput> inputs;
    for (int i = 0; i < 4; ++i) inputs.push_back({dir / ("f" + std::to_string(i) + ".vsdx"), dir / "out"});
    engine::RunOptions options;
    options.worker = fake_worker(dir, body);

    options.jobs = 2;
    run(inputs, options);
    // seen holds one count per line, written by wc -l. The largest count must equal the job limit
    // exactly: never more workers than allowed, and at some moment that many at once.
    std::istringstream seen_with_two(read_text(dir / "seen"));
    int most = 0;
    for (int n; seen_with_two >> n;) most = std::max(most, n);
    EXPECT_EQ(most, 2);

    // Cleared so that the three-job run's counts are not mixed with the two-job run's.
    fs::remove(dir / "seen");
    options.jobs = 3;
    run(inputs, options);
    std::istringstream seen_with_three(read_text(dir / "seen"));
    most = 0;
    for (int n; seen_with_three >> n;) most = std::max(most, n);
    EXPECT_EQ(most, 3);
}

// Two kinds of worker are cancelled in the middle of a run. One cleans its temporary folder and
// ends its child on TERM. The other ignores TERM, so the engine has to end it and its child by
// force.
TEST(RunLoop, CancelEndsRunningWorkersPolitelyAndStartsNoMore) {
    struct Case {
        const char* name;
        std::string on_term;  // what the worker does when asked to end
    };
    const Case cases[] = {
        {"worker that cleans up", "rm -rf \"$tmp\"; kill $child; exit 130"},
        {"worker that ignores the request", ""},
    };
    for (const auto& c : cases) {
        fs::path dir = testsupport::fresh_dir("run_cancel_");
        // Like the real worker: a temporary folder of its own and a child it started.
        const std::string body = "tmp='" + dir.string() + "'/tmp.$$; mkdir \"$tmp\"\n"
                                 "sleep 300 & child=$!; echo $$ $child >> '" + (dir / "pids").string() + "'\n" +
                                 (c.on_term.empty() ? "trap '' TERM\n" : "trap '" + c.on_term + "' TERM\n") +
                                 "while :; do sleep 0.1; done\n";
        std::vector<engine::RunInput> inputs;
        for (int i = 0; i < 5; ++i) inputs.push_back({dir / ("f" + std::to_string(i) + ".vsd"), dir / "out"});
        engine::RunOptions options;
        options.worker = fake_worker(dir, body);
        options.jobs = 2;
        engine::RunCallbacks callbacks;
        // Polled by the run loop. It returns true only once the pids file has two lines, that is,
        // once both running workers have started their child. A missing file counts as zero lines.
        callbacks.cancelled = [&] {
            std::ifstream pids(dir / "pids");
            std::string line;
            int n = 0;
            while (std::getline(pids, line)) ++n;
            return n == 2;  // both workers have started their children
        };
        Recorded r = run(inputs, options, callbacks);
        EXPECT_TRUE(r.totals.cancelled) << c.name;
        // With jobs at 2, only the first two of the five inputs start; cancelling must keep the
        // other three from starting at all.
        EXPECT_EQ(r.starts.size(), 2u) << c.name;
        ASSERT_EQ(r.results.size(), 2u) << c.name;
        for (const auto& f : r.results) EXPECT_EQ(f.status, FileStatus::CANCELLED) << c.name;
        EXPECT_EQ(r.totals.ok + r.totals.failed, 0) << c.name;

#ifndef _WIN32
        std::ifstream pids(dir / "pids");
        // Each line is a worker pid followed by its child's pid. kill with signal 0 sends nothing
        // and returns 0 only while the process exists and may be signalled.
        for (pid_t worker, child; pids >> worker >> child;) {
            EXPECT_FALSE(process_alive(worker)) << c.name;
            // The polite worker ends its child; the other one's group is killed with it.
            EXPECT_FALSE(process_alive(child)) << c.name;
        }
#endif
        // Only the worker that handles TERM removes its folder; the worker that ignores it is not
        // checked for leftovers.
        if (!c.on_term.empty()) {
            std::vector<fs::path> left;
            for (const auto& e : fs::directory_iterator(dir))
                if (e.path().filename().string().starts_with("tmp.")) left.push_back(e.path());
            // gtest streams the message only when the check fails, so front() is reached only when
            // left is non-empty.
            EXPECT_TRUE(left.empty()) << c.name << ": " << left.front();
        }
    }
}

// Three packages carry a drawing scale in their page sheet, one file is not a package at all, and
// one is an old .vsd. With DETECTED mode, questions are asked for the readable packages before any
// worker starts.
TEST(RunLoop, ScaleQuestionsComeFirstAndUnreadableFilesFailWithoutOne) {
    fs::path dir = testsupport::fresh_dir("run_scale_");
    auto plan = [&](const std::string& name, const std::string& drawing_scale) {
        testsupport::VsdxSpec pkg;
        testsupport::PageSpec page;
        // A DrawingScale of 12 over a PageScale of 1 is asked as "1:12"; a ratio of 1 is asked
        // with the not-to-scale label, as the b1 event shows.
        page.page_sheet_xml = "<Cell N='DrawingScale' V='" + drawing_scale + "'/><Cell N='PageScale' V='1'/>";
        pkg.pages.push_back(page);
        testsupport::write_vsdx(dir / name, pkg);
        return engine::RunInput{dir / name, dir / "out"};
    };
    std::vector<engine::RunInput> inputs{plan("a12.vsdx", "12"), {dir / "damaged.vsdx", dir / "out"},
                                         {dir / "old.vsd", dir / "out"}, plan("b1.vsdx", "1"),
                                         plan("c50.vsdx", "50")};
    touch(dir / "damaged.vsdx", "not a package");
    touch(dir / "old.vsd");
    engine::RunOptions options;
    options.scale_mode = engine::ScaleMode::DETECTED;
    // The worker notes the scale argument it was given ("-" when none).
    options.worker = fake_worker(dir, "echo \"$(basename \"$1\") ${4:--}\" >> '" + (dir / "scales").string() + "'\n" +
                                          OK_SUMMARY);
    options.jobs = 1;

    // Asked: a12 answered with its own scale, b1 declined, c50 answered with 100.
    std::vector<std::string> events;
    engine::RunCallbacks callbacks;
    // Returning nullopt declines the question and leaves the file skipped. Returning 100 overrides
    // the detected 50. Any other answer gives back the detected ratio.
    callbacks.ask_scale = [&](const engine::ScaleQuestion& q) -> std::optional<double> {
        events.push_back("ask " + q.file.filename().string() + " " + q.detected.label);
        if (q.file.filename() == "b1.vsdx") return std::nullopt;
        if (q.file.filename() == "c50.vsdx") return 100.0;
        return q.detected.ratio;
    };
    callbacks.started = [&](const engine::FileStart& s) { events.push_back("start " + s.input->file.filename().string()); };
    Recorded r = run(inputs, options, callbacks);
    // All questions come before the first start. damaged.vsdx, which cannot be read, and old.vsd,
    // which is not a package, are never asked. b1 is declined, so it never starts.
    const std::vector<std::string> want_events{"ask a12.vsdx 1:12", "ask b1.vsdx " + std::string(common::NOT_TO_SCALE_LABEL), "ask c50.vsdx 1:50",
                                               "start a12.vsdx", "start old.vsd", "start c50.vsdx"};
    EXPECT_EQ(events, want_events);
    EXPECT_EQ(read_text(dir / "scales"), "a12.vsdx 12\nold.vsd -\nc50.vsdx 100\n");
    EXPECT_EQ(r.totals.ok, 3);
    EXPECT_EQ(r.totals.failed, 1);
    EXPECT_EQ(r.totals.skipped, 1);
    // Guards the two indexed checks below from reading past the end.
    ASSERT_GE(r.results.size(), 2u);
    // The unreadable file has its result before anything else, without a question.
    EXPECT_EQ(r.results[0].file.filename(), "damaged.vsdx");
    EXPECT_EQ(r.results[0].failure, FailureKind::UNREADABLE);
    EXPECT_FALSE(r.results[0].error_line.empty());
    EXPECT_EQ(r.results[1].file.filename(), "b1.vsdx");
    EXPECT_EQ(r.results[1].status, FileStatus::SKIPPED);

    // Without a question (the batch), each package file gets its recorded scale.
    fs::remove(dir / "scales");
    // No ask_scale callback this time. Each file then runs with its detected scale, or 1 where
    // there is none to read, as damaged.vsdx shows: it now reaches the worker instead of failing.
    // The .vsd still gets no scale argument.
    r = run(inputs, options);
    EXPECT_EQ(read_text(dir / "scales"), "a12.vsdx 12\ndamaged.vsdx 1\nold.vsd -\nb1.vsdx 1\nc50.vsdx 50\n");
}

TEST(RunLoop, TheBlocksChoiceReachesTheWorkerAsANamedFlagAfterThePositionalArguments) {
    fs::path dir = testsupport::fresh_dir("run_blocks_");
    // The worker notes the arguments after the input and output folder.
    const fs::path worker = fake_worker(dir, "echo \"$3${4:+ $4}${5:+ $5}${6:+ $6}\" >> '" + (dir / "args").string() +
                                                 "'\n" + OK_SUMMARY);
    struct Case {
        engine::ScaleMode mode;
        bool blocks;
        const char* want;
    };
    // The units always come third. A fixed scale takes the fourth place, and --no-blocks follows
    // the positional arguments only when blocks are off; with blocks on, nothing is added.
    for (const Case& c : {Case{engine::ScaleMode::NONE, true, "in"}, Case{engine::ScaleMode::NONE, false, "in --no-blocks"},
                          Case{engine::ScaleMode::FIXED, false, "in 12 --no-blocks"}}) {
        fs::remove(dir / "args");
        engine::RunOptions options;
        options.worker = worker;
        options.units = "in";
        options.scale_mode = c.mode;
        options.scale = 12;
        options.blocks = c.blocks;
        Recorded r = run({{dir / "a.vsdx", dir / "out"}}, options);
        EXPECT_EQ(r.totals.ok, 1) << c.want;
        EXPECT_EQ(read_text(dir / "args"), std::string(c.want) + "\n");
    }
    // run_options turns batch settings into RunOptions, and the blocks choice must survive that
    // step.
    engine::BatchOptions batch;  // linaform-batch --no-blocks
    batch.blocks = false;
    EXPECT_FALSE(engine::run_options("mm", batch).blocks);
}

TEST(RunLoop, SkippedInputsKeepTheirPlaceInTheSameBaseNamePlan) {
    fs::path dir = testsupport::fresh_dir("run_skip_");
    // a.vsd and A.vsdx share a base name, ignoring case, in the same output folder. sub/a.vsdx
    // shares it too, but its output folder is a different one.
    std::vector<engine::RunInput> inputs{{dir / "a.vsd", dir / "out"}, {dir / "A.vsdx", dir / "out"},
                                         {dir / "sub/a.vsdx", dir / "out/sub"}};
    engine::RunOptions options;
    // The worker logs its second argument, the output folder it was given.
    options.worker = fake_worker(dir, "echo \"$2\" >> '" + (dir / "dirs").string() + "'\n" + OK_SUMMARY);
    options.jobs = 1;
    engine::RunCallbacks callbacks;
    callbacks.skip = [](const engine::RunInput& in, const fs::path&) { return in.file.filename() == "a.vsd"; };
    Recorded r = run(inputs, options, callbacks);
    EXPECT_EQ(r.totals.skipped, 1);
    EXPECT_EQ(r.totals.ok, 2);
    // A.vsdx still goes one folder down, as when a.vsd is converted; the file of the same base
    // name in another output folder is not affected.
    EXPECT_EQ(read_text(dir / "dirs"), (dir / "out/A.vsdx_converted").string() + "\n" + (dir / "out/sub").string() + "\n");
    ASSERT_EQ(r.starts.size(), 2u);
    // The first start reports k 2 of n 3, so the skipped a.vsd still takes its place in the count.
    EXPECT_EQ(r.starts[0].k, 2u);
    EXPECT_EQ(r.starts[0].n, 3u);
}

TEST(VsdGroups, SpreadOverTheWorkersWithinTheirBounds) {
    struct Case {
        const char* name;
        // Each entry is a name and a byte size joined by a colon, parsed below.
        std::vector<const char*> files;  // "<name>:<size>"
        std::size_t jobs, max_files;
        std::uint64_t max_bytes;
        // Each group is a list of indices into files. An empty want means no group is planned.
        std::vector<std::vector<std::size_t>> want;
    };
    // These cases show that only .vsd, .vdx and .vtx names are grouped, in any case, while .vsdx,
    // stencils and taken files are left out. Files are shared in input order, and a share is cut
    // by the count bound or the byte bound. A lone candidate file gives no group.
    const Case cases[] = {
        {"one worker, one group; other kinds and taken files left out",
         {"a.vsd:1", "b.vsdx:1", "c.VSD:1", "taken.vsd:1", "d.vsd:1"}, 1, 24, 1000, {{0, 2, 4}}},
        {"two workers share evenly, in input order", {"a.vsd:1", "b.vsd:1", "c.vsd:1", "d.vsd:1", "e.vsd:1"}, 2, 24,
         1000, {{0, 1, 2}, {3, 4}}},
        {"the count bound makes more groups than workers", {"a.vsd:1", "b.vsd:1", "c.vsd:1", "d.vsd:1", "e.vsd:1"}, 1, 2,
         1000, {{0, 1}, {2, 3}, {4}}},
        {"the size bound cuts a share; a larger file stands alone", {"a.vsd:4", "b.vsd:4", "big.vsd:50", "c.vsd:1"}, 1,
         24, 10, {{0, 1}, {2}, {3}}},
        {"more workers than files: one file each", {"a.vsd:1", "b.vsd:1"}, 4, 24, 1000, {{0}, {1}}},
        {"XML drawings go to LibreOffice too; stencils do not", {"a.vsd:1", "b.vdx:1", "c.VTX:1", "d.vss:1"}, 1,
         24, 1000, {{0, 1, 2}}},
        {"one .vsd: no group", {"a.vsd:1", "b.vsdx:1"}, 1, 24, 1000, {}},
        {"groups of one asked for: none", {"a.vsd:1", "b.vsd:1"}, 1, 1, 1000, {}},
    };
    // Static so that the capture-less size lambda can reach it. The same names recur with other
    // sizes, such as a.vsd at 1 and at 4, so each case writes its sizes before planning.
    static std::map<fs::path, std::uint64_t> sizes;
    for (const Case& c : cases) {
        std::vector<fs::path> files;
        std::vector<bool> taken;
        for (std::string f : c.files) {
            const auto colon = f.find(':');
            files.emplace_back(f.substr(0, colon));
            sizes[files.back()] = std::stoull(f.substr(colon + 1));
            // A file counts as already taken when its name starts with "taken".
            taken.push_back(f.starts_with("taken"));
        }
        const auto groups = engine::plan_vsd_groups(files, taken, c.jobs, {c.max_files, c.max_bytes},
                                                    [](const fs::path& p) { return sizes.at(p); });
        EXPECT_EQ(groups, c.want) << c.name;
    }
}

#ifndef _WIN32
// Replaces soffice by a script and the temporary folder by a fresh one, for one test.
class VsdGroupRun : public ::testing::Test {
protected:
    // Saves the global soffice search so that TearDown can restore it. TMPDIR is pointed at a
    // fresh folder so that leftovers() sees exactly what the run leaves behind.
    void SetUp() override {
        saved_ = vsd_converter::detail::soffice_search();
        dir_ = testsupport::fresh_dir("run_vsd_group_");
        tmp_ = dir_ / "tmp";
        fs::create_directories(tmp_);
        // An earlier TMPDIR is kept only when it was set; otherwise TearDown unsets it instead of
        // leaving the test's folder in place.
        if (const char* t = std::getenv("TMPDIR")) old_tmp_ = t;
        setenv("TMPDIR", tmp_.c_str(), 1);
    }
    void TearDown() override {
        // soffice_search() returns shared state, so without this restore later tests would still
        // start the fake script.
        vsd_converter::detail::soffice_search() = saved_;
        if (old_tmp_) setenv("TMPDIR", old_tmp_->c_str(), 1);
        else unsetenv("TMPDIR");
    }
    // soffice as a script: logs one line per start, then `body` with $out (the output folder)
    // and the inputs as "$@".
    void use_soffice(const std::string& body) {
        // The script logs one line per start. It drops arguments up to --outdir, takes the next
        // one as $out, and leaves only the inputs in "$@".
        const fs::path script = dir_ / "soffice";
        std::ofstream(script) << "#!/bin/sh\n"
                              << "echo start >> '" << (dir_ / "soffice.log").string() << "'\n"
                              << "while [ \"$1\" != --outdir ]; do shift; done; out=$2; shift 2\n"
                              << body << "\n";
        fs::permissions(script, fs::perms::owner_all);
        // Installed through the same reference SetUp saved, so TearDown undoes it.
        vsd_converter::detail::soffice_search() =
            vsd_converter::detail::SofficeSearch{[](const std::string&) { return fs::path(); }, {script}};
    }
    // Counts the lines of a file in dir_; a missing file counts as 0.
    std::size_t lines_in(const std::string& name) const {
        std::istringstream in(read_text(dir_ / name));
        std::size_t n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    }
    // Lists whatever remains in the test's TMPDIR; the tests expect it to be empty after a run.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(tmp_)) names.push_back(e.path().filename().string());
        return names;
    }

    vsd_converter::detail::SofficeSearch saved_;
    fs::path dir_, tmp_;
    // Empty when TMPDIR was unset before the test.
    std::optional<std::string> old_tmp_;
};

TEST_F(VsdGroupRun, EachGroupHasOneLibreOfficeStartAndADamagedDrawingFailsAlone) {
    // LibreOffice leaves out what it cannot load and exports the rest (each SVG here a copy of
    // its drawing, so the worker can tell whether it was handed its own).
    use_soffice("for f in \"$@\"; do\n"
                "  if grep -q damaged \"$f\"; then echo 'Error: source file could not be loaded' >&2\n"
                "  else n=$(basename \"$f\"); cp \"$f\" \"$out/${n%.*}.svg\"; fi\n"
                "done");
    // The worker: with --svg-dir it checks the export is its drawing's; alone, a damaged drawing
    // fails as the real worker's own export of it does.
    const std::string worker_body =
        "svg=; prev=; for a in \"$@\"; do [ \"$prev\" = --svg-dir ] && svg=$a; prev=$a; done\n"
        "echo \"$(basename \"$1\")${svg:+ exported}\" >> '" + (dir_ / "worker.log").string() + "'\n"
        "if [ -n \"$svg\" ]; then cmp -s \"$1\" \"$svg\"/*.svg || { echo 'error: another export' >&2; exit 1; }\n"
        "elif grep -q damaged \"$1\"; then echo 'error: LibreOffice produced no SVG output' >&2; exit 1; fi\n" +
        OK_SUMMARY;
    // Four .vsd inputs can be grouped for one LibreOffice export. b.vsdx is a package and never
    // joins a group. The two a.vsd files share a name but sit in different output folders.
    std::vector<engine::RunInput> inputs{{dir_ / "in/a.vsd", dir_ / "out"},     {dir_ / "in/b.vsdx", dir_ / "out"},
                                         {dir_ / "in/bad.vsd", dir_ / "out"},   {dir_ / "in/c.vsd", dir_ / "out"},
                                         {dir_ / "in/sub/a.vsd", dir_ / "out/sub"}};
    // Each file holds its own path, so the two a.vsd files differ and cmp can tell whose export a
    // worker got. Only bad.vsd contains the word damaged.
    for (const auto& in : inputs)
        touch(in.file, (in.file.stem() == "bad" ? "damaged " : "drawing ") + in.file.string());
    engine::RunOptions options;
    options.worker = fake_worker(dir_, worker_body);

    for (int jobs : {1, 2}) {
        fs::remove(dir_ / "soffice.log");
        fs::remove(dir_ / "worker.log");
        options.jobs = jobs;
        Recorded r = run(inputs, options);
        // The soffice log gets one line per start: one group with one job and two groups with two
        // jobs.
        EXPECT_EQ(lines_in("soffice.log"), static_cast<std::size_t>(jobs)) << jobs;
        EXPECT_EQ(r.totals.ok, 4) << jobs;
        EXPECT_EQ(r.totals.failed, 1) << jobs;
        // bad.vsd is dropped from the group export, then run alone, and fails with the lone
        // worker's message, not LibreOffice's load error.
        EXPECT_EQ(r.totals.failures,
                  (std::vector<std::pair<std::string, std::string>>{{"bad.vsd", "error: LibreOffice produced no SVG output"}}))
            << jobs;
        std::set<std::size_t> started, finished;
        for (const auto& s : r.starts) started.insert(s.index);
        for (const auto& f : r.results) finished.insert(f.index);
        EXPECT_EQ(r.starts.size(), 5u) << jobs;
        EXPECT_EQ(started, (std::set<std::size_t>{0, 1, 2, 3, 4})) << jobs;
        EXPECT_EQ(finished, started) << jobs;
        EXPECT_EQ(r.callback_threads.size(), 1u) << jobs;
        // The damaged drawing alone is exported again by its own worker; the others each got theirs.
        std::istringstream log(read_text(dir_ / "worker.log"));
        std::multiset<std::string> calls;
        for (std::string line; std::getline(log, line);) calls.insert(line);
        // Each grouped drawing gets " exported" because its worker received --svg-dir. bad.vsd
        // appears without it, and b.vsdx is never grouped.
        EXPECT_EQ(calls, (std::multiset<std::string>{"a.vsd exported", "a.vsd exported", "b.vsdx", "bad.vsd",
                                                     "c.vsd exported"}))
            << jobs;
        EXPECT_EQ(leftovers(), std::vector<std::string>{}) << jobs;  // profiles and exports removed
    }
}

TEST_F(VsdGroupRun, CancelEndsTheGroupsLibreOfficeAndRemovesItsFolders) {
    // The script records its pid and then sleeps, so the group export never finishes on its own.
    use_soffice("echo $$ > '" + (dir_ / "soffice.pid").string() + "'\nsleep 300");
    std::vector<engine::RunInput> inputs;
    for (const char* name : {"a.vsd", "b.vsd", "c.vsd"}) {
        inputs.push_back({dir_ / name, dir_ / "out"});
        touch(inputs.back().file);
    }
    engine::RunOptions options;
    options.worker = fake_worker(dir_, "echo \"$1\" >> '" + (dir_ / "worker.log").string() + "'\n" + OK_SUMMARY);
    options.jobs = 1;
    engine::RunCallbacks callbacks;
    // Cancels as soon as the fake LibreOffice is running for the group.
    callbacks.cancelled = [&] { return fs::exists(dir_ / "soffice.pid"); };
    Recorded r = run(inputs, options, callbacks);
    EXPECT_TRUE(r.totals.cancelled);
    ASSERT_EQ(r.starts.size(), 1u);  // the group's first file; the others never started
    ASSERT_EQ(r.results.size(), 1u);
    EXPECT_EQ(r.results[0].status, FileStatus::CANCELLED);
    // No worker ever ran: the export they wait for was cancelled before it produced anything.
    EXPECT_FALSE(fs::exists(dir_ / "worker.log"));
    std::ifstream pid_file(dir_ / "soffice.pid");
    pid_t pid = 0;
    ASSERT_TRUE(pid_file >> pid);
    // The group's LibreOffice must be ended, and its profile and export folders removed from
    // TMPDIR.
    EXPECT_FALSE(process_alive(pid));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}
#endif

TEST(VisioFiles, WhichNamesAFolderHolds) {
    struct Case {
        const char* name;
        bool visio;
    };
    // Drawings and templates (.vsdx, .vsd, .vsdm, .vstx, .vstm) count in any letter case.
    // Stencils, backup suffixes, names starting with a dot and a bare extension-like name do not.
    const Case cases[] = {
        {"plan.vsdx", true},   {"plan.VSDX", true},  {"plan.Vsd", true},    {"plan.vsdm", true},
        {"plan.vstx", true},   {"plan.VSTM", true},  {"shapes.vssx", false}, {"shapes.vss", false},
        {"shapes.vssm", false}, {"plan.vsdx.bak", false}, {".plan.vsdx", false}, {"._plan.vsdx", false},
        {"vsdx", false},       {"plan.dxf", false},
    };
    for (const auto& c : cases) EXPECT_EQ(engine::is_visio_name(c.name), c.visio) << c.name;
    EXPECT_TRUE(engine::is_package_name("a.VSTX"));
    EXPECT_FALSE(engine::is_package_name("a.vsd"));
}

TEST(VisioFiles, ListedInReadingOrderAndMirroredWhenRecursive) {
    fs::path in = testsupport::fresh_dir("run_list_");
    // Hidden folders, lock files starting with a dot, stencils, text files and a folder with a
    // Visio name are created so that the listing can be checked to leave them out.
    for (const char* n : {"plan10.vsdx", "plan2.vsdx", "Plan1.vsd", "b.VSDX", "a.vsdx", "notes.txt", "s.vssx",
                          "sub/x.vsdx", "sub/deeper/y.vsd", "Sub2/z.vsdx", ".hidden/h.vsdx", "sub/.~lock.vsdx"})
        touch(in / n);
    fs::create_directories(in / "folder.vsdx");  // a folder with a Visio name is not a file

    auto names = [&](const std::vector<fs::path>& files) {
        std::vector<std::string> out;
        for (const auto& f : files) out.push_back(f.lexically_relative(in).generic_string());
        return out;
    };
    // The order ignores case and compares numbers by value, so plan2 comes before plan10.
    EXPECT_EQ(names(engine::list_visio_files(in)),
              (std::vector<std::string>{"a.vsdx", "b.VSDX", "Plan1.vsd", "plan2.vsdx", "plan10.vsdx"}));
    // Recursive listing puts top-level files first, then sub-folder files by relative path;
    // .hidden and the lock file stay out.
    EXPECT_EQ(names(engine::list_visio_files(in, true)),
              (std::vector<std::string>{"a.vsdx", "b.VSDX", "Plan1.vsd", "plan2.vsdx", "plan10.vsdx",
                                        "sub/deeper/y.vsd", "sub/x.vsdx", "Sub2/z.vsdx"}));
    // A missing folder gives an empty list, not an error.
    EXPECT_TRUE(engine::list_visio_files(in / "missing", true).empty());

    // Each input's output folder mirrors its sub-folder under "out", so y.vsd goes to
    // out/sub/deeper.
    const auto inputs = engine::folder_inputs(in, "out", true);
    ASSERT_EQ(inputs.size(), 8u);
    EXPECT_EQ(inputs[0], (engine::RunInput{in / "a.vsdx", "out"}));
    EXPECT_EQ(inputs[5], (engine::RunInput{in / "sub/deeper/y.vsd", fs::path("out") / "sub/deeper"}));
    EXPECT_EQ(inputs[7], (engine::RunInput{in / "Sub2/z.vsdx", fs::path("out") / "Sub2"}));
}

TEST(VisioFiles, ListedInputsKeepSubFoldersOnlyInsideTheInputFolder) {
    // Made absolute from the working directory. The folder is never created; listed_inputs only
    // combines paths.
    const fs::path in = fs::absolute("in_root"), out = "out";
    // Relative, dotted, absolute-inside, absolute-outside, escaping, blank, CR-terminated and
    // duplicate lines, in that order.
    const std::vector<std::string> lines{"a.vsdx",
                                         "sub/b.vsdx\r",
                                         "",
                                         "   ",
                                         "./sub/deep/c.vsd",
                                         (in / "abs/d.vsdx").string(),
                                         "/elsewhere/e.vsdx",
                                         "../f.vsdx",
                                         "sub/../../g.vsdx",
                                         "a.vsdx",
                                         "sub/../a.vsdx"};
    // The trailing CR is dropped, blank lines are ignored, and "./" is normalised. Only paths
    // inside in keep their sub-folder. Paths outside in, absolute or reached through "..", go to
    // out itself. The repeated a.vsdx and sub/../a.vsdx, which normalises to it, appear once, at
    // the first place.
    const std::vector<engine::RunInput> want{
        {in / "a.vsdx", out},
        {in / "sub/b.vsdx", out / "sub"},
        {in / "sub/deep/c.vsd", out / "sub/deep"},
        {in / "abs/d.vsdx", out / "abs"},
        {"/elsewhere/e.vsdx", out},
        {(in / "../f.vsdx").lexically_normal(), out},
        {(in / "../g.vsdx").lexically_normal(), out},
    };
    EXPECT_EQ(engine::listed_inputs(in, out, lines), want);
}
