// gui/selection.hpp — which Visio files a list of dropped or chosen paths names.
#pragma once
#include <QString>
#include <QStringList>

namespace gui {
// The file-type filter of "Add files...": the kinds a run converts, or any file.
inline constexpr const char* VISIO_FILE_FILTER = "Visio files (*.vsd *.vsdx *.vsdm *.vstx *.vstm *.vdx *.vtx);;All files (*)";

// True when the file name is a Visio drawing's or template's, by the engine's rule for folders.
bool is_visio_name(const QString& path);
// True when the path ends in ".vsd" in any mix of case (the label counts the rest as .vsdx).
bool is_vsd_name(const QString& path);

// The Visio files named by or inside the given paths, in order: each path is stripped of blanks
// at both ends; a folder contributes its Visio files by the engine's rule (its sub-folders too
// when `recursive`); any other path is kept when its name is a Visio name, whether or not it
// exists. May hold duplicates.
QStringList collect_from_paths(const QStringList& paths, bool recursive = true);

// The paths without duplicates, folder by folder, each in the order people read names in
// ("plan2" before "plan10", letters without regard to case), as a run of a folder goes.
QStringList sorted_unique(const QStringList& paths);

// "<n> file(s) selected  (<x> .vsdx, <y> .vsd)".
QString selection_label(const QStringList& files);

// A path with blanks removed at both ends; braces belong to names ("Plans {2024}") and stay.
QString clean_path(const QString& path);
}  // namespace gui
