// engine/run.cpp — many inputs, up to N worker processes at once, callbacks from one thread.
#include "engine/run.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "common/numbers.hpp"
#include "common/text.hpp"
#include "engine/engine.hpp"
#include "engine/output_plan.hpp"
#include "engine/vsd_groups.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "vsd_converter/group_export.hpp"

namespace engine {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {
// How often `cancelled` is asked while workers run.
constexpr auto CANCEL_POLL = std::chrono::milliseconds(50);
constexpr std::size_t ERROR_LINE_CHARS = 200;
// Reading a scale opens the package and little else: seconds even for the largest drawings.
constexpr auto SCALE_READING_LIMIT = std::chrono::minutes(2);

struct Summary {
    long long dxf_count = 0, clean = 0, images = 0, review = 0, errors = 0, pictures_drawn = 0, picture_frames = 0;
    std::vector<fs::path> outputs;
    std::string note;
};

// The last line of the worker's trimmed standard output, read as the summary line.
Summary read_summary_line(const std::string& out, const fs::path& out_dir) {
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
    Summary s{count("dxf_count"), count("clean"),        count("images"),        count("review"),
              count("errors"),    count(PICTURES_DRAWN), count(PICTURE_FRAMES), {}, {}};
    if (auto it = j.find("note"); it != j.end() && it->is_string())
        s.note = common::first_chars_utf8(it->get<std::string>(), ERROR_LINE_CHARS);
    if (auto it = j.find("outputs"); it != j.end() && it->is_array()) {
        for (const auto& name : *it) {
            if (!name.is_string()) throw common::Error("worker summary: 'outputs' holds something else than names");
            const std::string& text = name.get_ref<const std::string&>();
            const fs::path rel = fs::path(std::u8string(text.begin(), text.end())).lexically_normal();
            // The worker names what it wrote inside its output folder; anything else is not ours.
            if (rel.empty() || rel.is_absolute() || *rel.begin() == "..")
                throw common::Error("worker summary: output '" + text + "' lies outside the output folder");
            s.outputs.push_back(out_dir / rel);
        }
    }
    return s;
}

// The last non-blank line of a text; of a long line, its last characters (whole ones).
std::string last_line(std::string_view text, std::size_t max_chars) {
    text = common::trim(text);
    auto nl = text.find_last_of("\r\n");
    if (nl != std::string_view::npos) text = text.substr(nl + 1);
    return common::last_chars_utf8(common::trim(text), max_chars);
}

std::optional<double> scale_without_question(const RunOptions& options, const fs::path& file) {
    switch (options.scale_mode) {
        case ScaleMode::FIXED: return options.scale;
        case ScaleMode::DETECTED:
            if (is_package_name(file)) return detect_scale(file).ratio;
            return std::nullopt;
        case ScaleMode::NONE: break;
    }
    return std::nullopt;
}

// The DXF files a cancelled worker had finished: named after its input (<stem>.dxf or
// <stem>__<page>.dxf) and written since it started. DXF files are only ever replaced whole, so
// each one found is complete.
std::vector<fs::path> dxfs_written_since(const fs::path& out_dir, const fs::path& input, fs::file_time_type since) {
    const std::u8string stem = input.stem().u8string();
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(out_dir, ec)) {
        const std::u8string name = entry.path().filename().u8string();
        const bool ours = name == stem + u8".dxf" || (name.starts_with(stem + u8"__") && name.ends_with(u8".dxf"));
        std::error_code time_ec;
        if (ours && entry.is_regular_file(time_ec) && entry.last_write_time(time_ec) >= since && !time_ec)
            found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// One worker run, from start to its result; called on a thread of its own, so it touches
// nothing shared but the stop flag.
// `svg_dir`: the SVG export of a .vsd or .vdx made beforehand with its group; empty: none.
FileResult convert_in_worker(const fs::path& worker, const RunOptions& options, FileResult r,
                             const std::atomic<bool>& stop, const fs::path& svg_dir = {}) {
    const auto began = Clock::now();
    // File systems stamp files with a clock that may lag this one by a tick (a few ms); a DXF a
    // fast worker writes soon after its start can carry a time before it. A file from before
    // the margin cannot be this worker's; one within it is a run of the same drawing into the
    // same folder less than a tenth of a second earlier.
    const auto began_on_disk = fs::file_time_type::clock::now() - std::chrono::milliseconds(100);
    try {
        std::vector<std::string> argv{worker.string(), r.file.string(), r.out_dir.string(), options.units};
        if (r.scale) argv.push_back(common::format_shortest(*r.scale));
        if (!options.blocks) argv.push_back("--no-blocks");
        if (!svg_dir.empty()) {
            argv.push_back("--svg-dir");
            argv.push_back(svg_dir.string());
        }
        if (options.separate_backgrounds) {
            argv.push_back("--background-pages");
            argv.push_back("separate");
        }
        platform::ProcessOptions popts;
        popts.time_limit = options.time_limit;
        popts.stop = &stop;
        platform::ProcessResult p = platform::run_process(argv, popts);
        r.message = std::string(common::trim(p.err));
        if (p.stopped) {
            r.status = FileStatus::CANCELLED;
            r.outputs = dxfs_written_since(r.out_dir, r.file, began_on_disk);
            r.dxf_count = static_cast<long long>(r.outputs.size());
        } else if (p.timed_out) {
            r.failure = FailureKind::TIMED_OUT;
            r.error_line = "timed out (very large file)";
        } else if (p.exit_code < 0) {
            r.failure = FailureKind::CRASHED;
            r.error_line = "the worker ended abnormally (crashed or was killed)";
        } else if (p.exit_code != 0) {
            r.failure = FailureKind::WORKER_ERROR;
            r.error_line = last_line(r.message, ERROR_LINE_CHARS);
            if (r.error_line.empty())
                r.error_line = "the worker ended with status " + std::to_string(p.exit_code) + " and no message";
        } else {
            try {
                Summary s = read_summary_line(p.out, r.out_dir);
                r.status = FileStatus::CONVERTED;
                r.dxf_count = s.dxf_count;
                r.clean = s.clean;
                r.images = s.images;
                r.review = s.review;
                r.errors = s.errors;
                r.pictures_drawn = s.pictures_drawn;
                r.picture_frames = s.picture_frames;
                r.outputs = std::move(s.outputs);
                r.note = std::move(s.note);
            } catch (const std::exception& e) {
                r.failure = FailureKind::BAD_SUMMARY;
                r.message = e.what();
                r.error_line = common::first_chars_utf8(r.message, ERROR_LINE_CHARS);
            }
        }
    } catch (const std::exception& e) {
        r.failure = FailureKind::CANNOT_START;
        r.message = e.what();
        r.error_line = common::first_chars_utf8(r.message, ERROR_LINE_CHARS);
    }
    if (r.status != FileStatus::FAILED) r.failure = FailureKind::NONE;
    r.seconds = std::chrono::duration<double>(Clock::now() - began).count();
    return r;
}

// One output folder per input: the same-base-name rule applied within each output folder.
std::vector<fs::path> planned_out_dirs(const std::vector<RunInput>& inputs) {
    std::map<fs::path, std::vector<std::size_t>> by_folder;
    for (std::size_t i = 0; i < inputs.size(); ++i) by_folder[inputs[i].out_dir].push_back(i);
    std::vector<fs::path> dirs(inputs.size());
    for (const auto& [folder, members] : by_folder) {
        std::vector<fs::path> files;
        for (std::size_t i : members) files.push_back(inputs[i].file);
        std::vector<fs::path> planned = plan_output_dirs(files, folder);
        for (std::size_t k = 0; k < members.size(); ++k) dirs[members[k]] = planned[k];
    }
    return dirs;
}

void count(RunTotals& totals, const FileResult& r) {
    switch (r.status) {
        case FileStatus::CONVERTED:
            ++totals.ok;
            totals.dxf_written += r.dxf_count;
            totals.clean += r.clean;
            totals.images += r.images;
            totals.review += r.review;
            totals.errors += r.errors;
            totals.pictures_drawn += r.pictures_drawn;
            totals.picture_frames += r.picture_frames;
            break;
        case FileStatus::FAILED: ++totals.failed; break;
        case FileStatus::SKIPPED: ++totals.skipped; break;
        case FileStatus::CANCELLED: totals.dxf_written += r.dxf_count; break;  // whole files it finished
    }
}

// What a worker's thread hands back to the run's thread: a file's worker started (a group's
// files after its first), or a file's result.
struct PoolEvent {
    enum class Kind { STARTED, FINISHED } kind = Kind::FINISHED;
    FileResult result;  // STARTED: the pending result, with its index and scale
};

// The workers of a run: each task (one file, or a group of .vsd files) on a thread of its own,
// what they report handed back in a queue.
class WorkerPool {
public:
    WorkerPool(fs::path worker, const RunOptions& options) : worker_(std::move(worker)), options_(options) {}
    ~WorkerPool() {
        stop_.store(true);
        for (auto& [id, thread] : threads_) thread.join();
    }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void start(FileResult pending) {
        launch([this, pending = std::move(pending)]() mutable {
            post({PoolEvent::Kind::FINISHED, convert_in_worker(worker_, options_, std::move(pending), stop_)});
        });
    }

    // .vsd files given to one LibreOffice start, then each to a worker of its own, one after
    // another. A file the export left out is converted as any file is: its worker exports it
    // alone, and it fails, if it does, with its own message. The first file counts as started.
    void start_group(std::vector<FileResult> pending) {
        launch([this, pending = std::move(pending)]() mutable { convert_group(std::move(pending)); });
    }

    std::size_t running() const { return threads_.size(); }
    void stop() { stop_.store(true); }

    // What came in, waiting up to `wait` for the first event or a task's end.
    std::vector<PoolEvent> collect(std::optional<std::chrono::milliseconds> wait) {
        std::vector<PoolEvent> out;
        std::vector<std::size_t> ended;
        {
            std::unique_lock lock(mutex_);
            auto any = [&] { return !events_.empty() || !ended_.empty(); };
            if (wait) ready_.wait_for(lock, *wait, any);
            else ready_.wait(lock, any);
            out.assign(std::make_move_iterator(events_.begin()), std::make_move_iterator(events_.end()));
            events_.clear();
            ended.swap(ended_);
        }
        for (std::size_t id : ended) {
            auto it = threads_.find(id);
            it->second.join();
            threads_.erase(it);
        }
        return out;
    }

private:
    void launch(std::function<void()> task) {
        const std::size_t id = next_task_++;
        threads_.emplace(id, std::thread([this, id, task = std::move(task)] {
            task();
            std::lock_guard lock(mutex_);
            ended_.push_back(id);
            ready_.notify_one();
        }));
    }

    void post(PoolEvent event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
        ready_.notify_one();
    }

    void convert_group(std::vector<FileResult> pending) {
        std::unique_ptr<vsd_converter::ExportProfile> profile = take_profile();
        std::vector<std::vector<fs::path>> svgs(pending.size());
        std::optional<platform::TempDir> work;
        try {
            work.emplace("vsd_group_");
            std::vector<vsd_converter::GroupInput> inputs;
            for (const FileResult& r : pending) inputs.push_back({r.file, libreoffice_extension(r.file)});
            svgs = vsd_converter::export_group(inputs, work->path(), *profile, &stop_).svgs;
        } catch (const std::exception&) {
            // No LibreOffice, or no temporary folder: each file's own worker meets the same
            // trouble and reports it for its file.
        }
        for (std::size_t k = 0; k < pending.size(); ++k) {
            if (stop_.load()) {
                // The first file was reported started; the others were not and have no result.
                if (k == 0) {
                    pending[0].status = FileStatus::CANCELLED;
                    post({PoolEvent::Kind::FINISHED, std::move(pending[0])});
                }
                break;
            }
            if (k > 0) post({PoolEvent::Kind::STARTED, pending[k]});
            const fs::path dir = svgs[k].empty() ? fs::path() : svgs[k].front().parent_path();
            post({PoolEvent::Kind::FINISHED, convert_in_worker(worker_, options_, std::move(pending[k]), stop_, dir)});
        }
        work.reset();
        if (stop_.load()) profile.reset();  // a cancelled run leaves no profile behind
        give_back(std::move(profile));
    }

    // One LibreOffice profile per running group, kept for the next group.
    std::unique_ptr<vsd_converter::ExportProfile> take_profile() {
        std::lock_guard lock(mutex_);
        if (idle_profiles_.empty()) return std::make_unique<vsd_converter::ExportProfile>();
        auto profile = std::move(idle_profiles_.back());
        idle_profiles_.pop_back();
        return profile;
    }
    void give_back(std::unique_ptr<vsd_converter::ExportProfile> profile) {
        if (!profile) return;
        std::lock_guard lock(mutex_);
        idle_profiles_.push_back(std::move(profile));
    }

    fs::path worker_;
    const RunOptions& options_;
    std::atomic<bool> stop_{false};
    std::size_t next_task_ = 0;
    std::map<std::size_t, std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<PoolEvent> events_;
    std::vector<std::size_t> ended_;
    std::vector<std::unique_ptr<vsd_converter::ExportProfile>> idle_profiles_;
};

// One run of run_conversions: the files settled so far, the scales answered, the totals.
class Run {
public:
    Run(const std::vector<RunInput>& inputs, const RunOptions& options, const RunCallbacks& callbacks)
        : inputs_(inputs), options_(options), callbacks_(callbacks), n_(inputs.size()),
          out_dirs_(planned_out_dirs(inputs)), settled_(n_, false), scales_(n_), scale_known_(n_, false) {
        totals_.files = static_cast<long long>(n_);
    }

    // The files the caller does not want converted (say, their DXF is there already).
    void settle_skips() {
        for (std::size_t i = 0; i < n_ && !look_at_cancel(); ++i) {
            if (callbacks_.skip && callbacks_.skip(inputs_[i], out_dirs_[i])) {
                FileResult r = pending_result(i);
                r.status = FileStatus::SKIPPED;
                settled_[i] = true;
                settle(std::move(r));
            }
        }
    }

    // With a detected scale and someone to ask: one question per drawing; no answer skips it.
    void ask_scales() {
        const bool asking = options_.scale_mode == ScaleMode::DETECTED && callbacks_.ask_scale;
        for (std::size_t i = 0; asking && i < n_ && !look_at_cancel(); ++i) {
            if (settled_[i] || !is_package_name(inputs_[i].file)) continue;
            ScaleReading reading = options_.read_scales_in_worker
                                       ? read_scale_in_worker(options_.worker.empty() ? default_worker() : options_.worker,
                                                              inputs_[i].file, SCALE_READING_LIMIT)
                                       : read_scale_for_question(inputs_[i].file);
            if (!reading.error.empty()) {
                FileResult r = pending_result(i);
                r.failure = FailureKind::UNREADABLE;
                r.message = reading.error;
                r.error_line = common::first_chars_utf8(last_line(reading.error, ERROR_LINE_CHARS), ERROR_LINE_CHARS);
                settled_[i] = true;
                settle(std::move(r));
                continue;
            }
            std::optional<double> answer = callbacks_.ask_scale(ScaleQuestion{i, inputs_[i].file, reading.info});
            if (!answer && look_at_cancel()) return;  // the run was cancelled in the question
            take_answer(i, answer);
        }
        // The files that record no scale (.vsd) follow what the questions decided.
        for (std::size_t i = 0; asking && callbacks_.unrecorded_scale && i < n_ && !look_at_cancel(); ++i)
            if (!settled_[i] && !is_package_name(inputs_[i].file)) take_answer(i, callbacks_.unrecorded_scale(inputs_[i]));
    }

    // A scale for file i, or none: the file is skipped.
    void take_answer(std::size_t i, std::optional<double> answer) {
        if (!answer) {
            FileResult r = pending_result(i);
            r.status = FileStatus::SKIPPED;
            settled_[i] = true;
            settle(std::move(r));
            return;
        }
        scales_[i] = answer;
        scale_known_[i] = true;
    }

    // Up to `jobs` workers at once until every file is settled or the run is cancelled. The
    // .vsd files share LibreOffice starts, in groups spread over the workers.
    void convert() {
        std::size_t jobs = options_.jobs > 0 ? static_cast<std::size_t>(options_.jobs)
                                             : std::max(1u, std::thread::hardware_concurrency());
        std::vector<fs::path> files;
        for (const auto& input : inputs_) files.push_back(input.file);
        const auto groups = plan_vsd_groups(files, settled_, jobs, {options_.vsd_group_files, options_.vsd_group_bytes},
                                            file_size_or_zero);
        constexpr std::size_t NO_GROUP = static_cast<std::size_t>(-1);
        std::vector<std::size_t> group_of(n_, NO_GROUP);
        for (std::size_t g = 0; g < groups.size(); ++g)
            if (groups[g].size() > 1)
                for (std::size_t i : groups[g]) group_of[i] = g;
        std::vector<bool> group_started(groups.size(), false);

        WorkerPool pool(options_.worker.empty() ? default_worker() : options_.worker, options_);
        std::size_t next = 0;
        for (;;) {
            while (!look_at_cancel() && pool.running() < jobs && next < n_) {
                const std::size_t i = next++;
                if (settled_[i]) continue;
                if (const std::size_t g = group_of[i]; g != NO_GROUP) {
                    if (group_started[g]) continue;
                    group_started[g] = true;
                    std::vector<FileResult> members;
                    for (std::size_t j : groups[g]) members.push_back(prepared(j));
                    announce(members.front());
                    pool.start_group(std::move(members));
                    continue;
                }
                FileResult r = prepared(i);
                announce(r);
                pool.start(std::move(r));
            }
            if (pool.running() == 0) break;
            if (look_at_cancel()) pool.stop();
            auto wait = callbacks_.cancelled ? std::optional(CANCEL_POLL) : std::nullopt;
            for (PoolEvent& e : pool.collect(wait)) {
                if (e.kind == PoolEvent::Kind::STARTED) announce(e.result);
                else settle(std::move(e.result));
            }
        }
    }

    // The totals, failures in input order.
    RunTotals finish() {
        std::sort(failures_.begin(), failures_.end());
        for (auto& [index, line] : failures_)
            totals_.failures.emplace_back(common::path_utf8(inputs_[index].file.filename()), std::move(line));
        totals_.cancelled = cancelled_;
        return std::move(totals_);
    }

private:
    bool look_at_cancel() {
        if (!cancelled_ && callbacks_.cancelled && callbacks_.cancelled()) cancelled_ = true;
        return cancelled_;
    }
    void settle(FileResult r) {
        count(totals_, r);
        if (r.status == FileStatus::FAILED) failures_.emplace_back(r.index, r.error_line);
        if (callbacks_.finished) callbacks_.finished(r);
    }
    FileResult pending_result(std::size_t i) const {
        FileResult r;
        r.index = i;
        r.file = inputs_[i].file;
        r.out_dir = out_dirs_[i];
        return r;
    }
    // A file about to be given to a worker, with the scale it gets.
    FileResult prepared(std::size_t i) const {
        FileResult r = pending_result(i);
        r.scale = scale_known_[i] ? scales_[i] : scale_without_question(options_, inputs_[i].file);
        return r;
    }
    void announce(const FileResult& r) const {
        if (callbacks_.started)
            callbacks_.started(FileStart{r.index, r.index + 1, n_, &inputs_[r.index], out_dirs_[r.index], r.scale});
    }

    const std::vector<RunInput>& inputs_;
    const RunOptions& options_;
    const RunCallbacks& callbacks_;
    const std::size_t n_;
    RunTotals totals_;
    const std::vector<fs::path> out_dirs_;
    bool cancelled_ = false;
    std::vector<std::pair<std::size_t, std::string>> failures_;  // (input index, error line)
    std::vector<bool> settled_;
    std::vector<std::optional<double>> scales_;
    std::vector<bool> scale_known_;
};
}  // namespace

fs::path default_worker() {
    fs::path dir = platform::executable_path().parent_path();
#ifdef _WIN32
    return dir / "linaform-worker.exe";
#else
    return dir / "linaform-worker";
#endif
}

std::string pictures_text(long long drawn, long long frames) {
    std::string t;
    if (drawn > 0) t += ", " + std::to_string(drawn) + (drawn == 1 ? " picture drawn" : " pictures drawn");
    if (frames > 0) t += ", " + std::to_string(frames) + (frames == 1 ? " picture frame" : " picture frames");
    return t;
}

std::string status_text(FileStatus status) {
    switch (status) {
        case FileStatus::CONVERTED: return "converted";
        case FileStatus::FAILED: return "failed";
        case FileStatus::SKIPPED: return "skipped";
        case FileStatus::CANCELLED: return "cancelled";
    }
    return "failed";
}

std::string failure_text(FailureKind kind) {
    switch (kind) {
        case FailureKind::NONE: return "";
        case FailureKind::UNREADABLE: return "unreadable";
        case FailureKind::CANNOT_START: return "worker not started";
        case FailureKind::TIMED_OUT: return "timed out";
        case FailureKind::CRASHED: return "crashed";
        case FailureKind::WORKER_ERROR: return "conversion error";
        case FailureKind::BAD_SUMMARY: return "no summary";
    }
    return "";
}

RunTotals run_conversions(const std::vector<RunInput>& inputs, const RunOptions& options, const RunCallbacks& callbacks) {
    Run run(inputs, options, callbacks);
    // Skips, then the scale questions, all before any conversion starts.
    run.settle_skips();
    run.ask_scales();
    run.convert();
    return run.finish();
}
}  // namespace engine
