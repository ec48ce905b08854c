// gui/report_file.hpp — conversion_report.txt: one readable, dated section per run, appended to
// what earlier runs into the same output folder wrote.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "engine/run.hpp"

namespace gui {
struct RunCounts;

// The report's name in the output folder.
inline constexpr const char* REPORT_FILE = "conversion_report.txt";

// One file's lines: what became of it in plain sentences, its scale, and for a failure the
// reason with where it was read and written. Empty for a file the run never reached.
std::string report_entry(const engine::FileResult& result, const std::filesystem::path& out_dir, const std::string& units);

// A run's section: a heading with date, time and units, the entries in the order of the
// selection, and the outcome of the whole run; it ends with a line break.
std::string report_section(const std::string& when, const std::string& units, const std::vector<std::string>& entries,
                           const RunCounts& counts);

// Appends a section to the report of `out_dir`, a blank line after the earlier ones; the file is
// replaced whole, so a failed write leaves the earlier runs' text as it was. Throws
// common::Error when the file cannot be written.
void append_report(const std::filesystem::path& out_dir, const std::string& section);
}  // namespace gui
