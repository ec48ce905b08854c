// gui/messages.cpp — failures as people read them: one file name per line, the system's words
// turned into plain ones with the path they concern.
#include "gui/messages.hpp"

#include <QRegularExpression>
#include <string_view>

namespace gui {
namespace {
struct Plain {
    const char* system;  // as strerror and std::system_category say it
    const char* plain;
};
// The failures a user can do something about, in words that say what to do.
constexpr Plain PLAIN_WORDS[] = {
    {"Read-only file system", "The drive is read-only; choose a folder you can write to"},
    {"Permission denied", "You have no permission to write or read here"},
    {"Operation not permitted", "You have no permission to write or read here"},
    {"No space left on device", "The disk is full"},
    {"Disk quota exceeded", "Your disk quota is used up"},
    {"Not a directory", "A file stands where a folder is needed"},
    {"Is a directory", "A folder stands where a file is needed"},
    {"File name too long", "The name is too long for the system"},
    {"No such file or directory", "It does not exist (moved, renamed or on a drive that is gone)"},
    {"Input/output error", "The drive could not be read or written (a disconnected or damaged drive)"},
};
}  // namespace

QString plain_system_error(const QString& text) {
    for (const Plain& words : PLAIN_WORDS) {
        if (!text.contains(QLatin1String(words.system), Qt::CaseInsensitive)) continue;
        // std::filesystem names the paths in brackets: "...: Not a directory [/a/b] [/c]".
        const QRegularExpressionMatch path = QRegularExpression(R"(\[([^\]]+)\])").match(text);
        if (path.hasMatch()) return QString(words.plain) + ": " + path.captured(1);
        // Our own messages name the path before the system's words: "cannot write /a/b: ...".
        QString plain = words.plain;
        plain[0] = plain[0].toLower();
        return QString(text).replace(QLatin1String(words.system), plain, Qt::CaseInsensitive);
    }
    return text;
}

QString plain_failure(const std::string& error_line, const QString& file_name) {
    constexpr std::string_view generic = "error: ";
    QString text = QString::fromStdString(error_line.starts_with(generic) ? error_line.substr(generic.size()) : error_line);
    if (!file_name.isEmpty() && text.startsWith(file_name + ": ")) text = text.mid(file_name.size() + 2);
    return plain_system_error(text);
}
}  // namespace gui
