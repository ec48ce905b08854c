// gui/messages.hpp — failures as people read them: one file name per line, the system's words
// turned into plain ones with the path they concern.
#pragma once
#include <QString>
#include <string>

namespace gui {
// A worker's failure line for the log and the report: without the generic "error: " kind and
// without the file's name repeated at its start; system errors in plain words.
QString plain_failure(const std::string& error_line, const QString& file_name);

// A text that may hold one of the system's error phrases ("Read-only file system", "Not a
// directory" ...) in plain words with the path it names ("The drive is read-only: /mnt/x");
// any other text unchanged.
QString plain_system_error(const QString& text);
}  // namespace gui
