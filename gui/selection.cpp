// gui/selection.cpp — collecting Visio files from folders, choosers and drops.
#include "gui/selection.hpp"

#include <algorithm>
#include <filesystem>

#include "gui/style.hpp"

namespace gui {
namespace {
QString strip_blanks(const QString& text) {
    qsizetype begin = 0, end = text.size();
    auto blank = [](QChar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

QString count_files(qsizetype n) { return QString::fromStdString(whole_number(n)); }
}  // namespace

bool is_visio_name(const QString& path) {
    return path.endsWith(".vsd", Qt::CaseInsensitive) || path.endsWith(".vsdx", Qt::CaseInsensitive);
}

bool is_vsd_name(const QString& path) { return path.endsWith(".vsd", Qt::CaseInsensitive); }

QString clean_path(const QString& path) {
    QString p = strip_blanks(path);
    qsizetype begin = 0, end = p.size();
    while (begin < end && (p[begin] == '{' || p[begin] == '}')) ++begin;
    while (end > begin && (p[end - 1] == '{' || p[end - 1] == '}')) --end;
    return p.mid(begin, end - begin);
}

QStringList collect_from_paths(const QStringList& paths) {
    namespace fs = std::filesystem;
    QStringList found;
    for (const QString& raw : paths) {
        const QString p = clean_path(raw);
        if (p.isEmpty()) continue;
        const fs::path root = to_path(p);
        std::error_code ec;
        if (fs::is_directory(root, ec)) {
            fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
            for (; !ec && it != end; it.increment(ec)) {
                std::error_code type_ec;
                if (!it->is_directory(type_ec) && is_visio_name(from_path(it->path().filename())))
                    found.push_back(from_path(it->path()));
            }
        } else if (is_visio_name(p)) {
            found.push_back(p);
        }
    }
    return found;
}

QStringList sorted_unique(const QStringList& paths) {
    std::vector<std::pair<QByteArray, QString>> keyed;
    keyed.reserve(paths.size());
    for (const QString& p : paths) keyed.emplace_back(p.toUtf8(), p);
    // UTF-8 bytes sort in the order of the characters' code points.
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    keyed.erase(std::unique(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                keyed.end());
    QStringList out;
    for (auto& [key, p] : keyed) out.push_back(p);
    return out;
}

QString selection_label(const QStringList& files) {
    const auto vsd = std::count_if(files.begin(), files.end(), [](const QString& f) { return is_vsd_name(f); });
    return count_files(files.size()) + " file(s) selected  (" + count_files(files.size() - vsd) + " .vsdx, " + count_files(vsd) +
           " .vsd)";
}
}  // namespace gui
