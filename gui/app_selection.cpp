// gui/app_selection.cpp — what the window does with the user's selection: typed paths, the
// choosers, drops, the list with remove and clear.
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>
#include <filesystem>

#include "gui/app.hpp"
#include "gui/selection.hpp"
#include "gui/widgets.hpp"

namespace gui {
namespace {
// What a person calls each kind of Visio file in the selection list.
QString kind_of(const QString& path) {
    // Only the suffix counts, compared in lower case, so "Plan.VSDX" reads as a drawing, while a
    // name with no suffix or an unlisted one reads as "other file".
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == "vsd") return "Visio drawing (2003-2010)";
    if (ext == "vsdm") return "Visio drawing with macros";
    if (ext == "vstx") return "Visio template";
    if (ext == "vstm") return "Visio template with macros";
    if (ext == "vsdx") return "Visio drawing";
    return "other file";
}
}  // namespace

// The selection is replaced outright, not merged. Callers that add files pass the old list in with
// the new ones, as pick_input_files does.
void App::set_files(const QStringList& files, const QString& from_dir) {
    input_paths = sorted_unique(files);
    // With a folder given, every file is rooted at that folder and any roots from earlier
    // selections are dropped.
    if (!from_dir.isEmpty()) {
        roots_.clear();
        for (const QString& f : input_paths) roots_[f] = from_dir;
    }
    // Roots of files that are no longer selected are erased. erase returns the next iterator, so
    // the loop moves on in both branches. A stale root left here could make follow_selection treat
    // files as sharing a folder.
    for (auto it = roots_.begin(); it != roots_.end();) it = input_paths.contains(it.key()) ? std::next(it) : roots_.erase(it);
    // A folder choice shows the folder itself in the field. Otherwise the field shows the summary,
    // and the first file's parent becomes where the next chooser starts. An empty selection with
    // no folder leaves both as they were.
    if (!from_dir.isEmpty()) {
        input_entry->setText(from_dir);
        last_input_folder = from_dir;
    } else if (!input_paths.isEmpty()) {
        last_input_folder = from_path(to_path(input_paths.front()).parent_path());
        input_entry->setText(selection_summary());
    }
    follow_selection(input_paths);
    show_selection();
}

// The suggestion for a selection: "converted_dxf" in the folder the files were found in (the
// chosen folder, when they all come from one), else beside the first file.
void App::follow_selection(const QStringList& files) {
    // Once the user has chosen a folder, later selections never move it. An empty selection leaves
    // the output untouched.
    if (files.isEmpty() || output_origin_ == OutputOrigin::CHOSEN) return;
    // value gives an empty string for a file with no root. Any file whose root differs clears
    // root, and a cleared root then stays empty. For example, roots /x, /y, /x end empty, so root
    // survives only when every file has the same one.
    QString root = roots_.value(files.front());
    for (const QString& f : files)
        if (roots_.value(f) != root) root.clear();
    // With mixed or missing roots, /d/a.vsd and /e/b.vsd give /d/converted_dxf.
    if (root.isEmpty()) root = from_path(to_path(files.front()).parent_path());
    set_output(from_path(to_path(root) / "converted_dxf"), OutputOrigin::SUGGESTED);
}

// output_set_ is stored before setText, so the textChanged handler from add_output_panel sees its
// own text and keeps this origin instead of turning it into CHOSEN.
void App::set_output(const QString& folder, OutputOrigin origin) {
    output_set_ = folder;
    output_origin_ = origin;
    output_entry->setText(folder);
    show_output_note();
}

// This runs from the note's link. Taking the remembered folder counts as the user's choice, so
// later selections no longer replace it.
void App::use_last_output() {
    if (!remembered_output_.isEmpty()) set_output(remembered_output_, OutputOrigin::CHOSEN);
}

// The remembered folder is HTML-escaped because output_note shows rich text. The link to it is
// offered only when it differs from what the field now holds.
void App::show_output_note() {
    const QString last = remembered_output_.toHtmlEscaped();
    const QString link = QString("<a href=\"last\" style=\"color: %1;\">use the last used folder</a>").arg(BLUE);
    const bool other_last = !remembered_output_.isEmpty() && remembered_output_ != output_entry->text().trimmed();
    QString note;
    switch (output_origin_) {
    case OutputOrigin::REMEMBERED: note = "Last used folder (from an earlier session)"; break;
    case OutputOrigin::SUGGESTED:
        note = "Suggested beside the selected files; it follows the selection until you choose a folder";
        if (other_last) note += " - or " + link;
        break;
    // With no origin, the note names the remembered folder and offers the link; otherwise it is a
    // single space, as for CHOSEN.
    case OutputOrigin::NONE: note = other_last ? "Last used: " + last + " - " + link : QString(" "); break;
    case OutputOrigin::CHOSEN: note = " "; break;
    }
    output_note->setText(note);
    // The tooltip always carries the full remembered path in native separators, and is empty when
    // nothing is remembered.
    output_note->setToolTip(remembered_output_.isEmpty() ? QString() : "Last used: " + QDir::toNativeSeparators(remembered_output_));
}

// What the Step 1 field shows for a selection: the one file's path, or how many files and
// where ("in <folder>" when they share one, else how many folders).
QString App::selection_summary() const {
    // A selection of three files from two folders gives the counts from whole_number around "
    // files selected " and "(in ... folders)". A single file gives just its path.
    if (input_paths.isEmpty()) return {};
    if (input_paths.size() == 1) return input_paths.front();
    QStringList folders;
    for (const QString& f : input_paths) {
        const QString folder = from_path(to_path(f).parent_path());
        // Each parent folder is counted once, in the order first seen.
        if (!folders.contains(folder)) folders << folder;
    }
    const QString count = qstr(whole_number(input_paths.size())) + " files selected ";
    return count + (folders.size() == 1 ? "(in " + folders.front() + ")" : "(in " + qstr(whole_number(folders.size())) + " folders)");
}

// The list is rebuilt from input_paths each time. After the rebuild no row is highlighted, so
// Remove stays off until the user highlights one.
void App::show_selection() {
    file_list->clear();
    for (const QString& path : input_paths) {
        const QFileInfo info(path);
        auto* item = new QTreeWidgetItem(file_list, {info.fileName(), kind_of(path), QDir::toNativeSeparators(info.path())});
        // The full path is kept on column 0, and remove_selected_files reads it back from there,
        // because the same name can appear in several folders.
        item->setData(0, Qt::UserRole, path);
        item->setToolTip(0, QDir::toNativeSeparators(path));
    }
    file_count_lbl->setText(input_paths.isEmpty() ? QString("No files selected yet.") : selection_label(input_paths));
    remove_btn->setEnabled(!file_list->selectedItems().isEmpty());
    clear_btn->setEnabled(!input_paths.isEmpty());
}

// Nothing highlighted means no change. The kept files keep their order in input_paths.
void App::remove_selected_files() {
    QStringList gone;
    for (const QTreeWidgetItem* item : file_list->selectedItems()) gone << item->data(0, Qt::UserRole).toString();
    if (gone.isEmpty()) return;
    QStringList kept;
    for (const QString& path : input_paths)
        if (!gone.contains(path)) kept << path;
    input_paths = kept;
    // The field showed what was chosen; after an edit the list is the selection.
    input_entry->setText(selection_summary());
    // The suggestion is recomputed from the remaining files. Removing the only file from another
    // folder can let the rest share one root again.
    follow_selection(input_paths);
    show_selection();
}

// Roots, the output folder and last_input_folder stay as they are. follow_selection is not called,
// so a suggested output remains.
void App::clear_files() {
    input_paths.clear();
    input_entry->clear();
    show_selection();
}

// Checks run in order: folder, then regular file with a Visio name, then anything else that
// exists. The error_code keeps filesystem queries from throwing, so an unreadable path reads as
// false and falls through, at worst to "Not found".
void App::apply_typed_input() {
    const QString typed = input_entry->text().trimmed();
    if (typed.isEmpty()) return;
    const auto path = to_path(typed);
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        // An empty result warns and leaves the current selection as it was.
        const QStringList files = collect_from_paths({typed}, recursive_box->isChecked());
        if (files.isEmpty()) {
            QMessageBox::warning(this, "No Visio files", "The folder holds no Visio files:\n" + typed);
            return;
        }
        set_files(files, typed);
    } else if (std::filesystem::is_regular_file(path, ec) && is_visio_name(typed)) {
        // A typed file replaces the selection rather than adding to it, and it has no root.
        set_files({typed});
    } else if (std::filesystem::exists(path, ec)) {
        QMessageBox::warning(this, "Not a Visio file", "This is not a Visio file or folder:\n" + typed);
    } else {
        QMessageBox::warning(this, "Not found", "There is no file or folder at:\n" + typed);
    }
}

// Roots are set only for files found inside dropped folders; dropped single files get none. A file
// found under two dropped folders takes the later one.
void App::on_drop(const QStringList& paths) {
    // Each dropped folder is the root of the files found in it, for their output sub-folders.
    QStringList files;
    QHash<QString, QString> roots;
    for (const QString& raw : paths) {
        const QString path = clean_path(raw);
        const QStringList found = collect_from_paths({path}, recursive_box->isChecked());
        std::error_code ec;
        if (std::filesystem::is_directory(to_path(path), ec))
            for (const QString& f : found) roots[f] = path;
        files += found;
    }
    // The warning returns before roots_ is touched, so the previous selection stays whole.
    if (files.isEmpty()) {
        QMessageBox::warning(this, "No Visio files", "No Visio files found in what you dropped.");
        return;
    }
    // Only a drop of exactly one folder counts as choosing that folder for the field and
    // last_input_folder. Several items show the summary instead.
    QString from_dir;
    if (paths.size() == 1) {
        const QString only = clean_path(paths.front());
        std::error_code ec;
        if (std::filesystem::is_directory(to_path(only), ec)) from_dir = only;
    }
    // roots_ is replaced before set_files so that its pruning and follow_selection work from this
    // drop's roots. A drop replaces the selection rather than adding to it.
    roots_ = roots;
    set_files(files, from_dir);
}

// Any drag that carries URLs is accepted; dropEvent keeps only the local files.
void App::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

// Non-local URLs are skipped. If none remain, on_drop gets an empty list and warns that no Visio
// files were found.
void App::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths.push_back(url.toLocalFile());
    event->acceptProposedAction();
    on_drop(paths);
}

// A cancelled chooser returns empty. Unlike a typed folder, a chosen folder without Visio files is
// not warned about: the selection becomes empty while the field shows the folder.
void App::pick_input_folder() {
    const QString folder = choose_folder(this, "Select a folder of Visio files", last_input_folder);
    if (folder.isEmpty()) return;
    set_files(collect_from_paths({folder}, recursive_box->isChecked()), folder);
}

// The chosen files are added to the current selection, and the combined list passes through
// sorted_unique in set_files.
void App::pick_input_files() {
    const QStringList chosen = choose_files(this, "Select one or more Visio files", last_input_folder, VISIO_FILE_FILTER);
    if (chosen.isEmpty()) return;
    set_files(chosen + input_paths);
}

// The chooser starts at the current output text, or at the last input folder when the field is
// blank. Cancelling keeps the output as it is.
void App::pick_output() {
    const QString start = output_entry->text().trimmed().isEmpty() ? last_input_folder : output_entry->text().trimmed();
    const QString folder = choose_folder(this, "Select the output folder for .dxf files", start);
    if (!folder.isEmpty()) set_output(folder, OutputOrigin::CHOSEN);
}
}  // namespace gui
