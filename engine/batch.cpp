/*
 * Converts a folder of Visio files to DXF while reporting progress as text lines. convert_folder
 * gathers the inputs, creates the output folder and hands run_conversions the options mapped by
 * run_options and callbacks built from the Progress function. The callbacks report each file's
 * start and result, and complete_text sums up the run. Without a progress function no callbacks
 * are set and no messages are made.
 */
#include "engine/batch.hpp"

#include <system_error>

#include "common/text.hpp"

namespace engine {
namespace fs = std::filesystem;

namespace {
std::string done_text(const std::string& name, const FileResult& r) {
    // For example, "  Done: plan -> 2 DXF, 40 shapes, 3 images", then the picture text, a review
    // count when nonzero and any note.
    std::string t = "  Done: " + name + " -> " + std::to_string(r.dxf_count) + " DXF, " + std::to_string(r.clean) +
                    " shapes, " + std::to_string(r.images) + " images";
    t += pictures_text(r.pictures_drawn, r.picture_frames);
    if (r.review != 0) t += ", " + std::to_string(r.review) + " for review";
    if (!r.note.empty()) t += " (" + r.note + ")";
    return t;
}

// What goes between the parentheses of "  FAILED: name (...)".
std::string failed_detail(const FileResult& r) {
    switch (r.failure) {
        case FailureKind::TIMED_OUT: return "timed out";
        case FailureKind::WORKER_ERROR:
        case FailureKind::CRASHED:
            // Shows the message's last 80 characters when there is a message, else the error line.
            return r.message.empty() ? r.error_line : common::last_chars_utf8(r.message, 80);
        case FailureKind::CANNOT_START:
        case FailureKind::BAD_SUMMARY: return r.message;
        default: return r.error_line;
    }
}
}  // namespace

RunOptions run_options(const std::string& units, const BatchOptions& options) {
    RunOptions run;
    run.units = units;
    // Any mode other than FIXED or DETECTED maps to NONE.
    run.scale_mode = options.scale.mode == BatchScale::Mode::FIXED      ? ScaleMode::FIXED
                     : options.scale.mode == BatchScale::Mode::DETECTED ? ScaleMode::DETECTED
                                                                        : ScaleMode::NONE;
    run.scale = options.scale.value;
    run.jobs = options.jobs;
    run.worker = options.worker;
    run.time_limit = options.time_limit;
    run.blocks = options.blocks;
    run.vsd_group_files = options.vsd_group_files;
    run.separate_backgrounds = options.separate_backgrounds;
    return run;
}

RunCallbacks progress_callbacks(const Progress& progress) {
    RunCallbacks callbacks;
    if (!progress) return callbacks;
    callbacks.started = [progress](const FileStart& s) {
        progress("Converting: " + common::path_utf8(s.input->file.filename()) + " ...");
        // An output folder other than the input's own is reported as a base-name clash.
        if (s.out_dir != s.input->out_dir)
            progress("  Note: an earlier file has the same base name; writing into " +
                     common::path_utf8(s.out_dir.filename()) + "/");
    };
    callbacks.finished = [progress](const FileResult& r) {
        const std::string name = common::path_utf8(r.file.filename());
        switch (r.status) {
            case FileStatus::CONVERTED: progress(done_text(name, r)); break;
            case FileStatus::FAILED: progress("  FAILED: " + name + " (" + failed_detail(r) + ")"); break;
            case FileStatus::SKIPPED: progress("  Skipped: " + name); break;
            case FileStatus::CANCELLED: progress("  Cancelled: " + name); break;
        }
    };
    return callbacks;
}

std::string complete_text(const RunTotals& t) {
    // Skipped files appear only when there are some.
    return std::string(t.cancelled ? "\nCancelled: " : "\nComplete: ") + std::to_string(t.ok) + " converted, " +
           std::to_string(t.failed) + " failed, " + (t.skipped ? std::to_string(t.skipped) + " skipped, " : "") +
           std::to_string(t.dxf_written) + " DXF files written.";
}

BatchTotals convert_folder(const fs::path& input_dir, const fs::path& output_dir, const std::string& units,
                           const Progress& progress, const BatchOptions& options) {
    std::vector<RunInput> inputs = folder_inputs(input_dir, output_dir, options.recursive);
    // Created before any conversion runs; this overload of create_directories throws on failure.
    fs::create_directories(output_dir);
    if (progress) progress("Found " + std::to_string(inputs.size()) + " Visio file(s) to convert.");
    BatchTotals totals = run_conversions(inputs, run_options(units, options), progress_callbacks(progress));
    if (progress) progress(complete_text(totals));
    return totals;
}
}  // namespace engine
