// gui/results.cpp — what the results table says of one file of a run: its status in a word, and
// the reason or note in plain words.
#include "gui/results.hpp"

#include <QStringList>

#include "common/text.hpp"
#include "gui/messages.hpp"
#include "gui/style.hpp"
#include "gui/widgets.hpp"

namespace gui {
namespace {
// The singular word is used only when n is exactly 1: 0 gives "0 shapes", 1 gives "1 shape".
QString count_of(long long n, const char* one, const char* many) {
    return qstr(whole_number(n)) + " " + (n == 1 ? one : many);
}

// Shortened output names, which a user looks for under another name.
QString shortened(const engine::FileResult& result) {
    // The search stops at the first shortened output, so the note appears once however many names
    // were shortened.
    for (const auto& output : result.outputs)
        if (common::is_shortened_file_name(common::path_utf8(output.filename())))
            return "; the name was too long and was shortened";
    return {};
}
}  // namespace

// These texts are also compared against the status column to tell a row's state, so changing a
// word changes both places at once.
QString row_status_text(RowStatus status) {
    switch (status) {
    case RowStatus::WAITING: return "Waiting";
    case RowStatus::CONVERTING: return "Converting";
    case RowStatus::CONVERTED: return "Converted";
    case RowStatus::WARNINGS: return "Warnings";
    case RowStatus::FAILED: return "Failed";
    case RowStatus::SKIPPED: return "Skipped";
    case RowStatus::CANCELLED: return "Cancelled";
    }
    // Reached only for a value outside the enumeration; the status text is then empty.
    return {};
}

RowStatus row_status(const engine::FileResult& result) {
    switch (result.status) {
    case engine::FileStatus::FAILED: return RowStatus::FAILED;
    case engine::FileStatus::SKIPPED: return RowStatus::SKIPPED;
    case engine::FileStatus::CANCELLED: return RowStatus::CANCELLED;
    case engine::FileStatus::CONVERTED: break;
    }
    // A converted file with any shape left for review or any shape error shows as WARNINGS, even
    // when it wrote every DXF.
    return result.review > 0 || result.errors > 0 ? RowStatus::WARNINGS : RowStatus::CONVERTED;
}

QString row_message(const engine::FileResult& result, bool already_done) {
    const QString name = from_path(result.file.filename());
    switch (result.status) {
    case engine::FileStatus::FAILED: return plain_failure(result.error_line, name);
    case engine::FileStatus::SKIPPED:
        // A note from the engine or the run comes before the already_done choice.
        if (!result.note.empty()) return qstr(result.note);  // e.g. LibreOffice was not found
        return already_done ? "Converted before into this folder and unchanged since" : "Skipped at the scale question";
    case engine::FileStatus::CANCELLED:
        if (result.dxf_count == 0) return "Cancelled before it was written";
        return "Cancelled; " + count_of(result.dxf_count, "complete DXF file", "complete DXF files") + " kept" + shortened(result);
    case engine::FileStatus::CONVERTED: break;
    }
    // Each positive count adds one clause. With review 2 and errors 1 this gives "2 shapes to
    // check on the REVIEW layer; 1 shape could not be converted".
    QStringList notes;
    if (result.review > 0)
        notes << count_of(result.review, "shape", "shapes") + " to check on the REVIEW layer";
    if (result.errors > 0) notes << count_of(result.errors, "shape could not be converted", "shapes could not be converted");
    if (result.picture_frames > 0)
        notes << count_of(result.picture_frames, "picture left as a frame", "pictures left as frames");
    if (!result.note.empty()) notes << qstr(result.note);  // e.g. a drawing under another kind's name
    // With no clause at all, the message is just "Converted".
    QString text = notes.isEmpty() ? QString("Converted") : notes.join("; ");
    // The shortened-name note is appended last, after all other clauses.
    return text + shortened(result);
}
}  // namespace gui
