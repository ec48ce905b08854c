#include "engine/batch.hpp"

#include <algorithm>
#include <exception>

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "common/numbers.hpp"
#include "common/text.hpp"
#include "converter/page.hpp"
#include "engine/output_plan.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace engine {
namespace fs = std::filesystem;

namespace {
bool matches_visio_pattern(const fs::path& p) {
    std::string name = p.filename().string();
#ifdef _WIN32
    std::string ext = common::to_lower_ascii(p.extension().string());
#else
    // POSIX file-name matching: case-sensitive, and "*" does not match a leading dot.
    if (name.empty() || name.front() == '.') return false;
    std::string ext = p.extension().string();
#endif
    return ext == ".vsdx" || ext == ".vsd";
}

fs::path default_worker() {
    fs::path dir = platform::executable_path().parent_path();
#ifdef _WIN32
    return dir / "linaform-worker.exe";
#else
    return dir / "linaform-worker";
#endif
}

struct WorkerSummary {
    long long dxf_count = 0, clean = 0, images = 0, review = 0, errors = 0;
};

// The last line of the worker's trimmed standard output, read as the summary line.
WorkerSummary read_summary_line(const std::string& out) {
    std::string_view text = common::trim(out);
    if (text.empty()) throw common::Error("worker printed no summary line");
    auto nl = text.find_last_of('\n');
    std::string_view last = nl == std::string_view::npos ? text : text.substr(nl + 1);
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(common::trim(last));
    } catch (const std::exception& e) {
        throw common::Error("worker summary line is not JSON: " + std::string(e.what()));
    }
    if (!j.is_object()) throw common::Error("worker summary line is not a JSON object");
    auto count = [&](const char* key) -> long long {
        auto it = j.find(key);
        if (it == j.end()) return 0;
        if (!it->is_number_integer()) throw common::Error(std::string("worker summary: '") + key + "' is not a whole number");
        return it->get<long long>();
    };
    return {count("dxf_count"), count("clean"), count("images"), count("review"), count("errors")};
}

std::string done_text(const std::string& name, const WorkerSummary& s) {
    std::string t = "  Done: " + name + " -> " + std::to_string(s.dxf_count) + " DXF, " + std::to_string(s.clean) +
                    " shapes, " + std::to_string(s.images) + " images";
    if (s.review != 0) t += ", " + std::to_string(s.review) + " for review";
    return t;
}
}  // namespace

std::vector<fs::path> list_visio_files(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_directory(type_ec)) continue;
        if (matches_visio_pattern(it->path())) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) { return a.string() < b.string(); });
    return files;
}

BatchTotals convert_folder(const fs::path& input_dir, const fs::path& output_dir, const std::string& units,
                           const Progress& progress, const BatchOptions& options) {
    auto report = [&](const std::string& text) {
        if (progress) progress(text);
    };
    std::vector<fs::path> files = list_visio_files(input_dir);
    fs::create_directories(output_dir);

    BatchTotals totals;
    totals.files = static_cast<long long>(files.size());
    report("Found " + std::to_string(files.size()) + " Visio file(s) to convert.");

    const fs::path worker = options.worker.empty() ? default_worker() : options.worker;
    const std::vector<fs::path> out_dirs = plan_output_dirs(files, output_dir);

    for (std::size_t i = 0; i < files.size(); ++i) {
        const fs::path& file = files[i];
        const std::string name = file.filename().string();
        report("Converting: " + name + " ...");
        if (out_dirs[i] != output_dir)
            report("  Note: an earlier file has the same base name; writing into " +
                   out_dirs[i].filename().string() + "/");

        std::vector<std::string> argv{worker.string(), file.string(), out_dirs[i].string(), units};
        if (options.scale.mode == BatchScale::Mode::FIXED) {
            argv.push_back(common::format_shortest(options.scale.value));
        } else if (options.scale.mode == BatchScale::Mode::DETECTED && common::to_lower_ascii(file.extension().string()) == ".vsdx") {
            argv.push_back(common::format_shortest(converter::detect_drawing_scale(file).ratio));
        }

        try {
            platform::ProcessOptions popts;
            popts.time_limit = options.time_limit;
            platform::ProcessResult r = platform::run_process(argv, popts);
            if (r.timed_out) {
                ++totals.failed;
                totals.failures.emplace_back(name, "timed out (very large file)");
                report("  FAILED: " + name + " (timed out)");
                continue;
            }
            if (r.exit_code != 0) {
                std::string err(common::trim(r.err));
                ++totals.failed;
                totals.failures.emplace_back(name, common::last_chars_utf8(err, 200));
                report("  FAILED: " + name + " (" + common::last_chars_utf8(err, 80) + ")");
                continue;
            }
            WorkerSummary s = read_summary_line(r.out);
            ++totals.ok;
            totals.dxf_written += s.dxf_count;
            totals.clean += s.clean;
            totals.images += s.images;
            totals.review += s.review;
            totals.errors += s.errors;
            report(done_text(name, s));
        } catch (const std::exception& e) {
            std::string message = e.what();
            ++totals.failed;
            totals.failures.emplace_back(name, common::first_chars_utf8(message, 200));
            report("  FAILED: " + name + " (" + message + ")");
        }
    }
    report("\nComplete: " + std::to_string(totals.ok) + " converted, " + std::to_string(totals.failed) + " failed, " +
           std::to_string(totals.dxf_written) + " DXF files written.");
    return totals;
}
}  // namespace engine
