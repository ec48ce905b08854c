// engine/batch.hpp — converting a whole folder, with the progress texts of a terminal.
//
// A thin layer over the run loop (engine/run.hpp): each file runs in a short-lived worker
// process of its own, so the memory one very large drawing takes goes back to the system when
// it ends, and a worker that hangs is ended after its time limit while the batch goes on.
#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "common/limits.hpp"
#include "engine/inputs.hpp"
#include "engine/run.hpp"

namespace engine {
using BatchTotals = RunTotals;

// The scale handed to each worker: none (the worker's default 1), one figure for every file, or
// each package file's recorded ratio.
struct BatchScale {
    enum class Mode { NONE, FIXED, DETECTED } mode = Mode::NONE;
    double value = 1.0;  // for FIXED
};

struct BatchOptions {
    BatchScale scale;
    // The worker program; empty: linaform-worker beside the running program. Tests point it at
    // scripts that misbehave on purpose.
    std::filesystem::path worker;
    std::chrono::milliseconds time_limit{std::chrono::seconds(1800)};
    int jobs = 0;            // worker processes at once; 0: the number of cores
    bool recursive = false;  // sub-folders too, mirrored in the output
    bool blocks = true;      // repeated symbols as BLOCK + INSERT; false: loose entities
    std::size_t vsd_group_files = common::VSD_GROUP_FILES;  // .vsd files per LibreOffice start
    bool separate_backgrounds = false;  // background pages as files of their own, not under their pages
};

using Progress = std::function<void(const std::string&)>;

// The run options of a batch.
RunOptions run_options(const std::string& units, const BatchOptions& options);

// The batch's progress texts as run-loop callbacks ("Converting: a.vsdx ...", a note when the
// same-base-name rule moved a file, "  Done: a.vsdx -> 1 DXF, 3 shapes, 0 images",
// "  FAILED: a.vsdx (timed out)", "  Skipped: a.vsdx (...)"); `progress` receives whole lines.
RunCallbacks progress_callbacks(const Progress& progress);

// "\nComplete: 2 converted, 0 failed, 2 DXF files written." (", 1 skipped" after "failed" when
// any were; "Cancelled" instead of "Complete" for a cancelled run).
std::string complete_text(const RunTotals& totals);

BatchTotals convert_folder(const std::filesystem::path& input_dir, const std::filesystem::path& output_dir,
                           const std::string& units = "mm", const Progress& progress = {},
                           const BatchOptions& options = {});
}  // namespace engine
