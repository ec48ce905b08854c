// gui/selection.cpp — collecting Visio files from folders, choosers and drops.
#include "gui/selection.hpp"

#include <algorithm>
#include <filesystem>
#include <tuple>

#include "common/text.hpp"
#include "engine/inputs.hpp"
#include "gui/style.hpp"

namespace gui {
namespace {
// Trims only the six ASCII whitespace characters from both ends and keeps everything between,
// braces included. An all-blank string ends with begin == end and gives "". Example: " \tPlans
// {2024}\n" becomes "Plans {2024}".
QString strip_blanks(const QString& text) {
    qsizetype begin = 0, end = text.size();
    auto blank = [](QChar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

// Goes through whole_number, so the counts in the label are plain decimal digits whatever locale
// is active.
QString count_files(qsizetype n) { return QString::fromStdString(whole_number(n)); }
}  // namespace

// Uses the engine's rule, so a file picked by name is accepted exactly when a folder scan would
// list it.
bool is_visio_name(const QString& path) { return engine::is_visio_name(to_path(path)); }

bool is_vsd_name(const QString& path) { return path.endsWith(".vsd", Qt::CaseInsensitive); }

QString clean_path(const QString& path) { return strip_blanks(path); }

QStringList collect_from_paths(const QStringList& paths, bool recursive) {
    namespace fs = std::filesystem;
    QStringList found;
    for (const QString& raw : paths) {
        const QString p = clean_path(raw);
        // Entries that are empty or all blanks add nothing.
        if (p.isEmpty()) continue;
        const fs::path root = to_path(p);
        // The error_code overload keeps is_directory from throwing on a missing or unreadable
        // path. Such a path is reported as not a folder and falls through to the name test.
        std::error_code ec;
        if (fs::is_directory(root, ec)) {
            for (const fs::path& file : engine::list_visio_files(root, recursive)) found.push_back(from_path(file));
        } else if (is_visio_name(p)) {
            found.push_back(p);
        }
    }
    return found;
}

// Each path is keyed by its parent folder and file name as UTF-8 and compared in natural order,
// folder first.
QStringList sorted_unique(const QStringList& paths) {
    struct Keyed {
        std::string folder, name;
        QString path;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(paths.size());
    for (const QString& p : paths) {
        const std::filesystem::path path = to_path(p);
        keyed.push_back({common::path_utf8(path.parent_path()), common::path_utf8(path.filename()), p});
    }
    // stable_sort keeps the input order of paths whose keys compare equal.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.folder != b.folder) return common::natural_less(a.folder, b.folder);
        return common::natural_less(a.name, b.name);
    });
    // std::unique removes only a path whose string equals its neighbour's in sorted order.
    keyed.erase(std::unique(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.path == b.path; }),
                keyed.end());
    QStringList out;
    for (auto& k : keyed) out.push_back(k.path);
    return out;
}

QString selection_label(const QStringList& files) {
    // Only ".vsd" names are counted as .vsd; every other file goes under .vsdx. Example: 5 files
    // with 2 ".vsd" give "5 file(s) selected  (3 .vsdx, 2 .vsd)".
    const auto vsd = std::count_if(files.begin(), files.end(), [](const QString& f) { return is_vsd_name(f); });
    return count_files(files.size()) + " file(s) selected  (" + count_files(files.size() - vsd) + " .vsdx, " + count_files(vsd) +
           " .vsd)";
}
}  // namespace gui
