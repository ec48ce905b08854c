// engine/run.hpp — the one run loop of the window and linaform-batch.
//
// Every input is converted by a worker process of its own (linaform-worker IN OUT UNITS
// [SCALE] [--no-blocks], one JSON summary line), up to `jobs` at once, so a crash or hang of one file becomes
// one failed entry. The run happens in the calling thread: every callback is called from it,
// one at a time, so progress lines stay whole whatever the number of jobs, and the totals are
// the same with any number of jobs.
//
// Order of a run:
//   1. the same-base-name rule (engine/output_plan.hpp) is applied within each output folder;
//   2. `skip` is asked for every input, in order;
//   3. in DETECTED mode with `ask_scale` set, each remaining package file (.vsdx ...) is read
//      and its question asked, one file after another, before any conversion starts; a file
//      that cannot be read fails here, without a question; an answer given after `cancelled`
//      turned true ends the questions without a result for that file; then, with
//      `unrecorded_scale` set, every other remaining file (.vsd, which records no scale) gets
//      its scale from it, so that an answer "for all remaining files" reaches it too;
//   4. the conversions: `started` when a worker starts, `finished` when it ends. The .vsd
//      files are first spread over groups (engine/vsd_groups.hpp), each group one task of a
//      worker slot: one LibreOffice start exports the group's drawings to SVG, then each file
//      has its worker as any file does, one after another (`started` for the group's first
//      file when its export begins). A file the group's export left out (LibreOffice could
//      not load it, or failed or timed out before it) is exported again alone by its worker,
//      so it fails, if it does, with its own message.
// `cancelled` is looked at between questions and every few milliseconds while workers run.
// Once it says yes no worker is started; the running ones are asked to end (their LibreOffice
// children and temporary folders go with them; DXF files are only ever replaced whole) and the
// run returns when they have, with `RunTotals::cancelled` set. A cancelled group's LibreOffice
// is ended and its profile and temporary folders removed.
//
// How the window uses it: it calls run_conversions on a background thread of its own, with
// `jobs` from its setting; `started`/`finished` post to the GUI thread (progress bar, log);
// `ask_scale` posts the scale dialog to the GUI thread and waits for the answer ("use for all"
// is the window's to remember: with "detected" it answers each later file with that file's
// own `detected.ratio`, with a number that number); `cancelled` reads an atomic flag that
// Cancel and closing the window set. The batch calls it on its main thread, without
// `ask_scale` (DETECTED then uses each file's recorded scale) and with
// platform::interrupt_requested as `cancelled`.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/limits.hpp"
#include "common/scale_info.hpp"
#include "engine/inputs.hpp"

namespace engine {
enum class ScaleMode {
    NONE,      // no scale argument: the worker's default (paper size)
    FIXED,     // RunOptions::scale for every file
    DETECTED,  // each package file's recorded scale (or the answer of ask_scale); .vsd: none
};

struct RunOptions {
    std::string units = "mm";                 // "mm" or "in", handed to every worker
    ScaleMode scale_mode = ScaleMode::NONE;   // which scale each worker is given
    double scale = 1.0;                       // the figure of FIXED
    bool blocks = true;                       // false: every worker is given --no-blocks (loose entities)
    bool separate_backgrounds = false;        // true: every worker is given --background-pages separate
    int jobs = 0;                             // worker processes at once; 0 or less: the number of cores
    std::filesystem::path worker;             // worker program; empty: linaform-worker beside this program
    std::chrono::milliseconds time_limit{std::chrono::minutes(30)};  // per file; then it fails as timed out
    // The scale questions' readings done by the worker (--detect-scale), not in this process: the
    // window's choice, so that no package is ever parsed in the window.
    bool read_scales_in_worker = false;
    // .vsd files handed to one LibreOffice start (engine/vsd_groups.hpp); 1: one start per file.
    std::size_t vsd_group_files = common::VSD_GROUP_FILES;
    std::uint64_t vsd_group_bytes = common::VSD_GROUP_BYTES;
};

enum class FileStatus {
    CONVERTED,  // the worker wrote its DXF files and its summary
    FAILED,     // see FailureKind
    SKIPPED,    // `skip` said so, or the scale question was declined
    CANCELLED,  // the run was cancelled while this file's worker ran; `outputs` and
                // `dxf_count` name the whole DXF files it had written by then
};

enum class FailureKind {
    NONE,
    UNREADABLE,    // the file could not be read before its scale question
    CANNOT_START,  // the worker program could not be started
    TIMED_OUT,     // the worker passed the time limit and was ended
    CRASHED,       // the worker ended without a status of its own (a signal, killed)
    WORKER_ERROR,  // the worker ended with a failure status and its message
    BAD_SUMMARY,   // status 0 but no readable summary line
};

// What became of one input; handed to `finished`.
struct FileResult {
    std::size_t index = 0;                     // position in the run's input list
    std::filesystem::path file;                // the input
    std::filesystem::path out_dir;             // where it wrote, after the same-base-name rule
    FileStatus status = FileStatus::FAILED;
    FailureKind failure = FailureKind::NONE;
    std::string message;                       // failure: the worker's standard error or the reason, trimmed
    std::string error_line;                    // failure: one line for people (at most 200 characters)
    std::optional<double> scale;               // the scale handed to the worker, if any
    long long dxf_count = 0, clean = 0, images = 0, review = 0, errors = 0;  // the summary line
    long long pictures_drawn = 0, picture_frames = 0;  // metafiles as geometry; pictures left as frames
    std::vector<std::filesystem::path> outputs;  // DXF and picture files written (as the worker lists them)
    std::string note;                          // what the worker says of the input (a drawing under another kind's name)
    double seconds = 0.0;                      // wall-clock time of the worker
};

struct RunTotals {
    long long files = 0;        // inputs of the run
    long long ok = 0;           // converted
    long long failed = 0;
    long long skipped = 0;
    long long dxf_written = 0;
    long long clean = 0;
    long long images = 0;
    long long review = 0;
    long long errors = 0;
    long long pictures_drawn = 0, picture_frames = 0;
    std::vector<std::pair<std::string, std::string>> failures;  // (file name, error line), in input order
    bool cancelled = false;     // the run was cancelled; files not started have no result
};

// Handed to `started`: file k of n (k counts from 1 in input order, skipped files included).
struct FileStart {
    std::size_t index = 0;
    std::size_t k = 0, n = 0;
    const RunInput* input = nullptr;        // the input as given
    std::filesystem::path out_dir;          // where it writes, after the same-base-name rule
    std::optional<double> scale;            // the scale handed to the worker, if any
};

// A scale question: the package file and what it records.
struct ScaleQuestion {
    std::size_t index = 0;
    std::filesystem::path file;
    common::ScaleInfo detected;
};

struct RunCallbacks {
    std::function<void(const FileStart&)> started;        // a worker starts on a file
    std::function<void(const FileResult&)> finished;      // a file has its result (any status)
    // DETECTED only: the scale for this file, or nullopt to skip it. Unset: the recorded scale.
    std::function<std::optional<double>(const ScaleQuestion&)> ask_scale;
    // DETECTED with ask_scale only: the scale of a file that records none (.vsd), decided after
    // every question; nullopt skips it. Unset: such files get no scale.
    std::function<std::optional<double>(const RunInput&)> unrecorded_scale;
    // True to skip an input before anything else happens to it (the batch's resume record).
    std::function<bool(const RunInput&, const std::filesystem::path& out_dir)> skip;
    std::function<bool()> cancelled;                     // true once the user wants the run to end
};

// Converts the inputs; never throws for a file's failure (that is the file's result). Each
// output folder is created by the worker that writes into it.
RunTotals run_conversions(const std::vector<RunInput>& inputs, const RunOptions& options,
                          const RunCallbacks& callbacks = {});

// The worker programs's path beside the running program (linaform-worker, .exe on Windows).
std::filesystem::path default_worker();

// Text for people of a status and a failure kind ("converted", "timed out" ...), as the report has them.
std::string status_text(FileStatus status);
// ", 3 pictures drawn, 1 picture frame" for the progress and total lines; each part only when
// not 0, so runs without metafile pictures read as before.
std::string pictures_text(long long drawn, long long frames);
std::string failure_text(FailureKind kind);
}  // namespace engine
