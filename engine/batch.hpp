// engine/batch.hpp — converting a whole folder, one worker process per file.
//
// Each file runs in a short-lived process of its own, so the memory one very large drawing takes
// goes back to the system before the next file starts, and a worker that hangs is ended after
// its time limit while the batch goes on.
#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace engine {
struct BatchTotals {
    long long files = 0;
    long long ok = 0;
    long long failed = 0;
    long long dxf_written = 0;
    long long clean = 0;
    long long images = 0;
    long long review = 0;
    long long errors = 0;
    std::vector<std::pair<std::string, std::string>> failures;  // (file name, reason)
};

// The scale handed to each worker: none (the worker's default 1), one figure for every file, or
// each .vsdx's recorded ratio.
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
};

using Progress = std::function<void(const std::string&)>;

// The .vsdx and .vsd files directly in `folder`, sorted by the character codes of the path.
std::vector<std::filesystem::path> list_visio_files(const std::filesystem::path& folder);

BatchTotals convert_folder(const std::filesystem::path& input_dir, const std::filesystem::path& output_dir,
                           const std::string& units = "mm", const Progress& progress = {},
                           const BatchOptions& options = {});
}  // namespace engine
