// gui/selection.hpp — which Visio files a list of dropped or chosen paths names.
#pragma once
#include <QString>
#include <QStringList>

namespace gui {
// True when the path ends in ".vsd" or ".vsdx" in any mix of case.
bool is_visio_name(const QString& path);
// True when the path ends in ".vsd" in any mix of case (the label counts the rest as .vsdx).
bool is_vsd_name(const QString& path);

// The Visio files named by or inside the given paths, in order: each path is stripped of blanks
// and of braces at both ends; a folder contributes the Visio files of its whole tree in the
// order of the walk (links to folders are not followed, unreadable folders are passed over);
// any other path is kept when its name is a Visio name, whether or not it exists. May hold
// duplicates; not sorted.
QStringList collect_from_paths(const QStringList& paths);

// The paths without duplicates, sorted by character codes (upper case before lower case,
// "a.vsd" before "a.vsdx").
QStringList sorted_unique(const QStringList& paths);

// "<n> file(s) selected  (<x> .vsdx, <y> .vsd)".
QString selection_label(const QStringList& files);

// A path with blanks and then braces removed at both ends.
QString clean_path(const QString& path);
}  // namespace gui
