// engine/run_report.hpp — the machine-readable report of a run: one record per input, written
// (and flushed) as each file finishes, so a run cut short still leaves the records it made.
//
// CSV (RFC 4180, a header line first) or JSON Lines, chosen by the file's extension. Fields:
// path, status (converted, failed, skipped, cancelled), failure (unreadable, worker not
// started, timed out, crashed, conversion error, no summary; empty otherwise), dxf_files (the
// DXF files written, relative to the output folder; "; " between them in CSV), dxf_count,
// shapes, images, review, errors, seconds, error (one line for people).
#pragma once
#include <filesystem>
#include <fstream>
#include <optional>

#include "engine/run.hpp"

namespace engine {
class RunReport {
public:
    enum class Format { CSV, JSON_LINES };

    // CSV for ".csv", JSON Lines for ".jsonl" (any ASCII case); nullopt for anything else.
    static std::optional<Format> format_for(const std::filesystem::path& file);

    // Creates (or empties) the file and writes the CSV header. Paths in records are relative to
    // `out_dir`. Throws common::Error when the file cannot be written.
    RunReport(const std::filesystem::path& file, Format format, const std::filesystem::path& out_dir);

    // Appends one record and flushes it. Throws common::Error when it cannot be written.
    void add(const FileResult& result);

private:
    std::filesystem::path file_;
    Format format_;
    std::filesystem::path out_dir_;
    std::ofstream out_;
};
}  // namespace engine
