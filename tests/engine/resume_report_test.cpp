// The resume record and the machine-readable report of a run, driven through fake workers that
// write files of their own and name them in their summary line.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/resume.hpp"
#include "engine/run.hpp"
#include "engine/run_report.hpp"
#include "support.hpp"
#include "vsdx_builder.hpp"

namespace fs = std::filesystem;

namespace {
void touch(const fs::path& p, const std::string& content = "x") {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

std::vector<std::string> lines_of(const fs::path& p) {
    std::vector<std::string> lines;
    std::ifstream in(p, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

fs::path fake_worker(const fs::path& dir, const std::string& body) {
    fs::path p = dir / "worker.sh";
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(p, fs::perms::owner_all);
    return p;
}

// Like the real worker: a package gives one DXF per page and a picture, a .vsd one DXF; the
// files are named in the summary line. Every call is noted in `calls`.
std::string writing_worker(const fs::path& dir) {
    return "base=$(basename \"$1\"); stem=${base%.*}; out=\"$2\"; mkdir -p \"$out\"\n"
           "echo \"$base\" >> '" + (dir / "calls").string() + "'\n"
           "case \"$base\" in\n"
           "  *fail*) echo 'error: cannot read the drawing' >&2; exit 1;;\n"
           "  *.vsd) echo x > \"$out/$stem.dxf\"\n"
           "    echo \"{\\\"dxf_count\\\": 1, \\\"clean\\\": 1, \\\"outputs\\\": [\\\"$stem.dxf\\\"]}\";;\n"
           "  *) echo x > \"$out/${stem}__P1.dxf\"; echo x > \"$out/${stem}__P2.dxf\"\n"
           "    mkdir -p \"$out/${stem}_images\"; echo p > \"$out/${stem}_images/i.png\"\n"
           "    echo \"{\\\"dxf_count\\\": 2, \\\"clean\\\": 4, \\\"images\\\": 1, \\\"outputs\\\": "
           "[\\\"${stem}__P1.dxf\\\", \\\"${stem}__P2.dxf\\\", \\\"${stem}_images/i.png\\\"]}\";;\n"
           "esac\n";
}

// One run in the way the batch makes it: the record decides what is skipped and learns what
// was converted.
engine::RunTotals run_with_record(const std::vector<engine::RunInput>& inputs, const fs::path& out,
                                  const fs::path& worker) {
    engine::ResumeRecord record(out);
    engine::RunOptions options;
    options.worker = worker;
    options.jobs = 2;
    engine::RunCallbacks callbacks;
    callbacks.skip = [&](const engine::RunInput& in, const fs::path&) { return record.is_done(in.file); };
    callbacks.finished = [&](const engine::FileResult& r) { record.add(r); };
    return engine::run_conversions(inputs, options, callbacks);
}

void make_older(const fs::path& file) {
    fs::last_write_time(file, fs::last_write_time(file) - std::chrono::seconds(5));
}
}  // namespace

TEST(ResumeRecord, ConvertsNothingTheSecondTimeAndAgainWhatChangedOrWentMissing) {
    const fs::path dir = testsupport::fresh_dir("resume_");
    const fs::path in = dir / "in", out = dir / "out";
    // A multi-page package, a .vsd, a same-base-name pair, and a file that always fails.
    std::vector<engine::RunInput> inputs;
    for (const char* name : {"plan.vsdx", "old.vsd", "site.vsd", "site.vsdx", "fail.vsdx"}) {
        touch(in / name);
        inputs.push_back({in / name, out});
    }
    const fs::path worker = fake_worker(dir, writing_worker(dir));
    auto calls = [&] {
        std::vector<std::string> c = lines_of(dir / "calls");
        fs::remove(dir / "calls");
        std::sort(c.begin(), c.end());
        return c;
    };

    engine::RunTotals first = run_with_record(inputs, out, worker);
    EXPECT_EQ(first.ok, 4);
    EXPECT_EQ(first.failed, 1);
    EXPECT_TRUE(fs::exists(out / "site.vsdx_converted/site__P2.dxf"));
    calls();

    engine::RunTotals second = run_with_record(inputs, out, worker);
    EXPECT_EQ(second.skipped, 4);
    EXPECT_EQ(second.ok, 0);
    EXPECT_EQ(calls(), std::vector<std::string>{"fail.vsdx"});  // failures are tried again

    // A changed input and a recorded file gone: converted again. A line cut short by a killed
    // run is passed over and does not spoil the line written after it.
    make_older(in / "old.vsd");
    fs::remove(out / "site.vsdx_converted/site_images/i.png");
    std::ofstream(out / engine::ResumeRecord::FILE_NAME, std::ios::app) << "{\"input\": \"" << (in / "plan.vsdx").string();
    engine::RunTotals third = run_with_record(inputs, out, worker);
    EXPECT_EQ(third.skipped, 2);
    EXPECT_EQ(calls(), (std::vector<std::string>{"fail.vsdx", "old.vsd", "site.vsdx"}));
    EXPECT_EQ(run_with_record(inputs, out, worker).skipped, 4);
    EXPECT_EQ(calls(), std::vector<std::string>{"fail.vsdx"});

    // The record is what counts, not the names in the folder: a record without the file list
    // (a worker that could not name its files) never lets an input be skipped.
    const fs::path lone = dir / "lone";
    touch(lone / "in/a.vsdx");
    const fs::path mute = fake_worker(dir, R"(echo '{"dxf_count": 1, "clean": 1}')");
    run_with_record({{lone / "in/a.vsdx", lone / "out"}}, lone / "out", mute);
    EXPECT_EQ(run_with_record({{lone / "in/a.vsdx", lone / "out"}}, lone / "out", mute).ok, 1);
}

TEST(RunReport, OneRecordPerInputForEveryOutcome) {
    const fs::path dir = testsupport::fresh_dir("report_");
    const fs::path out = dir / "out";
    const std::string ok_summary = R"(echo '{"dxf_count": 1, "clean": 3, "outputs": ["x.dxf", "x_images/p.png"]}')";
    const fs::path worker = fake_worker(dir, "case \"$1\" in\n"
                                             "  *fail*) echo 'chatter' >&2; echo 'error: the drawing is damaged' >&2; exit 1;;\n"
                                             "  *hang*) sleep 60;;\n"
                                             "  *crash*) kill -KILL $$;;\n"
                                             "  *mute*) exit 0;;\n"
                                             "esac\n" + ok_summary);
    std::vector<engine::RunInput> inputs;
    for (const char* name : {"good.vsdx", "fail.vsd", "hang.vsdx", "crash.vsdx", "mute.vsdx", "damaged.vsdx",
                             "skip.vsdx", "a,\"b\".vsdx"})
        inputs.push_back({dir / name, out});
    // Package files are read before their scale question: all but the damaged one can be.
    testsupport::VsdxSpec pkg;
    pkg.pages.push_back(testsupport::PageSpec{});
    for (const auto& input : inputs)
        if (input.file.extension() == ".vsdx") testsupport::write_vsdx(input.file, pkg);
    touch(dir / "damaged.vsdx", "not a package");

    std::map<std::string, std::vector<std::string>> expected{
        // name: status, failure, error line
        {"good.vsdx", {"converted", "", ""}},
        {"fail.vsd", {"failed", "conversion error", "error: the drawing is damaged"}},
        {"hang.vsdx", {"failed", "timed out", "timed out (very large file)"}},
        {"crash.vsdx", {"failed", "crashed", "the worker ended abnormally (crashed or was killed)"}},
        {"mute.vsdx", {"failed", "no summary", "worker printed no summary line"}},
        {"damaged.vsdx", {"failed", "unreadable", ""}},  // the reader's own message
        {"skip.vsdx", {"skipped", "", ""}},
        {"a,\"b\".vsdx", {"converted", "", ""}},
    };

    engine::RunReport csv(dir / "r.CSV", *engine::RunReport::format_for("r.CSV"), out);
    engine::RunReport jsonl(dir / "r.jsonl", *engine::RunReport::format_for("r.jsonl"), out);
    EXPECT_FALSE(engine::RunReport::format_for("r.txt"));
    engine::RunOptions options;
    options.worker = worker;
    options.time_limit = std::chrono::milliseconds(1500);
    options.scale_mode = engine::ScaleMode::DETECTED;
    engine::RunCallbacks callbacks;
    callbacks.skip = [](const engine::RunInput& in, const fs::path&) { return in.file.filename() == "skip.vsdx"; };
    callbacks.ask_scale = [](const engine::ScaleQuestion&) { return std::optional(1.0); };
    callbacks.finished = [&](const engine::FileResult& r) {
        csv.add(r);
        jsonl.add(r);
    };
    engine::run_conversions(inputs, options, callbacks);

    const std::vector<std::string> json_lines = lines_of(dir / "r.jsonl");
    ASSERT_EQ(json_lines.size(), expected.size());
    for (const std::string& line : json_lines) {
        const nlohmann::json j = nlohmann::json::parse(line);
        const std::string name = fs::path(j.at("path").get<std::string>()).filename().string();
        ASSERT_TRUE(expected.count(name)) << line;
        const auto& want = expected[name];
        EXPECT_EQ(j.at("status"), want[0]) << line;
        EXPECT_EQ(j.at("failure"), want[1]) << line;
        if (name == "damaged.vsdx") EXPECT_NE(j.at("error"), "") << line;
        else EXPECT_EQ(j.at("error"), want[2]) << line;
        const bool converted = want[0] == "converted";
        EXPECT_EQ(j.at("dxf_files"), converted ? nlohmann::json::array({"x.dxf"}) : nlohmann::json::array()) << line;
        EXPECT_EQ(j.at("shapes"), converted ? 3 : 0) << line;
        EXPECT_TRUE(j.at("seconds").is_number()) << line;
    }

    const std::vector<std::string> csv_lines = lines_of(dir / "r.CSV");
    ASSERT_EQ(csv_lines.size(), expected.size() + 1);
    EXPECT_EQ(csv_lines[0], "path,status,failure,dxf_files,dxf_count,shapes,images,review,errors,seconds,error");
    int quoted = 0;
    for (const std::string& line : csv_lines) {
        if (line.find("fail.vsd,") != std::string::npos) {
            EXPECT_TRUE(line.starts_with((dir / "fail.vsd").string() + ",failed,conversion error,,0,0,0,0,0,")) << line;
        }
        if (line.find("a,\"\"b\"\".vsdx") != std::string::npos) {
            ++quoted;  // a name with a comma and quotes is one quoted field
            EXPECT_TRUE(line.starts_with("\"" + dir.string() + "/a,\"\"b\"\".vsdx\",converted,,x.dxf,1,3,")) << line;
        }
    }
    EXPECT_EQ(quoted, 1);
}
