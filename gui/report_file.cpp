// gui/report_file.cpp — conversion_report.txt: one readable, dated section per run, appended to
// what earlier runs into the same output folder wrote.
#include "gui/report_file.hpp"

#include <system_error>

#include "common/numbers.hpp"
#include "common/text.hpp"
#include "gui/app.hpp"
#include "gui/messages.hpp"
#include "gui/style.hpp"
#include "platform/files.hpp"

namespace gui {
namespace fs = std::filesystem;
namespace {
// The singular word is used only when n is exactly 1, so zero takes the plural: 0 gives "0 DXF
// files", 1 gives "1 DXF file".
std::string count_of(long long n, const char* one, const char* many) { return whole_number(n) + " " + (n == 1 ? one : many); }

// A result with no scale prints as "1:1". A scale of 50 prints as "1:50", with the number written
// by common::general.
std::string scale_text(const engine::FileResult& result) { return "1:" + common::general(result.scale.value_or(1.0)); }

// " (in <sub-folder>)" for a file written below the output folder, else nothing.
std::string where_written(const engine::FileResult& result, const fs::path& out_dir) {
    // The two paths are compared as values, not resolved on disk, so only the exact output folder
    // counts as "no sub-folder".
    if (result.out_dir == out_dir) return {};
    // With out_dir "/out" and the result's folder "/out/sub/x", this gives " (in sub/x)".
    return " (in " + common::path_utf8(result.out_dir.lexically_relative(out_dir)) + ")";
}

// Output names too long for the file system are shortened, the same way on every run.
std::string shortened_note(const engine::FileResult& result) {
    // The note stays empty when no output name was shortened, so nothing is added to the entry.
    std::string note;
    for (const fs::path& output : result.outputs) {
        const std::string name = common::path_utf8(output.filename());
        // Each shortened output adds its own line, indented four spaces under the entry.
        if (common::is_shortened_file_name(name)) note += "\n    Its name was too long for the file system, shortened to: " + name;
    }
    return note;
}
}  // namespace

// Skipped, cancelled and failed results each return a finished sentence. CONVERTED leaves the
// switch and builds the full line below.
std::string report_entry(const engine::FileResult& result, const fs::path& out_dir, const std::string& units) {
    const std::string name = common::path_utf8(result.file.filename());
    switch (result.status) {
    case engine::FileStatus::SKIPPED: return name + ": skipped.";
    case engine::FileStatus::CANCELLED:
        // A cancelled file that completed no DXF gets a short line with no scale or folder.
        if (result.dxf_count == 0) return name + ": cancelled, nothing written.";
        return name + ": cancelled after " + count_of(result.dxf_count, "complete DXF file", "complete DXF files") +
               " at scale " + scale_text(result) + where_written(result, out_dir) + ", which are kept." + shortened_note(result);
    case engine::FileStatus::FAILED:
        // The reason comes from plain_failure for this file name. A second, indented line gives
        // the full input and output paths, the units and the scale the file was converted with.
        return name + ": FAILED - " + plain_failure(result.error_line, QString::fromStdString(name)).toStdString() +
               "\n    (converting " + common::path_utf8(result.file) + " into " + common::path_utf8(result.out_dir) +
               ", units " + units + ", scale " + scale_text(result) + ")";
    case engine::FileStatus::CONVERTED: break;
    }
    // Example: "a.vsdx: converted at scale 1:50 into 2 DXF files: 10 shapes, 1 picture, 0 for
    // review". Whatever pictures_text returns is placed directly after the picture count.
    std::string text = name + ": converted at scale " + scale_text(result) + " into " +
                       count_of(result.dxf_count, "DXF file", "DXF files") + where_written(result, out_dir) + ": " +
                       count_of(result.clean, "shape", "shapes") + ", " + count_of(result.images, "picture", "pictures") +
                       engine::pictures_text(result.pictures_drawn, result.picture_frames) + ", " +
                       whole_number(result.review) + " for review";
    // The errors clause appears only for a positive count.
    if (result.errors > 0) text += ", " + count_of(result.errors, "error", "errors");
    return text + "." + shortened_note(result);
}

std::string report_section(const std::string& when, const std::string& units, const std::vector<std::string>& entries,
                           const RunCounts& counts) {
    // Only "in" reads as inches; any other units string is written as millimetres.
    std::string text = "Conversion of " + when + ", units " + (units == "in" ? "inches" : "millimetres") + "\n";
    // Empty entries belong to files the run never reached and get no line. Each other entry is
    // indented two spaces.
    for (const std::string& entry : entries)
        if (!entry.empty()) text += "  " + entry + "\n";
    // Cancellation wins over failures: a cancelled run with failures still reads "cancelled".
    const std::string outcome = counts.cancelled ? "cancelled" : counts.failed > 0 ? "complete, with failures" : "complete";
    text += "Outcome: " + outcome + " - " + whole_number(counts.converted) + " converted, " + whole_number(counts.failed) +
            " failed, " + whole_number(counts.skipped) + " skipped; " +
            count_of(counts.dxf_written, "DXF file", "DXF files") + " written.\n";
    return text;
}

void append_report(const fs::path& out_dir, const std::string& section) {
    // The report sits directly in the output folder, not in a file's sub-folder.
    const fs::path file = out_dir / REPORT_FILE;
    std::string text;
    std::error_code ec;
    // An error from exists is kept in ec and counts as "no earlier report", so the file is then
    // written with this section only.
    if (fs::exists(file, ec)) {
        text = platform::read_file(file);
        if (!text.empty() && !text.ends_with('\n')) text += '\n';  // a report of an older version
        // A blank line separates this run from the earlier text. An empty existing file gets none,
        // so the section starts the file.
        if (!text.empty()) text += '\n';
    }
    // The old text and the new section are written together as one whole file.
    platform::write_file_atomically(file, text + section);
}
}  // namespace gui
