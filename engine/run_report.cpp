// engine/run_report.cpp — CSV and JSON Lines records of a run.
#include "engine/run_report.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "common/numbers.hpp"
#include "common/text.hpp"

namespace engine {
namespace fs = std::filesystem;

namespace {
// The columns follow the order in which add builds each CSV record, and the "shapes" column
// carries FileResult::clean.
constexpr const char* CSV_HEADER = "path,status,failure,dxf_files,dxf_count,shapes,images,review,errors,seconds,error\n";

// A CSV field, quoted when it holds a separator, a quote or a line break.
std::string csv_field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        // An embedded quote is doubled, so a"b becomes "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string json_text(const std::string& text) {
    // With the replace handler, bytes that are not valid UTF-8 become U+FFFD instead of throwing,
    // and ensure_ascii false keeps other non-ASCII text unescaped.
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string relative_text(const fs::path& file, const fs::path& base) {
    const fs::path abs = fs::absolute(file).lexically_normal();
    // With out_dir /out, /out/a/b.dxf gives "a/b.dxf", but /other/x.dxf gives "../other/x.dxf" and
    // so is written as the absolute /other/x.dxf. A result with no common root is empty and is
    // also written absolute.
    const fs::path rel = abs.lexically_relative(fs::absolute(base).lexically_normal());
    const bool inside = !rel.empty() && *rel.begin() != "..";
    // The generic form uses forward slashes on every platform, and the UTF-8 bytes are copied into
    // a std::string.
    const std::u8string text = (inside ? rel : abs).generic_u8string();
    return {text.begin(), text.end()};
}

// The extension is compared in ASCII lower case, so "PLAN.DXF" counts as DXF.
bool is_dxf(const fs::path& file) { return common::to_lower_ascii(common::path_utf8(file.extension())) == ".dxf"; }

// Seconds to the millisecond.
std::string seconds_text(double seconds) { return common::format_shortest(std::round(seconds * 1000.0) / 1000.0); }
}  // namespace

std::optional<RunReport::Format> RunReport::format_for(const fs::path& file) {
    const std::string ext = common::to_lower_ascii(common::path_utf8(file.extension()));
    if (ext == ".csv") return Format::CSV;
    if (ext == ".jsonl") return Format::JSON_LINES;
    return std::nullopt;
}

RunReport::RunReport(const fs::path& file, Format format, const fs::path& out_dir)
    : file_(file), format_(format), out_dir_(out_dir) {
    // Binary mode keeps "\n" from becoming CRLF, and trunc empties a report left by an earlier
    // run.
    out_.open(file_, std::ios::binary | std::ios::trunc);
    if (!out_) throw common::Error("cannot write the report " + common::path_utf8(file_));
    if (format_ == Format::CSV) out_ << CSV_HEADER;
    out_.flush();
    if (!out_) throw common::Error("cannot write the report " + common::path_utf8(file_));
}

void RunReport::add(const FileResult& r) {
    std::vector<std::string> dxf_files;
    for (const fs::path& f : r.outputs)
        if (is_dxf(f)) dxf_files.push_back(relative_text(f, out_dir_));
    const std::string path = common::path_utf8(r.file);
    // Both formats use this order: dxf_count, clean (shapes), images, review, errors.
    const std::string counts[] = {std::to_string(r.dxf_count), std::to_string(r.clean), std::to_string(r.images),
                                  std::to_string(r.review), std::to_string(r.errors)};
    std::string line;
    if (format_ == Format::CSV) {
        std::string joined;
        // In CSV the names are joined by "; " into one field, which csv_field quotes when a name
        // holds a comma.
        for (const auto& d : dxf_files) joined += (joined.empty() ? "" : "; ") + d;
        line = csv_field(path) + "," + status_text(r.status) + "," + csv_field(failure_text(r.failure)) + "," +
               csv_field(joined);
        for (const auto& c : counts) line += "," + c;
        line += "," + seconds_text(r.seconds) + "," + csv_field(r.error_line) + "\n";
    } else {
        std::string list;
        for (const auto& d : dxf_files) list += (list.empty() ? "" : ", ") + json_text(d);
        line = "{\"path\": " + json_text(path) + ", \"status\": " + json_text(status_text(r.status)) +
               ", \"failure\": " + json_text(failure_text(r.failure)) + ", \"dxf_files\": [" + list + "]" +
               ", \"dxf_count\": " + counts[0] + ", \"shapes\": " + counts[1] + ", \"images\": " + counts[2] +
               ", \"review\": " + counts[3] + ", \"errors\": " + counts[4] + ", \"seconds\": " + seconds_text(r.seconds) +
               ", \"error\": " + json_text(r.error_line) + "}\n";
    }
    out_ << line;
    out_.flush();
    // The stream state is checked after the flush so that a failed write of this record throws.
    if (!out_) throw common::Error("cannot write the report " + common::path_utf8(file_));
}
}  // namespace engine
